/*
 * Tests LocaleStore, which loads the chosen language from storage, applies it to a Catalogue and
 * the default QLocale, and saves a new choice. Before each test, init exports a fresh temporary
 * directory as KORVANE_DATA_DIR, and cleanup removes it afterwards. LocaleSession bundles one
 * run's storage, catalogue and store, and a second session over the same directory acts as a
 * restart. The store reports en and is not ready until load() completes.
 */
#include <memory>

#include <boost/json/value.hpp>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

#include "i18n/catalogue.h"
#include "i18n/locale_store.h"
#include "platform/sqlite_storage_adapter.h"
#include "platform/storage_keys.h"
#include "json/json.h"
#include "wait_for.h"

using namespace Qt::Literals::StringLiterals;

namespace kvn {

// What a run of the app holds of the language: its storage, catalogue and store.
struct LocaleSession
{
    // Declared before store, which is built from it and the catalogue; members are built in
    // declaration order.
    SqliteStorageAdapter storage { SqliteStorageAdapter::defaultDirectory() };
    Catalogue catalogue;
    LocaleStore store { storage, catalogue };
};

class LocaleStoreTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // Each test function gets a new directory, so one test's stored language cannot carry into
        // the next.
        m_dataDir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dataDir->isValid());
        qputenv("KORVANE_DATA_DIR", m_dataDir->path().toUtf8());
    }

    void cleanup()
    {
        qunsetenv("KORVANE_DATA_DIR");
        m_dataDir.reset();
        // setLocale changes the process-wide default QLocale, as applicationFollowsTheLanguage
        // checks, so cleanup resets it to C after each test.
        QLocale::setDefault(QLocale::c());
    }

    void choiceSurvivesRestart()
    {
        {
            LocaleSession run;
            QCOMPARE(run.store.locale(), u"en"_s);
            QVERIFY(!run.store.ready());
            kvn::test::waitFor(run.store.load());
            QVERIFY(run.store.ready());
            QCOMPARE(run.store.locale(), u"en"_s);

            QSignalSpy changed(&run.store, &LocaleStore::localeChanged);
            kvn::test::waitFor(run.store.setLocale(u"ja"_s));
            QCOMPARE(changed.count(), 1);
            QCOMPARE(run.store.locale(), u"ja"_s);
            QCOMPARE(run.catalogue.t(u"tabs.history"_s), u"履歴"_s);
        }
        LocaleSession restarted;
        // Before load, a restarted store still reports en even though ja is stored.
        QCOMPARE(restarted.store.locale(), u"en"_s);
        kvn::test::waitFor(restarted.store.load());
        QVERIFY(restarted.store.ready());
        QCOMPARE(restarted.store.locale(), u"ja"_s);
        QCOMPARE(restarted.catalogue.t(u"tabs.history"_s), u"履歴"_s);
        // The choice is stored as the JSON string ja.
        QCOMPARE(kvn::test::waitFor(restarted.storage.get(StorageKeys::locale)), boost::json::value("ja"));
    }

    void storedLanguageIsUsed_data()
    {
        QTest::addColumn<QString>("code");
        for (const QString &code : supportedLocales())
            QTest::newRow(qPrintable(code)) << code;
    }

    void storedLanguageIsUsed()
    {
        QFETCH(QString, code);
        LocaleSession run;
        // The code is stored as a JSON string, the same form setLocale writes.
        kvn::test::waitFor(run.storage.set(StorageKeys::locale, boost::json::value(toJsonString(code))));
        kvn::test::waitFor(run.store.load());
        QCOMPARE(run.store.locale(), code);
        QCOMPARE(run.catalogue.t(u"settings.language"_s), *Catalogue::rawText(code, u"settings.language"_s));
    }

    void unusableStoredValueIsLeftAlone_data()
    {
        QTest::addColumn<QString>("stored"); // JSON text, or empty for no value at all
        QTest::newRow("absent") << QString();
        QTest::newRow("unsupported code") << uR"("it")"_s;
        QTest::newRow("empty text") << uR"("")"_s;
        // Codes match case-sensitively.
        QTest::newRow("other case") << uR"("JA")"_s;
        // Only bare codes are accepted, not region tags.
        QTest::newRow("region tag") << uR"("pt-BR")"_s;
        QTest::newRow("number") << u"7"_s;
        QTest::newRow("list") << uR"(["ja"])"_s;
        QTest::newRow("object") << uR"({"locale": "ja"})"_s;
    }

    void unusableStoredValueIsLeftAlone()
    {
        QFETCH(QString, stored);
        LocaleSession run;
        boost::json::value original;
        if (!stored.isEmpty()) {
            // In the absent case, original stays a default boost::json::value, which is null, the
            // same as a key that was never set.
            original = *parseJson(stored).value;
            kvn::test::waitFor(run.storage.set(StorageKeys::locale, original));
        }
        QSignalSpy changed(&run.store, &LocaleStore::localeChanged);
        QSignalSpy ready(&run.store, &LocaleStore::readyChanged);

        kvn::test::waitFor(run.store.load());

        QVERIFY(run.store.ready());
        // Load still reaches ready, exactly once, even when the stored value is unusable.
        QCOMPARE(ready.count(), 1);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(run.store.locale(), u"en"_s);
        QCOMPARE(run.catalogue.t(u"tabs.compare"_s), u"JSON compare"_s);
        // The unusable value is neither overwritten nor removed.
        QCOMPARE(kvn::test::waitFor(run.storage.get(StorageKeys::locale)), original);
    }

    void unsupportedChoiceIsIgnored()
    {
        LocaleSession run;
        QSignalSpy changed(&run.store, &LocaleStore::localeChanged);
        kvn::test::waitFor(run.store.setLocale(u"it"_s));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(run.store.locale(), u"en"_s);
        // Nothing is written for a rejected choice, so the key reads back null.
        QVERIFY(kvn::test::waitFor(run.storage.get(StorageKeys::locale)).is_null());
    }

    void applicationFollowsTheLanguage()
    {
        LocaleSession run;
        QList<QLocale> applied;
        // Setting the applier calls it at once with the current language, English here, and the
        // default QLocale follows.
        run.store.setLocaleApplier([&applied](const QLocale &locale) { applied.append(locale); });
        QCOMPARE(applied, QList<QLocale> { QLocale(QLocale::English) });
        QCOMPARE(QLocale(), QLocale(QLocale::English));

        kvn::test::waitFor(run.store.setLocale(u"pt"_s));
        QCOMPARE(applied.size(), 2);
        // pt maps to Portuguese as spoken in Brazil.
        QCOMPARE(applied.last(), QLocale(QLocale::Portuguese, QLocale::Brazil));
        QCOMPARE(QLocale(), QLocale(QLocale::Portuguese, QLocale::Brazil));

        kvn::test::waitFor(run.store.setLocale(u"zh"_s));
        QCOMPARE(applied.last().language(), QLocale::Chinese);
        // zh maps to Chinese in the simplified Han script.
        QCOMPARE(applied.last().script(), QLocale::SimplifiedHanScript);
    }

private:
    std::unique_ptr<QTemporaryDir> m_dataDir;
};

} // namespace kvn

QTEST_GUILESS_MAIN(kvn::LocaleStoreTest)
#include "locale_store_test.moc"
