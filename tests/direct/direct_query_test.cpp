/*
 * Checks the direct-query helpers with Qt Test's data-driven pattern: each `_data` slot declares
 * columns and named rows, and the slot of the same name without the suffix runs once per row,
 * fetches the columns and compares the helper's result. The rows cover placeholder substitution,
 * path and URL building, detection of paths that leave the cluster, body resolution, preview and
 * curl text, built-in and stored templates, variable names, highlight marks and JSON string
 * detection. Two local helpers build a query from name/value pairs and turn highlight runs into
 * one character per position, so each expected result is a single literal string.
 */
#include <QtTest>

#include "direct/direct_query.h"
#include "history/history_entry.h"
#include "json/json.h"

using namespace Qt::StringLiterals;
using namespace kvn;

namespace {

using Variables = QList<std::pair<QString, QString>>;

// Starts from emptyDirectQuery so every other field keeps its default, then appends the pairs in
// the order given; that order is what the substitution rows rely on. An omitted index stays a null
// QString.
DirectQuery queryWith(const Variables &variables, const QString &index = QString())
{
    DirectQuery query = emptyDirectQuery();
    query.direct_index = index;
    for (const auto &[name, value] : variables)
        query.direct_query_variables.append({ name, value });
    return query;
}

// One character per position: '.' none, 'k' known, 'u' unknown, 'b' bracket.
QString markString(const QString &text, const QList<DirectMarkRun> &runs)
{
    // Positions no run covers stay '.', and where runs overlap the later run overwrites the
    // earlier one. Example: text "<a>" with one UnknownVar run at start 0, length 3 gives "uuu".
    QString marks(text.size(), u'.');
    for (const DirectMarkRun &run : runs) {
        // Any mark kind other than the three listed also maps to '.'.
        const QChar c = run.mark == DirectMark::KnownVar ? u'k'
            : run.mark == DirectMark::UnknownVar         ? u'u'
            : run.mark == DirectMark::Bracket            ? u'b'
                                                         : u'.';
        for (qsizetype i = run.start; i < run.start + run.length; ++i)
            marks[i] = c;
    }
    return marks;
}

} // namespace

// Registers the pair list with the meta-type system so addColumn<Variables> and QFETCH can carry
// it.
Q_DECLARE_METATYPE(Variables)

class DirectQueryTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void substitution_data()
    {
        QTest::addColumn<Variables>("variables");
        QTest::addColumn<QString>("index");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");

        // The same placeholder is replaced at every place it occurs, in the path and in the query
        // string alike.
        QTest::newRow("plain") << Variables { { u"id"_s, u"7"_s } } << QString() << u"_doc/<id>?x=<id>"_s
                               << u"_doc/7?x=7"_s;
        // "a" inserts "<b>", which b's value then replaces, so a variable can use text put in by
        // one listed before it; the next row, with the order swapped, leaves "<b>" in place.
        QTest::newRow("later variable sees earlier value")
            << Variables { { u"a"_s, u"<b>"_s }, { u"b"_s, u"x"_s } } << QString() << u"<a>"_s << u"x"_s;
        QTest::newRow("earlier variable does not") << Variables { { u"b"_s, u"x"_s }, { u"a"_s, u"<b>"_s } }
                                                   << QString() << u"<a>"_s << u"<b>"_s;
        // Names are compared after trimming, so " id " duplicates "id"; only the first value is
        // used and "<id>-<id>" becomes "1-1".
        QTest::newRow("first of equal names wins")
            << Variables { { u"id"_s, u"1"_s }, { u" id "_s, u"2"_s } } << QString() << u"<id>-<id>"_s << u"1-1"_s;
        // The inserted value is not scanned again for the same name, so "<id>" becomes "<id><id>"
        // once and does not keep growing.
        QTest::newRow("value holding its own placeholder is not rescanned")
            << Variables { { u"id"_s, u"<id><id>"_s } } << QString() << u"<id>"_s << u"<id><id>"_s;
        QTest::newRow("names are trimmed") << Variables { { u"  n "_s, u"5"_s } } << QString() << u"<n>"_s << u"5"_s;
        // A name that is blank after trimming is skipped, so neither "< >" nor "<>" changes.
        QTest::newRow("blank name takes no part")
            << Variables { { u" "_s, u"x"_s } } << QString() << u"< >/<>"_s << u"< >/<>"_s;
        QTest::newRow("unknown placeholder stays") << Variables {} << QString() << u"<idx>/_search"_s
                                                   << u"<idx>/_search"_s;
        // "<index>" takes direct_index, here "logs", even though a variable named "index" holds
        // "other".
        QTest::newRow("index uses direct_index")
            << Variables { { u"index"_s, u"other"_s } } << u"logs"_s << u"<index>/_search"_s << u"logs/_search"_s;
        // Values go in raw, with no JSON escaping; the inner quote is left as typed.
        QTest::newRow("values inserted as they are")
            << Variables { { u"q"_s, u"a b\"c"_s } } << QString() << u"{\"q\": \"<q>\"}"_s
            << u"{\"q\": \"a b\"c\"}"_s;
        // In "<<a>>" the first '<' does not begin a match; "<a>" is replaced by "A" and the outer
        // angle brackets stay, giving "<A>".
        QTest::newRow("overlapping texts scan left to right")
            << Variables { { u"a"_s, u"A"_s } } << QString() << u"<<a>>"_s << u"<A>"_s;
    }

    void substitution()
    {
        QFETCH(Variables, variables);
        QFETCH(QString, index);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(substituteVariables(queryWith(variables, index), text), expected);
    }

    void pathsAndUrls_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("index");
        QTest::addColumn<QString>("expectedPath");
        QTest::addColumn<QString>("expectedUrl");

        // Where host and path meet, exactly one slash is dropped: two slashes become one in the
        // first row, and four become three in the last. resolveDirectPath itself keeps the path's
        // own leading slashes.
        QTest::newRow("leading slash") << u"http://localhost:9200/"_s << u"/_cat/indices"_s << QString()
                                       << u"/_cat/indices"_s << u"http://localhost:9200/_cat/indices"_s;
        // A blank path resolves to an empty path, and the URL is then the host without its
        // trailing slash.
        QTest::newRow("empty path") << u"http://localhost:9200/"_s << u"   "_s << QString() << QString()
                                    << u"http://localhost:9200"_s;
        QTest::newRow("index placeholder, empty index") << u"http://h:9200"_s << u"<index>"_s << QString()
                                                        << QString() << u"http://h:9200"_s;
        // Both the host and the path are trimmed before they are joined.
        QTest::newRow("trimmed path and host") << u" http://h:9200 "_s << u" <index>/_search "_s << u"logs"_s
                                               << u"logs/_search"_s << u"http://h:9200/logs/_search"_s;
        QTest::newRow("only one slash removed") << u"http://h:9200//"_s << u"//x"_s << QString() << u"//x"_s
                                                << u"http://h:9200///x"_s;
    }

    void pathsAndUrls()
    {
        QFETCH(QString, host);
        QFETCH(QString, url);
        QFETCH(QString, index);
        QFETCH(QString, expectedPath);
        QFETCH(QString, expectedUrl);
        // An "index" variable with an empty value is defined, but "<index>" still takes
        // direct_index, as the substitution rows show.
        DirectQuery query = queryWith({ { u"index"_s, QString() } }, index);
        query.direct_url = url;
        QCOMPARE(resolveDirectPath(query), expectedPath);
        QCOMPARE(directRequestUrl(host, query), expectedUrl);
    }

    void pathsLeavingTheCluster_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("leaves");

        // Rows marked false stay inside the cluster: a colon, a URL or ".." that comes after the
        // first segment or inside the query string does not count, and neither do dot segments
        // that never climb above the start.
        QTest::newRow("plain") << u"logs/_search"_s << false;
        QTest::newRow("query with a URL inside") << u"_search?q=http://x"_s << false;
        QTest::newRow("dot segments inside") << u"a/b/../c/./d"_s << false;
        QTest::newRow("colon later in the path") << u"_cat/indices/logs:*"_s << false;
        QTest::newRow("dot dot in a query") << u"_search?q=../../x"_s << false;
        // Rows marked true leave the cluster: any scheme (leading blanks are ignored), a "//"
        // network path, or dot segments that climb above the start. "a/../../other" goes down one
        // level and then up two. Dots that are percent-encoded in either letter case, and
        // backslashes used in place of slashes, are caught as well.
        QTest::newRow("absolute http") << u"http://evil.example/_search"_s << true;
        QTest::newRow("absolute https, blanks") << u"  https://evil.example"_s << true;
        QTest::newRow("other scheme") << u"file:///etc/passwd"_s << true;
        QTest::newRow("network path") << u"//evil.example/x"_s << true;
        QTest::newRow("climbs above") << u"../other"_s << true;
        QTest::newRow("climbs later") << u"a/../../other"_s << true;
        QTest::newRow("encoded dots") << u"%2E%2e/other"_s << true;
        QTest::newRow("backslashes") << u"a\\..\\..\\x"_s << true;
    }

    void pathsLeavingTheCluster()
    {
        QFETCH(QString, path);
        QFETCH(bool, leaves);
        QCOMPARE(directPathLeavesCluster(path), leaves);
    }

    void bodies_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("sent");

        // Every row runs with n defined as 5. A blank body is accepted and sends nothing; a body
        // that is JSON after substitution is sent trimmed but not reformatted. A parse failure or
        // an unknown placeholder fails with an error text.
        QTest::newRow("blank") << u"  \n "_s << true << QString();
        QTest::newRow("placeholder outside a string") << u" {\"size\": <n>} "_s << true << u"{\"size\": 5}"_s;
        QTest::newRow("kept as typed") << u"{\"a\":1,\n   \"b\":2}"_s << true << u"{\"a\":1,\n   \"b\":2}"_s;
        QTest::newRow("broken") << u"{\"a\": }"_s << false << QString();
        QTest::newRow("unknown placeholder") << u"{\"size\": <m>}"_s << false << QString();
    }

    void bodies()
    {
        QFETCH(QString, body);
        QFETCH(bool, ok);
        QFETCH(QString, sent);
        DirectQuery query = queryWith({ { u"n"_s, u"5"_s } });
        query.direct_query = body;
        const ResolvedBody resolved = resolveDirectBody(query);
        QCOMPARE(resolved.ok(), ok);
        if (ok) {
            QCOMPARE(resolved.body.value_or(QString()), sent);
            // No body means an empty optional, not an empty string.
            QCOMPARE(resolved.body.has_value(), !sent.isEmpty());
        } else {
            // A failed resolution must carry an error message that is not empty.
            QVERIFY(resolved.error && !resolved.error->isEmpty());
        }
    }

    void preview()
    {
        // Template 0 is the built-in POST "<index>/_search". While "<n>" has no value the body is
        // shown as typed; once n is 3 it parses and is shown pretty-printed with two-space
        // indents.
        DirectQuery query = defaultDirectTemplates().at(0).query;
        query.direct_index = u"logs"_s;
        query.direct_query = u"{\"size\":<n>}"_s;
        QCOMPARE(previewText(u"http://localhost:9200"_s, query),
            u"POST http://localhost:9200/logs/_search\n{\"size\":<n>}\n"_s);
        query.direct_query_variables.append({ u"n"_s, u"3"_s });
        QCOMPARE(previewText(u"http://localhost:9200"_s, query),
            u"POST http://localhost:9200/logs/_search\n{\n  \"size\": 3\n}\n"_s);
        // The body is shown whatever the method; no body, one line.
        query.direct_query_type = u"GET"_s;
        // Switching to GET still shows the body in the preview, unlike the curl text.
        QVERIFY(previewText(u"h"_s, query).startsWith(u"GET h/logs/_search\n{"_s));
        query.direct_query = u"  "_s;
        // With a blank body only the request line and its newline remain.
        QCOMPARE(previewText(u"h"_s, query), u"GET h/logs/_search\n"_s);
    }

    void curl_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("expected");

        const QString host = u"http://localhost:9200"_s;
        // GET, HEAD and DELETE never carry a body in the curl text, even when one is given, and a
        // blank body under PUT is left out too; each of these gives a single line.
        QTest::newRow("GET with a body: one line") << u"GET"_s << u"logs/_search"_s << u"{\"a\":1}"_s
                                                   << u"curl -sS -X GET \"http://localhost:9200/logs/_search\""_s;
        QTest::newRow("HEAD") << u"HEAD"_s << u"logs"_s << QString()
                              << u"curl -sS -X HEAD \"http://localhost:9200/logs\""_s;
        QTest::newRow("DELETE with a body: one line") << u"DELETE"_s << u"logs"_s << u"{}"_s
                                                      << u"curl -sS -X DELETE \"http://localhost:9200/logs\""_s;
        QTest::newRow("PUT without a body") << u"PUT"_s << u"new"_s << u"  "_s
                                            << u"curl -sS -X PUT \"http://localhost:9200/new\""_s;
        // A body that parses is pretty-printed inside single quotes, and each single quote in it
        // is written as '\'' so the shell sees one literal quote.
        QTest::newRow("POST with a body, quotes escaped")
            << u"POST"_s << u"_doc"_s << u"{\"note\":\"it's\"}"_s
            << u"curl -sS -X POST \"http://localhost:9200/_doc\" \\\n  -H \"Content-Type: application/json\" \\\n"
               "  --data '{\n  \"note\": \"it'\\''s\"\n}'"_s;
        // A body that does not parse is sent as typed, with the same quote escaping.
        QTest::newRow("PUT with a body that does not parse")
            << u"PUT"_s << u"x"_s << u"{it's"_s
            << u"curl -sS -X PUT \"http://localhost:9200/x\" \\\n  -H \"Content-Type: application/json\" \\\n"
               "  --data '{it'\\''s'"_s;
        // An empty path turns the command into a pattern with "<host>", "<path>" and "<json>" in
        // place of the real values, and the body is left out of it.
        QTest::newRow("empty path, body sent")
            << u"POST"_s << u" "_s << u"{}"_s
            << u"curl -sS -X POST \"<host>/<path>\" \\\n  -H \"Content-Type: application/json\" \\\n  --data '<json>'"_s;
        QTest::newRow("empty path, no body") << u"POST"_s << QString() << QString()
                                             << u"curl -sS -X POST \"<host>/<path>\""_s;
        // Shell-significant characters in the URL are percent-encoded inside the double quotes:
        // '$', '`', '"' and '!' are encoded, while the parentheses are left as they are.
        QTest::newRow("shell characters in the URL are escaped")
            << u"GET"_s << u"x$(id)`y`\"!"_s << QString()
            << u"curl -sS -X GET \"http://localhost:9200/x%24(id)%60y%60%22%21\""_s;
    }

    void curl()
    {
        QFETCH(QString, method);
        QFETCH(QString, url);
        QFETCH(QString, body);
        QFETCH(QString, expected);
        // An empty query has no variables, so every path in these rows is used as it is.
        DirectQuery query = emptyDirectQuery();
        query.direct_query_type = method;
        query.direct_url = url;
        query.direct_query = body;
        QCOMPARE(directQueryCurl(u"http://localhost:9200"_s, query), expected);
    }

    void searchTemplateCurl()
    {
        // With index "logs", template 0 gives eight lines: the command, the Content-Type header,
        // and "--data '{" followed by the five remaining lines of its six-line pretty body, the
        // last of them closing the quote.
        DirectQuery query = defaultDirectTemplates().at(0).query;
        query.direct_index = u"logs"_s;
        const QStringList lines = directQueryCurl(u"http://127.0.0.1:9200"_s, query).split(u'\n');
        QCOMPARE(lines.size(), 8);
        QCOMPARE(lines.at(0), u"curl -sS -X POST \"http://127.0.0.1:9200/logs/_search\" \\"_s);
        QCOMPARE(lines.at(2), u"  --data '{"_s);
        QCOMPARE(lines.at(7), u"}'"_s);
    }

    void builtInTemplates()
    {
        const QList<DirectTemplate> templates = defaultDirectTemplates();
        // Five templates, with ids 0 to 4, all in group "default". Each description string reads:
        // id, name, group, method, path, variable names.
        QCOMPARE(templates.size(), 5);
        QStringList described;
        for (const DirectTemplate &tmpl : templates) {
            QStringList names;
            for (const DirectVariable &variable : tmpl.query.direct_query_variables)
                names.append(variable.name);
            described.append(QString::number(tmpl.id) + u' ' + tmpl.name + u' ' + tmpl.group + u' '
                + tmpl.query.direct_query_type + u' ' + tmpl.query.direct_url + u' ' + names.join(u','));
        }
        QCOMPARE(described,
            (QStringList { u"0 Search default POST <index>/_search index"_s,
                u"1 Create Index default PUT <new_index> new_index"_s, u"2 Delete Index default DELETE <index> index"_s,
                u"3 Add Alias default POST _aliases index,alias"_s, u"4 Delete Alias default POST _aliases index,alias"_s }));
        // The built-in bodies are stored already indented with two spaces per level.
        QCOMPARE(templates.at(0).query.direct_query,
            u"{\n  \"query\": {\n    \"match_all\": {}\n  },\n  \"size\": 10\n}"_s);
        const QString add = templates.at(3).query.direct_query;
        QCOMPARE(add,
            u"{\n  \"actions\": [\n    {\n      \"add\": {\n        \"index\": \"<index>\",\n        \"alias\": \"<alias>\"\n"
            "      }\n    }\n  ]\n}"_s);
        // Delete Alias is Add Alias with the action key "add" changed to "remove".
        QCOMPARE(templates.at(4).query.direct_query, QString(add).replace(u"\"add\""_s, u"\"remove\""_s));
        // Text B is its own pretty form: re-indenting keeps it.
        QCOMPARE(prettyJsonText(add), add);
    }

    void userTemplates_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<double>("id");
        QTest::addColumn<QString>("described");

        // Input that is not an object, or a name that is blank or not a string, gives no template
        // at all.
        QTest::newRow("not an object") << u"[1]"_s << false << 0.0 << QString();
        QTest::newRow("blank name") << u"{\"name\": \"  \", \"id\": 1}"_s << false << 0.0 << QString();
        QTest::newRow("name not text") << u"{\"name\": 5}"_s << false << 0.0 << QString();
        // A non-numeric id falls back to the second argument, 42. The name is trimmed, and missing
        // query members take their defaults, so the method is POST.
        QTest::newRow("no numeric id") << u"{\"id\": \"12\", \"name\": \" mine \"}"_s << true << 42.0
                                       << u"mine|POST|||"_s;
        // Stored query members replace the defaults one by one. In the variable list a non-string
        // value becomes empty, and an entry that is not an object becomes a variable with an empty
        // name and value, hence "a=,=".
        QTest::newRow("stored query overlays the defaults")
            << u"{\"id\": 7, \"name\": \"t\", \"group\": \"default\", \"query\": {\"direct_query_type\": \"GET\","
               "\"direct_url\": \"_cat\", \"direct_query_variables\": [{\"name\": \"a\", \"value\": 1}, 3], "
               "\"note\": true}}"_s
            << true << 7.0 << u"t|GET|_cat||a=,="_s;
        // A variables member that is not a list gives no variables.
        QTest::newRow("variables not a list") << u"{\"id\": 1, \"name\": \"v\", \"query\": {\"direct_query_variables\": {}}}"_s
                                              << true << 1.0 << u"v|POST|||"_s;
    }

    void userTemplates()
    {
        QFETCH(QString, stored);
        QFETCH(bool, kept);
        QFETCH(double, id);
        QFETCH(QString, described);
        // The stored text is parsed and dereferenced without a check, so each row's text must be
        // valid JSON. 42 is the fallback id.
        const std::optional<DirectTemplate> tmpl = normalizeUserTemplate(*parseJson(stored).value, 42);
        QCOMPARE(tmpl.has_value(), kept);
        if (!kept)
            return;
        QCOMPARE(tmpl->id, id);
        // The group is always "my", even when the stored group says "default".
        QCOMPARE(tmpl->group, u"my"_s);
        QStringList variables;
        for (const DirectVariable &variable : tmpl->query.direct_query_variables)
            variables.append(variable.name + u'=' + variable.value);
        QCOMPARE(tmpl->name + u'|' + tmpl->query.direct_query_type + u'|' + tmpl->query.direct_url + u'|'
                + tmpl->query.direct_query + u'|' + variables.join(u','),
            described);
    }

    void storedFormKeepsExtraMembers()
    {
        const std::optional<DirectTemplate> tmpl = normalizeUserTemplate(
            *parseJson(u"{\"id\": 3, \"name\": \"t\", \"query\": {\"direct_url\": \"x\", \"note\": [1]}}"_s).value, 0);
        QVERIFY(tmpl);
        // The JSON form writes the five known query members in a fixed order and then the unknown
        // members such as "note", kept as they were read.
        QCOMPARE(compactJson(boost::json::value(directTemplateToJson(*tmpl))),
            u"{\"id\":3,\"name\":\"t\",\"group\":\"my\",\"query\":{\"direct_query_type\":\"POST\",\"direct_index\":\"\","
            "\"direct_url\":\"x\",\"direct_query\":\"\",\"direct_query_variables\":[],\"note\":[1]}}"_s);
        // The history's form holds the five members only, and reads back the same.
        const DirectEntryFields fields = directEntryFields(tmpl->query);
        DirectQuery back = directQueryFromEntry(fields);
        // The history form does not carry the unknown members, so they are copied back before the
        // comparison.
        back.extra = tmpl->query.extra;
        QCOMPARE(back, tmpl->query);
    }

    void variableNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");
        // Punctuation is allowed in a variable name; an empty name, whitespace or '<' is not.
        QTest::newRow("plain") << u"new_index"_s << true;
        QTest::newRow("punctuation") << u"a.b-c:1"_s << true;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("blank inside") << u"a b"_s << false;
        QTest::newRow("angle") << u"a<b"_s << false;
        QTest::newRow("tab") << u"a\tb"_s << false;
    }

    void variableNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, valid);
        QCOMPARE(isValidVariableName(name), valid);
    }

    void marks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("caret"); // -1: none
        QTest::addColumn<QString>("expected");

        const QStringList known { u"index"_s };
        // Only "index" is known here. "<idx>" is marked as unknown, and the '/' between the two
        // placeholders is left unmarked.
        QTest::newRow("known and unknown") << u"<index>/<idx>"_s << -1 << u"kkkkkkk.uuuuu"_s;
        QTest::newRow("blank inside is no placeholder") << u"< index >"_s << -1 << u"........."_s;
        // With nested angles only the innermost "<index>" is a placeholder; the outer angles stay
        // unmarked.
        QTest::newRow("nested angle") << u"<<index>>"_s << -1 << u".kkkkkkk."_s;
        QTest::newRow("empty") << QString() << 0 << QString();
        const QString body = u"{ \"a\": [1, 2] }"_s;
        // In this body '{' is at 0, '[' at 7, ']' at 12 and '}' at 14. A bracket is matched when
        // the caret sits just before it, or just after an opening one. Caret 13, just after ']',
        // and caret 15, after the last '}', match nothing.
        QTest::newRow("caret after opening brace") << body << 1 << u"b.............b"_s;
        QTest::newRow("caret before opening brace") << body << 0 << u"b.............b"_s;
        QTest::newRow("caret after closing bracket") << body << 13 << u"..............."_s;
        QTest::newRow("caret before closing bracket") << body << 12 << u".......b....b.."_s;
        QTest::newRow("caret at the end after the last brace") << body << 15 << u"..............."_s;
        const QString note = u"{\"note\": \"a { b\", \"x\": {}}"_s;
        // The '{' at 12 lies inside a string, so a caret before it marks nothing. With the caret
        // at 0 the outer brace pairs with the last character, skipping the brace in the string.
        QTest::newRow("brace inside a string is not marked") << note << 12 << QString(note.size(), u'.');
        QTest::newRow("brace inside a string is not counted")
            << note << 0 << u"b........................b"_s;
        // The escaped quote does not close the string, so the '[' after it is inside the string
        // and the outer brackets pair.
        QTest::newRow("escaped quote keeps the string open")
            << u"[\"\\\"[\"]"_s << 0 << u"b.....b"_s;
        // '[' has no matching ']' before the '}', so nothing is marked.
        QTest::newRow("unbalanced") << u"{ [ }"_s << 2 << u"....."_s;
        // Braces are not counted while a square bracket is being matched, so '[' at 0 pairs with
        // ']' at 2.
        QTest::newRow("other kind not counted") << u"[{]"_s << 0 << u"b.b"_s;
        // The '{' at 2 falls inside the unknown placeholder "<a{>" and keeps its 'u' mark; only
        // its partner at 4 gets 'b'.
        QTest::newRow("bracket on a placeholder keeps its mark") << u"<a{>}"_s << 2 << u"uuuub"_s;
    }

    void marks()
    {
        QFETCH(QString, text);
        QFETCH(int, caret);
        QFETCH(QString, expected);
        // A negative caret in the data means no caret at all, which is passed as an empty
        // optional.
        const std::optional<qsizetype> at = caret < 0 ? std::nullopt : std::optional<qsizetype>(caret);
        QCOMPARE(markString(text, highlightVariables(text, { u"index"_s }, at, true)), expected);
        // Without bracket marking only the placeholders remain.
        QCOMPARE(markString(text, highlightVariables(text, { u"index"_s }, at, false)),
            QString(expected).replace(u'b', u'.'));
    }

    void insideStrings_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("position");
        QTest::addColumn<bool>("inside");
        // The opening quote counts as outside the string and the closing quote as inside it.
        QTest::newRow("opening quote is outside") << u"{\"a\"}"_s << 1 << false;
        QTest::newRow("in the string") << u"{\"a\"}"_s << 2 << true;
        QTest::newRow("closing quote is inside") << u"{\"a\"}"_s << 3 << true;
        QTest::newRow("after the string") << u"{\"a\"}"_s << 4 << false;
        // In "a\"b" the escaped quote does not end the string, so the 'b' at 4 is inside.
        QTest::newRow("escaped quote") << u"\"a\\\"b\""_s << 4 << true;
        // The two backslashes escape each other, so the quote at 4 closes the string; position 6
        // is the end of the six-character text, and it is outside.
        QTest::newRow("escaped backslash") << u"\"a\\\\\"b"_s << 6 << false;
    }

    void insideStrings()
    {
        QFETCH(QString, text);
        QFETCH(int, position);
        QFETCH(bool, inside);
        QCOMPARE(isInsideJsonString(text, position), inside);
    }
};

// Builds main() without creating a Qt application object.
QTEST_APPLESS_MAIN(DirectQueryTest)

#include "direct_query_test.moc"
