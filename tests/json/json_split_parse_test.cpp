/*
 * Checks that parseJsonSplit, which lets a second thread read part of the text from a chosen
 * start, gives the same value or the same error as a read by one thread. oneThread gives the
 * reference read, and splitAt forces a split at a given byte, either taken exactly there or
 * searched for from there. Results are compared through typed(), which shows each number's kind
 * and the member order, or the error's message, offset, line and column. holdsSiblingStorage tells
 * whether the second thread's elements ended up in the final value. The data rows cover element
 * boundaries, look-alike boundaries inside strings, duplicate keys, errors, invalid UTF-8 and
 * nesting depth.
 */
#include <QTest>

#include <cmath>
#include <cstdint>
#include <limits>

#include "json/json.h"
#include "json/json_internal.h"
#include "support/json_typed.h"

using namespace Qt::StringLiterals;

class JsonSplitParseTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsAsOneThreadDoes_data();
    void readsAsOneThreadDoes();
    void everyStartReadsAsOneThreadDoes();
    void editedTextReadsAsOneThreadDoes();
    void largeAnswer();
};

namespace {

using kvn::jsondetail::SplitTuning;

constexpr std::size_t npos = std::string_view::npos;

std::string_view view(const QByteArray &text)
{
    // The view points into the QByteArray without copying, so the array must outlive every parse
    // that reads it.
    return { text.constData(), std::size_t(text.size()) };
}

using kvn::test::typedJson;

// The value with every number's kind and the order of members, or the error with its place.
QByteArray typed(const kvn::JsonParseResult &parsed)
{
    // Line and column are included so that a split read must report an error at exactly the same
    // place, not just the same message.
    if (!parsed.ok()) {
        return "error: " + parsed.error.message.toUtf8() + " @" + QByteArray::number(parsed.error.offset) + " "
            + QByteArray::number(parsed.error.line) + ":" + QByteArray::number(parsed.error.column);
    }
    return typedJson(*parsed.value);
}

kvn::JsonParseResult oneThread(const QByteArray &text, boost::json::storage_ptr storage = {})
{
    SplitTuning tuning;
    // No text can reach the largest size_t, so this read is not split and serves as the one-thread
    // reference.
    tuning.minBytes = std::numeric_limits<std::size_t>::max();
    return kvn::jsondetail::parseJsonSplit(view(text), std::move(storage), tuning);
}

SplitTuning splitAt(std::size_t from, bool exactly, std::size_t settle = 0)
{
    SplitTuning tuning;
    // A minimum of zero lets even the tiny texts in the data rows be split.
    tuning.minBytes = 0;
    tuning.from = from;
    tuning.exactly = exactly;
    tuning.settle = settle;
    tuning.waitForStart = true;
    return tuning;
}

// Values built by the second thread hold the caller's arena without sharing its ownership.
bool holdsSiblingStorage(const boost::json::value &v, const boost::json::storage_ptr &arena)
{
    // Only nodes whose storage is the arena itself but not shared count; the root, which shares
    // ownership of the arena, does not.
    if (v.storage().get() == arena.get() && !v.storage().is_shared())
        return true;
    // Searches depth first through arrays and objects and stops at the first match; strings,
    // numbers and literals end the search at that node.
    if (const auto *array = v.if_array()) {
        for (const boost::json::value &item : *array)
            if (holdsSiblingStorage(item, arena))
                return true;
    } else if (const auto *object = v.if_object()) {
        for (const auto &member : *object)
            if (holdsSiblingStorage(member.value(), arena))
                return true;
    }
    return false;
}

QByteArray hit(int i)
{
    // One search hit with an escaped string, raw multibyte characters, the largest uint64,
    // negative zero, a small nested array and an empty object, so a start anywhere inside it lands
    // in a different kind of token.
    return R"({"_index":"logs","_id":")" + QByteArray::number(i) + R"(","_score":1.25,"_source":{"n":)"
        + QByteArray::number(i * 7) + R"(,"big":18446744073709551615,"neg":-0.0,"t":"caf\u00e9 \"q\" \n Grüße 😀",)"
        + R"("events":[{"ts":1,"k":"a"},{"ts":2,"k":"b"},{"ts":3,"k":"c"}],"tags":["x","y"],"e":{}}})";
}

QByteArray answer(int hits, const QByteArray &hitsKey = "hits", const QByteArray &after = {})
{
    // hitsKey renames the hits array and `after` is placed between its closing bracket and the end
    // of the "hits" object, e.g. ",]" there gives a syntax error after the array.
    QByteArray out = R"({"took":3,"hits":{"total":{"value":)" + QByteArray::number(hits) + R"(},")" + hitsKey
        + R"(":[)";
    for (int i = 0; i < hits; ++i)
        out += (i ? "," : "") + hit(i);
    return out + "]" + after + R"(},"aggregations":{"b":[{"key":1},{"key":2}]}})";
}

qsizetype offsetOf(const QByteArray &text, const QByteArray &what, int nth = 0)
{
    // nth counts from zero, so nth 6 finds the seventh match; each search starts one byte after
    // the previous match.
    qsizetype at = text.indexOf(what);
    while (nth-- > 0)
        at = text.indexOf(what, at + 1);
    return at;
}

} // namespace

void JsonSplitParseTest::readsAsOneThreadDoes_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<qsizetype>("from");
    QTest::addColumn<bool>("exactly");
    QTest::addColumn<qsizetype>("settle");
    QTest::addColumn<bool>("spliced"); // the second thread's elements are used

    const QByteArray hits = answer(12);
    // With 12 hits the middle falls somewhere inside a hit, so the start is searched for from
    // there.
    const qsizetype middle = hits.size() / 2;
    QTest::newRow("boundary of hits") << hits << middle << false << qsizetype(600) << true;
    // The seventh "events" key is in hit 6, so the search starts on a small array nested inside a
    // hit; this row and the next differ only in settle.
    QTest::newRow("small array inside a hit taken") << hits << offsetOf(hits, R"("events")", 6) << false
                                                    << qsizetype(0) << true;
    QTest::newRow("small array inside a hit passed over")
        << hits << offsetOf(hits, R"("events")", 6) << false << qsizetype(600) << true;
    // The twelfth "_index" starts the last hit; two bytes back is the closing brace of the hit
    // before it.
    QTest::newRow("last element") << hits << offsetOf(hits, R"({"_index")", 11) - 2 << false << qsizetype(0)
                                  << true;
    // The sixth hit starts right after its comma, so an exact start there is an element boundary
    // and is spliced; one byte earlier, on the comma, it is not.
    QTest::newRow("start exactly after a comma") << hits << offsetOf(hits, R"({"_index")", 5) << true
                                                 << qsizetype(0) << true;
    QTest::newRow("start before the comma") << hits << offsetOf(hits, R"({"_index")", 5) - 1 << true
                                            << qsizetype(0) << false;
    // Two bytes into the sixth "_score" key, inside its quotes, so an exact start there can't be
    // used.
    QTest::newRow("start in a key") << hits << offsetOf(hits, R"("_score")", 5) + 2 << true << qsizetype(0)
                                    << false;
    QTest::newRow("start in an object") << hits << offsetOf(hits, R"("_score")", 5) << true << qsizetype(0)
                                        << false;
    // Four digits into the sixth large number: an exact start inside a number is not used.
    QTest::newRow("start in a number") << hits << offsetOf(hits, "18446744073709551615", 5) + 4 << true
                                       << qsizetype(0) << false;

    // The string value contains text that looks like element boundaries, `},{\"b\":2}]`; these
    // rows differ only in settle and in whether the second part is spliced.
    const QByteArray inString = R"([{"a":1},{"s":"x},{\"b\":2}]"},{"a":3},{"a":4}])"_ba;
    QTest::newRow("boundary inside a string") << inString << qsizetype(10) << false << qsizetype(8) << true;
    QTest::newRow("boundary inside a string taken") << inString << qsizetype(10) << false << qsizetype(0) << false;
    QTest::newRow("only boundary inside a string")
        << R"([{"a":1},{"s":"x},{\"b\":2}]"}])"_ba << qsizetype(9) << false << qsizetype(8) << false;
    // An object with a bare second value is invalid, so a boundary-like `},{` inside an object
    // must end in the one-thread error.
    QTest::newRow("boundary inside an object") << R"({"a":{},{"b":1}})"_ba << qsizetype(0) << false
                                               << qsizetype(0) << false;
    QTest::newRow("root array") << R"([{"a":1} , {"a":[2]},{"a":3}, {"a":4}])"_ba << qsizetype(3) << false
                                << qsizetype(0) << true;
    QTest::newRow("pretty printed") << "[\n  {\n    \"a\": 1\n  },\n  {\n    \"a\": 2\n  }\n]"_ba << qsizetype(2)
                                    << false << qsizetype(0) << true;

    // Duplicate keys: in the elements, on the way to the array, and replacing it afterwards.
    QTest::newRow("duplicate keys in elements")
        << R"([{"a":1,"a":2},{"b":1,"c":2,"b":3},{"d":[1],"d":{"e":1,"e":2}}])"_ba << qsizetype(2) << false
        << qsizetype(0) << true;
    // Spliced is expected only where the array read by the second thread stays in the final value;
    // a later duplicate that replaces the array or its parent leaves nothing spliced.
    QTest::newRow("duplicate key before the array")
        << R"({"h":[0],"x":1,"h":[{"a":1},{"a":2},{"a":3}],"y":2})"_ba << qsizetype(20) << false << qsizetype(0)
        << true;
    QTest::newRow("array replaced by a later duplicate")
        << R"({"h":[{"a":1},{"a":2},{"a":3}],"y":2,"h":"gone"})"_ba << qsizetype(3) << false << qsizetype(0)
        << false;
    QTest::newRow("outer member replaced by a later duplicate")
        << R"({"o":{"h":[{"a":1},{"a":2}]},"o":{"h":[]}})"_ba << qsizetype(3) << false << qsizetype(0) << false;
    QTest::newRow("escaped key on the way")
        << R"({"h\"1":{"\u0068":[{"a":1},{"a":2},{"a":3}]},"h\"1":{"x":0,"\u0068":[{"a":0},{"a":5}]}})"_ba
        << qsizetype(44) << false << qsizetype(0) << true;
    QTest::newRow("escaped key replaced by a later duplicate")
        << R"({"h\"1":{"\u0068":[{"a":1},{"a":2},{"a":3}]},"h\"1":{"x":0}})"_ba << qsizetype(10) << false
        << qsizetype(0) << false;

    // Errors before, in and after the second thread's part.
    QTest::newRow("error before the start") << answer(6).replace(R"("_index")", R"("_index" 1)") << middle / 2
                                            << false << qsizetype(0) << false;
    QByteArray late = answer(6);
    // An `x` right before the last "tags" key breaks the last hit, which the second thread reads.
    late.insert(late.lastIndexOf(R"("tags")"), "x");
    QTest::newRow("error in the second part") << late << late.size() / 3 << false << qsizetype(0) << false;
    QTest::newRow("error after the array") << answer(6, "hits", ",]") << qsizetype(30) << false << qsizetype(0)
                                           << false;
    // Dropping the final brace leaves the root object unclosed.
    QTest::newRow("missing end") << answer(6).chopped(1) << qsizetype(30) << false << qsizetype(0) << false;
    QTest::newRow("extra data") << answer(6) + " x" << qsizetype(30) << false << qsizetype(0) << false;
    QTest::newRow("extra value before the start") << R"([{"a":1},{"a":2}] [{"a":1},{"a":2}])"_ba << qsizetype(20)
                                                  << false << qsizetype(0) << false;
    QTest::newRow("trailing comma") << R"([{"a":1},{"a":2},])"_ba << qsizetype(2) << false << qsizetype(0)
                                    << false;
    // Spliced is true here, so both reads must accept these out-of-range numbers and give them the
    // same kinds.
    QTest::newRow("number overflow in the second part")
        << R"([{"a":1},{"a":1e400,"b":-1e-400,"c":-0}])"_ba << qsizetype(2) << false << qsizetype(0) << true;

    // Each thread checks the UTF-8 of its part; text that is not valid is read leniently.
    const QByteArray badLeft = "[{\"s\":\"a\xFF\"},{\"s\":\"b\"},{\"s\":\"c\"},{\"s\":\"d\"}]"_ba;
    QTest::newRow("invalid UTF-8 before the start") << badLeft << qsizetype(20) << false << qsizetype(0) << false;
    // 0xC3 followed by `(` is a lead byte without its continuation byte.
    const QByteArray badRight = "[{\"s\":\"a\"},{\"s\":\"b\"},{\"s\":\"c\"},{\"s\":\"\xC3(\"}]"_ba;
    QTest::newRow("invalid UTF-8 after the start") << badRight << qsizetype(3) << false << qsizetype(0) << false;
    // The first string's four-byte character is at offsets 7 to 10 and its closing quote at 11, so
    // starts 7 to 11 fall before, inside and just after that character.
    const QByteArray straddling = "[{\"s\":\"\xF0\x9F\x98\x80\"},{\"s\":\"\xE6\x97\xA5\"},{\"s\":1}]"_ba;
    for (qsizetype at = 7; at <= 11; ++at) {
        QTest::addRow("character cut by the start at %lld", qlonglong(at))
            << straddling << at << false << qsizetype(0) << true;
    }

    // Nesting: the second part's depth adds to the depth of the array it continues.
    const auto nested = [](int levels) -> QByteArray {
        // The replaces below turn the first bracket into {"x":[ and close it with ]}, so the depth
        // is the root object, the h array, the x object and the levels: 997 gives 1000 and 998
        // gives 1001.
        return "{\"h\":[{\"a\":1}," + QByteArray(levels, '[') + QByteArray(levels, ']') + ",{\"a\":2}]}";
    };
    QTest::newRow("nesting at the limit") << nested(997).replace("1},[", "1},{\"x\":[").replace("]],{", "]]},{")
                                          << qsizetype(3) << false << qsizetype(0) << true;
    QTest::newRow("nesting over the limit") << nested(998).replace("1},[", "1},{\"x\":[").replace("]],{", "]]},{")
                                            << qsizetype(3) << false << qsizetype(0) << false;
}

void JsonSplitParseTest::readsAsOneThreadDoes()
{
    QFETCH(QByteArray, text);
    QFETCH(qsizetype, from);
    QFETCH(bool, exactly);
    QFETCH(qsizetype, settle);
    QFETCH(bool, spliced);
    const SplitTuning tuning = splitAt(std::size_t(from), exactly, std::size_t(settle));

    // Each row is read three times: as one thread, split on the heap, and split in an arena sized
    // to the text.
    const kvn::JsonParseResult expected = oneThread(text);
    const kvn::JsonParseResult onHeap = kvn::jsondetail::parseJsonSplit(view(text), {}, tuning);
    QCOMPARE(typed(onHeap), typed(expected));
    if (expected.ok()) {
        // Value equality and compact text are both checked after typed(), so a difference in
        // number kind or in serialisation is also caught.
        QVERIFY(*onHeap.value == *expected.value);
        QCOMPARE(kvn::compactJsonUtf8(*onHeap.value), kvn::compactJsonUtf8(*expected.value));
    }

    const boost::json::storage_ptr arena = kvn::responseArena(std::size_t(text.size()));
    kvn::JsonParseResult inArena = kvn::jsondetail::parseJsonSplit(view(text), arena, tuning);
    QCOMPARE(typed(inArena), typed(expected));
    if (inArena.ok()) {
        // The root must live in the caller's arena whether or not a second thread was used.
        QVERIFY(inArena.value->storage().get() == arena.get());
        QCOMPARE(holdsSiblingStorage(*inArena.value, arena), spliced);
        // A part moved elsewhere in the arena is not copied: it keeps its storage.
        boost::json::value moved(std::move(*inArena.value), arena);
        QVERIFY(moved.storage().get() == arena.get());
    } else {
        // A failed read must not be a row that expects splicing.
        QVERIFY(!spliced);
    }
}

void JsonSplitParseTest::everyStartReadsAsOneThreadDoes()
{
    // Every place the second thread could be started at, taken or found from there.
    const QByteArray text
        = R"( {"a":[{"k":"},{\"x\":[1]}]"},{"k":[{"n":-1.5e3},{"n":12345678901234567890}]} , {"k":{"\u00e9":"ü"}},{"k":true},{"k":[]}],"b":[{}]} )"_ba;
    const QByteArray expected = typed(oneThread(text));
    int spliced = 0;
    // Starts run from 0 to the text size inclusive, each taken exactly and searched for from
    // there, with a fresh arena every time.
    for (qsizetype from = 0; from <= text.size(); ++from) {
        for (const bool exactly : { true, false }) {
            const boost::json::storage_ptr arena = kvn::responseArena();
            const kvn::JsonParseResult split
                = kvn::jsondetail::parseJsonSplit(view(text), arena, splitAt(std::size_t(from), exactly));
            QVERIFY2(typed(split) == expected, QByteArray(QByteArray::number(from) + (exactly ? " exactly" : "")).constData());
            // The text is valid, so the value can be used directly once the typed comparison has
            // passed.
            spliced += holdsSiblingStorage(*split.value, arena) ? 1 : 0;
        }
    }
    // Most starts found or taken are no element boundary; enough are.
    QVERIFY2(spliced > 40, QByteArray::number(spliced).constData());

    // The same with bytes that are not UTF-8: read leniently, wherever the parts are cut.
    QByteArray broken = text;
    // Swapping the bytes of ü gives a lone 0xFC then a lead byte without its continuation byte:
    // invalid UTF-8.
    broken.replace("\xC3\xBC", "\xFC\xC3");
    const QByteArray lenient = typed(oneThread(broken));
    // The lenient read must turn the invalid bytes into U+FFFD, which is EF BF BD in UTF-8.
    QVERIFY(lenient.contains("\xEF\xBF\xBD"));
    for (qsizetype from = 0; from <= broken.size(); ++from) {
        const kvn::JsonParseResult split
            = kvn::jsondetail::parseJsonSplit(view(broken), {}, splitAt(std::size_t(from), false));
        QVERIFY2(typed(split) == lenient, QByteArray::number(from).constData());
    }
}

void JsonSplitParseTest::editedTextReadsAsOneThreadDoes()
{
    // Small random edits, read from random starts: value or error, as one thread reads it.
    const QByteArray seed = R"({"h":[{"a":[1,-0,2.5e3,18446744073709551616,true,null]},{"s":"x\u00e9\ud83d\ude00\n},{"},)"
                            R"({"a":{"k":"v","":[[{}]]},"a":1},{"n":9223372036854775808}],"t":{"h":[{},{}]}})"_ba;
    const QByteArray alphabet = "{}[],:\"\\u0123456789abcdefeE+-.tfn "_ba;
    kvn::test::RandomEdits edits(seed, alphabet);
    int accepted = 0;
    for (int round = 0; round < 3000; ++round) {
        const QByteArray text = edits.next();
        const kvn::JsonParseResult expected = oneThread(text);
        // The start is anywhere below the text size, taken exactly or searched for with equal
        // chance.
        const SplitTuning tuning = splitAt(std::size_t(edits.below(std::uint64_t(text.size()))), edits.below(2) == 0);
        const kvn::JsonParseResult split = kvn::jsondetail::parseJsonSplit(view(text), {}, tuning);
        // The edited text is shown percent-encoded, so a failing case can be rebuilt from the
        // message even when it holds control or invalid bytes.
        QVERIFY2(typed(split) == typed(expected), text.toPercentEncoding().constData());
        accepted += expected.ok() ? 1 : 0;
    }
    // At least 300 of the 3000 edited texts must still parse, so the check covers values and not
    // only errors.
    QVERIFY2(accepted > 300, QByteArray::number(accepted).constData());
}

void JsonSplitParseTest::largeAnswer()
{
    // A real size, as parseJson reads it by default.
    const QByteArray text = answer(24000);
    // 24000 hits give more than 4 MiB, large enough for parseJson to split with its default
    // tuning.
    QVERIFY(text.size() > 4 * 1024 * 1024);
    const kvn::JsonParseResult expected = oneThread(text);
    QVERIFY(expected.ok());
    for (const bool arena : { false, true }) {
        const boost::json::storage_ptr storage
            = arena ? kvn::responseArena(std::size_t(text.size())) : boost::json::storage_ptr();
        const kvn::JsonParseResult parsed = kvn::parseJson(text, storage);
        QVERIFY(parsed.ok());
        QVERIFY(*parsed.value == *expected.value);
        QCOMPARE(kvn::compactJsonUtf8(*parsed.value), kvn::compactJsonUtf8(*expected.value));
        // In the arena, a value built by the second thread shows that parseJson really did split
        // this text.
        if (arena)
            QVERIFY(holdsSiblingStorage(*parsed.value, storage));
    }
}

QTEST_APPLESS_MAIN(JsonSplitParseTest)
#include "json_split_parse_test.moc"
