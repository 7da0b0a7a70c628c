/*
 * Drives the language chooser the way a user would and checks that every visible text, the stored
 * locale and the catalogue follow the choice. Each test gets a fresh temporary data directory
 * through an environment variable. openRun builds storage, catalogue, locale store and switcher in
 * that order, as one start of the app does. cleanupRun tears them down in reverse, so a test can
 * reopen and see what a later start would load from the same directory.
 */
#include <memory>

#include <QComboBox>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

#include "i18n/catalogue.h"
#include "i18n/locale_store.h"
#include "i18n/locale_switcher.h"
#include "platform/sqlite_storage_adapter.h"
#include "wait_for.h"

using namespace Qt::Literals::StringLiterals;

namespace kvn {

class LocaleSwitcherTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_dataDir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dataDir->isValid());
        // Exported before openRun calls SqliteStorageAdapter::defaultDirectory(). A new
        // QTemporaryDir for each test keeps one test's saved locale away from the next.
        qputenv("KORVANE_DATA_DIR", m_dataDir->path().toUtf8());
        openRun();
    }

    void cleanup()
    {
        cleanupRun();
        // The directory is removed last, after every object built on it is gone.
        qunsetenv("KORVANE_DATA_DIR");
        m_dataDir.reset();
    }

    void offersEveryLanguageUnderItsOwnName()
    {
        QStringList names;
        for (int i = 0; i < m_combo->count(); ++i)
            names.append(m_combo->itemText(i));
        QCOMPARE(names,
            (QStringList { u"English"_s, u"中文"_s, u"Русский"_s, u"Español"_s, u"Português (Brasil)"_s,
                u"Deutsch"_s, u"Français"_s, u"日本語"_s }));
        QCOMPARE(m_combo->currentText(), u"English"_s);
        QCOMPARE(m_label->text(), u"Language"_s);
        QCOMPARE(m_combo->accessibleName(), u"Language"_s);
    }

    void choosingJapaneseSwitchesEveryText()
    {
        QSignalSpy languageChanged(m_catalogue.get(), &Catalogue::languageChanged);
        m_combo->setFocus();
        QTest::keyClick(m_combo, Qt::Key_End); // the last entry is 日本語

        QCOMPARE(m_combo->currentText(), u"日本語"_s);
        // One key press must give exactly one languageChanged, and its first argument is the
        // language code.
        QCOMPARE(languageChanged.count(), 1);
        QCOMPARE(languageChanged.at(0).at(0).toString(), u"ja"_s);
        QCOMPARE(m_store->locale(), u"ja"_s);
        QCOMPARE(m_catalogue->t(u"common.save"_s), u"保存"_s);
        // Placeholders come from the map: here version is replaced by 2.3.0 inside the translated
        // sentence.
        QCOMPARE(m_catalogue->t(u"updater.prompt"_s, { { u"version"_s, u"2.3.0"_s } }),
            u"バージョン 2.3.0 が利用可能です。今すぐダウンロードしてインストールしますか？"_s);
        QCOMPARE(m_label->text(), u"言語"_s);
        QCOMPARE(m_combo->accessibleName(), u"言語"_s);
        // The process-wide default QLocale follows the choice as well, not only the catalogue's
        // strings.
        QCOMPARE(QLocale().language(), QLocale::Japanese);

        // The next run starts in Japanese.
        cleanupRun();
        openRun();
        // A QVERIFY inside openRun only returns from openRun. A failed lookup there must be caught
        // here, before the null pointers it left behind are used.
        QVERIFY(!QTest::currentTestFailed());
        QCOMPARE(m_store->locale(), u"ja"_s);
        QCOMPARE(m_combo->currentText(), u"日本語"_s);
        QCOMPARE(m_label->text(), u"言語"_s);
    }

    void followsASwitchMadeElsewhere()
    {
        QSignalSpy languageChanged(m_catalogue.get(), &Catalogue::languageChanged);
        // The store is changed directly, as another part of the app would change it. waitFor
        // blocks until the task completes, so the switcher has reacted by the next line.
        kvn::test::waitFor(m_store->setLocale(u"de"_s));
        QCOMPARE(m_combo->currentText(), u"Deutsch"_s);
        QCOMPARE(m_label->text(), u"Sprache"_s);
        // Showing the new selection is not taken for a new choice.
        QCOMPARE(languageChanged.count(), 1);
    }

private:
    // What one start of the app builds around the chooser.
    void openRun()
    {
        m_storage = std::make_unique<SqliteStorageAdapter>(SqliteStorageAdapter::defaultDirectory());
        m_catalogue = std::make_unique<Catalogue>();
        m_store = std::make_unique<LocaleStore>(*m_storage, *m_catalogue);
        // load() is awaited before the switcher exists, so the switcher starts out showing the
        // stored language. The second half of choosingJapaneseSwitchesEveryText depends on this.
        kvn::test::waitFor(m_store->load());
        m_switcher = std::make_unique<LocaleSwitcher>(*m_store, *m_catalogue);
        m_switcher->show();
        // Both are found by object name and are children of the switcher. They dangle once
        // cleanupRun resets it, and are valid again only after the next openRun.
        m_combo = m_switcher->findChild<QComboBox *>(u"kvn-locale-select"_s);
        m_label = m_switcher->findChild<QLabel *>(u"kvn-locale-label"_s);
        QVERIFY(m_combo);
        QVERIFY(m_label);
    }

    void cleanupRun()
    {
        // This is the reverse of construction. The switcher holds references to the store and
        // catalogue, and the store to the storage and catalogue, so each object goes before the
        // objects it refers to.
        m_switcher.reset();
        m_store.reset();
        m_catalogue.reset();
        m_storage.reset();
    }

    std::unique_ptr<QTemporaryDir> m_dataDir;
    std::unique_ptr<SqliteStorageAdapter> m_storage;
    std::unique_ptr<Catalogue> m_catalogue;
    std::unique_ptr<LocaleStore> m_store;
    std::unique_ptr<LocaleSwitcher> m_switcher;
    QComboBox *m_combo = nullptr;
    QLabel *m_label = nullptr;
};

} // namespace kvn

QTEST_MAIN(kvn::LocaleSwitcherTest)
#include "locale_switcher_test.moc"
