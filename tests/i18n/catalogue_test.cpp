/*
 * Checks the message catalogue's data and lookup rules. These cover the language list and its
 * native names, per-group key counts, and that every language has the English keys with the same
 * placeholders. They also cover how t() fills {name} placeholders from JSON parameters. The last
 * tests check setLanguage's handling of unsupported codes and the free translate(), which uses the
 * registered Catalogue and falls back to English once that catalogue is destroyed. Lookup rows
 * give their parameters as JSON text, which paramsFrom turns into an object.
 */
#include <algorithm>

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include "i18n/catalogue.h"
#include "json/json.h"

using namespace Qt::Literals::StringLiterals;

namespace kvn {
namespace {

// Returns the {name} tokens of a text, sorted so that order does not matter but with duplicates
// kept. For example, {b} then {a} {b} gives {a}, {b}, {b}, so a translation must use each
// placeholder as often as the English text does.
QStringList placeholdersOf(const QString &text)
{
    static const QRegularExpression placeholder(u"\\{[A-Za-z0-9_]+\\}"_s);
    QStringList names;
    for (auto it = placeholder.globalMatch(text); it.hasNext();)
        names.append(it.next().captured());
    names.sort();
    return names;
}

// A malformed row is a fault in the test data, so qFatal ends the whole run instead of failing one
// row.
MessageParams paramsFrom(const QString &jsonText)
{
    const JsonParseResult parsed = parseJson(jsonText);
    if (!parsed.ok() || !parsed.value->is_object())
        qFatal("bad test parameters: %s", qPrintable(jsonText));
    return parsed.value->get_object();
}

} // namespace

class CatalogueTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void languagesInChooserOrder()
    {
        // en must stay first, because everyLanguageHoldsTheEnglishKeys_data skips the first entry
        // as the reference.
        QCOMPARE(supportedLocales(),
            (QStringList { u"en"_s, u"zh"_s, u"ru"_s, u"es"_s, u"pt"_s, u"de"_s, u"fr"_s, u"ja"_s }));
        QStringList names;
        for (const QString &code : supportedLocales())
            names.append(localeNativeName(code));
        QCOMPARE(names,
            (QStringList { u"English"_s, u"中文"_s, u"Русский"_s, u"Español"_s, u"Português (Brasil)"_s,
                u"Deutsch"_s, u"Français"_s, u"日本語"_s }));
    }

    void groupSizes_data()
    {
        QTest::addColumn<QString>("group");
        QTest::addColumn<int>("size");
        QTest::newRow("app") << u"app"_s << 1;
        QTest::newRow("common") << u"common"_s << 7;
        QTest::newRow("header") << u"header"_s << 3;
        QTest::newRow("tabs") << u"tabs"_s << 5;
        QTest::newRow("connection") << u"connection"_s << 20;
        QTest::newRow("servers") << u"servers"_s << 22;
        QTest::newRow("servers.errors") << u"servers.errors"_s << 5;
        QTest::newRow("constructor") << u"constructor"_s << 56;
        QTest::newRow("direct") << u"direct"_s << 39;
        QTest::newRow("direct.templateBuiltin") << u"direct.templateBuiltin"_s << 5;
        QTest::newRow("history") << u"history"_s << 14;
        QTest::newRow("compare") << u"compare"_s << 24;
        QTest::newRow("cluster") << u"cluster"_s << 57;
        QTest::newRow("settings") << u"settings"_s << 8;
        QTest::newRow("storage") << u"storage"_s << 10;
        QTest::newRow("updater") << u"updater"_s << 2;
        QTest::newRow("http") << u"http"_s << 5;
        QTest::newRow("tls") << u"tls"_s << 14;
        QTest::newRow("jsonTree") << u"jsonTree"_s << 9;
        QTest::newRow("results") << u"results"_s << 2;
    }

    void groupSizes()
    {
        QFETCH(QString, group);
        QFETCH(int, size);
        const QStringList keys = Catalogue::keys(u"en"_s);
        // The 18 top-level rows sum to exactly 298, so every key lies in one of them.
        // startsWith(group + '.') also counts nested keys, so servers' 22 include the 5 of
        // servers.errors, and direct's 39 include the 5 of direct.templateBuiltin.
        QCOMPARE(keys.size(), 298);
        const auto inGroup = std::count_if(
            keys.cbegin(), keys.cend(), [&](const QString &key) { return key.startsWith(group + u'.'); });
        QCOMPARE(int(inGroup), size);
    }

    void everyLanguageHoldsTheEnglishKeys_data()
    {
        QTest::addColumn<QString>("language");
        // mid(1) skips en, the reference language.
        for (const QString &code : supportedLocales().mid(1))
            QTest::newRow(qPrintable(code)) << code;
    }

    void everyLanguageHoldsTheEnglishKeys()
    {
        QFETCH(QString, language);
        const QStringList english = Catalogue::keys(u"en"_s);
        // The languages must have the same keys in the same order, not just the same set.
        QCOMPARE(Catalogue::keys(language), english);
        for (const QString &key : english) {
            // value_or turns a missing text into an empty one, which the blank check then reports
            // under its key.
            const QString text = Catalogue::rawText(language, key).value_or(QString());
            QVERIFY2(!text.trimmed().isEmpty(), qPrintable(key));
            // The English text is dereferenced directly, since every key came from the English
            // list.
            QVERIFY2(placeholdersOf(text) == placeholdersOf(*Catalogue::rawText(u"en"_s, key)),
                qPrintable(key + u": "_s + text));
        }
    }

    void lookup_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("params");
        QTest::addColumn<QString>("expected");

        for (const QString &code : supportedLocales()) {
            // An unknown key comes back as the key itself, in every language.
            QTest::addRow("unknown key in %s", qPrintable(code))
                << code << u"no.such.key"_s << u"{}"_s << u"no.such.key"_s;
            // servers.errors names a group, not a message, so it too comes back unchanged.
            QTest::addRow("unknown group in %s", qPrintable(code))
                << code << u"servers.errors"_s << u"{}"_s << u"servers.errors"_s;
        }
        const QString prompt = u"updater.prompt"_s;
        // A missing or null parameter becomes empty text, leaving two spaces where the version
        // would be.
        QTest::newRow("missing parameter")
            << u"en"_s << prompt << u"{}"_s << u"Version  is available. Download and install now?"_s;
        QTest::newRow("null parameter") << u"en"_s << prompt << uR"({"version": null})"_s
                                        << u"Version  is available. Download and install now?"_s;
        QTest::newRow("string parameter") << u"en"_s << prompt << uR"({"version": "2.3.0"})"_s
                                          << u"Version 2.3.0 is available. Download and install now?"_s;
        // Filled text is not scanned for placeholders again, so {version} given as a value stays
        // literal.
        QTest::newRow("value is not searched again")
            << u"en"_s << prompt << uR"({"version": "{version}"})"_s
            << u"Version {version} is available. Download and install now?"_s;
        QTest::newRow("integer parameter")
            << u"en"_s << u"constructor.results"_s << uR"({"count": 10000})"_s << u"Results: 10000"_s;
        // 1234567890123456789 is above 2^53, so it prints exactly only if the integer is never
        // turned into a double.
        QTest::newRow("exact 19-digit integer")
            << u"en"_s << u"constructor.results"_s << uR"({"count": 1234567890123456789})"_s
            << u"Results: 1234567890123456789"_s;
        QTest::newRow("double parameter")
            << u"en"_s << u"cluster.chartSamples"_s << uR"({"count": 2.5})"_s << u"2.5 samples"_s;
        // Objects and lists are written as JSON indented by two spaces, one member or element per
        // line.
        QTest::newRow("object parameter")
            << u"en"_s << u"history.selectedFields"_s << uR"({"fields": {"a": 1, "b": [true, "x"]}})"_s
            << u"Selected fields: {\n  \"a\": 1,\n  \"b\": [\n    true,\n    \"x\"\n  ]\n}"_s;
        QTest::newRow("list parameter")
            << u"en"_s << u"history.selectedFields"_s << uR"({"fields": ["title", "year"]})"_s
            << u"Selected fields: [\n  \"title\",\n  \"year\"\n]"_s;
        // Parameters the text does not name are ignored.
        QTest::newRow("other parameters ignored")
            << u"en"_s << u"tabs.history"_s << uR"({"count": 3})"_s << u"History"_s;
        QTest::newRow("japanese")
            << u"ja"_s << prompt << uR"({"version": "2.3.0"})"_s
            << u"バージョン 2.3.0 が利用可能です。今すぐダウンロードしてインストールしますか？"_s;
        QTest::newRow("russian number")
            << u"ru"_s << u"cluster.nodesFailed"_s << uR"({"count": 3})"_s << u"Недоступны: 3"_s;
        // <var_name> is plain text here, not a placeholder or markup.
        QTest::newRow("angle brackets are text")
            << u"en"_s << u"direct.variablesHint"_s << u"{}"_s
            << u"In the URL and body use <var_name> — replaced at run time. Right-click or Ctrl+click to insert a variable."_s;
    }

    void lookup()
    {
        QFETCH(QString, language);
        QFETCH(QString, key);
        QFETCH(QString, params);
        QFETCH(QString, expected);
        // Each row gets a fresh catalogue. The language is checked before the lookup, so a
        // rejected language fails here and not in the text comparison.
        Catalogue catalogue;
        catalogue.setLanguage(language);
        QCOMPARE(catalogue.language(), language);
        QCOMPARE(catalogue.t(key, paramsFrom(params)), expected);
    }

    void textParameters()
    {
        Catalogue catalogue;
        // A new catalogue starts in English, and parameters can be given as a list of name and
        // text pairs.
        QCOMPARE(catalogue.t(u"servers.addToGroup"_s, { { u"name"_s, u"prod"_s } }), u"Into group «prod»"_s);
        catalogue.setLanguage(u"de"_s);
        QCOMPARE(catalogue.t(u"servers.hostAlreadySaved"_s, { { u"alias"_s, u"Lager"_s } }),
            u"URL bereits gespeichert (Lager). Ändern Sie die URL oben, um einen weiteren Host hinzuzufügen."_s);
    }

    void unsupportedLanguageIsIgnored()
    {
        Catalogue catalogue;
        QSignalSpy changed(&catalogue, &Catalogue::languageChanged);
        // An unsupported code and an empty one are both ignored, and choosing en while already in
        // en emits nothing.
        catalogue.setLanguage(u"it"_s);
        catalogue.setLanguage(QString());
        catalogue.setLanguage(u"en"_s);
        QCOMPARE(catalogue.language(), u"en"_s);
        QCOMPARE(changed.count(), 0);
        catalogue.setLanguage(u"fr"_s);
        QCOMPARE(changed.count(), 1);
        // The signal carries the new language code as its first argument.
        QCOMPARE(changed.at(0).at(0).toString(), u"fr"_s);
    }

    void translateFollowsTheRegisteredCatalogue()
    {
        // With no catalogue registered, translate answers in English.
        QCOMPARE(translate(u"common.save"_s), u"Save"_s);
        {
            Catalogue catalogue;
            registerCatalogue(&catalogue);
            catalogue.setLanguage(u"fr"_s);
            QCOMPARE(translate(u"common.save"_s), u"Enregistrer"_s);
            QCOMPARE(
                translate(u"connection.version"_s, { { "version", "8.15.1" } }), u"Version\u00a0: 8.15.1"_s);
            QCOMPARE(translate(u"no.such.key"_s), u"no.such.key"_s);
        }
        // A destroyed catalogue no longer decides the language.
        QCOMPARE(translate(u"common.save"_s), u"Save"_s);
    }
};

} // namespace kvn

QTEST_APPLESS_MAIN(kvn::CatalogueTest)
#include "catalogue_test.moc"
