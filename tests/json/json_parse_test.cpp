#include <QTest>

#include "json/json.h"

using namespace Qt::StringLiterals;

namespace {

QByteArray compact(const kvn::JsonParseResult &parsed)
{
    if (!parsed.ok())
        return "error: " + parsed.error.message.toUtf8();
    const std::string text = kvn::compactJsonUtf8(*parsed.value);
    return QByteArray(text.data(), qsizetype(text.size()));
}

} // namespace

class JsonParseTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void duplicateKeys_data();
    void duplicateKeys();
    void invalidUtf8BecomesReplacement_data();
    void invalidUtf8BecomesReplacement();
    void repairSpansStringParts();
    void errorsTellWhere_data();
    void errorsTellWhere();
    void deepNestingIsAccepted();
    void inputForms();
};

void JsonParseTest::duplicateKeys_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("first position, last value") << R"({"a":1,"b":2,"a":3})"_ba
                                                << R"({"a":3,"b":2})"_ba;
    QTest::newRow("three times") << R"({"k":1,"k":[2],"k":{"x":3}})"_ba
                                 << R"({"k":{"x":3}})"_ba;
    QTest::newRow("nested object") << R"({"o":{"y":1,"z":2,"y":null}})"_ba
                                   << R"({"o":{"y":null,"z":2}})"_ba;

    // Large objects are hashed by Boost; the rule must hold there too.
    QByteArray big = "{";
    QByteArray bigExpected = "{";
    for (int i = 0; i < 40; ++i) {
        const QByteArray member = "\"k" + QByteArray::number(i) + "\":" + QByteArray::number(i);
        big += member + ",";
        bigExpected += (i == 7 ? "\"k7\":\"last\""_ba : member) + (i < 39 ? "," : "");
    }
    big += "\"k7\":\"last\"}";
    bigExpected += "}";
    QTest::newRow("40 members") << big << bigExpected;
}

void JsonParseTest::duplicateKeys()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    QCOMPARE(compact(kvn::parseJson(input)), expected);
}

void JsonParseTest::invalidUtf8BecomesReplacement_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray fffd = "\xEF\xBF\xBD";
    QTest::newRow("stray byte") << "\"a\xFF"
                                   "b\""_ba
                                << "\"a" + fffd + "b\"";
    QTest::newRow("truncated two-byte at end") << "\"a\xC3\""_ba
                                               << "\"a" + fffd + "\"";
    QTest::newRow("truncated three-byte is one subpart") << "\"\xE2\x82x\""_ba
                                                         << "\"" + fffd + "x\"";
    QTest::newRow("truncated four-byte is one subpart") << "\"\xF0\x9F\x98x\""_ba
                                                        << "\"" + fffd + "x\"";
    QTest::newRow("encoded surrogate") << "\"\xED\xA0\x80\""_ba
                                       << "\"" + fffd + fffd + fffd + "\"";
    QTest::newRow("overlong slash") << "\"\xC0\xAF\""_ba
                                    << "\"" + fffd + fffd + "\"";
    QTest::newRow("above U+10FFFF") << "\"\xF4\x90\x80\x80\""_ba
                                    << "\"" + fffd + fffd + fffd + fffd + "\"";
    QTest::newRow("lead byte then ASCII") << "\"\xC3(\""_ba
                                          << "\"" + fffd + "(\"";
    QTest::newRow("valid text untouched") << "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""_ba
                                          << "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""_ba;
    QTest::newRow("after an escape") << "\"\\n\xFF\""_ba
                                     << "\"\\n" + fffd + "\"";
    QTest::newRow("in a key") << "{\"k\xFF\":1}"_ba
                              << "{\"k" + fffd + "\":1}";
    QTest::newRow("lone high surrogate escape") << R"(["\ud800"])"_ba
                                                << "[\"" + fffd + "\"]";
    QTest::newRow("upper-case lone surrogate escape") << R"(["\uDBFF!"])"_ba
                                                      << "[\"" + fffd + "!\"]";
    QTest::newRow("lone low surrogate escape") << R"(["x\udc00y"])"_ba
                                               << "[\"x" + fffd + "y\"]";
    QTest::newRow("high surrogate before a letter") << R"(["\ud83dA"])"_ba
                                                    << "[\"" + fffd + "A\"]";
    QTest::newRow("pair escape is one character") << R"(["\ud83d\ude00"])"_ba
                                                  << "[\"\xF0\x9F\x98\x80\"]"_ba;
}

void JsonParseTest::invalidUtf8BecomesReplacement()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    QCOMPARE(compact(kvn::parseJson(input)), expected);
}

void JsonParseTest::repairSpansStringParts()
{
    // Escapes make Boost hand the string over in buffered parts; multi-byte characters and a
    // broken sequence must survive any cut between parts.
    QByteArray body = "\\t";
    QByteArray expected = "\\t";
    for (int i = 0; i < 5000; ++i) {
        body += "\xE2\x82\xAC\\n";
        expected += "\xE2\x82\xAC\\n";
        if (i % 997 == 0) {
            body += "\xE2\x82";
            expected += "\xEF\xBF\xBD";
        }
    }
    QCOMPARE(compact(kvn::parseJson("[\"" + body + "\"]")), "[\"" + expected + "\"]");
    QCOMPARE(compact(kvn::parseJson("{\"" + body + "\":0}")), "{\"" + expected + "\":0}");
}

void JsonParseTest::errorsTellWhere_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("offset");

    QTest::newRow("cut off") << R"({"a": 1,)"_ba << u"Unexpected end of input at line 1, column 9"_s << 8;
    QTest::newRow("unquoted key") << "{a:1}"_ba << u"Unexpected character 'a' at line 1, column 2"_s << 1;
    QTest::newRow("empty") << ""_ba << u"Unexpected end of input at line 1, column 1"_s << 0;
    QTest::newRow("blank") << "  \n "_ba << u"Unexpected end of input at line 2, column 2"_s << 4;
    QTest::newRow("third line") << "[1,\n  2,\n  x]"_ba << u"Unexpected character 'x' at line 3, column 3"_s
                                << 11;
    QTest::newRow("trailing comma") << "[1,]"_ba << u"Unexpected character ']' at line 1, column 4"_s << 3;
    QTest::newRow("second value") << "[1] 2"_ba
                                  << u"Unexpected text after the JSON value at line 1, column 5"_s << 4;
    QTest::newRow("columns count UTF-16 units")
        << "[\"\xC3\xA9\xF0\x9F\x98\x80\", x]"_ba << u"Unexpected character 'x' at line 1, column 9"_s << 11;
    QTest::newRow("raw tab in string")
        << "[\"a\tb\"]"_ba << u"Unexpected control character at line 1, column 4"_s << 3;
    QTest::newRow("bad escape") << R"(["\x"])"_ba << u"Unexpected character 'x' at line 1, column 4"_s << 3;
    QTest::newRow("bad hex") << R"(["\u12G4"])"_ba << u"Invalid \\u escape at line 1, column 7"_s << 6;
    QTest::newRow("plain text") << "Bad Gateway"_ba << u"Unexpected character 'B' at line 1, column 1"_s << 0;
    QTest::newRow("after a lone surrogate")
        << R"(["\ud800", x])"_ba << u"Unexpected character 'x' at line 1, column 12"_s << 11;
}

void JsonParseTest::errorsTellWhere()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, message);
    QFETCH(int, offset);

    const kvn::JsonParseResult parsed = kvn::parseJson(input);
    QVERIFY(!parsed.ok());
    QCOMPARE(parsed.error.message, message);
    QCOMPARE(parsed.error.offset, offset);
}

void JsonParseTest::deepNestingIsAccepted()
{
    // Boost's default limit of 32 levels would reject real index mappings.
    const QByteArray deep = QByteArray(1000, '[') + QByteArray(1000, ']');
    QVERIFY(kvn::parseJson(deep).ok());
    // The writers recurse; at the limit they must still fit the UI thread's stack.
    QByteArray deepObject;
    for (int i = 0; i < 500; ++i)
        deepObject += "{\"a\":[";
    deepObject += QByteArray(500, ']').replace("]", "]}");
    const kvn::JsonParseResult atLimit = kvn::parseJson(deepObject);
    QVERIFY2(atLimit.ok(), qPrintable(atLimit.error.message));
    QCOMPARE(compact(kvn::parseJson(QByteArray::fromStdString(kvn::prettyJsonUtf8(*atLimit.value)))),
        QByteArray::fromStdString(kvn::compactJsonUtf8(*atLimit.value)));
    QVERIFY(kvn::canonicalJson(*atLimit.value).size() > deepObject.size());
    QVERIFY(kvn::jsonValuesEqual(*atLimit.value, *atLimit.value));
    const kvn::JsonParseResult tooDeep = kvn::parseJson(QByteArray(1001, '[') + QByteArray(1001, ']'));
    QVERIFY(!tooDeep.ok());
    QVERIFY2(tooDeep.error.message.startsWith(u"Nesting deeper than 1000 levels"_s),
        qPrintable(tooDeep.error.message));
}

void JsonParseTest::inputForms()
{
    // A byte order mark is skipped; positions still count it.
    QCOMPARE(compact(kvn::parseJson("\xEF\xBB\xBF{\"a\":1}"_ba)), R"({"a":1})"_ba);
    const kvn::JsonParseResult afterMark = kvn::parseJson("\xEF\xBB\xBF{x"_ba);
    QCOMPARE(afterMark.error.offset, 4);

    QCOMPARE(compact(kvn::parseJson(u"{\"t\":\"\u00e9\u20ac\"}"_s)), "{\"t\":\"\xC3\xA9\xE2\x82\xAC\"}"_ba);
    QCOMPARE(compact(kvn::parseJson(std::string_view(" [true,false,null] "))), "[true,false,null]"_ba);

    // A caller's arena holds the whole document.
    const boost::json::storage_ptr arena = kvn::responseArena();
    const kvn::JsonParseResult inArena
        = kvn::parseJson(R"({"hits":[{"_id":"1","s":"a long string value"}]})"_ba, arena);
    QVERIFY(inArena.ok());
    QVERIFY(inArena.value->storage().get() == arena.get());
    QVERIFY(inArena.value->at("hits").storage().get() == arena.get());
}

QTEST_APPLESS_MAIN(JsonParseTest)
#include "json_parse_test.moc"
