/*
 * Unit tests pin the JSON compare engine: how documents flatten to dotted leaf paths, how two
 * flattenings split into paths found only in A, only in B or changed, how rows line up across
 * several documents, how filter terms select paths, and how the display state is chosen. Most
 * slots are data driven and check one free function. ComparePair is then checked against those
 * same functions and against a randomised sweep, so its side-by-side walk and the flattening route
 * must keep giving equal sets.
 */
#include <algorithm>
#include <functional>

#include <boost/json/value.hpp>

#include <QtTest>

#include "compare/compare_display.h"
#include "compare/compare_engine.h"
#include "json/json.h"

using namespace Qt::StringLiterals;
using namespace kvn;

namespace {

// Aborts the run on bad test JSON, so a fixture error never reads as an engine result.
JsonValue json(const QString &text)
{
    JsonParseResult parsed = parseJson(text);
    if (!parsed.ok())
        qFatal("bad test JSON: %s", qPrintable(text));
    return std::move(*parsed.value);
}

// QSet has no stable order, so results are sorted before being compared with the expected lists.
QStringList sorted(const QSet<QString> &set)
{
    QStringList list(set.cbegin(), set.cend());
    list.sort();
    return list;
}

// Keys of the leaf map are std::string; converting and sorting them makes them comparable with
// QStringList test data.
QStringList sortedKeys(const CompareLeaves &leaves)
{
    QStringList list;
    for (const auto &leaf : leaves)
        list.append(QString::fromStdString(leaf.first));
    list.sort();
    return list;
}

// A null leaf pointer stands for a path missing on that side and prints as undefined, unlike a
// JSON null, which prints as null.
QString textOf(const JsonValue *value)
{
    return value ? compactJson(*value) : u"undefined"_s;
}

} // namespace

class CompareEngineTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // Each leaf is keyed by its object keys and array positions joined with dots. Empty objects
    // and arrays count as leaves, and a root with no inner leaf is keyed (root). When a dotted key
    // and a nested path flatten to the same key, the one met later in the document wins, so
    // {"a.b":1,"a":{"b":2}} gives a.b = 2.
    void flattenPaths_data()
    {
        QTest::addColumn<QString>("document");
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QStringList>("values"); // compact JSON, in the order of `paths`
        QTest::newRow("array positions")
            << uR"({"tags":["x","y"],"n":1})"_s << QStringList { u"n"_s, u"tags.0"_s, u"tags.1"_s }
            << QStringList { u"1"_s, u"\"x\""_s, u"\"y\""_s };
        QTest::newRow("top-level array")
            << uR"([{"a":1},[2]])"_s << QStringList { u"0.a"_s, u"1.0"_s } << QStringList { u"1"_s, u"2"_s };
        QTest::newRow("empty containers are leaves")
            << uR"({"a":[],"b":{},"c":{"d":null}})"_s << QStringList { u"a"_s, u"b"_s, u"c.d"_s }
            << QStringList { u"[]"_s, u"{}"_s, u"null"_s };
        QTest::newRow("scalar root") << u"\"hi\""_s << QStringList { u"(root)"_s }
                                     << QStringList { u"\"hi\""_s };
        QTest::newRow("empty object root")
            << u"{}"_s << QStringList { u"(root)"_s } << QStringList { u"{}"_s };
        QTest::newRow("empty array root")
            << u"[]"_s << QStringList { u"(root)"_s } << QStringList { u"[]"_s };
        QTest::newRow("dotted key, nested later wins")
            << uR"({"a.b":1,"a":{"b":2}})"_s << QStringList { u"a.b"_s } << QStringList { u"2"_s };
        QTest::newRow("nested, dotted key later wins")
            << uR"({"a":{"b":2},"a.b":1})"_s << QStringList { u"a.b"_s } << QStringList { u"1"_s };
        QTest::newRow("non-ASCII keys") << uR"({"Grüße":{"東京":true}})"_s << QStringList { u"Grüße.東京"_s }
                                        << QStringList { u"true"_s };
        // An empty key still adds its dot, so it gives .x rather than x.
        QTest::newRow("empty key") << uR"({"":{"x":1}})"_s << QStringList { u".x"_s }
                                   << QStringList { u"1"_s };
    }

    void flattenPaths()
    {
        QFETCH(QString, document);
        QFETCH(QStringList, paths);
        QFETCH(QStringList, values);
        const JsonValue value = json(document);
        const CompareLeaves leaves = flattenForCompare(value);
        QCOMPARE(sortedKeys(leaves), paths);
        // Each expected path is looked up directly; the sortedKeys check above has already shown
        // that every one exists.
        for (qsizetype i = 0; i < paths.size(); ++i)
            QCOMPARE(textOf(leaves.find(paths[i].toStdString())->second), values[i]);
    }

    // Documents are compared after flattening. Key order never matters but array order does, and a
    // type change such as 5 against "5" counts as a change. Numbers are equal when their values
    // are equal, whatever their spelling. A leaf facing a branch is not a change: the leaf path is
    // only on one side and the branch's leaves only on the other.
    void classify_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<QStringList>("onlyA");
        QTest::addColumn<QStringList>("onlyB");
        QTest::addColumn<QStringList>("changed");
        QTest::newRow("key order does not matter") << uR"({"a":1,"b":2})"_s << uR"({"b":2,"a":1})"_s
                                                   << QStringList() << QStringList() << QStringList();
        QTest::newRow("array order does")
            << u"[1,2]"_s << u"[2,1]"_s << QStringList() << QStringList() << QStringList { u"0"_s, u"1"_s };
        // {"a":null} flattens to a, while {} is itself the (root) leaf, so each side has a path
        // the other lacks.
        QTest::newRow("null member against empty object")
            << uR"({"a":null})"_s << u"{}"_s << QStringList { u"a"_s } << QStringList { u"(root)"_s }
            << QStringList();
        QTest::newRow("empty list against a filled one")
            << uR"({"a":[]})"_s << uR"({"a":[1]})"_s << QStringList { u"a"_s } << QStringList { u"a.0"_s }
            << QStringList();
        QTest::newRow("two numbers") << u"1"_s << u"2"_s << QStringList() << QStringList()
                                     << QStringList { u"(root)"_s };
        QTest::newRow("number against text") << uR"({"n":5})"_s << uR"({"n":"5"})"_s << QStringList()
                                             << QStringList() << QStringList { u"n"_s };
        QTest::newRow("null against missing") << uR"({"x":1})"_s << uR"({"x":1,"n":null})"_s << QStringList()
                                              << QStringList { u"n"_s } << QStringList();
        // -0 and 0 count as one number, and so do 100 and 1e2.
        QTest::newRow("1, 1.0 and 1e0 are one number")
            << uR"([1,1.0,1e0,-0,100])"_s << uR"([1e0,1,1.00,0,1e2])"_s << QStringList() << QStringList()
            << QStringList();
        // Integers past 2^53, up to the unsigned 64-bit maximum, compare exactly; a double would
        // merge 9007199254740993 with 9007199254740992.
        QTest::newRow("big integers stay exact")
            << uR"({"id":9007199254740993,"u":18446744073709551615,"same":1234567890123456789})"_s
            << uR"({"id":9007199254740992,"u":18446744073709551614,"same":1234567890123456789})"_s
            << QStringList() << QStringList() << QStringList { u"id"_s, u"u"_s };
        // Past 64 bits both sides read as doubles, so neighbours that round to the same double
        // compare equal.
        QTest::newRow("beyond 64 bits both read as the nearest double")
            << u"[1e400, 123456789012345678901234567890]"_s << u"[1e401, 123456789012345678901234567891]"_s
            << QStringList() << QStringList() << QStringList();
        QTest::newRow("empty object against empty array")
            << u"{}"_s << u"[]"_s << QStringList() << QStringList() << QStringList { u"(root)"_s };
        // An array and an object keyed by its positions flatten to the same paths, so only the
        // value at 1 differs.
        QTest::newRow("array and object share paths") << u"[5,6]"_s << uR"({"0":5,"1":7})"_s << QStringList()
                                                      << QStringList() << QStringList { u"1"_s };
        QTest::newRow("dotted key met later wins, equal")
            << uR"({"a.b":1,"a":{"b":2}})"_s << uR"({"a":{"b":2}})"_s << QStringList() << QStringList()
            << QStringList();
        QTest::newRow("dotted key met later wins, changed")
            << uR"({"a":{"b":2},"a.b":1})"_s << uR"({"a":{"b":2}})"_s << QStringList() << QStringList()
            << QStringList { u"a.b"_s };
        QTest::newRow("leaf against branch")
            << uR"({"a":5,"b":{"c":[1]}})"_s << uR"({"a":{"x":5},"b":"s"})"_s
            << QStringList { u"a"_s, u"b.c.0"_s } << QStringList { u"a.x"_s, u"b"_s } << QStringList();
        // A document keyed "(root)" flattens to the same path as a scalar root, so 5 and
        // {"(root)":5} compare equal.
        QTest::newRow("key that reads like the root")
            << u"5"_s << u"{\"(root)\":5}"_s << QStringList() << QStringList() << QStringList();
        QTest::newRow("same size, one key replaced in place")
            << uR"({"a":1,"b":2,"c":3})"_s << uR"({"a":1,"x":2,"c":3})"_s << QStringList { u"b"_s }
            << QStringList { u"x"_s } << QStringList();
        QTest::newRow("same keys, order changes midway")
            << uR"({"a":1,"b":2,"c":3})"_s << uR"({"a":1,"c":3,"b":5})"_s << QStringList() << QStringList()
            << QStringList { u"b"_s };
        QTest::newRow("brackets, quotes and names beyond ASCII on the way")
            << u"{\"a[0]\":{\"Grüße\":\"x\",\"q\\\"\":1,\"東京\":[true]}}"_s
            << u"{\"a[0]\":{\"Grüße\":\"y\",\"q\\\"\":1,\"東京\":[false]}}"_s << QStringList() << QStringList()
            << QStringList { u"a[0].Grüße"_s, u"a[0].東京.0"_s };
        // The empty keys yield the paths . and .x.1; the inner empty key holds 1 against 2, and
        // the second list element exists only in A.
        QTest::newRow("empty names on the way")
            << uR"({"":{"":1,"x":[1,2]}})"_s << uR"({"":{"":2,"x":[1]}})"_s << QStringList { u".x.1"_s }
            << QStringList() << QStringList { u"."_s };
        // Two-digit positions are plain numbers in the path: 11.0 holds 11 against 12, and 12
        // exists only in B.
        QTest::newRow("positions of two digits")
            << u"[0,1,2,3,4,5,6,7,8,9,10,[11]]"_s << u"[0,1,2,3,4,5,6,7,8,9,10,[12],12]"_s << QStringList()
            << QStringList { u"12"_s } << QStringList { u"11.0"_s };
        QTest::newRow("big integers deep in arrays")
            << u"[[9007199254740993,-9223372036854775808,18446744073709551615]]"_s
            << u"[[9007199254740992,-9223372036854775808,18446744073709551615]]"_s << QStringList()
            << QStringList() << QStringList { u"0.0"_s };
        // Emptying a branch turns it into a leaf on B's side, so each of A's former leaves under k
        // is only in A, and k itself is only in B.
        QTest::newRow("a branch left on one side") << uR"({"k":{"x":{"y":[1,{"z":2}]}},"m":3})"_s
                                                   << uR"({"k":{},"m":3})"_s
                                                   << QStringList { u"k.x.y.0"_s, u"k.x.y.1.z"_s }
                                                   << QStringList { u"k"_s } << QStringList();
        QTest::newRow("nested hit") << uR"({"_id":"1","_source":{"user":{"name":"Ann","tags":["a"]}}})"_s
                                    << uR"({"_id":"1","_source":{"user":{"name":"Bob"},"extra":true}})"_s
                                    << QStringList { u"_source.user.tags.0"_s }
                                    << QStringList { u"_source.extra"_s }
                                    << QStringList { u"_source.user.name"_s };
    }

    void classify()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(QStringList, onlyA);
        QFETCH(QStringList, onlyB);
        QFETCH(QStringList, changed);
        const JsonValue docA = json(a);
        const JsonValue docB = json(b);
        const DiffSets sets = classifyDiffs(docA, docB);
        QCOMPARE(sorted(sets.onlyA), onlyA);
        QCOMPARE(sorted(sets.onlyB), onlyB);
        QCOMPARE(sorted(sets.changed), changed);

        // The union of the three expected lists must equal diffPaths, and diffClassMap must give
        // each path its class with no other entries.
        QStringList all = onlyA + onlyB + changed;
        all.sort();
        QCOMPARE(sorted(diffPaths(docA, docB)), all);
        const QHash<QString, DiffClass> classes = diffClassMap(docA, docB);
        QCOMPARE(classes.size(), all.size());
        for (const QString &path : onlyA)
            QCOMPARE(classes.value(path), DiffClass::OnlyA);
        for (const QString &path : onlyB)
            QCOMPARE(classes.value(path), DiffClass::OnlyB);
        for (const QString &path : changed)
            QCOMPARE(classes.value(path), DiffClass::Changed);
    }

    // peerValueMap(a, b, side) maps each differing path to the value on the other side: side 0
    // looks in B and side 1 looks in A. A path missing on that other side keeps its key with a
    // null pointer. same is left out because it is equal.
    void peerValues()
    {
        const JsonValue a = json(uR"({"name":"2024-01-15","gone":1,"same":true})"_s);
        const JsonValue b = json(uR"({"name":"2024-02-15","new":[],"same":true})"_s);
        const QHash<QString, const JsonValue *> forA = peerValueMap(a, b, 0);
        const QHash<QString, const JsonValue *> forB = peerValueMap(a, b, 1);
        QCOMPARE(sorted(QSet<QString>(forA.keyBegin(), forA.keyEnd())),
            (QStringList { u"gone"_s, u"name"_s, u"new"_s }));
        QCOMPARE(textOf(forA.value(u"name"_s)), u"\"2024-02-15\""_s);
        QCOMPARE(textOf(forA.value(u"gone"_s)), u"undefined"_s);
        QCOMPARE(textOf(forA.value(u"new"_s)), u"[]"_s);
        QCOMPARE(textOf(forB.value(u"name"_s)), u"\"2024-01-15\""_s);
        QCOMPARE(textOf(forB.value(u"gone"_s)), u"1"_s);
        QCOMPARE(textOf(forB.value(u"new"_s)), u"undefined"_s);
        QVERIFY(forB.contains(u"new"_s));
    }

    void rowsAreSortedAndMatched()
    {
        const JsonValue a = json(uR"({"b":1,"a":{"x":"s"},"B":2,"c":[1]})"_s);
        const JsonValue b = json(uR"({"a":{"x":"s"},"b":1.0,"c":[1,2]})"_s);
        const JsonValue c = json(uR"({"a":{"x":"s"},"b":1})"_s);
        // compareRows gives one row per path over all documents, with one value slot per document.
        // A row is equal only when every document holds the same value. Here B's 1.0 matches the 1
        // in A and C, B exists only in A, and c.1 only in B.
        const std::vector<CompareRow> rows = compareRows({ &a, &b, &c });
        QStringList paths;
        for (const CompareRow &row : rows)
            paths.append(row.path);
        // The locale's collation puts lower case before upper case of the same letter.
        QCOMPARE(paths, (QStringList { u"a.x"_s, u"b"_s, u"B"_s, u"c.0"_s, u"c.1"_s }));
        QCOMPARE(rows[0].equal, true);
        QCOMPARE(rows[1].equal, true); // 1 and 1.0 in B
        QCOMPARE(rows[2].equal, false);
        QCOMPARE(textOf(rows[2].values[0]), u"2"_s);
        QCOMPARE(textOf(rows[2].values[1]), u"undefined"_s);
        QCOMPARE(rows[3].equal, false); // absent in C
        QCOMPARE(rows[4].equal, false);
        QCOMPARE(textOf(rows[4].values[1]), u"2"_s);
        QCOMPARE(int(rows[4].values.size()), 3);

        // No documents give no rows, and a single document is equal to itself on every row.
        QVERIFY(compareRows({}).empty());
        const std::vector<CompareRow> single = compareRows({ &a });
        QVERIFY(std::all_of(single.cbegin(), single.cend(), [](const CompareRow &row) { return row.equal; }));
    }

    // Terms are split on commas and trimmed; blanks inside a term stay, and empty terms are
    // dropped.
    void filterTerms_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("terms");
        QTest::newRow("two terms") << u"name, 42"_s << QStringList { u"name"_s, u"42"_s };
        QTest::newRow("only commas and blanks") << u" , ,, "_s << QStringList();
        QTest::newRow("empty") << QString() << QStringList();
        QTest::newRow("inner blanks stay") << u"  user name ,x"_s << QStringList { u"user name"_s, u"x"_s };
    }

    void filterTerms()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, terms);
        QCOMPARE(parseFilterTerms(text), terms);
    }

    void filterPaths_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<bool>("onlyDifferences");
        QTest::addColumn<QStringList>("paths");
        // A: {"user":{"name":"Ann","age":42},"city":"Paris","note":null,"flag":true,"id":1}
        // B: {"user":{"name":"Bob","age":42},"city":"Paris","note":"x","flag":false}
        QTest::newRow("path or value, or-ed")
            << u"name,42"_s << false << QStringList { u"user.age"_s, u"user.name"_s };
        QTest::newRow("only differences drops equal matches")
            << u"name,42"_s << true << QStringList { u"user.name"_s };
        QTest::newRow("letter case ignored in paths and values")
            << u"USER.NAME,paRIS"_s << false << QStringList { u"city"_s, u"user.name"_s };
        QTest::newRow("null matches null values") << u"null"_s << false << QStringList { u"note"_s };
        // Booleans match by the text of their value, so fals finds false in B.
        QTest::newRow("booleans by their text") << u"fals"_s << false << QStringList { u"flag"_s };
        QTest::newRow("value on one side only") << u"bob"_s << false << QStringList { u"user.name"_s };
        // id exists only in A, and that still counts as a difference.
        QTest::newRow("no terms, only differences gives every difference")
            << u" , "_s << true << QStringList { u"flag"_s, u"id"_s, u"note"_s, u"user.name"_s };
        QTest::newRow("no terms, everything gives nothing") << QString() << false << QStringList();
        QTest::newRow("nothing matches") << u"zzz"_s << false << QStringList();
    }

    void filterPaths()
    {
        QFETCH(QString, filter);
        QFETCH(bool, onlyDifferences);
        QFETCH(QStringList, paths);
        const JsonValue a
            = json(uR"({"user":{"name":"Ann","age":42},"city":"Paris","note":null,"flag":true,"id":1})"_s);
        const JsonValue b
            = json(uR"({"user":{"name":"Bob","age":42},"city":"Paris","note":"x","flag":false})"_s);
        QCOMPARE(sorted(filterComparePaths(a, b, parseFilterTerms(filter), onlyDifferences)), paths);
    }

    // valueMatchesTerm searches the compact JSON text of a value. Numbers therefore match their
    // digits, including digits past 2^53, and 1e21 matches the e+21 of its printed form. null
    // matches only the whole word, while text that contains null matches as text. A missing value
    // never matches.
    void valueMatches_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("term");
        QTest::addColumn<bool>("matches");
        QTest::newRow("text") << u"\"Hello World\""_s << u"o w"_s << true;
        QTest::newRow("big integer") << u"9007199254740993"_s << u"0993"_s << true;
        QTest::newRow("double text") << u"1e21"_s << u"e+21"_s << true;
        QTest::newRow("null needs the whole word") << u"null"_s << u"nul"_s << false;
        QTest::newRow("null") << u"null"_s << u"null"_s << true;
        QTest::newRow("empty list") << u"[]"_s << u"[]"_s << true;
        QTest::newRow("empty object") << u"{}"_s << u"{"_s << true;
        QTest::newRow("text null is text") << u"\"nullable\""_s << u"null"_s << true;
    }

    void valueMatches()
    {
        QFETCH(QString, value);
        QFETCH(QString, term);
        QFETCH(bool, matches);
        const JsonValue parsed = json(value);
        QCOMPARE(valueMatchesTerm(&parsed, term), matches);
        QVERIFY(!valueMatchesTerm(nullptr, term));
    }

    void pairMatchesTheFunctions()
    {
        const JsonValue a = json(uR"({"x":[1,{"y":"a"}],"k":"v","only":1})"_s);
        const JsonValue b = json(uR"({"x":[1,{"y":"b"}],"k":"v","new":{}})"_s);
        const ComparePair pair(a, b);
        // The three differences are x.1.y changed, only in A only, and new in B only. Each
        // ComparePair member must return what the matching free function gives for the same
        // documents.
        QCOMPARE(int(pair.differences().size()), 3);
        QCOMPARE(pair.diffPaths(), diffPaths(a, b));
        QCOMPARE(pair.diffClassMap(), diffClassMap(a, b));
        QCOMPARE(pair.peerValueMap(1), peerValueMap(a, b, 1));
        QCOMPARE(pair.filterPaths({ u"v"_s }, false), filterComparePaths(a, b, { u"v"_s }, false));
        QCOMPARE(pair.filterPaths({ u"v"_s }, false), QSet<QString> { u"k"_s });
    }

    // The side-by-side walk and the flattening of both documents must agree on every pair,
    // including those where the walk gives up (dotted keys, arrays facing objects).
    void walkAgreesWithFlattening_data()
    {
        QTest::addColumn<bool>("dottedKeys");
        QTest::newRow("plain keys") << false;
        QTest::newRow("dotted keys") << true;
    }

    void walkAgreesWithFlattening()
    {
        QFETCH(bool, dottedKeys);
        // Fixed seeds make the 400 rounds repeat the same documents on every run, with one
        // sequence per data row.
        quint64 seed = dottedKeys ? 7 : 3;
        // A 64-bit linear congruential step. The high bits are used because the low bits of such a
        // generator cycle quickly, and below must be positive.
        const auto next = [&seed](int below) {
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
            return int((seed >> 33) % quint64(below));
        };
        const std::function<JsonValue(int)> generate = [&](int depth) -> JsonValue {
            // Up to depth 3 any kind may appear. Deeper, only cases 0 to 4 are drawn, which are
            // scalars and empty containers, so the recursion ends.
            switch (next(depth > 3 ? 5 : 8)) {
            case 0:
                return nullptr;
            case 1:
                return next(2) == 0;
            case 2:
                // Integers from 2^53 to 2^53 + 2 and halves from 0 to 1.5 mix exact large integers
                // with doubles.
                return next(3) == 0 ? JsonValue(9007199254740992LL + next(3)) : JsonValue(next(4) * 0.5);
            case 3:
                return boost::json::string(next(2) ? "ab" : "ac");
            case 4:
                return next(2) ? JsonValue(boost::json::array()) : JsonValue(boost::json::object());
            case 5:
            case 6: {
                // Without dottedKeys only the first four keys are drawn, and 0 and 1 collide with
                // array positions. a.b, drawn only with dottedKeys, collides with a nested a then
                // b. A repeated key overwrites the earlier value.
                static const char *const keys[] = { "a", "b", "0", "1", "a.b", "c" };
                boost::json::object object;
                for (int n = next(4); n > 0; --n)
                    object[keys[next(dottedKeys ? 6 : 4)]] = generate(depth + 1);
                return object;
            }
            default: {
                boost::json::array array;
                for (int n = next(4); n > 0; --n)
                    array.push_back(generate(depth + 1));
                return array;
            }
            }
        };
        for (int round = 0; round < 400; ++round) {
            const JsonValue a = generate(0);
            // One round in three compares a document with itself, which covers the all-equal case.
            const JsonValue b = next(3) == 0 ? a : generate(0);
            // A copy with one member replaced shares most of A, so most leaves are equal.
            JsonValue mutated = a;
            // Only an object root with at least one member gets a replacement; otherwise the copy
            // stays equal to A.
            if (mutated.is_object() && !mutated.get_object().empty())
                mutated.get_object().begin()->value() = generate(2);
            const JsonValue *c = &mutated;
            // Both orders of A and its mutated copy are tried, since onlyA and onlyB swap when the
            // order changes.
            const std::vector<std::pair<const JsonValue *, const JsonValue *>> pairs { { &a, &b }, { &a, c },
                { c, &a } };
            for (const auto &[x, y] : pairs) {
                DiffSets expected;
                // The expected sets come from the flattening route: a differing row without a
                // second value is onlyA, one without a first value is onlyB, and any other is
                // changed.
                for (const CompareRow &row : compareRows({ x, y })) {
                    if (row.equal)
                        continue;
                    (!row.values[1]          ? expected.onlyA
                            : !row.values[0] ? expected.onlyB
                                             : expected.changed)
                        .insert(row.path);
                }
                const DiffSets actual = ComparePair(*x, *y).classify();
                // The failure message prints both documents, so a failing random case can be
                // replayed by hand.
                const QByteArray context = (compactJson(*x) + u" / "_s + compactJson(*y)).toUtf8();
                QVERIFY2(actual.onlyA == expected.onlyA, context.constData());
                QVERIFY2(actual.onlyB == expected.onlyB, context.constData());
                QVERIFY2(actual.changed == expected.changed, context.constData());
            }
        }
    }

    // An empty optional for visiblePaths means every path is shown, written * in the data. In diff
    // mode without a filter the differing paths show, and equal documents set noDifferences
    // instead. A filter that matches nothing sets noMatches, even on equal documents. In full mode
    // a filter keeps matching paths whether or not they differ.
    void display_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("full");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("visible"); // "*" for every path
        QTest::addColumn<bool>("showTrees");
        QTest::addColumn<bool>("noDifferences");
        QTest::addColumn<bool>("noMatches");
        const QString x = uR"({"a":1,"b":{"c":"x"}})"_s;
        const QString y = uR"({"a":1,"b":{"c":"y"}})"_s;
        QTest::newRow("equal, differences only")
            << x << x << false << QString() << QStringList() << false << true << false;
        QTest::newRow("equal, full JSON")
            << x << x << true << QString() << QStringList { u"*"_s } << true << false << false;
        QTest::newRow("differ, differences only")
            << x << y << false << QString() << QStringList { u"b.c"_s } << true << false << false;
        QTest::newRow("filter matching nothing")
            << x << y << false << u"zzz"_s << QStringList() << false << false << true;
        QTest::newRow("filter on equal documents is no 'no differences'")
            << x << x << false << u"a"_s << QStringList() << false << false << true;
        QTest::newRow("full JSON with a filter keeps equal matches")
            << x << y << true << u"a, c"_s << QStringList { u"a"_s, u"b.c"_s } << true << false << false;
        QTest::newRow("blank filter is no filter")
            << x << y << true << u" , "_s << QStringList { u"*"_s } << true << false << false;
    }

    void display()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, full);
        QFETCH(QString, filter);
        QFETCH(QStringList, visible);
        QFETCH(bool, showTrees);
        QFETCH(bool, noDifferences);
        QFETCH(bool, noMatches);
        const JsonValue docA = json(a);
        const JsonValue docB = json(b);
        const ComparePair pair(docA, docB);
        const CompareDisplay shown
            = compareDisplay(&pair, full ? CompareMode::Full : CompareMode::Diff, parseFilterTerms(filter));
        QCOMPARE(shown.visiblePaths ? sorted(*shown.visiblePaths) : QStringList { u"*"_s }, visible);
        QCOMPARE(shown.showTrees, showTrees);
        QCOMPARE(shown.noDifferences, noDifferences);
        QCOMPARE(shown.noMatches, noMatches);

        // Without a pair the display shows nothing: an empty visible set and every flag off,
        // whatever the mode or filter.
        const CompareDisplay empty = compareDisplay(nullptr, CompareMode::Full, parseFilterTerms(filter));
        QVERIFY(empty.visiblePaths && empty.visiblePaths->isEmpty());
        QVERIFY(!empty.showTrees && !empty.noDifferences && !empty.noMatches);
    }
};

QTEST_APPLESS_MAIN(CompareEngineTest)
#include "compare_engine_test.moc"
