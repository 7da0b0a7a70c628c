/*
 * Runs the widget dialog and desktop services with real Qt dialogs parented to a main window,
 * which init shows and cleanup destroys for every test. Each dialog call returns a task at once,
 * with its dialog already open. The test then finds that dialog among the window's visible
 * children by object name, inspects and answers it, and only after that waits on the task for the
 * result. The same pattern covers the platform adapter's confirm, the prompt, the save file
 * dialog, the URL check and the desktop context that combines storage, clipboard and dialogs.
 */
#include <QtTest>

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QInputDialog>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include "wait_for.h"

#include "platform/desktop_platform_context.h"
#include "platform/widget_desktop_services.h"
#include "platform/widget_dialog_service.h"
#include "scripted_services.h"

using namespace Qt::StringLiterals;

// The real dialogs under the offscreen platform, answered by clicking their buttons.
class WidgetServicesTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void confirmAnswers_data();
    void confirmAnswers();
    void askYesNoHasNoTitle();
    void promptReturnsTextOrNothing();
    void saveDialogOffersTheFilter();
    void openableUrls_data();
    void openableUrls();
    void desktopContext();

private:
    // Looks through all descendants of the window by object name and returns the first visible
    // one, or null; callers turn null into a failed QVERIFY.
    template<typename Dialog> Dialog *openDialog(const QString &objectName) const
    {
        // Earlier dialogs may still wait for their deferred delete, hidden.
        const auto dialogs = m_window->findChildren<Dialog *>(objectName);
        for (Dialog *dialog : dialogs) {
            if (dialog->isVisible())
                return dialog;
        }
        return nullptr;
    }

    // The parent of every dialog: each service gets a lambda that returns this window, which is
    // why openDialog can search its children.
    std::unique_ptr<QMainWindow> m_window;
};

void WidgetServicesTest::init()
{
    // Shown before any dialog opens, so dialogs parented to it are visible and can be found.
    m_window = std::make_unique<QMainWindow>();
    m_window->show();
}

void WidgetServicesTest::cleanup()
{
    // Destroying the window also destroys any dialog still parented to it, so none is left over
    // for the next test.
    m_window.reset();
}

void WidgetServicesTest::confirmAnswers_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("expected");
    // Only Yes gives consent; No, Escape and closing the box all turn into false.
    QTest::newRow("yes") << u"yes"_s << true;
    QTest::newRow("no") << u"no"_s << false;
    QTest::newRow("escape") << u"escape"_s << false;
    QTest::newRow("closed") << u"closed"_s << false;
}

void WidgetServicesTest::confirmAnswers()
{
    QFETCH(QString, answer);
    QFETCH(bool, expected);

    kvn::WidgetDialogService dialogs([this] { return m_window.get(); });
    kvn::test::RecordingDesktopServices desktop;
    kvn::PlatformAdapter platform(u"2.2.3"_s, dialogs, desktop);

    // The box is already open when confirm returns, so the test answers it before waiting on the
    // task; the adapter gives the box the title Confirm and a warning icon.
    auto answered = platform.confirm(u"Delete the server \"prod\"?"_s);
    auto *box = openDialog<QMessageBox>(u"kvn-message-box"_s);
    QVERIFY(box);
    QVERIFY(box->isVisible());
    QCOMPARE(box->windowTitle(), u"Confirm"_s);
    QCOMPARE(box->text(), u"Delete the server \"prod\"?"_s);
    QCOMPARE(box->icon(), QMessageBox::Warning);
    if (answer == u"yes"_s)
        box->button(QMessageBox::Yes)->click();
    else if (answer == u"no"_s)
        box->button(QMessageBox::No)->click();
    else if (answer == u"escape"_s)
        QTest::keyClick(box, Qt::Key_Escape);
    else
        box->close();
    // waitFor runs the event loop until the task ends with the answer that was clicked.
    QCOMPARE(kvn::test::waitFor(std::move(answered)), expected);
}

void WidgetServicesTest::askYesNoHasNoTitle()
{
    kvn::WidgetDialogService dialogs([this] { return m_window.get(); });
    auto answered = dialogs.askYesNo(u"Delete index logs?"_s);
    auto *box = openDialog<QMessageBox>(u"kvn-message-box"_s);
    QVERIFY(box);
    // askYesNo, unlike confirm, gives the box no title.
    QVERIFY(box->windowTitle().isEmpty());
    box->button(QMessageBox::Yes)->click();
    QVERIFY(kvn::test::waitFor(std::move(answered)));
}

void WidgetServicesTest::promptReturnsTextOrNothing()
{
    kvn::WidgetDialogService dialogs([this] { return m_window.get(); });

    auto named = dialogs.prompt(u"Template name"_s, u"my template"_s);
    auto *dialog = openDialog<QInputDialog>(u"kvn-prompt"_s);
    QVERIFY(dialog);
    // The second argument fills the text field in advance; the text that was accepted comes back,
    // not that default.
    QCOMPARE(dialog->textValue(), u"my template"_s);
    dialog->setTextValue(u"renamed"_s);
    dialog->accept();
    QCOMPARE(kvn::test::waitFor(std::move(named)), std::optional(u"renamed"_s));

    auto cancelled = dialogs.prompt(u"Template name"_s, QString());
    dialog = openDialog<QInputDialog>(u"kvn-prompt"_s);
    QVERIFY(dialog);
    dialog->reject();
    // Rejecting the dialog returns no value at all, even though the field started empty.
    QCOMPARE(kvn::test::waitFor(std::move(cancelled)), std::optional<QString>());
}

void WidgetServicesTest::saveDialogOffersTheFilter()
{
    QTemporaryDir dir;
    kvn::WidgetDialogService dialogs([this] { return m_window.get(); });
    const QString defaultPath = QDir(dir.path()).filePath(u"hits.csv"_s);

    auto chosen = dialogs.chooseSaveFile(defaultPath, kvn::saveFileFilterFor(u"hits.csv"_s));
    auto *dialog = openDialog<QFileDialog>(u"kvn-save-file"_s);
    QVERIFY(dialog);
    // The filter follows the extension of the name: hits.csv gives the single filter CSV (*.csv).
    QCOMPARE(dialog->nameFilters(), QStringList { u"CSV (*.csv)"_s });
    QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
    dialog->selectFile(defaultPath);
    // QFileDialog's accept is protected, so the call goes through QDialog's public slot; it still
    // runs the file dialog's own override, which takes the selected file.
    static_cast<QDialog *>(dialog)->accept();
    QCOMPARE(kvn::test::waitFor(std::move(chosen)), std::optional(defaultPath));

    // With no extension and no filter, the dialog must still open, and cancelling it returns no
    // path.
    auto cancelled = dialogs.chooseSaveFile(u"README"_s, std::nullopt);
    dialog = openDialog<QFileDialog>(u"kvn-save-file"_s);
    QVERIFY(dialog);
    dialog->reject();
    QCOMPARE(kvn::test::waitFor(std::move(cancelled)), std::optional<QString>());
}

void WidgetServicesTest::openableUrls_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("openable");
    QTest::newRow("https") << u"https://korvane.app/docs"_s << true;
    QTest::newRow("http with port") << u"http://10.0.0.5:9200/"_s << true;
    QTest::newRow("mailto") << u"mailto:support@korvane.app"_s << true;
    QTest::newRow("file") << u"file:///etc/passwd"_s << false;
    QTest::newRow("javascript") << u"javascript:alert(1)"_s << false;
    QTest::newRow("custom handler") << u"ms-settings:privacy"_s << false;
    QTest::newRow("relative") << u"/docs"_s << false;
    QTest::newRow("http without host") << u"http:///x"_s << false;
}

void WidgetServicesTest::openableUrls()
{
    QFETCH(QString, url);
    QFETCH(bool, openable);
    QCOMPARE(kvn::WidgetDesktopServices::isOpenableUrl(url), openable);
}

void WidgetServicesTest::desktopContext()
{
    QTemporaryDir dir;
    // Sets the data folder to a fresh folder so that the context's storage creates its file there;
    // the variable is unset at the end so that later tests use the default.
    qputenv("KORVANE_DATA_DIR", QFile::encodeName(dir.path()));
    auto context = kvn::createDesktopPlatformContext(
        [this] { return m_window.get(); }, [] { return u"Sure?"_s; });
    QCOMPARE(context->platform().id(), u"native"_s);
    QCOMPARE(context->platform().appVersion(), u"2.2.3"_s);
    kvn::test::waitFor(context->storage().set(u"app_locale"_s, boost::json::value("fr")));
    QVERIFY(QFile::exists(QDir(dir.path()).filePath(u"korvane.sqlite"_s)));
    // The real desktop services write to the system clipboard, which is read back through
    // QGuiApplication.
    QVERIFY(context->desktop().writeClipboardText(u"copied"_s));
    QCOMPARE(QGuiApplication::clipboard()->text(), u"copied"_s);

    auto answered = context->platform().confirm(u"Clear the filters?"_s);
    auto *box = openDialog<QMessageBox>(u"kvn-message-box"_s);
    QVERIFY(box);
    QCOMPARE(box->windowTitle(), u"Sure?"_s);
    box->button(QMessageBox::No)->click();
    QVERIFY(!kvn::test::waitFor(std::move(answered)));
    qunsetenv("KORVANE_DATA_DIR");
}

// QTEST_MAIN creates a full QApplication, which widget dialogs require.
QTEST_MAIN(WidgetServicesTest)
#include "widget_services_test.moc"
