/*
 * Exercises parseJson on duplicate keys, broken UTF-8, error positions, nesting depth and input
 * types, and checks that its two readings agree. jsondetail::parseJsonVia with ParsePath::Lenient
 * forces the fallback reading. The agreement tests give both readings the same text and compare
 * their typed renderings, errors included. compact and typed turn a success or a failure into one
 * byte string, so each data row gives either outcome in a single expected column.
 */
#include <QTest>

#include <cmath>
#include <cstdint>

#include "json/json.h"
#include "json/json_internal.h"
#include "support/json_typed.h"

using namespace Qt::StringLiterals;

namespace {

QByteArray compact(const kvn::JsonParseResult &parsed)
{
    // A failure renders as "error: " followed by the message, so a row can expect either outcome
    // in one column.
    if (!parsed.ok())
        return "error: " + parsed.error.message.toUtf8();
    const std::string text = kvn::compactJsonUtf8(*parsed.value);
    return QByteArray(text.data(), qsizetype(text.size()));
}

using kvn::test::typedJson;

QByteArray typed(const kvn::JsonParseResult &parsed)
{
    // The offset is appended after @, so rows also pin the byte position of each error.
    if (!parsed.ok())
        return "error: " + parsed.error.message.toUtf8() + " @" + QByteArray::number(parsed.error.offset);
    return typedJson(*parsed.value);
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
    void bothReadingsAgree_data();
    void bothReadingsAgree();
    void bothReadingsAgreeOnEditedText();
};

void JsonParseTest::duplicateKeys_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");

    // A repeated key keeps the position of its first appearance and the value of its last.
    QTest::newRow("first position, last value") << R"({"a":1,"b":2,"a":3})"_ba
                                                << R"({"a":3,"b":2})"_ba;
    QTest::newRow("three times") << R"({"k":1,"k":[2],"k":{"x":3}})"_ba
                                 << R"({"k":{"x":3}})"_ba;
    QTest::newRow("nested object") << R"({"o":{"y":1,"z":2,"y":null}})"_ba
                                   << R"({"o":{"y":null,"z":2}})"_ba;

    // Large objects are hashed by Boost; the rule must hold there too.
    QByteArray big = "{";
    QByteArray bigExpected = "{";
    // Builds members k0 to k39 with value i. k7 is repeated at the end, so the expected object has
    // its last value at position 7.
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
    // A truncated multi-byte sequence becomes one fffd, while the encoded surrogate, overlong and
    // above-range rows get one fffd per byte.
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
    // A lead byte followed by ASCII loses only itself; the ASCII character is kept.
    QTest::newRow("lead byte then ASCII") << "\"\xC3(\""_ba
                                          << "\"" + fffd + "(\"";
    QTest::newRow("valid text untouched") << "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""_ba
                                          << "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""_ba;
    QTest::newRow("after an escape") << "\"\\n\xFF\""_ba
                                     << "\"\\n" + fffd + "\"";
    QTest::newRow("in a key") << "{\"k\xFF\":1}"_ba
                              << "{\"k" + fffd + "\":1}";
    // Lone surrogate escapes, in lower- or upper-case hex, become the fffd bytes too, while a high
    // escape followed by a low one joins into one character.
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
        // i % 997 == 0 holds for i = 0, 997, 1994, 2991, 3988 and 4985. Six cut-off sequences are
        // planted this way, each replaced by one fffd.
        if (i % 997 == 0) {
            body += "\xE2\x82";
            expected += "\xEF\xBF\xBD";
        }
    }
    QCOMPARE(compact(kvn::parseJson("[\"" + body + "\"]")), "[\"" + expected + "\"]");
    // The same text used as a key covers the key path as well.
    QCOMPARE(compact(kvn::parseJson("{\"" + body + "\":0}")), "{\"" + expected + "\":0}");
}

void JsonParseTest::errorsTellWhere_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("offset");

    // Offsets are 0-based bytes, while line and column are 1-based. The cut-off text is 8 bytes,
    // so its end sits at offset 8, column 9.
    QTest::newRow("cut off") << R"({"a": 1,)"_ba << u"Unexpected end of input at line 1, column 9"_s << 8;
    QTest::newRow("unquoted key") << "{a:1}"_ba << u"Unexpected character 'a' at line 1, column 2"_s << 1;
    QTest::newRow("empty") << ""_ba << u"Unexpected end of input at line 1, column 1"_s << 0;
    QTest::newRow("blank") << "  \n "_ba << u"Unexpected end of input at line 2, column 2"_s << 4;
    QTest::newRow("third line") << "[1,\n  2,\n  x]"_ba << u"Unexpected character 'x' at line 3, column 3"_s
                                << 11;
    QTest::newRow("trailing comma") << "[1,]"_ba << u"Unexpected character ']' at line 1, column 4"_s << 3;
    QTest::newRow("second value") << "[1] 2"_ba
                                  << u"Unexpected text after the JSON value at line 1, column 5"_s << 4;
    // The two-byte sequence counts as one UTF-16 unit and the four-byte one as two, so byte offset
    // 11 is column 9.
    QTest::newRow("columns count UTF-16 units")
        << "[\"\xC3\xA9\xF0\x9F\x98\x80\", x]"_ba << u"Unexpected character 'x' at line 1, column 9"_s << 11;
    QTest::newRow("raw tab in string")
        << "[\"a\tb\"]"_ba << u"Unexpected control character at line 1, column 4"_s << 3;
    QTest::newRow("bad escape") << R"(["\x"])"_ba << u"Unexpected character 'x' at line 1, column 4"_s << 3;
    // The position is that of the bad digit itself, G at offset 6.
    QTest::newRow("bad hex") << R"(["\u12G4"])"_ba << u"Invalid \\u escape at line 1, column 7"_s << 6;
    QTest::newRow("plain text") << "Bad Gateway"_ba << u"Unexpected character 'B' at line 1, column 1"_s << 0;
    // A lone surrogate escape still counts as its six characters, so positions after it stay at
    // offset plus one.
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
    // The lenient reading must report the same message and offset.
    const kvn::JsonParseResult lenient = kvn::jsondetail::parseJsonVia(
        kvn::jsondetail::ParsePath::Lenient, std::string_view(input.constData(), std::size_t(input.size())));
    QCOMPARE(lenient.error.message, message);
    QCOMPARE(lenient.error.offset, offset);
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
    // Each ] becomes ]}, closing an array and then its object. The 500 objects and 500 arrays make
    // 1000 levels, exactly the limit.
    deepObject += QByteArray(500, ']').replace("]", "]}");
    const kvn::JsonParseResult atLimit = kvn::parseJson(deepObject);
    QVERIFY2(atLimit.ok(), qPrintable(atLimit.error.message));
    // Pretty output must read back to what compact prints, and canonicalJson and jsonValuesEqual
    // must also get through the full depth.
    QCOMPARE(compact(kvn::parseJson(QByteArray::fromStdString(kvn::prettyJsonUtf8(*atLimit.value)))),
        QByteArray::fromStdString(kvn::compactJsonUtf8(*atLimit.value)));
    QVERIFY(kvn::canonicalJson(*atLimit.value).size() > deepObject.size());
    QVERIFY(kvn::jsonValuesEqual(*atLimit.value, *atLimit.value));
    // One level more fails, and the message names the limit.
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
    // Offset 4 counts the three mark bytes plus the opening brace, so positions refer to the raw
    // input.
    QCOMPARE(afterMark.error.offset, 4);

    // A QString is accepted as well and comes out as UTF-8.
    QCOMPARE(compact(kvn::parseJson(u"{\"t\":\"\u00e9\u20ac\"}"_s)), "{\"t\":\"\xC3\xA9\xE2\x82\xAC\"}"_ba);
    QCOMPARE(compact(kvn::parseJson(std::string_view(" [true,false,null] "))), "[true,false,null]"_ba);

    // A caller's arena holds the whole document.
    const boost::json::storage_ptr arena = kvn::responseArena();
    const kvn::JsonParseResult inArena
        = kvn::parseJson(R"({"hits":[{"_id":"1","s":"a long string value"}]})"_ba, arena);
    QVERIFY(inArena.ok());
    QVERIFY(inArena.value->storage().get() == arena.get());
    // Nested values use the arena too, not only the root.
    QVERIFY(inArena.value->at("hits").storage().get() == arena.get());
}

void JsonParseTest::bothReadingsAgree_data()
{
    // parseJson reads valid UTF-8 one way and everything else (and every error) another; a
    // document must come out the same either way.
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray fffd = "\xEF\xBF\xBD";
    // In typed renderings, the prefixes i, u and d mark int64, uint64 and double values, as the
    // integer range rows show.
    QTest::newRow("duplicate key") << R"({"a":1,"b":2,"a":{"c":3,"c":4}})"_ba << "{a:{c:i4},b:i2}"_ba;
    QTest::newRow("int64 edges") << "[9223372036854775807,-9223372036854775808]"_ba
                                 << "[i9223372036854775807,i-9223372036854775808]"_ba;
    QTest::newRow("just beyond int64") << "[9223372036854775808,-9223372036854775809]"_ba
                                       << "[u9223372036854775808,d-9223372036854776000]"_ba;
    QTest::newRow("just beyond uint64") << "[18446744073709551615,18446744073709551616]"_ba
                                        << "[u18446744073709551615,d18446744073709552000]"_ba;
    // Unlike printed text, the typed rendering keeps the sign of a double zero: -0.0 and -0e5 are
    // d-0, while -0 is the integer i0.
    QTest::newRow("zeros") << "[0,-0,0.0,-0.0,-0e5]"_ba << "[i0,i0,d0,d-0,d-0]"_ba;
    // Overflow keeps its sign as d-null, and underflow keeps it as d-0.
    QTest::newRow("out of range") << "[1e400,-1e400,1e-400,-1e-400]"_ba << "[dnull,d-null,d0,d-0]"_ba;
    QTest::newRow("integral doubles") << "[1.0,1E2,1e+2,10e-1]"_ba << "[d1,d100,d100,d1]"_ba;
    QTest::newRow("misread by Boost") << "[1406984464562.0247,-2.1847062606175414e+17]"_ba
                                      << "[d1406984464562.0247,d-218470626061754140]"_ba;
    QTest::newRow("lone surrogates") << R"(["\ud800","a\udc00b","\ud83d\ude00"])"_ba
                                     << "[\"" + fffd + "\",\"a" + fffd + "b\",\"\xF0\x9F\x98\x80\"]";
    QTest::newRow("invalid UTF-8 in a key and a value") << "{\"k\xFF\":\"\xC3(\"}"_ba
                                                        << "{k" + fffd + ":\"" + fffd + "(\"}";
    QTest::newRow("valid UTF-8") << "{\"\xC3\xA9\":\"\xE2\x82\xAC\xF0\x9F\x98\x80\"}"_ba
                                 << "{\xC3\xA9:\"\xE2\x82\xAC\xF0\x9F\x98\x80\"}"_ba;
    QTest::newRow("byte order mark") << "\xEF\xBB\xBF[1]"_ba << "[i1]"_ba;
    QTest::newRow("empty containers") << R"({"o":{},"a":[],"n":[[],{}]})"_ba << "{o:{},a:[],n:[[],{}]}"_ba;
    QTest::newRow("only a string") << R"( "x" )"_ba << R"("x")"_ba;
    QTest::newRow("only a number") << "12.5"_ba << "d12.5"_ba;
    QTest::newRow("only a literal") << "null"_ba << "null"_ba;
    QTest::newRow("nesting at the limit") << QByteArray(1000, '[') + QByteArray(1000, ']')
                                          << QByteArray(1000, '[') + QByteArray(1000, ']');
    // The error falls on the 1001st bracket, at offset 1000.
    QTest::newRow("nesting beyond the limit")
        << QByteArray(1001, '[') + QByteArray(1001, ']')
        << "error: Nesting deeper than 1000 levels at line 1, column 1001 @1000"_ba;
    QTest::newRow("syntax error") << "{\"a\":[1,2,}"_ba << "error: Unexpected character '}' at line 1, column 11 @10"_ba;
    QTest::newRow("syntax error after invalid UTF-8")
        << "[\"\xFF\",x]"_ba << "error: Unexpected character 'x' at line 1, column 7 @5"_ba;
}

void JsonParseTest::bothReadingsAgree()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    const std::string_view text(input.constData(), std::size_t(input.size()));
    QCOMPARE(typed(kvn::parseJson(input)), expected);
    QCOMPARE(typed(kvn::jsondetail::parseJsonVia(kvn::jsondetail::ParsePath::Lenient, text)), expected);
}

void JsonParseTest::bothReadingsAgreeOnEditedText()
{
    // Small random edits of a document that touches every kind of token: whatever each edit
    // makes of it (valid, invalid UTF-8, a syntax error), both readings must say the same.
    const QByteArray seed = "\xEF\xBB\xBF{\"a\":[1,-0,2.5e3,18446744073709551616,true,null],"
                            "\"s\":\"x\\u00e9\\ud83d\\ude00\\n\xC3\xA9\xF0\x9F\x98\x80\","
                            "\"a\":{\"k\":\"v\",\"\":[[{}]]},\"n\":9223372036854775808}"_ba;
    // Structural characters, escape and number letters, and several raw bytes above 0x7F, so edits
    // can break or complete multi-byte sequences.
    const QByteArray alphabet = "{}[],:\"\\u0123456789abcdefeE+-.tfn \x80\xBF\xC3\xE2\xED\xF0\xFF"_ba;
    kvn::test::RandomEdits edits(seed, alphabet);
    int accepted = 0;
    for (int round = 0; round < 3000; ++round) {
        const QByteArray text = edits.next();
        const kvn::JsonParseResult fast = kvn::parseJson(text);
        const kvn::JsonParseResult lenient = kvn::jsondetail::parseJsonVia(
            kvn::jsondetail::ParsePath::Lenient, std::string_view(text.constData(), std::size_t(text.size())));
        // Percent-encoding keeps the raw bytes of a failing text readable in the report.
        QVERIFY2(typed(fast) == typed(lenient), text.toPercentEncoding().constData());
        // Successes are counted from the first reading; the comparison already forces the second
        // to match. More than 300 of the 3000 rounds must yield valid JSON.
        accepted += fast.ok() ? 1 : 0;
    }
    // The edits must leave enough documents valid for the comparison to mean something.
    QVERIFY2(accepted > 300, QByteArray::number(accepted).constData());
}

QTEST_APPLESS_MAIN(JsonParseTest)
#include "json_parse_test.moc"
