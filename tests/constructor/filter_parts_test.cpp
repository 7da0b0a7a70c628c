/*
 * Tests the query constructor's filter parts. It covers how a part is read from and written to
 * stored JSON, the clause each part becomes, and the search body and path built from a
 * ConstructorQuery. It also covers the curl text, the hit total, the one-line summary, field-list
 * cleanup and nested-path resolution from a mapping. Most cases are data-driven: a _data slot
 * lists rows of JSON text, and the matching slot parses them through the helpers below, runs one
 * function and compares compact JSON text. compactJson keeps member order, so each comparison
 * checks the order of members as well as their values.
 */
#include <boost/json/array.hpp>

#include <QtTest>

#include "constructor/cluster_data.h"
#include "constructor/filter_parts.h"
#include "json/json.h"

using namespace Qt::StringLiterals;
using namespace kvn;

namespace {

// Parses JSON written in a test. qFatal aborts the whole run on bad input, so a typo in a row
// cannot pass as an expected result.
boost::json::value json(const QString &text)
{
    JsonParseResult parsed = parseJson(text);
    if (!parsed.ok())
        qFatal("bad JSON in test: %s", qPrintable(text));
    return std::move(*parsed.value);
}

// Parts written as stored JSON: members left out take the defaults.
QList<FilterPart> parts(const QString &text)
{
    QList<FilterPart> out;
    const boost::json::value list = json(text);
    // The text must be a JSON array. Each element goes through filterPartFromJson, and any element
    // it refuses aborts the run.
    for (const boost::json::value &element : list.as_array()) {
        std::optional<FilterPart> part = filterPartFromJson(element);
        if (!part)
            qFatal("bad part in test: %s", qPrintable(text));
        out.append(*part);
    }
    return out;
}

// Wraps one object in brackets so a single part takes the list path: {"field":"a"} becomes
// [{"field":"a"}], and its first element is returned.
FilterPart part(const QString &text)
{
    return parts(u'[' + text + u']').constFirst();
}

// Both sides of each JSON comparison pass through this, so expected text may use any spacing but
// must keep the produced member order.
QString compact(const boost::json::value &value)
{
    return compactJson(value);
}

} // namespace

class FilterPartsTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void defaults()
    {
        const FilterPart fresh = newFilterPart();
        QCOMPARE(fresh.type, std::nullopt);
        QCOMPARE(fresh.globalType, u"must"_s);
        QCOMPARE(fresh.filterType, u"match"_s);
        QCOMPARE(fresh.rangeFrom, u"gte"_s);
        QCOMPARE(fresh.rangeTo, u"lte"_s);
        // The JSON of a fresh part writes all ten members in this fixed order, with the absent
        // type written as null.
        QCOMPARE(compact(filterPartToJson(fresh)),
            uR"({"type":null,"field":"","nestedPath":"","globalType":"must","filterType":"match","value":"","rangeFrom":"gte","valueFrom":"","rangeTo":"lte","valueTo":""})"_s);
        const ConstructorQuery query = newConstructorQuery();
        QCOMPARE(query.size, 10);
        QCOMPARE(query.page, 1);
        // The four bool clause kinds in this order; the search body orders kinds by first use, not
        // by this list.
        QCOMPARE(boolClauseKinds(), (QStringList { u"must"_s, u"filter"_s, u"must_not"_s, u"should"_s }));
        QCOMPARE(filterTypes().size(), 10);
        QCOMPARE(filterTypes().at(3), u"terms"_s);
    }

    void storedPartsRoundTrip()
    {
        // Unknown members follow ours; nulls read as defaults; a wrong kind is refused.
        const std::optional<FilterPart> stored = filterPartFromJson(
            json(uR"({"extra":1,"field":"a","nestedPath":null,"type":"doc","filterType":"term"})"_s));
        QVERIFY(stored);
        QCOMPARE(stored->type, u"doc"_s);
        QCOMPARE(stored->nestedPath, QString());
        // Reading then writing keeps the unknown member extra after the ten known ones, and the
        // null nestedPath is written back as an empty string.
        QCOMPARE(compact(filterPartToJson(*stored)),
            uR"({"type":"doc","field":"a","nestedPath":"","globalType":"must","filterType":"term","value":"","rangeFrom":"gte","valueFrom":"","rangeTo":"lte","valueTo":"","extra":1})"_s);
        // A member of the wrong JSON kind (a number for field, a boolean for type) or a non-object
        // value makes the reader return no part.
        QVERIFY(!filterPartFromJson(json(uR"({"field":5})"_s)));
        QVERIFY(!filterPartFromJson(json(uR"({"type":true})"_s)));
        QVERIFY(!filterPartFromJson(json(u"[]"_s)));
    }

    // Each row pairs one stored part with the clause it must produce. Parts that omit filterType
    // get match.
    void clause_data()
    {
        QTest::addColumn<QString>("part");
        QTest::addColumn<QString>("clause");

        QTest::newRow("match text") << uR"({"field":"title","value":"foo"})"_s << uR"({"match":{"title":"foo"}})"_s;
        // Under match the text true becomes a boolean, while digits such as 10 stay a string (next
        // row).
        QTest::newRow("match true is a boolean")
            << uR"({"field":"ok","value":"true"})"_s << uR"({"match":{"ok":true}})"_s;
        QTest::newRow("match digits stay text")
            << uR"({"field":"n","value":"10"})"_s << uR"({"match":{"n":"10"}})"_s;
        // Neither field nor value is trimmed for a clause: the spaces around f and x reach the
        // output.
        QTest::newRow("field untrimmed, value untrimmed")
            << uR"({"field":" f ","filterType":"term","value":" x "})"_s << uR"({"term":{" f ":" x "}})"_s;
        // 9007199254740993 is 2^53+1, which a double cannot hold exactly, and term keeps it as the
        // typed string.
        QTest::newRow("term on a long id stays exact")
            << uR"({"field":"trace_id","filterType":"term","value":"9007199254740993"})"_s
            << uR"({"term":{"trace_id":"9007199254740993"}})"_s;
        // terms splits on commas and trims each item: 1 and 2 become numbers, true becomes a
        // boolean, and 010 stays text.
        QTest::newRow("terms mixed")
            << uR"({"field":"t","filterType":"terms","value":"1, 2, abc, true, 010"})"_s
            << uR"({"terms":{"t":[1,2,"abc",true,"010"]}})"_s;
        // The expected list turns 2.5, -3, 1e+21, 1e-7 and 0.000001 into numbers, each written as
        // the number's canonical text. 1.0, 1e3, +1 and 1e21 are not written that way and stay
        // strings.
        QTest::newRow("terms canonical forms only")
            << uR"({"field":"t","filterType":"terms","value":"2.5,-3,1.0,1e3,+1,1e21,1e+21,1e-7,0.000001"})"_s
            << uR"({"terms":{"t":[2.5,-3,"1.0","1e3","+1","1e21",1e+21,1e-7,0.000001]}})"_s;
        // 2^53+1 and the largest signed 64-bit value stay strings, while 10^18, which a double
        // holds exactly, becomes a number.
        QTest::newRow("terms 19-digit integers")
            << uR"({"field":"t","filterType":"terms","value":"9007199254740993,1000000000000000000,9223372036854775807"})"_s
            << uR"({"terms":{"t":["9007199254740993",1000000000000000000,"9223372036854775807"]}})"_s;
        // Blank items are dropped, so a value of only commas and spaces gives an empty list.
        QTest::newRow("terms only commas")
            << uR"({"field":"t","filterType":"terms","value":" , ,,"})"_s << uR"({"terms":{"t":[]}})"_s;
        // Range: bounds left empty are omitted, leaving an empty object under the field.
        QTest::newRow("range no bounds")
            << uR"({"field":"r","filterType":"range"})"_s << uR"({"range":{"r":{}}})"_s;
        QTest::newRow("range lower only")
            << uR"({"field":"r","filterType":"range","valueFrom":"10"})"_s << uR"({"range":{"r":{"gte":10}}})"_s;
        QTest::newRow("range operators and date")
            << uR"({"field":"r","filterType":"range","rangeFrom":"gt","valueFrom":"2024-01-01","rangeTo":"lt","valueTo":"now-1d"})"_s
            << uR"({"range":{"r":{"gt":"2024-01-01","lt":"now-1d"}}})"_s;
        // A bound of only spaces is not left out; it is kept and reads as the number 0.
        QTest::newRow("range blank bound is 0")
            << uR"({"field":"r","filterType":"range","valueTo":" "})"_s << uR"({"range":{"r":{"lte":0}}})"_s;
        // Unlike terms, range writes integers beyond exact double range as exact JSON numbers.
        QTest::newRow("range long id exact")
            << uR"({"field":"r","filterType":"range","valueFrom":"9007199254740993","valueTo":"-9223372036854775808"})"_s
            << uR"({"range":{"r":{"gte":9007199254740993,"lte":-9223372036854775808}}})"_s;
        // Bounds are trimmed and read as numbers: " 1e3 " gives 1000 and ".5" gives 0.5.
        QTest::newRow("range number forms")
            << uR"({"field":"r","filterType":"range","valueFrom":" 1e3 ","valueTo":".5"})"_s
            << uR"({"range":{"r":{"gte":1000,"lte":0.5}}})"_s;
        // Hex and binary prefixes parse in either case: 0x1F is 31 and 0B101 is 5.
        QTest::newRow("range prefixed integers")
            << uR"({"field":"r","filterType":"range","valueFrom":"0x1F","valueTo":"0B101"})"_s
            << uR"({"range":{"r":{"gte":31,"lte":5}}})"_s;
        // Octal 0o17 is 15, and a trailing point as in 5. still reads as 5.
        QTest::newRow("range octal and trailing point")
            << uR"({"field":"r","filterType":"range","valueFrom":"0o17","valueTo":"5."})"_s
            << uR"({"range":{"r":{"gte":15,"lte":5}}})"_s;
        // A bound that reads as infinite, whether written -Infinity or overflowing like 1e400,
        // becomes null.
        QTest::newRow("range infinity is null")
            << uR"({"field":"r","filterType":"range","valueFrom":"-Infinity","valueTo":"1e400"})"_s
            << uR"({"range":{"r":{"gte":null,"lte":null}}})"_s;
        // Underflow such as 1e-400 gives 0, while text that does not parse, like a bare 0x, is
        // kept as a string.
        QTest::newRow("range underflow and non-numbers")
            << uR"({"field":"r","filterType":"range","valueFrom":"1e-400","valueTo":"0x"})"_s
            << uR"({"range":{"r":{"gte":0,"lte":"0x"}}})"_s;
        // A sign before a hex prefix and a digit separator both make the bound unparsable, so it
        // is kept as text.
        QTest::newRow("range sign on hex is text")
            << uR"({"field":"r","filterType":"range","valueFrom":"-0x10","valueTo":"1_000"})"_s
            << uR"({"range":{"r":{"gte":"-0x10","lte":"1_000"}}})"_s;
        // query_string puts the field under default_field and the unconverted value under query,
        // so true stays text.
        QTest::newRow("query_string as typed")
            << uR"({"field":"msg","filterType":"query_string","value":"true"})"_s
            << uR"({"query_string":{"default_field":"msg","query":"true"}})"_s;
        // Only wildcard is exercised here: its value false becomes a boolean.
        QTest::newRow("prefix, regexp, wildcard, text, match_phrase take the scalar rule")
            << uR"({"field":"a","filterType":"wildcard","value":"false"})"_s << uR"({"wildcard":{"a":false}})"_s;
        // A filterType outside the known list still yields a clause under its own name, with the
        // value left as text.
        QTest::newRow("stored unknown kind")
            << uR"({"field":"a","filterType":"fuzzy","value":"true"})"_s << uR"({"fuzzy":{"a":"true"}})"_s;
    }

    void clause()
    {
        QFETCH(QString, part);
        QFETCH(QString, clause);
        // ::part names the helper, since the fetched QString named part hides it inside this slot.
        QCOMPARE(compact(filterPartClause(::part(part))), compact(json(clause)));
    }

    // Each row gives parts, size, page and source fields with the full expected body. from is
    // (page - 1) * size, so page 3 of 25 gives 50 and page 2 of 5 gives 5.
    void searchBody_data()
    {
        QTest::addColumn<QString>("parts");
        QTest::addColumn<double>("size");
        QTest::addColumn<double>("page");
        QTest::addColumn<QStringList>("sourceFields");
        QTest::addColumn<QString>("body");

        // With no parts the query is match_all.
        QTest::newRow("new query") << u"[]"_s << 10.0 << 1.0 << QStringList()
                                   << uR"({"query":{"match_all":{}},"size":10,"from":0})"_s;
        QTest::newRow("page 3 of 25") << u"[]"_s << 25.0 << 3.0 << QStringList()
                                      << uR"({"query":{"match_all":{}},"size":25,"from":50})"_s;
        // Each kind's array appears when that kind is first used: must before filter here, and c
        // joins must after a.
        QTest::newRow("kinds in order of first use")
            << uR"([{"field":"a"},{"field":"b","globalType":"filter"},{"field":"c"}])"_s << 10.0 << 1.0
            << QStringList()
            << uR"({"query":{"bool":{"must":[{"match":{"a":""}},{"match":{"c":""}}],"filter":[{"match":{"b":""}}]}},"size":10,"from":0})"_s;
        // Parts with the same trimmed nestedPath and kind merge into one nested query placed where
        // the first of them was. " p " matches "p", so the group comes before y.
        QTest::newRow("nested group where its first part was")
            << uR"([{"field":"p.x","nestedPath":"p"},{"field":"y"},{"field":"p.z","nestedPath":" p "}])"_s << 10.0
            << 1.0 << QStringList()
            << uR"({"query":{"bool":{"must":[{"nested":{"path":"p","query":{"bool":{"must":[{"match":{"p.x":""}},{"match":{"p.z":""}}]}}}},{"match":{"y":""}}]}},"size":10,"from":0})"_s;
        // A nested group of one part uses its clause directly as the nested query, without a bool
        // wrapper.
        QTest::newRow("single nested part, no bool wrapper")
            << uR"([{"field":"p.x","nestedPath":"p","filterType":"term","value":"v"}])"_s << 10.0 << 1.0
            << QStringList()
            << uR"({"query":{"bool":{"must":[{"nested":{"path":"p","query":{"term":{"p.x":"v"}}}}]}},"size":10,"from":0})"_s;
        // Two must_not parts on one path become one nested query requiring both, so a document is
        // excluded when a single nested object matches both.
        QTest::newRow("must_not correlated")
            << uR"([{"field":"p.x","nestedPath":"p","globalType":"must_not"},{"field":"p.y","nestedPath":"p","globalType":"must_not"}])"_s
            << 10.0 << 1.0 << QStringList()
            << uR"({"query":{"bool":{"must_not":[{"nested":{"path":"p","query":{"bool":{"must":[{"match":{"p.x":""}},{"match":{"p.y":""}}]}}}}]}},"size":10,"from":0})"_s;
        // The same path under two kinds gives one nested query per kind.
        QTest::newRow("same path, two kinds, two nested queries")
            << uR"([{"field":"p.x","nestedPath":"p"},{"field":"p.y","nestedPath":"p","globalType":"filter"}])"_s
            << 10.0 << 1.0 << QStringList()
            << uR"({"query":{"bool":{"must":[{"nested":{"path":"p","query":{"match":{"p.x":""}}}}],"filter":[{"nested":{"path":"p","query":{"match":{"p.y":""}}}}]}},"size":10,"from":0})"_s;
        // Source fields are trimmed, with blanks and repeats dropped, and _source comes after size
        // and from.
        QTest::newRow("source fields normalised, last")
            << u"[]"_s << 5.0 << 2.0 << QStringList { u"title"_s, u" "_s, u" title"_s, u"year"_s }
            << uR"({"query":{"match_all":{}},"size":5,"from":5,"_source":["title","year"]})"_s;
        // Size 0 and page 0 are not raised to 1, and from comes out as 0.
        QTest::newRow("size and page unclamped")
            << u"[]"_s << 0.0 << 0.0 << QStringList() << uR"({"query":{"match_all":{}},"size":0,"from":0})"_s;
    }

    void searchBody()
    {
        QFETCH(QString, parts);
        QFETCH(double, size);
        QFETCH(double, page);
        QFETCH(QStringList, sourceFields);
        QFETCH(QString, body);
        // A plain ConstructorQuery rather than newConstructorQuery, with each field the body reads
        // set from the row.
        ConstructorQuery query;
        query.index = u"idx"_s;
        query.parts = ::parts(parts);
        query.size = size;
        query.page = page;
        query.sourceFields = sourceFields;
        QCOMPARE(compact(buildSearchBody(query)), compact(json(body)));
    }

    // The path is the trimmed index, then the distinct non-empty part types joined by commas in
    // first-use order, then _search. A blank index gives no path.
    void paths_data()
    {
        QTest::addColumn<QString>("index");
        QTest::addColumn<QString>("parts");
        QTest::addColumn<QString>("path");

        QTest::newRow("no parts") << u" logs-* "_s << u"[]"_s << u"logs-*/_search"_s;
        // doc appears twice and one part has no type and one an empty type, so only doc,log
        // remain.
        QTest::newRow("types without repeats")
            << u"idx"_s << uR"([{"type":"doc"},{},{"type":"doc"},{"type":""},{"type":"log"}])"_s
            << u"idx/doc,log/_search"_s;
        QTest::newRow("no types") << u"a,b"_s << uR"([{"field":"x"}])"_s << u"a,b/_search"_s;
        QTest::newRow("blank index") << u"  "_s << u"[]"_s << QString();
    }

    void paths()
    {
        QFETCH(QString, index);
        QFETCH(QString, parts);
        QFETCH(QString, path);
        ConstructorQuery query;
        query.index = index;
        query.parts = ::parts(parts);
        // value_or turns the missing path into an empty QString to match the blank-index row.
        QCOMPARE(searchPath(query).value_or(QString()), path);
    }

    void curl()
    {
        ConstructorQuery query;
        query.index = u"logs"_s;
        query.parts = parts(u"[{\"field\":\"msg\",\"value\":\"it's\"}]"_s);
        const QString text = constructorCurl(u"localhost:9200"_s, query);
        QCOMPARE(text,
            u"curl -sS -X POST \"http://127.0.0.1:9200/logs/_search\" \\\n"
            "  -H \"Content-Type: application/json\" \\\n"
            "  --data '{\n"
            "  \"query\": {\n"
            "    \"bool\": {\n"
            "      \"must\": [\n"
            "        {\n"
            "          \"match\": {\n"
            "            \"msg\": \"it'\\''s\"\n"
            "          }\n"
            "        }\n"
            "      ]\n"
            "    }\n"
            "  },\n"
            "  \"size\": 10,\n"
            "  \"from\": 0\n"
            "}'"_s);

        // With a blank index and no parts, the URL shows the <host>/<index> placeholders and the
        // body is match_all.
        query.index = u" "_s;
        query.parts.clear();
        QVERIFY(constructorCurl(u"h"_s, query).startsWith(u"curl -sS -X POST \"<host>/<index>/_search\" \\\n"_s));
        QVERIFY(constructorCurl(u"h"_s, query).endsWith(u"\"match_all\": {}\n  },\n  \"size\": 10,\n  \"from\": 0\n}'"_s));

        // A name from the cluster cannot reach the shell through the double-quoted URL.
        query.index = u"a$(touch x)`id`\"\\!"_s;
        // $, backtick, double quote, backslash and ! are percent-encoded, while parentheses and
        // spaces stay as typed.
        QCOMPARE(constructorCurl(u"http://h:1"_s, query).section(u'\n', 0, 0),
            u"curl -sS -X POST \"http://h:1/a%24(touch x)%60id%60%22%5C%21/_search\" \\"_s);
        // shellQuote rewrites each single quote and adds no surrounding quotes of its own.
        QCOMPARE(shellQuote(u"a'b''"_s), u"a'\\''b'\\'''\\''"_s);
    }

    // The hit total may be a plain number or an object with value, and a numeric string inside
    // value is read. Other text, a missing value, null or no pointer gives 0.
    void total_data()
    {
        QTest::addColumn<QString>("total");
        QTest::addColumn<double>("expected");
        QTest::newRow("number") << u"7"_s << 7.0;
        QTest::newRow("object") << uR"({"value":12,"relation":"eq"})"_s << 12.0;
        QTest::newRow("object with text number") << uR"({"value":"15"})"_s << 15.0;
        QTest::newRow("object with other text") << uR"({"value":"many"})"_s << 0.0;
        QTest::newRow("object without value") << uR"({"relation":"gte"})"_s << 0.0;
        QTest::newRow("null") << u"null"_s << 0.0;
        QTest::newRow("absent") << QString() << 0.0;
    }

    void total()
    {
        QFETCH(QString, total);
        QFETCH(double, expected);
        // An empty row stands for an absent member, passed as a null pointer.
        if (total.isEmpty()) {
            QCOMPARE(hitsTotal(nullptr), expected);
            return;
        }
        const boost::json::value value = json(total);
        QCOMPARE(hitsTotal(&value), expected);
    }

    // A summary is field, nested:path when set, kind, filter type and value, separated by spaces.
    // A range shows its bounds with ≤ or < around x and omits an empty side.
    void summary_data()
    {
        QTest::addColumn<QString>("part");
        QTest::addColumn<QString>("summary");
        QTest::newRow("match") << uR"({"field":"title","value":"foo"})"_s << u"title must match foo"_s;
        QTest::newRow("range both")
            << uR"({"field":"age","globalType":"filter","filterType":"range","valueFrom":"18","rangeTo":"lt","valueTo":"65"})"_s
            << u"age filter range 18 ≤ x < 65"_s;
        QTest::newRow("range upper only")
            << uR"({"field":"age","globalType":"filter","filterType":"range","valueTo":"5"})"_s
            << u"age filter range x ≤ 5"_s;
        QTest::newRow("range lower gt")
            << uR"({"field":"n","filterType":"range","rangeFrom":"gt","valueFrom":"1"})"_s << u"n must range 1 < x"_s;
        QTest::newRow("nested term")
            << uR"({"field":"user.name","nestedPath":"user","globalType":"should","filterType":"term","value":"bob"})"_s
            << u"user.name nested:user should term bob"_s;
        // type takes the place of the empty field, and the empty value adds nothing, not even a
        // trailing space.
        QTest::newRow("type, empty field, no value") << uR"({"type":"doc"})"_s << u"doc must match"_s;
    }

    void summary()
    {
        QFETCH(QString, part);
        QFETCH(QString, summary);
        QCOMPARE(filterPartSummary(::part(part)), summary);
    }

    // Trims each name (a no-break space counts as blank), then drops blanks and later repeats
    // while keeping first-seen order.
    void fieldLists()
    {
        QCOMPARE(normaliseFieldList({}), QStringList());
        QCOMPARE(normaliseFieldList({ u" a"_s, u""_s, u"b "_s, u"a"_s, u"\u00a0"_s, u"c"_s }),
            (QStringList { u"a"_s, u"b"_s, u"c"_s }));
    }

    // Nested paths follow the mapping's fields. A trimmed field inside a nested object gets that
    // object's path, and a field that is not nested, blank or unknown loses any stored path.
    void nestedPathsFollowTheMapping()
    {
        const MappingFields mapping = parseMappingFields(json(
            uR"({"i":{"mappings":{"properties":{"user":{"type":"nested","properties":{"name":{"type":"text"}}},"tags":{"type":"keyword"}}}}})"_s));
        QList<FilterPart> list = parts(
            uR"([{"field":" user.name "},{"field":"tags","nestedPath":"stale"},{"field":" ","nestedPath":"x"},{"field":"unknown","nestedPath":"y"}])"_s);
        QList<FilterPart> untouched = list;
        resolveNestedPaths(untouched, {});
        QCOMPARE(untouched, list); // no mapping: restored paths stay

        resolveNestedPaths(list, mapping.fields);
        QCOMPARE(list.at(0).nestedPath, u"user"_s);
        QCOMPARE(list.at(1).nestedPath, QString());
        QCOMPARE(list.at(2).nestedPath, QString());
        QCOMPARE(list.at(3).nestedPath, QString());
    }
};

// QTEST_APPLESS_MAIN: nothing here needs an application object.
QTEST_APPLESS_MAIN(FilterPartsTest)
#include "filter_parts_test.moc"
