#include <QTest>

#include "json/json.h"

using namespace Qt::StringLiterals;

namespace {

boost::json::value parsed(const QByteArray &text)
{
    kvn::JsonParseResult result = kvn::parseJson(text);
    if (!result.ok())
        qFatal("test input does not parse: %s", qPrintable(result.error.message));
    return std::move(*result.value);
}

QByteArray bytes(const std::string &s)
{
    return QByteArray(s.data(), qsizetype(s.size()));
}

} // namespace

class JsonTextTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void writtenForms_data();
    void writtenForms();
    void controlCharactersInStrings();
    void canonicalKeyOrderIsUtf16();
    void prettyJsonText_data();
    void prettyJsonText();
    void valuesEqual_data();
    void valuesEqual();
    void absentValues();
    void qtConversionsAndMembers();
};

void JsonTextTest::writtenForms_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("compact");
    QTest::addColumn<QByteArray>("pretty");
    QTest::addColumn<QByteArray>("canonical");

    QTest::newRow("empty containers") << R"({"o":{},"a":[]})"_ba
                                      << R"({"o":{},"a":[]})"_ba
                                      << "{\n  \"o\": {},\n  \"a\": []\n}"_ba
                                      << "{\n  \"a\": [],\n  \"o\": {}\n}"_ba;
    QTest::newRow("empty root object") << "{}"_ba
                                       << "{}"_ba
                                       << "{}"_ba
                                       << "{}"_ba;
    QTest::newRow("empty root array") << " [ ] "_ba
                                      << "[]"_ba
                                      << "[]"_ba
                                      << "[]"_ba;
    QTest::newRow("scalar root") << "\"x\""_ba
                                 << "\"x\""_ba
                                 << "\"x\""_ba
                                 << "\"x\""_ba;
    QTest::newRow("nested, member order kept")
        << R"({"z":1,"a":[true,null,{"y":"t","b":2.50}]})"_ba
        << R"({"z":1,"a":[true,null,{"y":"t","b":2.5}]})"_ba
        << "{\n  \"z\": 1,\n  \"a\": [\n    true,\n    null,\n    {\n      \"y\": \"t\",\n      \"b\": 2.5\n    }\n  ]\n}"_ba
        << "{\n  \"a\": [\n    true,\n    null,\n    {\n      \"b\": 2.5,\n      \"y\": \"t\"\n    }\n  ],\n  \"z\": 1\n}"_ba;
    QTest::newRow("escapes")
        << R"(["q\"b\\s\/ \b\f\n\r\t\u0001\u001F\u007f é \u2028 😀"])"_ba
        << "[\"q\\\"b\\\\s/ \\b\\f\\n\\r\\t\\u0001\\u001f\x7f \xC3\xA9 \xE2\x80\xA8 \xF0\x9F\x98\x80\"]"_ba
        << "[\n  \"q\\\"b\\\\s/ \\b\\f\\n\\r\\t\\u0001\\u001f\x7f \xC3\xA9 \xE2\x80\xA8 \xF0\x9F\x98\x80\"\n]"_ba
        << "[\n  \"q\\\"b\\\\s/ \\b\\f\\n\\r\\t\\u0001\\u001f\x7f \xC3\xA9 \xE2\x80\xA8 \xF0\x9F\x98\x80\"\n]"_ba;
    QTest::newRow("escaped key") << R"({"a\"b\n":0})"_ba
                                 << R"({"a\"b\n":0})"_ba
                                 << "{\n  \"a\\\"b\\n\": 0\n}"_ba
                                 << "{\n  \"a\\\"b\\n\": 0\n}"_ba;
    QTest::newRow("numbers canonical") << "[1.0,1e0,-0,1E21,0.10]"_ba
                                       << "[1,1,0,1e+21,0.1]"_ba
                                       << "[\n  1,\n  1,\n  0,\n  1e+21,\n  0.1\n]"_ba
                                       << "[\n  1,\n  1,\n  0,\n  1e+21,\n  0.1\n]"_ba;
    QTest::newRow("sorted at every depth")
        << R"([{"b":{"d":1,"c":2},"a":0}])"_ba
        << R"([{"b":{"d":1,"c":2},"a":0}])"_ba
        << "[\n  {\n    \"b\": {\n      \"d\": 1,\n      \"c\": 2\n    },\n    \"a\": 0\n  }\n]"_ba
        << "[\n  {\n    \"a\": 0,\n    \"b\": {\n      \"c\": 2,\n      \"d\": 1\n    }\n  }\n]"_ba;
}

void JsonTextTest::writtenForms()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, compact);
    QFETCH(QByteArray, pretty);
    QFETCH(QByteArray, canonical);

    const boost::json::value v = parsed(input);
    QCOMPARE(bytes(kvn::compactJsonUtf8(v)), compact);
    QCOMPARE(bytes(kvn::prettyJsonUtf8(v)), pretty);
    QCOMPARE(kvn::compactJson(v), QString::fromUtf8(compact));
    QCOMPARE(kvn::prettyJson(v), QString::fromUtf8(pretty));
    QCOMPARE(kvn::canonicalJson(v), QString::fromUtf8(canonical));
    // What is written parses back to an equal value.
    QVERIFY(kvn::jsonValuesEqual(parsed(pretty), v));
}

void JsonTextTest::controlCharactersInStrings()
{
    std::string all;
    for (char c = 0; c < 0x20; ++c)
        all.push_back(c);
    const std::string written = kvn::compactJsonUtf8(boost::json::value(all));
    QCOMPARE(bytes(written),
        "\"\\u0000\\u0001\\u0002\\u0003\\u0004\\u0005\\u0006\\u0007\\b\\t\\n\\u000b\\f\\r\\u000e\\u000f"
        "\\u0010\\u0011\\u0012\\u0013\\u0014\\u0015\\u0016\\u0017\\u0018\\u0019\\u001a\\u001b\\u001c\\u001d"
        "\\u001e\\u001f\""_ba);
    // Long runs go through the word-at-a-time path; escapes at every offset must still be seen.
    for (std::size_t at = 0; at < 20; ++at) {
        std::string s(20, 'x');
        s[at] = '"';
        std::string expected = s;
        expected.replace(at, 1, "\\\"");
        QCOMPARE(bytes(kvn::compactJsonUtf8(boost::json::value(s))), bytes("\"" + expected + "\""));
    }
}

void JsonTextTest::canonicalKeyOrderIsUtf16()
{
    // UTF-8 byte order would put U+FFFD before U+1F600; UTF-16 puts the surrogate pair first.
    const boost::json::value v
        = parsed("{\"\xEF\xBF\xBD\":1,\"\xF0\x9F\x98\x80\":2,\"z\":3,\"\xC3\xA9\":4,\"\":5}");
    QCOMPARE(kvn::canonicalJson(v),
        u"{\n  \"\": 5,\n  \"z\": 3,\n  \"\u00e9\": 4,\n  \"\U0001F600\": 2,\n  \"\uFFFD\": 1\n}"_s);
    // Prefixes sort first.
    QCOMPARE(kvn::canonicalJson(parsed(R"({"ab":1,"a":2})")), u"{\n  \"a\": 2,\n  \"ab\": 1\n}"_s);
}

void JsonTextTest::prettyJsonText_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("hasText");
    QTest::addColumn<QString>("expected");

    QTest::newRow("blank") << u"  \n\t "_s << true << QString();
    QTest::newRow("empty") << QString() << true << QString();
    QTest::newRow("object") << u"{\"a\":1}"_s << true << u"{\n  \"a\": 1\n}"_s;
    QTest::newRow("surrounding blanks") << u"\n  [1, 2]  \n"_s << true << u"[\n  1,\n  2\n]"_s;
    QTest::newRow("not JSON") << u"{a:1}"_s << false << QString();
    QTest::newRow("plain text") << u"Bad Gateway"_s << false << QString();
}

void JsonTextTest::prettyJsonText()
{
    QFETCH(QString, input);
    QFETCH(bool, hasText);
    QFETCH(QString, expected);

    const std::optional<QString> text = kvn::prettyJsonText(input);
    QCOMPARE(text.has_value(), hasText);
    if (hasText) {
        QCOMPARE(*text, expected);
        QCOMPARE(text->count(u'\n'), expected.count(u'\n'));
    }
}

void JsonTextTest::valuesEqual_data()
{
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    QTest::addColumn<bool>("equal");

    QTest::newRow("key order ignored") << R"({"a":1,"b":{"c":[1,2],"d":null}})"_ba
                                       << R"({"b":{"d":null,"c":[1,2]},"a":1})"_ba << true;
    QTest::newRow("array order matters") << "[1,2]"_ba
                                         << "[2,1]"_ba << false;
    QTest::newRow("number against text") << "5"_ba
                                         << "\"5\""_ba << false;
    QTest::newRow("1 and 1.0") << "1"_ba
                               << "1.0"_ba << true;
    QTest::newRow("1 and 1e0") << "[1]"_ba
                               << "[1e0]"_ba << true;
    QTest::newRow("0 and -0") << "0"_ba
                              << "-0.0"_ba << true;
    QTest::newRow("int64 and double differ") << "9007199254740993"_ba
                                             << "9007199254740993.0"_ba << false;
    QTest::newRow("uint64") << "18446744073709551615"_ba
                            << "18446744073709551615"_ba << true;
    QTest::newRow("null and false") << "null"_ba
                                    << "false"_ba << false;
    QTest::newRow("missing member") << R"({"a":null})"_ba
                                    << "{}"_ba << false;
    QTest::newRow("extra member") << R"({"a":1})"_ba
                                  << R"({"a":1,"b":1})"_ba << false;
    QTest::newRow("string content") << "\"a\""_ba
                                    << "\"b\""_ba << false;
    QTest::newRow("empty object and array") << "{}"_ba
                                            << "[]"_ba << false;
    QTest::newRow("nested number forms") << R"({"x":[{"y":2.50}]})"_ba
                                         << R"({"x":[{"y":25e-1}]})"_ba << true;
}

void JsonTextTest::valuesEqual()
{
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QFETCH(bool, equal);

    const boost::json::value va = parsed(a);
    const boost::json::value vb = parsed(b);
    QCOMPARE(kvn::jsonValuesEqual(va, vb), equal);
    QCOMPARE(kvn::jsonValuesEqual(&vb, &va), equal);
    // Equality is defined as equal canonical texts; the fast comparison must agree.
    QCOMPARE(kvn::canonicalJson(va) == kvn::canonicalJson(vb), equal);
}

void JsonTextTest::absentValues()
{
    const boost::json::value null;
    QCOMPARE(kvn::canonicalJson(nullptr), u"undefined"_s);
    QCOMPARE(kvn::canonicalJson(&null), u"null"_s);
    QVERIFY(kvn::jsonValuesEqual(nullptr, nullptr));
    QVERIFY(!kvn::jsonValuesEqual(&null, nullptr));
    QVERIFY(!kvn::jsonValuesEqual(nullptr, &null));
}

void JsonTextTest::qtConversionsAndMembers()
{
    const QString text = u"h\u00e9llo \U0001F600"_s;
    const boost::json::string utf8 = kvn::toJsonString(text);
    QCOMPARE(QByteArray(utf8.data(), qsizetype(utf8.size())), "h\xC3\xA9llo \xF0\x9F\x98\x80"_ba);
    QCOMPARE(kvn::toQString(utf8), text);

    const boost::json::value doc = parsed(R"({"name":"n\u00e9","n":5,"o":{}})");
    QCOMPARE(kvn::jsonStringMember(doc, "name"), u"n\u00e9"_s);
    QCOMPARE(kvn::jsonStringMember(doc, "n"), QString());
    QCOMPARE(kvn::jsonStringMember(doc, "missing"), QString());
    QVERIFY(kvn::jsonMember(doc, "n") && kvn::jsonMember(doc, "n")->is_int64());
    QVERIFY(!kvn::jsonMember(doc, "missing"));
    QVERIFY(!kvn::jsonMember(doc.at("n"), "x"));
    QCOMPARE(kvn::jsonStringMember(boost::json::value("str"), "name"), QString());
}

QTEST_APPLESS_MAIN(JsonTextTest)
#include "json_text_test.moc"
