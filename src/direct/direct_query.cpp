/*
 * Turns a direct query (method, index, path, body text and named variables) into the request URL,
 * the body to send, a preview and a curl command, and moves it between history entries, stored
 * JSON and user templates. Each "<name>" placeholder is replaced by its variable's value, except
 * "index", which takes the query's index field. The same placeholder and bracket scans feed the
 * highlighter, so the editor colours exactly what substitution will replace.
 */
#include "direct/direct_query.h"

#include <cmath>
#include <cstdint>

#include <boost/json/array.hpp>

#include <QRegularExpression>

#include "constructor/filter_parts.h"
#include "history/history_entry.h"
#include "json/json.h"

using namespace Qt::StringLiterals;

namespace kvn {

namespace {

// A variable with this name is filled from direct_index, never from its own value.
const QString indexName = u"index"_s;

// Anything but whitespace and angle brackets, so "<a.b>" and "<x{y>" are both names.
bool isNameChar(QChar c)
{
    return !c.isSpace() && c != u'<' && c != u'>';
}

// A missing member or one that is not a string gives an empty string.
QString textMember(const boost::json::object &object, std::string_view key)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->value().is_string())
        return QString();
    return toQString(found->value().get_string());
}

// Whole numbers below 9e15 in size, within the range doubles hold exactly, are stored as integers:
// 1700000000000.0 becomes an integer, 1.5 stays a double.
boost::json::value storedId(double id)
{
    if (std::trunc(id) == id && std::fabs(id) < 9.0e15)
        return boost::json::value(static_cast<std::int64_t>(id));
    return boost::json::value(id);
}

// Only one slash is removed: "//x" becomes "/x".
QString withoutOneLeadingSlash(const QString &path)
{
    return path.startsWith(u'/') ? path.mid(1) : path;
}

QString withoutOneTrailingSlash(const QString &host)
{
    return host.endsWith(u'/') ? host.chopped(1) : host;
}

// The substituted trimmed body, pretty when it parses.
QString shownBody(const DirectQuery &query)
{
    const QString substituted = substituteVariables(query, query.direct_query.trimmed());
    const JsonParseResult parsed = parseJson(substituted);
    return parsed.ok() ? prettyJson(*parsed.value) : substituted;
}

// Characters a shell expands between double quotes become percent escapes, so a path pasted
// from a template cannot run a command.
QString shellSafeUrl(const QString &url)
{
    // Example: "a$b" becomes "a%24b"; all other characters pass through unchanged.
    QString out;
    out.reserve(url.size());
    for (QChar c : url) {
        switch (c.unicode()) {
        case u'"': out += u"%22"_s; break;
        case u'$': out += u"%24"_s; break;
        case u'`': out += u"%60"_s; break;
        case u'\\': out += u"%5C"_s; break;
        case u'!': out += u"%21"_s; break;
        default: out += c;
        }
    }
    return out;
}

// Every listed variable starts with an empty value.
DirectQuery templateQuery(const QString &method, const QString &url, const QString &body, const QStringList &names)
{
    DirectQuery query = emptyDirectQuery();
    query.direct_query_type = method;
    query.direct_url = url;
    query.direct_query = body;
    for (const QString &name : names)
        query.direct_query_variables.append({ name, QString() });
    return query;
}

const QString searchBody = u"{\n  \"query\": {\n    \"match_all\": {}\n  },\n  \"size\": 10\n}"_s;

// The action name becomes the object key; the <index> and <alias> placeholders match the variables
// the alias templates declare.
QString aliasBody(const QString &action)
{
    return u"{\n  \"actions\": [\n    {\n      \""_s + action
        + u"\": {\n        \"index\": \"<index>\",\n        \"alias\": \"<alias>\"\n      }\n    }\n  ]\n}"_s;
}

} // namespace

DirectQuery emptyDirectQuery()
{
    return DirectQuery {};
}

// Built once on first use; callers get the same list each time.
const QStringList &directMethods()
{
    static const QStringList methods { u"POST"_s, u"GET"_s, u"PUT"_s, u"HEAD"_s, u"DELETE"_s };
    return methods;
}

// Only the four text fields and the variables cross over; extra stays with the query.
DirectEntryFields directEntryFields(const DirectQuery &query)
{
    DirectEntryFields fields;
    fields.method = query.direct_query_type;
    fields.index = query.direct_index;
    fields.url = query.direct_url;
    fields.query = query.direct_query;
    for (const DirectVariable &variable : query.direct_query_variables)
        fields.variables.append({ variable.name, variable.value });
    return fields;
}

DirectQuery directQueryFromEntry(const DirectEntryFields &fields)
{
    DirectQuery query;
    query.direct_query_type = fields.method;
    query.direct_index = fields.index;
    query.direct_url = fields.url;
    query.direct_query = fields.query;
    for (const auto &[name, value] : fields.variables)
        query.direct_query_variables.append({ name, value });
    return query;
}

// Extra members are written after the known keys and skipped when a key is already set, so they
// cannot replace a known field.
boost::json::object directQueryToJson(const DirectQuery &query)
{
    boost::json::object json;
    json["direct_query_type"] = toJsonString(query.direct_query_type);
    json["direct_index"] = toJsonString(query.direct_index);
    json["direct_url"] = toJsonString(query.direct_url);
    json["direct_query"] = toJsonString(query.direct_query);
    boost::json::array variables;
    for (const DirectVariable &variable : query.direct_query_variables) {
        boost::json::object stored;
        stored["name"] = toJsonString(variable.name);
        stored["value"] = toJsonString(variable.value);
        variables.emplace_back(std::move(stored));
    }
    json["direct_query_variables"] = std::move(variables);
    for (const auto &member : query.extra) {
        if (!json.contains(member.key()))
            json[member.key()] = member.value();
    }
    return json;
}

boost::json::object directTemplateToJson(const DirectTemplate &tmpl)
{
    boost::json::object json;
    json["id"] = storedId(tmpl.id);
    json["name"] = toJsonString(tmpl.name);
    json["group"] = toJsonString(tmpl.group);
    json["query"] = directQueryToJson(tmpl.query);
    return json;
}

// Exactly the names placeholderRuns can match: at least one character, each neither whitespace nor
// an angle bracket.
bool isValidVariableName(const QString &name)
{
    if (name.isEmpty())
        return false;
    for (QChar c : name) {
        if (!isNameChar(c))
            return false;
    }
    return true;
}

// Names are trimmed before use. Example: variables index and alias = "a1", direct_index "logs",
// text "<index>/_alias/<alias>" gives "logs/_alias/a1".
QString substituteVariables(const DirectQuery &query, const QString &text)
{
    QString result = text;
    QStringList done;
    for (const DirectVariable &variable : query.direct_query_variables) {
        const QString name = variable.name.trimmed();
        // A repeated name finds no placeholder left: the first one replaced them all.
        if (name.isEmpty() || done.contains(name))
            continue;
        done.append(name);
        const QString value = name == indexName ? query.direct_index : variable.value;
        // QString::replace scans left to right without overlap and never rescans what it inserted.
        result.replace(u'<' + name + u'>', value);
    }
    return result;
}

QString resolveDirectPath(const DirectQuery &query)
{
    return substituteVariables(query, query.direct_url.trimmed());
}

// An empty body returns neither text nor error; a parse failure returns the parser's message, or
// "Invalid JSON" when it gives none; success returns the substituted text as written, not
// pretty-printed.
ResolvedBody resolveDirectBody(const DirectQuery &query)
{
    const QString trimmed = query.direct_query.trimmed();
    if (trimmed.isEmpty())
        return {};
    const QString substituted = substituteVariables(query, trimmed);
    const JsonParseResult parsed = parseJson(substituted);
    if (!parsed.ok())
        return { std::nullopt, parsed.error.message.isEmpty() ? u"Invalid JSON"_s : parsed.error.message };
    return { substituted, std::nullopt };
}

QString directRequestUrl(const QString &host, const DirectQuery &query)
{
    const QString base = withoutOneTrailingSlash(host.trimmed());
    const QString path = resolveDirectPath(query);
    if (path.isEmpty())
        return base;
    return base + u'/' + withoutOneLeadingSlash(path);
}

bool directPathLeavesCluster(const QString &resolvedPath)
{
    const QString path = resolvedPath.trimmed();
    // A scheme of its own ("http:", "file:") or a network path ("//other-host").
    static const QRegularExpression scheme(u"^[A-Za-z][A-Za-z0-9+.-]*:"_s);
    if (scheme.match(path).hasMatch() || path.startsWith(u"//"_s) || path.startsWith(u"\\\\"_s))
        return true;
    // Dot segments (also percent-encoded, also with backslashes, which some servers read as
    // slashes) must not climb above the cluster address's own path.
    QString segmentsPart = withoutOneLeadingSlash(path);
    // The query string and fragment are cut off first, so "x?p=../.." counts only "x".
    const qsizetype end = segmentsPart.indexOf(QRegularExpression(u"[?#]"_s));
    if (end >= 0)
        segmentsPart.truncate(end);
    segmentsPart.replace(u'\\', u'/');
    // Each real segment goes one level down, ".." one level up; "." and empty segments change
    // nothing. Example: "a/../../b" reaches -1 at the second "..", so the path leaves.
    int depth = 0;
    for (QString segment : segmentsPart.split(u'/')) {
        segment.replace(u"%2e"_s, u"."_s, Qt::CaseInsensitive);
        if (segment == u"..") {
            if (--depth < 0)
                return true;
        } else if (!segment.isEmpty() && segment != u".") {
            ++depth;
        }
    }
    return false;
}

// First line is the method and full URL; a non-empty body follows, pretty when it parses.
QString previewText(const QString &host, const DirectQuery &query)
{
    QString text = query.direct_query_type + u' ' + directRequestUrl(host, query) + u'\n';
    if (query.direct_query.trimmed().isEmpty())
        return text;
    return text + shownBody(query) + u'\n';
}

QString directQueryCurl(const QString &host, const DirectQuery &query)
{
    const QString method = query.direct_query_type;
    // A body is sent only by methods other than GET, HEAD and DELETE, and only when it is not
    // blank.
    const bool bodySent = method != u"GET" && method != u"HEAD" && method != u"DELETE"
        && !query.direct_query.trimmed().isEmpty();
    const bool noPath = query.direct_url.trimmed().isEmpty();
    // With no path the command shows placeholders for both the URL and the body instead of a
    // half-built request.
    const QString url = noPath ? u"<host>/<path>"_s : shellSafeUrl(directRequestUrl(host, query));
    QString first = u"curl -sS -X "_s + method + u" \""_s + url + u'"';
    if (!bodySent)
        return first;
    const QString body = noPath ? u"<json>"_s : shellQuote(shownBody(query));
    return first + u" \\\n"_s + u"  -H \"Content-Type: application/json\" \\\n"_s + u"  --data '"_s + body + u'\'';
}

// Ids 0 to 4 in group "default"; user templates read back by normalizeUserTemplate are always put
// in group "my".
QList<DirectTemplate> defaultDirectTemplates()
{
    const QString group = u"default"_s;
    return {
        { 0, u"Search"_s, group, templateQuery(u"POST"_s, u"<index>/_search"_s, searchBody, { indexName }) },
        { 1, u"Create Index"_s, group, templateQuery(u"PUT"_s, u"<new_index>"_s, QString(), { u"new_index"_s }) },
        { 2, u"Delete Index"_s, group, templateQuery(u"DELETE"_s, u"<index>"_s, QString(), { indexName }) },
        { 3, u"Add Alias"_s, group,
            templateQuery(u"POST"_s, u"_aliases"_s, aliasBody(u"add"_s), { indexName, u"alias"_s }) },
        { 4, u"Delete Alias"_s, group,
            templateQuery(u"POST"_s, u"_aliases"_s, aliasBody(u"remove"_s), { indexName, u"alias"_s }) },
    };
}

// Returns nothing for a value that is not an object or has a blank name. A numeric id is kept,
// otherwise nowMs is used; query members of unknown names go to extra, so directQueryToJson writes
// them back unchanged.
std::optional<DirectTemplate> normalizeUserTemplate(const boost::json::value &stored, double nowMs)
{
    if (!stored.is_object())
        return std::nullopt;
    const boost::json::object &object = stored.get_object();
    const QString name = textMember(object, "name").trimmed();
    if (name.isEmpty())
        return std::nullopt;
    DirectTemplate tmpl;
    const auto id = object.find("id");
    tmpl.id = id != object.end() && id->value().is_number() ? id->value().to_number<double>() : nowMs;
    tmpl.name = name;
    tmpl.group = u"my"_s;
    tmpl.query = emptyDirectQuery();
    const auto query = object.find("query");
    if (query != object.end() && query->value().is_object()) {
        const boost::json::object &q = query->value().get_object();
        for (const auto &member : q) {
            const std::string_view key = member.key();
            if (key == "direct_query_type" || key == "direct_index" || key == "direct_url" || key == "direct_query") {
                // A member of another kind keeps the default: the field edits text only.
                if (!member.value().is_string())
                    continue;
                const QString text = toQString(member.value().get_string());
                if (key == "direct_query_type")
                    tmpl.query.direct_query_type = text;
                else if (key == "direct_index")
                    tmpl.query.direct_index = text;
                else if (key == "direct_url")
                    tmpl.query.direct_url = text;
                else
                    tmpl.query.direct_query = text;
            } else if (key == "direct_query_variables") {
                if (!member.value().is_array())
                    continue;
                for (const boost::json::value &variable : member.value().get_array()) {
                    DirectVariable read;
                    // An entry that is not an object is still appended, as a variable with an
                    // empty name and value.
                    if (variable.is_object()) {
                        read.name = textMember(variable.get_object(), "name");
                        read.value = textMember(variable.get_object(), "value");
                    }
                    tmpl.query.direct_query_variables.append(read);
                }
            } else {
                tmpl.query.extra[key] = member.value();
            }
        }
    }
    return tmpl;
}

// Trimmed, blank ones dropped, each name once in first-seen order, the same rules
// substituteVariables follows.
QStringList knownVariableNames(const DirectQuery &query)
{
    QStringList names;
    for (const DirectVariable &variable : query.direct_query_variables) {
        const QString name = variable.name.trimmed();
        if (!name.isEmpty() && !names.contains(name))
            names.append(name);
    }
    return names;
}

// ---- Marks ----

QList<DirectMarkRun> placeholderRuns(QStringView text, const QStringList &known)
{
    QList<DirectMarkRun> runs;
    const qsizetype size = text.size();
    qsizetype i = 0;
    while (i < size) {
        if (text[i] != u'<') {
            ++i;
            continue;
        }
        // Reads name characters after the '<'; a run needs at least one of them and a closing '>'.
        // Example: in "<<a>" the first '<' is followed by a '<', so the scan restarts at index 1
        // and finds the run at start 1, length 3.
        qsizetype j = i + 1;
        while (j < size && isNameChar(text[j]))
            ++j;
        if (j > i + 1 && j < size && text[j] == u'>') {
            const QStringView name = text.sliced(i + 1, j - i - 1);
            const bool isKnown = known.contains(name.toString());
            runs.append({ i, j - i + 1, isKnown ? DirectMark::KnownVar : DirectMark::UnknownVar });
            i = j + 1;
        } else {
            // Not a placeholder: the scan goes on from the next character (which may be a '<').
            i = j > i + 1 ? j : i + 1;
        }
    }
    return runs;
}

// Counts quotes before position, a backslash skipping the next character. Example: for text {"k":
// "<, the position after the '<' is inside a string.
bool isInsideJsonString(QStringView text, qsizetype position)
{
    bool inside = false;
    const qsizetype end = std::min(position, text.size());
    for (qsizetype i = 0; i < end; ++i) {
        const QChar c = text[i];
        if (c == u'\\')
            ++i;
        else if (c == u'"')
            inside = !inside;
    }
    return inside;
}

// Returns nothing for a position that is not a bracket, a bracket inside a string or one with no
// partner.
std::optional<qsizetype> bracketPartner(QStringView text, qsizetype position)
{
    if (position < 0 || position >= text.size())
        return std::nullopt;
    const QChar c = text[position];
    QChar open;
    QChar close;
    if (c == u'{' || c == u'}') {
        open = u'{';
        close = u'}';
    } else if (c == u'[' || c == u']') {
        open = u'[';
        close = u']';
    } else {
        return std::nullopt;
    }
    // One walk from the start keeps the string state, so a long body is read once per lookup.
    bool inside = false;
    qsizetype i = 0;
    if (c == open) {
        for (; i < position; ++i) {
            if (text[i] == u'\\')
                ++i;
            else if (text[i] == u'"')
                inside = !inside;
        }
        if (i != position || inside)
            return std::nullopt; // skipped as an escaped character, or inside a string
        // The walk starts on the opening bracket itself, so depth becomes 1 there and the partner
        // is the close that brings it back to 0. Example: "{[ ]}" at 0 gives 4; a "}" inside
        // quotes is skipped.
        int depth = 0;
        for (i = position; i < text.size(); ++i) {
            const QChar d = text[i];
            if (inside) {
                if (d == u'\\')
                    ++i;
                else if (d == u'"')
                    inside = false;
                continue;
            }
            if (d == u'\\') {
                ++i;
            } else if (d == u'"') {
                inside = true;
            } else if (d == open) {
                ++depth;
            } else if (d == close && --depth == 0) {
                return i;
            }
        }
        return std::nullopt;
    }
    // A closing bracket: the unmatched opening bracket nearest before it, found by the same walk.
    QList<qsizetype> openings;
    // Openings are kept as a stack; each close outside a string pops one. Example: "[a,[b]]" at 6
    // pushes 0 and 3, pops 3 at 5 and returns 0.
    for (; i < position; ++i) {
        const QChar d = text[i];
        if (d == u'\\') {
            ++i;
        } else if (d == u'"') {
            inside = !inside;
        } else if (!inside && d == open) {
            openings.append(i);
        } else if (!inside && d == close && !openings.isEmpty()) {
            openings.removeLast();
        }
    }
    if (i != position || inside || openings.isEmpty())
        return std::nullopt;
    return openings.constLast();
}

// The bracket at the caret is tried first, then only an opening bracket just before it. The first
// element of the pair is always the bracket next to the caret. Example: "{}" with caret 1 gives
// (1, 0); with caret 2 the '}' before it is not tried, so nothing.
std::optional<std::pair<qsizetype, qsizetype>> findBracketPair(QStringView text, qsizetype caret)
{
    if (text.isEmpty())
        return std::nullopt;
    if (const std::optional<qsizetype> partner = bracketPartner(text, caret))
        return std::pair { caret, *partner };
    if (caret > 0 && caret <= text.size()) {
        const QChar before = text[caret - 1];
        if (before == u'{' || before == u'[') {
            if (const std::optional<qsizetype> partner = bracketPartner(text, caret - 1))
                return std::pair { caret - 1, *partner };
        }
    }
    return std::nullopt;
}

// The whole-text form of what DirectHighlighter draws block by block. Bracket positions on a
// placeholder are dropped, so no two runs share a start and the sort orders them by position.
QList<DirectMarkRun> highlightVariables(
    QStringView text, const QStringList &known, std::optional<qsizetype> caret, bool matchBrackets)
{
    if (text.isEmpty())
        return {};
    QList<DirectMarkRun> runs = placeholderRuns(text, known);
    if (!matchBrackets || !caret)
        return runs;
    const auto pair = findBracketPair(text, *caret);
    if (!pair)
        return runs;
    const auto onPlaceholder = [&runs](qsizetype position) {
        for (const DirectMarkRun &run : std::as_const(runs)) {
            if (position >= run.start && position < run.start + run.length)
                return true;
        }
        return false;
    };
    QList<DirectMarkRun> brackets;
    for (const qsizetype position : { pair->first, pair->second }) {
        if (!onPlaceholder(position))
            brackets.append({ position, 1, DirectMark::Bracket });
    }
    runs.append(brackets);
    std::sort(runs.begin(), runs.end(), [](const DirectMarkRun &a, const DirectMarkRun &b) { return a.start < b.start; });
    return runs;
}

} // namespace kvn
