/*
 * Tests startApplication, which takes a main window, a platform context and StartOptions, and
 * yields an AppSession holding the layout and stores; the tests wait on it. The cases are a
 * damaged store file, a store locked by another program, a stored language, a starting tab from
 * the options, a server bar that fits narrow windows in long-worded languages, and a window
 * smaller than the layout. Each test resets the session before its window and context go out of
 * scope. Storage is damaged or filled inside the ShellTestContext adjust callback, before the
 * context exists.
 */
#include <memory>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QMainWindow>
#include <QTest>

#include <qcoro/qcorotask.h>

#include "connection/server_bar.h"
#include "i18n/catalogue.h"
#include "i18n/translate.h"
#include "platform/sqlite_storage_adapter.h"
#include "platform/storage_keys.h"
#include "shell/app_stores.h"
#include "shell/start_application.h"
#include "shell/tab_strip.h"
#include "shell_test_context.h"
#include "storage_lock.h"
#include "wait_for.h"
#include "json/json.h"

using namespace kvn;
using namespace Qt::StringLiterals;

namespace {

// Notes the language of the texts at the moment the layout enters the window.
class MountWatcher final : public QObject
{
public:
    // Stays empty if no child named "app-page" is ever added to the watched window.
    QString constructorLabelAtMount;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // ChildAdded arrives when the page is parented into the window, so translate reads the
        // language active at that moment.
        if (event->type() == QEvent::ChildAdded) {
            QObject *child = static_cast<QChildEvent *>(event)->child();
            if (child->objectName() == u"app-page")
                constructorLabelAtMount = translate(u"tabs.constructor"_s);
        }
        // Passes the event on, so the watcher only observes.
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

class StartApplicationTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void damagedStoreFileIsReportedAndKept_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("random bytes") << u"random"_s;
        QTest::newRow("truncated") << u"truncated"_s;
        QTest::newRow("a folder in its place") << u"folder"_s;
    }

    void damagedStoreFileIsReportedAndKept()
    {
        QFETCH(QString, damage);
        QString path;
        // The callback runs inside the ShellTestContext constructor, before the context is built,
        // so the damage happens before the storage the app uses is opened.
        test::ShellTestContext env([&](PlatformServices &services) {
            const QString dir = SqliteStorageAdapter::defaultDirectory();
            path = QDir(dir).filePath(SqliteStorageAdapter::fileName());
            if (damage == u"truncated"_s) {
                // 40 values of 2000 characters make the file large enough that cutting it in half
                // damages its content.
                for (int i = 0; i < 40; ++i)
                    test::waitFor(services.storage->set(
                        u"key%1"_s.arg(i), boost::json::value(toJsonString(QString(2000, u'x')))));
            }
            // Closes the store before its file is damaged.
            services.storage.reset();
            if (damage == u"folder"_s) {
                QFile::remove(path);
                // A folder takes the file's place.
                QDir().mkpath(path);
            } else {
                QFile file(path);
                if (damage == u"random"_s) {
                    file.open(QIODevice::WriteOnly);
                    // 32 KiB of random bytes replace the file.
                    QByteArray bytes(32 * 1024, Qt::Uninitialized);
                    for (char &byte : bytes)
                        byte = char(QRandomGenerator::global()->bounded(256));
                    file.write(bytes);
                } else {
                    // Halves the file's size on disk.
                    file.resize(file.size() / 2);
                }
            }
            // The new adapter opens the damaged file, and startupProblem reports it before the app
            // starts.
            services.storage = std::make_unique<SqliteStorageAdapter>(dir);
        });
        const std::optional<StorageProblem> problem = env.context()->storage().startupProblem();
        QVERIFY(problem);

        QMainWindow window;
        std::unique_ptr<AppSession> session = test::waitFor(startApplication(window, env.context(), {}));
        QVERIFY(session);
        QVERIFY(session->layout());
        // Said once, naming the file and where the damaged one now lies.
        QTRY_COMPARE(env.dialogs().messages.size(), 1);
        const QString message = env.dialogs().messages.first();
        QVERIFY2(message.contains(QDir::toNativeSeparators(path)), qPrintable(message));
        QVERIFY2(message.contains(QDir::toNativeSeparators(problem->movedTo)), qPrintable(message));
        QVERIFY(QFileInfo::exists(problem->movedTo));
        // The moved-aside item is a folder only in the folder case.
        QCOMPARE(QFileInfo(problem->movedTo).isDir(), damage == u"folder"_s);
        // The run goes on with defaults, in a fresh store.
        QCOMPARE(session->stores().locale.locale(), u"en"_s);
        // A fresh regular file now stands at the original path.
        QVERIFY(QFileInfo(path).isFile());
        session.reset();
    }

    // Another program holds the store locked while the app starts: one message names every
    // setting the start could not read (the saved servers' own message does not come on top),
    // and none of them is written over.
    void unreadSettingsAreReportedOnce()
    {
        QString path;
        const boost::json::value servers = boost::json::array {
            boost::json::object { { "id", "1" }, { "type", "host" }, { "host", "http://a:9200" } } };
        test::ShellTestContext env([&](PlatformServices &services) {
            const QString dir = SqliteStorageAdapter::defaultDirectory();
            path = QDir(dir).filePath(SqliteStorageAdapter::fileName());
            // Three settings are stored before the lock, so the test can check later that none was
            // written over.
            test::waitFor(services.storage->set(StorageKeys::lastHost, boost::json::value("http://localhost:9")));
            test::waitFor(services.storage->set(StorageKeys::serversPref, servers));
            test::waitFor(services.storage->set(StorageKeys::locale, boost::json::value("de")));
            services.storage = std::make_unique<SqliteStorageAdapter>(dir, 200);
        });
        // The test holds an exclusive lock on the store file until release.
        test::ExclusiveLock lock(path);
        QVERIFY(lock.held());

        QMainWindow window;
        window.resize(1280, 900);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        std::unique_ptr<AppSession> session = test::waitFor(startApplication(window, env.context(), {}));
        QVERIFY(session);
        QTRY_COMPARE(env.dialogs().messages.size(), 1);
        const QString message = env.dialogs().messages.first();
        // Five read failures are named in one message.
        for (const QString &key : { u"storage.readServers"_s, u"storage.readLastHost"_s, u"storage.readLanguage"_s,
                 u"storage.readUsagePing"_s, u"storage.readMaxBody"_s }) {
            QVERIFY2(message.contains(translate(key)), qPrintable(key + u": "_s + message));
        }
        QVERIFY2(message.contains(u"locked"_s), qPrintable(message));
        // Language falls back to English, although "de" is stored.
        QCOMPARE(session->stores().locale.locale(), u"en"_s);
        // Waits half a second to confirm no second message comes later.
        QTest::qWait(500);
        QCOMPARE(env.dialogs().messages.size(), 1);

        // With the lock released and the session gone, the stored values read back unchanged.
        lock.release();
        session.reset();
        StorageAdapter &storage = env.context()->storage();
        QCOMPARE(test::waitFor(storage.get(StorageKeys::lastHost)), boost::json::value("http://localhost:9"));
        QCOMPARE(test::waitFor(storage.get(StorageKeys::serversPref)), servers);
        QCOMPARE(test::waitFor(storage.get(StorageKeys::locale)), boost::json::value("de"));
    }

    void firstScreenUsesTheStoredLanguage()
    {
        test::ShellTestContext env;
        QVERIFY(env.isValid());
        // The language is stored before startup, without registering the context.
        test::waitFor(env.context()->storage().set(StorageKeys::locale, boost::json::value("ja")));

        QMainWindow window;
        MountWatcher watcher;
        // The filter sees the app page being added to the window.
        window.installEventFilter(&watcher);
        std::unique_ptr<AppSession> session = test::waitFor(startApplication(window, env.context(), {}));
        QVERIFY(session);
        QVERIFY(session->stores().locale.ready());

        const QString japanese = *Catalogue::rawText(u"ja"_s, u"tabs.constructor"_s);
        // The label read at mount is already Japanese, so the language loads before the layout
        // enters the window.
        QCOMPARE(watcher.constructorLabelAtMount, japanese);
        QVERIFY(window.centralWidget()->isAncestorOf(session->layout()));
        auto *strip = session->layout()->findChild<TabStrip *>();
        QCOMPARE(strip->button(u"constructor"_s)->text(), japanese);
        QCOMPARE(session->layout()->currentView()->objectName(), u"constructor-view"_s);
        QCOMPARE(window.locale().language(), QLocale::Japanese);
        // Qt's own dialog buttons speak the language too.
        QVERIFY(QCoreApplication::translate("QPlatformTheme", "&Yes") != u"&Yes");
        // startApplication registers the context it was given.
        QCOMPARE(&getContext(), env.context().get());
        QVERIFY(!qApp->styleSheet().isEmpty());
        session.reset();
    }

    void startsOnTheTabOfTheCommandLineInEnglishByDefault()
    {
        test::ShellTestContext env;
        QMainWindow window;
        StartOptions options;
        // Nothing is stored, so the language is English, and the session opens on the tab the
        // options name.
        options.initialTab = u"history"_s;
        std::unique_ptr<AppSession> session
            = test::waitFor(startApplication(window, env.context(), options));
        QCOMPARE(session->stores().navigation.currentTab(), u"history"_s);
        QCOMPARE(session->layout()->currentView()->objectName(), u"history-view"_s);
        QCOMPARE(session->layout()->findChild<TabStrip *>()->button(u"history"_s)->text(), u"History"_s);
        QCOMPARE(session->stores().locale.locale(), u"en"_s);
        session.reset();
    }

    // The server bar's first row fits the window in the languages with the longest words: a
    // narrow window cuts the saved name and lets the host input shrink, so the page does not
    // scroll sideways because of it.
    void serverBarFitsTheWindow_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("width");
        QTest::newRow("Russian at 500") << u"ru"_s << 500;
        QTest::newRow("German at 500") << u"de"_s << 500;
        QTest::newRow("Russian at 700") << u"ru"_s << 700;
        QTest::newRow("German at 700") << u"de"_s << 700;
        QTest::newRow("English at 1400") << u"en"_s << 1400;
    }

    void serverBarFitsTheWindow()
    {
        QFETCH(QString, language);
        QFETCH(int, width);
        test::ShellTestContext env;
        QMainWindow window;
        window.resize(width, 800);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        std::unique_ptr<AppSession> session = test::waitFor(startApplication(window, env.context(), {}));
        // The language is switched after start, so the bar relayouts in it.
        test::waitFor(session->stores().locale.setLocale(language));
        auto *bar = session->layout()->findChild<ServerBar *>(u"server-bar"_s);
        QVERIFY(bar);
        // An address that is not saved ("not saved" is the longest menu label) and a failed attempt.
        QTest::keyClicks(bar->findChild<QLineEdit *>(u"host-input"_s), u"127.0.0.1:1"_s);
        // Nothing listens on port 1, so the attempt fails and the bar shows its failure state.
        QVERIFY(!test::waitFor(session->stores().connection.connect()));
        // The bar fills the window's width.
        QTRY_COMPARE(bar->width(), width);
        QTRY_VERIFY2(bar->minimumSizeHint().width() <= width,
            qPrintable(u"%1 px wanted"_s.arg(bar->minimumSizeHint().width())));
        // Direct children in the top 60 px form the first row, and each must end inside the
        // window.
        for (QWidget *child : bar->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            if (child->isVisible() && child->y() < 60)
                QVERIFY2(child->geometry().right() < width, qPrintable(child->objectName()));
        }
        // The authentication panel below it fits as well.
        bar->setAuthPanelOpen(true);
        // Opening the authentication panel must not raise the bar's minimum width beyond the
        // window.
        QTRY_VERIFY2(bar->minimumSizeHint().width() <= width,
            qPrintable(u"%1 px wanted with the authentication panel"_s.arg(bar->minimumSizeHint().width())));
        session.reset();
    }

    // The window has no minimum size: below the layout's minimum the page scrolls instead.
    void windowCanBeMadeSmallerThanTheLayout()
    {
        test::ShellTestContext env;
        QMainWindow window;
        window.resize(1280, 900);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        std::unique_ptr<AppSession> session = test::waitFor(startApplication(window, env.context(), {}));
        AppLayout *layout = session->layout();

        // Shrinks the window to 320 × 240.
        window.resize(320, 240);
        QTRY_COMPARE(window.size(), QSize(320, 240));
        const QSize minimum = layout->minimumSizeHint();
        // Confirms the layout's minimum really exceeds the window, so the case is tested.
        QVERIFY(minimum.width() > 320 || minimum.height() > 240);
        // The layout keeps at least its minimum size inside the smaller window, so the page
        // scrolls.
        QTRY_VERIFY(layout->width() >= minimum.width() && layout->height() >= minimum.height());
        session.reset();
    }
};

QTEST_MAIN(StartApplicationTest)
#include "start_application_test.moc"
