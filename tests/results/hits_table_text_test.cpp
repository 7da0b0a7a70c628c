/*
 * Tests the pure text functions behind the hits table, with no application object. It covers how
 * single JSON values are turned into cell text and how _id, _score and _source are read from a
 * hit. It also covers dotted path lookup, how leaf paths and the union of columns are built, how
 * columns are ordered and selected, and the CSV and text-table output in both layouts. Each
 * function is called directly with parsed fixtures, and the exact output string is compared.
 */
#include <boost/json/value.hpp>

#include <QTimeZone>
#include <QtTest>

#include "results/hits_table_text.h"
#include "json/json.h"

using namespace Qt::StringLiterals;
using namespace kvn;

namespace {

boost::json::value json(const QString &text)
{
    // A fixture that fails to parse stops the whole run with qFatal rather than failing one test.
    JsonParseResult parsed = parseJson(text);
    if (!parsed.ok())
        qFatal("bad fixture: %s", qPrintable(text));
    return std::move(*parsed.value);
}

boost::json::array hitsOf(const QString &text)
{
    // Fixtures passed here must be JSON arrays for as_array to succeed.
    return json(text).as_array();
}

// Two hits of the example table: ids 1 and 22, the first with a score and a list of tags.
const QString exampleHits = uR"([
    {"_id": "1", "_score": 1.5, "_source": {"a": "x", "tags": ["red", "blue"]}},
    {"_id": "22", "_score": null, "_source": {"a": "long value"}}
])"_s;

} // namespace

class HitsTableTextTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void formatCellValue_data()
    {
        QTest::addColumn<QString>("value"); // JSON text; empty for a missing value
        QTest::addColumn<QString>("text");
        QTest::newRow("missing") << QString() << QString();
        QTest::newRow("null") << u"null"_s << QString();
        QTest::newRow("text") << u"\"a \\\"quoted\\\"\\nline\""_s << u"a \"quoted\"\nline"_s;
        QTest::newRow("integer") << u"42"_s << u"42"_s;
        QTest::newRow("long above 2^53") << u"9007199254740993"_s << u"9007199254740993"_s;
        QTest::newRow("largest long") << u"9223372036854775807"_s << u"9223372036854775807"_s;
        QTest::newRow("unsigned long") << u"18446744073709551615"_s << u"18446744073709551615"_s;
        QTest::newRow("negative double") << u"-0.5"_s << u"-0.5"_s;
        // An integral double drops its fraction, and a huge one uses exponent form with a sign.
        QTest::newRow("integral double") << u"2.0"_s << u"2"_s;
        QTest::newRow("huge double") << u"1e21"_s << u"1e+21"_s;
        QTest::newRow("true") << u"true"_s << u"true"_s;
        QTest::newRow("false") << u"false"_s << u"false"_s;
        QTest::newRow("texts and numbers") << uR"(["a", 1, 2.5, true])"_s << u"a, 1, 2.5, true"_s;
        // Each null in a list becomes an empty item, so the separators remain.
        QTest::newRow("null in a list") << uR"([null, "b", null])"_s << u", b, "_s;
        QTest::newRow("empty list") << u"[]"_s << QString();
        // A list holding an object or a list is shown as compact JSON of the whole list rather
        // than joined.
        QTest::newRow("list holding an object") << uR"([1, {"k": "v"}])"_s << uR"([1,{"k":"v"}])"_s;
        QTest::newRow("list holding a list") << uR"([[1, 2], 3])"_s << uR"([[1,2],3])"_s;
        // Compact JSON keeps the stored member order rather than sorting keys.
        QTest::newRow("object") << uR"({"b": 1, "a": [true, null]})"_s << uR"({"b":1,"a":[true,null]})"_s;
        QTest::newRow("empty object") << u"{}"_s << u"{}"_s;
    }
    void formatCellValue()
    {
        QFETCH(QString, value);
        QFETCH(QString, text);
        // An empty value row stands for an absent value, passed as a null pointer.
        if (value.isEmpty()) {
            QCOMPARE(kvn::formatCellValue(nullptr), text);
            return;
        }
        const boost::json::value parsed = json(value);
        QCOMPARE(kvn::formatCellValue(&parsed), text);
    }

    void hitFields_data()
    {
        QTest::addColumn<QString>("hit");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("score");
        QTest::addColumn<QString>("source");
        QTest::newRow("full hit") << uR"({"_id": "a1", "_score": 0.2876821, "_source": {"x": 1}})"_s << u"a1"_s
                                  << u"0.2876821"_s << uR"({"x":1})"_s;
        // An integer id above double precision must come back with all its digits.
        QTest::newRow("numeric id stays exact") << uR"({"_id": 1234567890123456789, "_score": 3})"_s
                                                << u"1234567890123456789"_s << u"3"_s << u"{}"_s;
        QTest::newRow("null id and score") << uR"({"_id": null, "_score": null})"_s << QString() << QString()
                                           << u"{}"_s;
        QTest::newRow("missing members") << u"{}"_s << QString() << QString() << u"{}"_s;
        // A _source that is not an object reads as an empty object.
        QTest::newRow("source is a list") << uR"({"_id": "x", "_source": [1, 2]})"_s << u"x"_s << QString()
                                          << u"{}"_s;
        QTest::newRow("source is text") << uR"({"_source": "doc"})"_s << QString() << QString() << u"{}"_s;
        // A hit that is not an object yields empty id, empty score and an empty source.
        QTest::newRow("hit is a list") << uR"(["_id", "x"])"_s << QString() << QString() << u"{}"_s;
        QTest::newRow("hit is a number") << u"7"_s << QString() << QString() << u"{}"_s;
    }
    void hitFields()
    {
        QFETCH(QString, hit);
        QFETCH(QString, id);
        QFETCH(QString, score);
        QFETCH(QString, source);
        const boost::json::value value = json(hit);
        QCOMPARE(hitId(value), id);
        QCOMPARE(hitScore(value), score);
        QCOMPARE(compactJson(hitSource(value)), source);
    }

    void getByPath_data()
    {
        QTest::addColumn<QString>("document");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("found"); // compact JSON; empty for nothing
        // The document has both a nested user.name and a literal "user.name" member; the path
        // splits at dots, so the nested "ann" is found.
        const QString doc = uR"({"user": {"name": "ann", "tags": [{"k": 1}], "none": null}, "user.name": "dotted", "n": 5})"_s;
        QTest::newRow("top level") << doc << u"n"_s << u"5"_s;
        QTest::newRow("nested") << doc << u"user.name"_s << uR"("ann")"_s;
        // Lookup stops at lists: a list is returned whole, and no index or member step enters it.
        QTest::newRow("a list is a leaf") << doc << u"user.tags"_s << uR"([{"k":1}])"_s;
        QTest::newRow("no step into a list") << doc << u"user.tags.0"_s << QString();
        QTest::newRow("no step into a list element") << doc << u"user.tags.k"_s << QString();
        // A null member is found as a value, but nothing can be reached past it.
        QTest::newRow("null is found") << doc << u"user.none"_s << u"null"_s;
        QTest::newRow("no step past null") << doc << u"user.none.x"_s << QString();
        QTest::newRow("no step past a scalar") << doc << u"n.x"_s << QString();
        QTest::newRow("missing member") << doc << u"user.age"_s << QString();
        // An empty path, a non-object start and an empty step between dots all find nothing.
        QTest::newRow("empty path") << doc << QString() << QString();
        QTest::newRow("start is not an object") << u"[1]"_s << u"0"_s << QString();
        QTest::newRow("empty step") << doc << u"user..name"_s << QString();
    }
    void getByPath()
    {
        QFETCH(QString, document);
        QFETCH(QString, path);
        QFETCH(QString, found);
        const boost::json::value doc = json(document);
        const boost::json::value *value = kvn::getByPath(doc, path);
        QCOMPARE(value ? compactJson(*value) : QString(), found);
    }

    void leafPaths_data()
    {
        QTest::addColumn<QString>("object");
        QTest::addColumn<QStringList>("paths");
        QTest::newRow("nested, empty list and empty object")
            << uR"({"a": {"b": 1, "c": []}, "d": {}})"_s << QStringList { u"a.b"_s, u"a.c"_s, u"d"_s };
        QTest::newRow("stored order, depth first")
            << uR"({"z": 1, "m": {"y": {"q": null}, "b": true}, "a": "t"})"_s
            << QStringList { u"z"_s, u"m.y.q"_s, u"m.b"_s, u"a"_s };
        // A member whose name has a dot is reported as is, so it reads like a nested path.
        QTest::newRow("a member name holding a dot") << uR"({"user.name": "x"})"_s << QStringList { u"user.name"_s };
        // A list is never walked, even when it holds objects.
        QTest::newRow("list of objects is one leaf") << uR"({"v": [{"a": 1}]})"_s << QStringList { u"v"_s };
        QTest::newRow("empty") << u"{}"_s << QStringList();
    }
    void leafPaths()
    {
        QFETCH(QString, object);
        QFETCH(QStringList, paths);
        QCOMPARE(kvn::leafPaths(json(object).as_object()), paths);
    }

    void collectHitColumns_data()
    {
        QTest::addColumn<QString>("hits");
        QTest::addColumn<QStringList>("columns");
        // The union has no repeats, and nested members give dotted names.
        QTest::newRow("union without repeats, sorted")
            << uR"([{"_source": {"b": 1, "a": {"y": 1}}}, {"_source": {"c": 2, "b": 3, "a": {"x": 1}}}])"_s
            << QStringList { u"a.x"_s, u"a.y"_s, u"b"_s, u"c"_s };
        // Code units would put every capital first.
        QTest::newRow("collation, not code units")
            << uR"([{"_source": {"Zeta": 1, "alpha": 2, "Beta": 3, "_tag": 4}}])"_s
            << QStringList { u"_tag"_s, u"alpha"_s, u"Beta"_s, u"Zeta"_s };
        // Entries without an object _source add no columns.
        QTest::newRow("hits without sources") << uR"([1, {"_id": "x"}, {"_source": []}])"_s << QStringList();
        QTest::newRow("no hits") << u"[]"_s << QStringList();
    }
    void collectHitColumns()
    {
        QFETCH(QString, hits);
        QFETCH(QStringList, columns);
        // The locale is fixed, so the result does not depend on the machine's settings.
        QCOMPARE(kvn::collectHitColumns(hitsOf(hits), QLocale(QLocale::English)), columns);
    }

    void dottedMemberGivesEmptyCells()
    {
        const boost::json::array hits = hitsOf(uR"([{"_id": "1", "_source": {"user.name": "ann"}}])"_s);
        const QStringList columns = kvn::collectHitColumns(hits);
        QCOMPARE(columns, QStringList { u"user.name"_s });
        // The collected column "user.name" is looked up as nested user then name, which this hit
        // lacks, so its cell is empty. Index 1 holds the hit's row, whose id is 1.
        QCOMPARE(hitsTableRows(hits, columns).at(1), (QStringList { u"1"_s, QString(), QString() }));
    }

    void hitsAsCsv_data()
    {
        QTest::addColumn<QString>("hits");
        QTest::addColumn<QStringList>("columns");
        QTest::addColumn<QString>("csv");
        // Every field is quoted and rows are joined by a newline with none at the end; the null
        // score is empty and the list is joined.
        QTest::newRow("example") << exampleHits << QStringList { u"a"_s, u"tags"_s }
                                 << u"\"_id\",\"_score\",\"a\",\"tags\"\n"
                                    "\"1\",\"1.5\",\"x\",\"red, blue\"\n"
                                    "\"22\",\"\",\"long value\",\"\""_s;
        // Inner quotes are doubled and a CR LF inside a field is kept verbatim; the object is
        // written as compact JSON.
        QTest::newRow("quotes doubled, line breaks kept")
            << u"[{\"_id\": \"q\", \"_source\": {\"t\": \"say \\\"hi\\\"\\r\\nbye\", \"o\": {\"k\": \"v\"}}}]"_s
            << QStringList { u"t"_s, u"o"_s }
            << u"\"_id\",\"_score\",\"t\",\"o\"\n\"q\",\"\",\"say \"\"hi\"\"\r\nbye\",\"{\"\"k\"\":\"\"v\"\"}\""_s;
        // Integers beyond double precision stay exact, while the double score 1.0 prints as 1.
        QTest::newRow("big integers exact")
            << uR"([{"_id": "b", "_score": 1.0, "_source": {"big": 9223372036854775807, "n": -9007199254740993}}])"_s
            << QStringList { u"big"_s, u"n"_s }
            << u"\"_id\",\"_score\",\"big\",\"n\"\n\"b\",\"1\",\"9223372036854775807\",\"-9007199254740993\""_s;
        QTest::newRow("no columns") << exampleHits << QStringList()
                                    << u"\"_id\",\"_score\"\n\"1\",\"1.5\"\n\"22\",\"\""_s;
        // With no hits, only the header row remains.
        QTest::newRow("no hits") << u"[]"_s << QStringList { u"a"_s } << u"\"_id\",\"_score\",\"a\""_s;
    }
    void hitsAsCsv()
    {
        QFETCH(QString, hits);
        QFETCH(QStringList, columns);
        QFETCH(QString, csv);
        QCOMPARE(kvn::hitsAsCsv(hitsOf(hits), columns), csv);
        const QString file = hitsCsvFileContents(hitsOf(hits), columns);
        // The file form is the same CSV text behind a leading U+FEFF character.
        QCOMPARE(file.at(0), QChar(0xFEFF));
        QCOMPARE(file.mid(1), csv);
    }

    void hitsAsText_data()
    {
        QTest::addColumn<QString>("hits");
        QTest::addColumn<QStringList>("columns");
        QTest::addColumn<bool>("documents");
        QTest::addColumn<QString>("text");
        // Each column is as wide as its widest header or cell, padded by one space on each side:
        // "long value" is 10 units, so its border has 12 dashes.
        QTest::newRow("example table") << exampleHits << QStringList { u"a"_s, u"tags"_s } << false
                                       << u"+-----+--------+------------+-----------+\n"
                                          "| _id | _score | a          | tags      |\n"
                                          "+-----+--------+------------+-----------+\n"
                                          "| 1   | 1.5    | x          | red, blue |\n"
                                          "| 22  |        | long value |           |\n"
                                          "+-----+--------+------------+-----------+"_s;
        QTest::newRow("table without columns") << exampleHits << QStringList() << false
                                               << u"+-----+--------+\n"
                                                  "| _id | _score |\n"
                                                  "+-----+--------+\n"
                                                  "| 1   | 1.5    |\n"
                                                  "| 22  |        |\n"
                                                  "+-----+--------+"_s;
        // Line-break runs become one space, the field is trimmed; widths count UTF-16 units.
        QTest::newRow("table line breaks and wide characters")
            << uR"([{"_source": {"t": "  one\r\n\ntwo\n", "e": "😀"}}])"_s << QStringList { u"t"_s, u"e"_s }
            << false
            << u"+-----+--------+---------+----+\n"
               "| _id | _score | t       | e  |\n"
               "+-----+--------+---------+----+\n"
               "|     |        | one two | 😀 |\n"
               "+-----+--------+---------+----+"_s;
        // Without hits the table is the header between border lines, then the closing border.
        QTest::newRow("table without hits") << u"[]"_s << QStringList { u"a"_s } << false
                                            << u"+-----+--------+---+\n"
                                               "| _id | _score | a |\n"
                                               "+-----+--------+---+\n"
                                               "+-----+--------+---+"_s;
        // Each document is a head line, with the id, two spaces and the score when there is one,
        // then a two-column table of names and values. A blank line separates documents.
        QTest::newRow("example documents") << exampleHits << QStringList { u"a"_s, u"tags"_s } << true
                                           << u"1  _score 1.5\n"
                                              "+------+-----------+\n"
                                              "| a    | x         |\n"
                                              "| tags | red, blue |\n"
                                              "+------+-----------+\n"
                                              "\n"
                                              "22\n"
                                              "+------+------------+\n"
                                              "| a    | long value |\n"
                                              "| tags |            |\n"
                                              "+------+------------+"_s;
        QTest::newRow("documents without columns are heads")
            << exampleHits << QStringList() << true << u"1  _score 1.5\n\n22"_s;
        // A document without an id gets a dash as its head, and a missing value leaves its cell
        // blank.
        QTest::newRow("document without id or values")
            << uR"([{"_source": {"a": "line\nbreak"}}, {"_source": {}}])"_s << QStringList { u"a"_s } << true
            << u"\u2014\n"
               "+---+------------+\n"
               "| a | line break |\n"
               "+---+------------+\n"
               "\n"
               "\u2014\n"
               "+---+---+\n"
               "| a |   |\n"
               "+---+---+"_s;
    }
    void hitsAsText()
    {
        QFETCH(QString, hits);
        QFETCH(QStringList, columns);
        QFETCH(bool, documents);
        QFETCH(QString, text);
        const HitsTableLayout layout = documents ? HitsTableLayout::Documents : HitsTableLayout::Grid;
        QCOMPARE(kvn::hitsAsText(hitsOf(hits), columns, layout), text);
    }

    void orderedColumns_data()
    {
        QTest::addColumn<QStringList>("all");
        QTest::addColumn<QStringList>("preferred");
        QTest::addColumn<QStringList>("ordered");
        const QStringList abc { u"a"_s, u"b"_s, u"c"_s };
        // Preferred names come first in the given order, names not among the columns are dropped,
        // and the rest keep their order.
        QTest::newRow("preferred first, unknown dropped")
            << abc << QStringList { u"b"_s, u"zzz"_s, u"a"_s } << QStringList { u"b"_s, u"a"_s, u"c"_s };
        QTest::newRow("none preferred") << abc << QStringList() << abc;
        QTest::newRow("blank entries are none") << abc << QStringList { u" "_s, QString() } << abc;
        // Entries are trimmed, so " c " and "c" count as one.
        QTest::newRow("trimmed and not repeated")
            << abc << QStringList { u" c "_s, u"c"_s } << QStringList { u"c"_s, u"a"_s, u"b"_s };
        // "user" is only the parent of a leaf, not a column itself, so it is dropped and x leads.
        QTest::newRow("object field is no column") << QStringList { u"user.name"_s, u"x"_s }
                                                   << QStringList { u"user"_s, u"x"_s }
                                                   << QStringList { u"x"_s, u"user.name"_s };
    }
    void orderedColumns()
    {
        QFETCH(QStringList, all);
        QFETCH(QStringList, preferred);
        QFETCH(QStringList, ordered);
        QCOMPARE(orderedTableColumns(all, preferred), ordered);
    }

    void columnSelection()
    {
        const QStringList ordered { u"a"_s, u"b"_s, u"c"_s };
        // A default selection means every column.
        ColumnSelection selection;
        QCOMPARE(visibleTableColumns(ordered, selection), ordered);

        // Toggling b off turns the selection into an explicit set of a and c, which tests true.
        selection = toggledColumnSelection(ordered, selection, u"b"_s);
        QVERIFY(selection);
        QCOMPARE(visibleTableColumns(ordered, selection), (QStringList { u"a"_s, u"c"_s }));

        selection = toggledColumnSelection(ordered, selection, u"b"_s);
        // Toggling back to the full set resets it to the default state.
        QVERIFY2(!selection, "holding every column again is all");

        // An explicit empty set differs from the default: it shows nothing.
        selection = QSet<QString>();
        QCOMPARE(visibleTableColumns(ordered, selection), QStringList());
        selection = toggledColumnSelection(ordered, selection, u"c"_s);
        QCOMPARE(visibleTableColumns(ordered, selection), QStringList { u"c"_s });
    }

    void csvFileName()
    {
        const QDateTime utc(QDate(2024, 5, 1), QTime(13, 45, 9), QTimeZone::utc());
        // The time is written zero-padded as year, month, day, hour, minute and second, separated
        // by dashes.
        QCOMPARE(hitsCsvFileName(utc), u"elasticsearch-hits-2024-05-01-13-45-09.csv"_s);
        // The name is in UTC whatever zone the moment is given in.
        const QDateTime plusTwo(QDate(2024, 1, 2), QTime(1, 2, 3), QTimeZone(7200));
        // A moment two hours ahead of UTC just after midnight falls on the previous day in UTC.
        QCOMPARE(hitsCsvFileName(plusTwo), u"elasticsearch-hits-2024-01-01-23-02-03.csv"_s);
    }
};

QTEST_APPLESS_MAIN(HitsTableTextTest)
#include "hits_table_text_test.moc"
