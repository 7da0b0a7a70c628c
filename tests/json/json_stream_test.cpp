/*
 * Checks that JsonStreamParser, fed a text in parts, gives the same value or the same error as
 * parseJson reading the whole text. streamed feeds the parts given by a list of cuts and then
 * finishes, and difference reports any change in the value, the number kinds or the error's
 * message, offset, line and column. Each data row is read whole, cut in two at every place, byte
 * by byte and, in short texts, at every pair of cuts. Other cases feed a large text in slices of
 * several sizes and check BackgroundJsonStream, whose finish is awaited with waitFor, including
 * that a cancelled stream ends in an error.
 */
#include <string>
#include <vector>

#include <QtTest>

#include <qcoro/qcorotask.h>

#include "wait_for.h"

#include "json/json.h"
#include "json/json_background.h"
#include "json/json_stream.h"

using namespace Qt::StringLiterals;

namespace {

// The document of `text` fed in the parts that start at `cuts`.
kvn::JsonParseResult streamed(std::string_view text, const std::vector<std::size_t> &cuts)
{
    // Cuts must be ascending offsets no larger than the text; each starts the next part, so cuts
    // {3, 5} on eight bytes feed [0,3), [3,5) and [5,8), and equal or end cuts feed empty parts.
    kvn::JsonStreamParser parser;
    std::size_t at = 0;
    for (const std::size_t cut : cuts) {
        parser.feed(text.substr(at, cut - at));
        at = cut;
    }
    parser.feed(text.substr(at));
    return parser.finish();
}

// Same value, number kinds included, or the same error at the same place.
QString difference(const kvn::JsonParseResult &expected, const kvn::JsonParseResult &actual)
{
    if (expected.ok() != actual.ok())
        return u"ok %1, expected %2 (%3)"_s.arg(actual.ok()).arg(expected.ok()).arg(
            expected.ok() ? actual.error.message : expected.error.message);
    if (expected.ok()) {
        // Value equality and the compact text are both checked, so numbers that compare equal but
        // print differently still count as a difference.
        if (*expected.value != *actual.value
            || kvn::compactJsonUtf8(*expected.value) != kvn::compactJsonUtf8(*actual.value))
            return u"value %1, expected %2"_s.arg(QString::fromStdString(kvn::compactJsonUtf8(*actual.value)),
                QString::fromStdString(kvn::compactJsonUtf8(*expected.value)));
        return {};
    }
    // Line and column are compared too, though the message shows only offsets.
    if (expected.error.message != actual.error.message || expected.error.offset != actual.error.offset
        || expected.error.line != actual.error.line || expected.error.column != actual.error.column)
        return u"error \"%1\" at %2, expected \"%3\" at %4"_s.arg(actual.error.message)
            .arg(actual.error.offset)
            .arg(expected.error.message)
            .arg(expected.error.offset);
    return {};
}

QByteArray nested(int depth)
{
    // Depth counts every bracket, so nested(1000) is 1000 arrays deep.
    return QByteArray(depth, '[') + QByteArray(depth, ']');
}

QByteArray searchAnswer(qsizetype bytes)
{
    // Hits are appended until the text reaches `bytes`; each has a number just above 2^53, escaped
    // and raw non-ASCII, a surrogate pair and a fraction with an exponent.
    QByteArray text = R"({"took":3,"hits":{"hits":[)";
    for (int i = 0; text.size() < bytes; ++i)
        text += (i ? ","_ba : ""_ba) + R"({"_id":")" + QByteArray::number(i)
            + "\",\"_source\":{\"n\":9007199254740993,\"s\":\"caf\\u00e9 \\ud83d\\ude00 é😀\",\"f\":" + QByteArray::number(i)
            + R"(.25e-3}})";
    return text + "]}}";
}

} // namespace

class JsonStreamTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsLikeParseJsonWhereverCut_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("strings, keys and escapes")
            << QByteArray("{\"a\\\"b\":\"x\\\\y\\/\\n\\t\\u0041\",\"k\\u00e9y\":[\"\",  \"\\\\\", \"\\\"\\\"\"], \"é\":\"ü\"}");
        QTest::newRow("characters of every length")
            << QByteArray("{\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\":\"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z\"}");
        QTest::newRow("numbers") << QByteArray("[0,-0,1,-1,9007199254740993,-9223372036854775808,"
                                               "18446744073709551615,18446744073709551616,0.1,-2.5e-3,"
                                               "1E+2,1e400,-1e-400,0.30000000000000004,"
                                               "1.2345678901234567e-308,123456789012345678901234567890]");
        QTest::newRow("literals") << QByteArray("{\"t\":true,\"f\":false,\"n\":null,\"o\":{},\"a\":[]}");
        QTest::newRow("scalar") << QByteArray(" -12.5e1 ");
        QTest::newRow("string scalar") << QByteArray("\"\\ud83d\\ude00\"");
        QTest::newRow("lines") << QByteArray("{\n  \"a\": [1,\r\n    2],\n  \"b\": \"\xF0\x9F\x98\x80\"\n}\n");
        QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF{\"a\":1}");
        QTest::newRow("duplicate keys") << QByteArray("{\"a\":1,\"b\":2,\"a\":3}");
        QTest::newRow("surrogate pairs") << QByteArray("[\"\\ud83d\\ude00\",\"\\uD83D\\uDE00x\"]");
        QTest::newRow("lone surrogates")
            << QByteArray("[\"\\ud800\",\"\\udc00x\",\"a\\ud800\\ud800\\udc00\",\"\\uDBFF\\u0041\",\"\\ud800\""
                          ",\"\\\\ud800\",\"\\\\\\ud800\",\"\\ud800\\\\udc00\"]");
        QTest::newRow("lone surrogate at the end") << QByteArray("\"\\ud800");
        QTest::newRow("invalid UTF-8 in strings")
            << QByteArray("[\"caf\xC3 au\",\"\xF0\x9F\",\"\xED\xA0\x80\",\"\xFF\xFE\",\"ok \xC3\xA9\"]");
        QTest::newRow("invalid UTF-8 in a key") << QByteArray("{\"k\xC3\":1,\"\xE2\x82\":2}");
        QTest::newRow("invalid UTF-8 at the end of a string") << QByteArray("[\"ab\xE2\x82\"]");
        QTest::newRow("invalid UTF-8 outside strings") << QByteArray("[1,\xC3\xA9]");
        QTest::newRow("invalid UTF-8 then an error") << QByteArray("[\"\xC3\",\n tru]");
        QTest::newRow("broken literals") << QByteArray("[true,\n tru]");
        QTest::newRow("broken literal at the end") << QByteArray("[nul");
        QTest::newRow("misspelt literal") << QByteArray("{\"a\": fals3}");
        QTest::newRow("literal too long") << QByteArray("[nulll]");
        QTest::newRow("broken numbers") << QByteArray("[1, -x]");
        QTest::newRow("number without a fraction") << QByteArray("[1.]");
        QTest::newRow("number without an exponent") << QByteArray("[12.5e+]");
        QTest::newRow("leading zero") << QByteArray("[012]");
        QTest::newRow("long broken number") << QByteArray("[123456789012345678901234567890.x]");
        QTest::newRow("bad escape letter") << QByteArray("[\"ab\\x\"]");
        QTest::newRow("unfinished key") << QByteArray("{\"abc");
        QTest::newRow("trailing comma") << QByteArray("{\"a\":1,}");
        QTest::newRow("missing colon") << QByteArray("{\"a\" 1}");
        QTest::newRow("error after wide characters")
            << QByteArray("{\"\xF0\x9F\x98\x80\xC3\xA9\": \n  [\"\xE2\x82\xAC\", x]}");
        QTest::newRow("error late in a long line of wide characters")
            << "{\"a\":\"" + QByteArray("x\xC3\xA9\xF0\x9F\x98\x80\xE2\x82\xAC").repeated(30) + "\", x}";
        QTest::newRow("unfinished") << QByteArray("{\"hits\":[1,2");
        QTest::newRow("unfinished string") << QByteArray("{\"a\":\"abc");
        QTest::newRow("unfinished escape") << QByteArray("[\"\\u12");
        QTest::newRow("bad escape") << QByteArray("[\"\\u12zz\"]");
        QTest::newRow("control character") << QByteArray("[\"a\tb\"]");
        QTest::newRow("backslash outside strings") << QByteArray("[1,\\ud800]");
        QTest::newRow("text after the value") << QByteArray("{}  \n x");
        QTest::newRow("two values") << QByteArray("[1] [2]");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("white space") << QByteArray(" \n ");
        QTest::newRow("mark only") << QByteArray("\xEF\xBB\xBF");
        QTest::newRow("mark and an error") << QByteArray("\xEF\xBB\xBF[1,,2]");
        QTest::newRow("half a mark") << QByteArray("\xEF\xBB[1]");
        // These two rows mark the nesting limit: 1000 levels parse and 1001 must fail the same way
        // in every cut.
        QTest::newRow("deepest nesting") << nested(1000);
        QTest::newRow("too deep") << nested(1001);
    }

    void readsLikeParseJsonWhereverCut()
    {
        QFETCH(QByteArray, text);
        const std::string_view whole(text.constData(), std::size_t(text.size()));
        const kvn::JsonParseResult expected = kvn::parseJson(whole);
        const std::size_t n = whole.size();

        // The whole text fed at once must match before any cut is tried.
        QString failed = difference(expected, streamed(whole, {}));
        QVERIFY2(failed.isEmpty(), qPrintable(u"in one part: "_s + failed));
        // Every cut in two, and every byte on its own.
        for (std::size_t cut = 0; cut <= n; ++cut) {
            failed = difference(expected, streamed(whole, { cut }));
            QVERIFY2(failed.isEmpty(), qPrintable(u"cut at %1: "_s.arg(cut) + failed));
        }
        std::vector<std::size_t> everyByte;
        for (std::size_t cut = 1; cut < n; ++cut)
            everyByte.push_back(cut);
        failed = difference(expected, streamed(whole, everyByte));
        QVERIFY2(failed.isEmpty(), qPrintable(u"byte by byte: "_s + failed));
        // Every pair of cuts in short texts: a character or escape cut twice.
        if (n <= 200) {
            for (std::size_t first = 0; first <= n; ++first) {
                for (std::size_t second = first; second <= n; ++second) {
                    failed = difference(expected, streamed(whole, { first, second }));
                    QVERIFY2(failed.isEmpty(), qPrintable(u"cut at %1 and %2: "_s.arg(first).arg(second) + failed));
                }
            }
        }
    }

    void largeTextInSlices()
    {
        // 3 << 20 bytes, i.e. at least 3 MiB of hits.
        QByteArray text = searchAnswer(3 << 20);
        // Late in the text: a cut character and invalid UTF-8, which turn the reading lenient.
        text.insert(text.size() - 200, "\xC3");
        const kvn::JsonParseResult expected = kvn::parseJson(text);
        QVERIFY(expected.ok());
        // A 4 MiB slice feeds the whole text at once, 1 MiB feeds a few large parts, and 65537
        // bytes is an odd size that cuts through tokens and characters.
        for (const std::size_t slice : { std::size_t(4) << 20, std::size_t(1) << 20, std::size_t(65537) }) {
            std::vector<std::size_t> cuts;
            for (std::size_t at = slice; at < std::size_t(text.size()); at += slice)
                cuts.push_back(at);
            const QString failed = difference(expected, streamed(std::string_view(text.constData(), text.size()), cuts));
            QVERIFY2(failed.isEmpty(), qPrintable(failed));
        }
    }

    void backgroundStreamReadsInOrder_data()
    {
        QTest::addColumn<QByteArray>("text");
        // Three times backgroundJsonBytes gives a text large enough for the background stream.
        QTest::newRow("answer") << searchAnswer(kvn::backgroundJsonBytes * 3);
        // The extra closing brace after the root object must give parseJson's error.
        QTest::newRow("broken answer") << searchAnswer(kvn::backgroundJsonBytes * 3).append("}");
    }

    void backgroundStreamReadsInOrder()
    {
        QFETCH(QByteArray, text);
        const kvn::JsonParseResult expected = kvn::parseJson(text);
        kvn::BackgroundJsonStream stream(kvn::responseArena(std::size_t(text.size())));
        // Parts of 100,003 bytes, an odd size, so cuts fall inside tokens.
        for (qsizetype at = 0; at < text.size(); at += 100'003)
            stream.feed(text.mid(at, 100'003));
        const kvn::JsonParseResult result = kvn::test::waitFor(stream.finish());
        const QString failed = difference(expected, result);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        // The heap's default storage does not deallocate trivially, so this checks that the value
        // was built in the arena passed in.
        if (result.ok())
            QVERIFY(result.value->storage().is_deallocate_trivial());
    }

    void cancelledStreamStopsReading()
    {
        const QByteArray text = searchAnswer(kvn::backgroundJsonBytes * 3);
        auto stream = std::make_unique<kvn::BackgroundJsonStream>();
        stream->feed(text.left(1000));
        // Cancelling after the first 1000 bytes; the rest is still fed, and finish must report an
        // error, not the value.
        stream->cancel();
        stream->feed(text.mid(1000));
        const kvn::JsonParseResult result = kvn::test::waitFor(stream->finish());
        QVERIFY(!result.ok());
        // The stream is destroyed first, then background reading is awaited, so no background work
        // outlives the test.
        stream.reset();
        kvn::waitForBackgroundJson();
    }
};

QTEST_GUILESS_MAIN(JsonStreamTest)
#include "json_stream_test.moc"
