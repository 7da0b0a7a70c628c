/*
 * Tests JsonTreeIndex, which numbers the display lines of a parsed boost::json value, and
 * JsonTreeHead, which produces the same lines by walking from the top. A non-empty object or array
 * takes an opening line and a closing line, while a scalar or an empty container takes one line.
 * The helpers render each line as indentation, key, kind marker and comma, so whole trees compare
 * as QStringLists. The cases cover layout, paths, filtering by listed paths, folding, carrying
 * folds over by child positions, enclosing ranges, find with reveal, big-integer text and a
 * half-million-element branch.
 */
#include <boost/json.hpp>

#include <QtTest>

#include "results/json_tree_head.h"
#include "results/json_tree_index.h"
#include "json/json.h"

using namespace Qt::StringLiterals;
using namespace kvn;

namespace {

// Aborts the whole run on unparsable test data, so a typo can't pass as an empty tree. The value
// is shared because the index constructor takes a shared pointer.
std::shared_ptr<const boost::json::value> json(const QString &text)
{
    JsonParseResult parsed = parseJson(text);
    if (!parsed.ok())
        qFatal("bad test JSON: %s", qPrintable(text));
    return std::make_shared<const boost::json::value>(std::move(*parsed.value));
}

// Each line as indentation (two spaces a level), key, a marker for its kind and a comma:
// `  "a" {`, `  }`, `    "b" 1,` — enough to see structure without the view's drawing.
QString describe(JsonTreeIndex &index, qint64 n)
{
    const JsonTreeLine line = index.line(n);
    // depth counts nesting levels below the root, which sits at depth 0.
    QString text(line.depth * 2, u' ');
    if (line.hasKey)
        text += u'"' + toQString(line.key) + u"\" "_s;
    const boost::json::value &v = *line.value;
    // Only objects and arrays produce Open or Close lines, so anything that isn't an object is
    // treated as an array here. For Leaf lines these brackets are never used.
    const QString open = v.is_object() ? u"{"_s : u"["_s;
    const QString close = v.is_object() ? u"}"_s : u"]"_s;
    switch (line.kind) {
    case JsonTreeLine::Kind::Open:
        // A folded branch shows on its opening line as {...} or [...], and no Close line follows
        // it.
        text += line.folded ? open + u"..."_s + close : open;
        break;
    case JsonTreeLine::Kind::Close:
        text += close;
        break;
    case JsonTreeLine::Kind::Leaf:
        // Leaves include empty containers, which compactJson writes as {} or [].
        text += compactJson(v);
        break;
    }
    if (line.comma)
        text += u',';
    return text;
}

QStringList describeAll(JsonTreeIndex &index)
{
    QStringList lines;
    for (qint64 n = 0; n < index.lineCount(); ++n)
        lines.append(describe(index, n));
    return lines;
}

QStringList paths(JsonTreeIndex &index)
{
    QStringList out;
    for (qint64 n = 0; n < index.lineCount(); ++n)
        out.append(index.path(n));
    return out;
}

// Names each field in which two lines differ, joined by commas; an empty result means they agree.
// value is compared as a pointer, so both lines must point into one parsed document.
QString differences(const JsonTreeLine &a, const JsonTreeLine &b)
{
    QStringList out;
    if (a.kind != b.kind)
        out.append(u"kind"_s);
    if (a.depth != b.depth)
        out.append(u"depth"_s);
    if (a.value != b.value)
        out.append(u"value"_s);
    if (a.hasKey != b.hasKey || a.key != b.key)
        out.append(u"key"_s);
    if (a.comma != b.comma)
        out.append(u"comma"_s);
    if (a.foldable != b.foldable || a.folded != b.folded)
        out.append(u"fold"_s);
    if (a.root != b.root)
        out.append(u"root"_s);
    return out.join(u", "_s);
}

} // namespace

class JsonTreeIndexTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void lines_data()
    {
        QTest::addColumn<QString>("document");
        // Each row holds a document and its expected lines as describe renders them.
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("scalar document") << u"42"_s << QStringList { u"42"_s };
        QTest::newRow("null document") << u"null"_s << QStringList { u"null"_s };
        QTest::newRow("empty root object") << u"{}"_s << QStringList { u"{"_s, u"}"_s };
        QTest::newRow("empty root array") << u"[]"_s << QStringList { u"["_s, u"]"_s };
        // Members keep the order stored in the parsed object and are not sorted. The last member
        // carries no comma.
        QTest::newRow("members in stored order, commas between")
            << uR"({"z":1,"a":"x","m":null})"_s
            << QStringList { u"{"_s, u"  \"z\" 1,"_s, u"  \"a\" \"x\","_s, u"  \"m\" null"_s, u"}"_s };
        // An empty object or array is a single Leaf line, not an Open and Close pair.
        QTest::newRow("empty containers are leaves") << uR"({"o":{},"a":[]})"_s
                                                     << QStringList { u"{"_s, u"  \"o\" {},"_s, u"  \"a\" []"_s, u"}"_s };
        QTest::newRow("nested branches")
            << uR"({"a":{"b":[1,{"c":true}]},"d":2})"_s
            << QStringList { u"{"_s, u"  \"a\" {"_s, u"    \"b\" ["_s, u"      1,"_s, u"      {"_s,
                   u"        \"c\" true"_s, u"      }"_s, u"    ]"_s, u"  },"_s, u"  \"d\" 2"_s, u"}"_s };
        QTest::newRow("array root") << uR"([[],[1]])"_s
                                    << QStringList { u"["_s, u"  [],"_s, u"  ["_s, u"    1"_s, u"  ]"_s, u"]"_s };
    }

    void lines()
    {
        QFETCH(QString, document);
        QFETCH(QStringList, lines);
        JsonTreeIndex index(json(document));
        QCOMPARE(index.lineCount(), lines.size());
        QCOMPARE(describeAll(index), lines);
    }

    // What a large tree shows while it is counted: the same lines, found by walking from the top,
    // and a count that stops once it passes its limit.
    void headGivesTheIndexLines_data() { lines_data(); }
    // Both the head and the index read the same value, the head through its raw pointer, so
    // differences can compare value pointers.
    void headGivesTheIndexLines()
    {
        QFETCH(QString, document);
        const auto value = json(document);
        JsonTreeIndex index(value);
        JsonTreeHead head(value.get());
        // Read out of order too: the head walks on only as far as asked.
        const std::optional<JsonTreeLine> last = head.line(index.lineCount() - 1);
        QVERIFY(last);
        QCOMPARE(differences(*last, index.line(index.lineCount() - 1)), QString());
        for (qint64 n = 0; n < index.lineCount(); ++n) {
            const std::optional<JsonTreeLine> line = head.line(n);
            QVERIFY(line);
            QVERIFY2(differences(*line, index.line(n)).isEmpty(),
                qPrintable(u"line %1: %2"_s.arg(n).arg(differences(*line, index.line(n)))));
        }
        // Positions past either end give no line rather than failing.
        QVERIFY(!head.line(index.lineCount()));
        QVERIFY(!head.line(-1));
        // The count stops at limit + 1, which is enough to show the limit was passed. For {} (two
        // lines), limits 0, 1, 2 and 3 give 1, 2, 2 and 2.
        for (qint64 limit = 0; limit <= index.lineCount() + 1; ++limit)
            QCOMPARE(unfoldedLineCountUpTo(*value, limit), std::min(index.lineCount(), limit + 1));
    }

    void pathsOfLines()
    {
        JsonTreeIndex index(json(uR"({"hits":{"hits":[{"_id":"x","a.b":{"c d":1}}]}})"_s));
        // path joins names and positions with dots and quotes nothing, so a name "a.b" reads the
        // same as two levels. A closing line carries its branch's path, and both root lines carry
        // an empty path.
        QCOMPARE(paths(index),
            (QStringList { QString(), u"hits"_s, u"hits.hits"_s, u"hits.hits.0"_s, u"hits.hits.0._id"_s,
                u"hits.hits.0.a.b"_s, u"hits.hits.0.a.b.c d"_s, u"hits.hits.0.a.b"_s, u"hits.hits.0"_s,
                u"hits.hits"_s, u"hits"_s, QString() }));
        // displayPath brackets array positions and writes names such as a.b and c d as ["..."].
        QCOMPARE(index.displayPath(4), u"hits.hits[0]._id"_s);
        QCOMPARE(index.displayPath(6), uR"(hits.hits[0]["a.b"]["c d"])"_s);
        QCOMPARE(index.displayPath(0), QString());

        JsonTreeIndex array(json(uR"([{"x":[5]}])"_s));
        QCOMPARE(array.displayPath(3), u"[0].x[0]"_s);
        JsonTreeIndex scalar(json(u"\"text\""_s));
        // A scalar root shows its path as (root), whereas an object root's path is empty.
        QCOMPARE(scalar.path(0), u"(root)"_s);
    }

    void onlyPaths_data()
    {
        QTest::addColumn<QString>("document");
        QTest::addColumn<QStringList>("onlyPaths");
        QTest::addColumn<QStringList>("lines");
        // Each level has siblings (x, y, z, w, v), so filtering must drop them around the listed
        // branch.
        const QString nested = uR"({"x":1,"a":{"y":2,"b":{"z":3,"c":{"deep":1,"more":2}},"w":4},"v":5})"_s;
        QTest::newRow("a listed branch is drawn with its brackets and no member")
            << nested << QStringList { u"a.b.c"_s }
            << QStringList { u"{"_s, u"  \"a\" {"_s, u"    \"b\" {"_s, u"      \"c\" {"_s, u"      }"_s, u"    }"_s,
                   u"  }"_s, u"}"_s };
        // a is kept only as the ancestor of y. The comma after a's closing line stays because v
        // follows, while y has none because w is not drawn.
        QTest::newRow("leaves and their ancestors; commas only between drawn children")
            << nested << QStringList { u"a.y"_s, u"v"_s }
            << QStringList { u"{"_s, u"  \"a\" {"_s, u"    \"y\" 2"_s, u"  },"_s, u"  \"v\" 5"_s, u"}"_s };
        // Ancestors match by whole names, so ab is not an ancestor of a.b.
        QTest::newRow("a prefix of a name is no ancestor")
            << uR"({"ab":1,"a":{"b":2}})"_s << QStringList { u"a.b"_s }
            << QStringList { u"{"_s, u"  \"a\" {"_s, u"    \"b\" 2"_s, u"  }"_s, u"}"_s };
        QTest::newRow("array positions") << uR"({"t":["p","q","r"]})"_s << QStringList { u"t.1"_s }
                                         << QStringList { u"{"_s, u"  \"t\" ["_s, u"    \"q\""_s, u"  ]"_s, u"}"_s };
        QTest::newRow("names beyond ASCII") << uR"({"ü":{"日本":1,"x":2},"y":3})"_s << QStringList { u"ü.日本"_s }
                                            << QStringList { u"{"_s, u"  \"ü\" {"_s, u"    \"日本\" 1"_s, u"  }"_s, u"}"_s };
        // When no listed path exists, only the root's brackets remain.
        QTest::newRow("nothing listed exists") << uR"({"a":1})"_s << QStringList { u"b"_s }
                                               << QStringList { u"{"_s, u"}"_s };
        // Both the member named a.b and the nested a then b match the listed a.b, so both are
        // drawn; c and z are not.
        QTest::newRow("a name holding a full stop beside the nested name")
            << uR"({"a.b":1,"a":{"b":2,"c":3},"z":4})"_s << QStringList { u"a.b"_s }
            << QStringList { u"{"_s, u"  \"a.b\" 1,"_s, u"  \"a\" {"_s, u"    \"b\" 2"_s, u"  }"_s, u"}"_s };
        // t.01 matches nothing and t.9 is past the end, so only position 2 (r) is kept. u is
        // dropped because nothing is listed under it.
        QTest::newRow("positions without leading zeros")
            << uR"({"t":["p","q","r","s"],"u":1})"_s << QStringList { u"t.01"_s, u"t.2"_s, u"t.9"_s }
            << QStringList { u"{"_s, u"  \"t\" ["_s, u"    \"r\""_s, u"  ]"_s, u"}"_s };
        QTest::newRow("a few of many elements")
            << u"[0,1,2,{\"x\":1,\"y\":2},4,5,6,7]"_s << QStringList { u"3.x"_s, u"6"_s }
            << QStringList { u"["_s, u"  {"_s, u"    \"x\" 1"_s, u"  },"_s, u"  6"_s, u"]"_s };
        // A lone full stop splits into two empty names: the member named "" inside the member
        // named "".
        QTest::newRow("empty names")
            << uR"({"":{"":1,"x":2},"y":3,"z":4})"_s << QStringList { u"."_s }
            << QStringList { u"{"_s, u"  \"\" {"_s, u"    \"\" 1"_s, u"  }"_s, u"}"_s };
        // Brackets and quotes in a listed path are matched literally, with no escaping.
        QTest::newRow("brackets and quotes in names")
            << u"{\"a[0]\":{\"b\\\"c\":1,\"d\":2,\"e\":3},\"f\":4,\"g\":5}"_s << QStringList { u"a[0].b\"c"_s }
            << QStringList { u"{"_s, u"  \"a[0]\" {"_s, u"    \"b\"c\" 1"_s, u"  }"_s, u"}"_s };
        // A digit is a name under an object and a position under an array: o.1 picks the member
        // named 1, and p.1 picks the second element, 8.
        QTest::newRow("a name that reads as a position")
            << uR"({"o":{"1":"one","x":2,"y":3},"p":[9,8]})"_s << QStringList { u"o.1"_s, u"p.1"_s }
            << QStringList { u"{"_s, u"  \"o\" {"_s, u"    \"1\" \"one\""_s, u"  },"_s, u"  \"p\" ["_s,
                   u"    8"_s, u"  ]"_s, u"}"_s };
    }

    void onlyPaths()
    {
        QFETCH(QString, document);
        QFETCH(QStringList, onlyPaths);
        QFETCH(QStringList, lines);
        // The filter is a set, so the order and duplicates of the listed paths don't matter.
        JsonTreeIndex index(json(document), QSet<QString>(onlyPaths.cbegin(), onlyPaths.cend()));
        QCOMPARE(describeAll(index), lines);
    }

    void folding()
    {
        // Unfolded, this is 12 lines: the root pair, the a pair, the b pair with its two elements,
        // c, the d pair and e.
        JsonTreeIndex index(json(uR"({"a":{"b":[1,2],"c":3},"d":{"e":4}})"_s));
        QCOMPARE(index.lineCount(), 12);
        // setFolded returns true only when the fold state changes. The root and leaves never fold.
        QVERIFY(!index.setFolded(0, true)); // the root stays open
        QVERIFY(!index.setFolded(3, true)); // a leaf
        QVERIFY(index.setFolded(2, true)); // a.b
        QVERIFY(!index.setFolded(2, true));
        QCOMPARE(describe(index, 2), u"    \"b\" [...],"_s);
        // Folding b hides its two elements and its closing line: 12 - 3 = 9.
        QCOMPARE(index.lineCount(), 9);
        QVERIFY(index.setFolded(1, true)); // a, holding the folded a.b
        QCOMPARE(describeAll(index),
            (QStringList { u"{"_s, u"  \"a\" {...},"_s, u"  \"d\" {"_s, u"    \"e\" 4"_s, u"  }"_s, u"}"_s }));
        QVERIFY(index.setFolded(2, true)); // d: a folded last child has no comma
        QCOMPARE(describe(index, 2), u"  \"d\" {...}"_s);
        // Unfolding a keeps the folds inside it, so b comes back still folded.
        QVERIFY(index.setFolded(1, false)); // a again; a.b stays folded inside it
        QCOMPARE(describeAll(index),
            (QStringList { u"{"_s, u"  \"a\" {"_s, u"    \"b\" [...],"_s, u"    \"c\" 3"_s, u"  },"_s,
                u"  \"d\" {...}"_s, u"}"_s }));
        // parentLine gives the opening line of the enclosing branch, and -1 for the root.
        QCOMPARE(index.parentLine(3), 1);
        QCOMPARE(index.parentLine(1), 0);
        QCOMPARE(index.parentLine(0), -1);
        // nodeRange of a closing line (4) reaches back to its opening line (1).
        QCOMPARE(index.nodeRange(4).first, 1);
        QCOMPARE(index.nodeRange(1).last, 4);

        index.setAllFolded(false);
        QCOMPARE(index.lineCount(), 12);
        // Only a and d show folded because the root stays open.
        index.setAllFolded(true);
        QCOMPARE(describeAll(index), (QStringList { u"{"_s, u"  \"a\" {...},"_s, u"  \"d\" {...}"_s, u"}"_s }));
    }

    // The folds of one tree laid onto a new tree of the same document.
    void foldsCarryOver()
    {
        // Folds are exported as paths of child positions below the root rather than line numbers,
        // so they still apply to a rebuilt index.
        const auto document = json(uR"({"a":{"b":[1,{"x":2}],"c":3},"d":{"e":4},"f":[]})"_s);
        JsonTreeIndex first(document);
        QVERIFY(first.setFolded(2, true)); // a.b, inside a
        QVERIFY(first.setFolded(1, true)); // a
        const auto folded = first.foldedNodes();
        // Here a is {0} and a.b is {0, 0}.
        QCOMPARE(folded, (std::vector<std::vector<quint32>> { { 0 }, { 0, 0 } }));

        JsonTreeIndex again(document);
        // Replaying a before a.b works even though a.b then sits inside a folded branch.
        for (const auto &positions : folded)
            QVERIFY(again.foldNode(positions));
        QCOMPARE(describeAll(again), describeAll(first));
        QVERIFY(again.setFolded(1, false));
        QCOMPARE(describe(again, 2), u"    \"b\" [...],"_s);
        QVERIFY(!again.foldNode({ 0, 0 })); // already folded
        // f is an empty array, so it is a Leaf. foldNode also refuses branches already folded,
        // leaves, positions past the end and the empty path.
        QVERIFY(!again.foldNode({ 2 })); // an empty list has no fold
        QVERIFY(!again.foldNode({ 0, 2 })); // a.c is a leaf
        QVERIFY(!again.foldNode({ 9 }));
        QVERIFY(!again.foldNode({}));

        // Where a filter hides the branch there is nothing to fold.
        JsonTreeIndex filtered(document, { u"d.e"_s });
        // Positions count the document's children, not the drawn ones: {1} is d even though a is
        // hidden.
        QVERIFY(!filtered.foldNode({ 0 }));
        QVERIFY(filtered.foldNode({ 1 }));
        QCOMPARE(describeAll(filtered), (QStringList { u"{"_s, u"  \"d\" {...}"_s, u"}"_s }));
    }

    void enclosingNodes()
    {
        // The lines are 0 root, 1 a, 2 b, 3 c, 4 d, 5 b's close, 6 a's close and 7 the root's
        // close.
        JsonTreeIndex index(json(uR"({"a":{"b":{"c":1,"d":2}}})"_s));
        // The node on the line comes first, then each ancestor outward; the root is not included.
        const std::vector<JsonTreeNodeRange> around = index.enclosingNodes(4); // a.b.d
        QCOMPARE(around.size(), 3u);
        QCOMPARE(around[0].path, u"a.b.d"_s);
        QCOMPARE(around[1].path, u"a.b"_s);
        QCOMPARE(around[1].first, 2);
        QCOMPARE(around[1].last, 5);
        QCOMPARE(around[2].path, u"a"_s);
        QCOMPARE(around[2].last, 6);
        QVERIFY(index.enclosingNodes(0).empty());
        QCOMPARE(index.enclosingNodes(5).front().path, u"a.b"_s); // a closing line
    }

    void findAndReveal()
    {
        // user is folded before the search, so the match inside tags can only be shown through
        // reveal.
        JsonTreeIndex index(json(uR"({"user":{"Name":"Ada","tags":["x","NAMED"]},"n":12345,"ok":true,"z":null})"_s));
        QVERIFY(index.setFolded(1, true));
        const JsonTreeMatches matches = index.find(u"name"_s);
        // Keys and values are matched without regard to case. Matches are child-position paths,
        // the same form foldNode takes.
        QCOMPARE(matches.size(), 2); // the key Name and the value NAMED
        QCOMPARE(matches.at(0), (std::vector<quint32> { 0, 0 }));
        QCOMPARE(matches.at(1), (std::vector<quint32> { 0, 1, 1 }));
        // reveal unfolds the node's ancestors and returns the line that now holds it.
        const qint64 line = index.reveal(matches.at(1));
        QCOMPARE(describe(index, line), u"      \"NAMED\""_s);
        // Numbers, true and null are matched by their written text.
        QCOMPARE(index.find(u"234"_s).size(), 1); // numbers by their text
        QCOMPARE(index.find(u"TRU"_s).size(), 1);
        QCOMPARE(index.find(u"null"_s).size(), 1);
        QCOMPARE(index.find(QString()).size(), 0);
        QCOMPARE(index.find(u"absent"_s).size(), 0);
        QCOMPARE(index.reveal({ 9 }), -1);
        QCOMPARE(index.reveal({}), 0);

        // Non-ASCII needles compare by letters.
        JsonTreeIndex cyrillic(json(uR"({"имя":"Ёжик"})"_s));
        // Case is ignored beyond ASCII too: ЁЖ finds Ёжик and ИМЯ finds имя.
        QCOMPARE(cyrillic.find(u"ЁЖ"_s).size(), 1);
        QCOMPARE(cyrillic.find(u"ИМЯ"_s).size(), 1);

        // Only drawn nodes are found.
        JsonTreeIndex limited(json(uR"({"a":"hit","b":"hit"})"_s), { u"b"_s });
        const JsonTreeMatches some = limited.find(u"hit"_s);
        QCOMPARE(some.size(), 1);
        QCOMPARE(describe(limited, limited.reveal(some.at(0))), u"  \"b\" \"hit\""_s);
        // Deeper, through array positions and names beyond ASCII.
        JsonTreeIndex deep(json(uR"({"l":[{"é":"hit","x":"hit"},{"é":"hit"}],"hit":1})"_s), { u"l.1.é"_s });
        const JsonTreeMatches inside = deep.find(u"hit"_s);
        QCOMPARE(inside.size(), 1);
        // {0, 1, 0} follows the document: l, then its second element, then é.
        QCOMPARE(inside.at(0), (std::vector<quint32> { 0, 1, 0 }));
    }

    void bigIntegersKeepTheirText()
    {
        JsonTreeIndex index(json(uR"({"id":9223372036854775807,"u":18446744073709551615,"d":1.5e300})"_s));
        // numberQText writes the largest signed and unsigned 64-bit values with every digit.
        QCOMPARE(numberQText(*index.line(1).value), u"9223372036854775807"_s);
        QCOMPARE(numberQText(*index.line(2).value), u"18446744073709551615"_s);
    }

    // A branch of a million lines: counted once, its own table built when a line in it is asked
    // for, and the lines around a fold keep their numbers right.
    void largeBranch()
    {
        boost::json::array big;
        // Odd elements are single integers, and even ones are one-element arrays, each a foldable
        // three-line branch.
        big.reserve(500000);
        for (int i = 0; i < 500000; ++i)
            big.emplace_back(i % 2 ? boost::json::value(i) : boost::json::value(boost::json::array { i }));
        auto document = std::make_shared<boost::json::value>(boost::json::object { { "big", std::move(big) }, { "after", 1 } });
        JsonTreeIndex index(document);
        // Even elements are [i] over three lines, odd ones a line each.
        const qint64 branchLines = 2 + 250000 * 3 + 250000;
        QCOMPARE(index.lineCount(), branchLines + 3);
        QCOMPARE(describe(index, 2 + 4 * 1000), u"    ["_s);
        QCOMPARE(describe(index, 2 + 4 * 1000 + 1), u"      2000"_s);
        QCOMPARE(describe(index, branchLines), u"  ],"_s);
        QVERIFY(index.setFolded(2 + 4 * 1000, true));
        // Folding that element removes two lines, so 2001 moves up to the next line.
        QCOMPARE(describe(index, 2 + 4 * 1000 + 1), u"    2001,"_s);
        QVERIFY(index.setFolded(1, true));
        // Folding big leaves the root, big, after and the root's close.
        QCOMPARE(index.lineCount(), 4);
        QCOMPARE(describe(index, 2), u"  \"after\" 1"_s);
        QVERIFY(index.setFolded(1, false));
        // The inner fold survives unfolding big, so the count is two lines short of the full tree.
        QCOMPARE(index.lineCount(), branchLines + 3 - 2);
        QCOMPARE(describe(index, index.lineCount() - 2), u"  \"after\" 1"_s);
    }
};

QTEST_APPLESS_MAIN(JsonTreeIndexTest)
#include "json_tree_index_test.moc"
