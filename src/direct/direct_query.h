#pragma once

#include <optional>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <QList>
#include <QString>
#include <QStringList>

// The direct query as records: a method, a path and a body with <name> placeholders, the
// request built from them, its two text exports and the templates. Pure functions, no state.
namespace kvn {

struct DirectEntryFields;

struct DirectVariable
{
    QString name; // used trimmed
    QString value;

    friend bool operator==(const DirectVariable &, const DirectVariable &) = default;
};

struct DirectQuery
{
    QString direct_query_type = QStringLiteral("POST");
    QString direct_index; // the value of the variable named index
    QString direct_url; // path template
    QString direct_query; // body template; blank: no body
    QList<DirectVariable> direct_query_variables;
    // Members a stored template carried that this record does not define; written back after ours.
    boost::json::object extra;

    friend bool operator==(const DirectQuery &, const DirectQuery &) = default;
};

struct DirectTemplate
{
    double id = 0; // 0..4 built in; a user template's creation time in ms
    QString name;
    QString group; // "default" or "my"
    DirectQuery query;

    friend bool operator==(const DirectTemplate &, const DirectTemplate &) = default;
};

DirectQuery emptyDirectQuery();
// "POST", "GET", "PUT", "HEAD", "DELETE": the order of the method menu.
const QStringList &directMethods();

// The history's form of the query and back (extra members are not part of an entry).
DirectEntryFields directEntryFields(const DirectQuery &query);
DirectQuery directQueryFromEntry(const DirectEntryFields &fields);

// Stored form: the five members in order, then `extra`.
boost::json::object directQueryToJson(const DirectQuery &query);
boost::json::object directTemplateToJson(const DirectTemplate &tmpl);

// A placeholder name: one or more characters, none of them white space, '<' or '>'.
bool isValidVariableName(const QString &name);

// Each variable in list order replaces every "<name>" with its value (index: direct_index); a
// later variable sees the text left by the earlier ones; the first of two equal names wins.
QString substituteVariables(const DirectQuery &query, const QString &text);
// The trimmed path template with the variables replaced; may be empty.
QString resolveDirectPath(const DirectQuery &query);

struct ResolvedBody
{
    std::optional<QString> body; // nothing: no body
    std::optional<QString> error; // set when the substituted body is not JSON (the parser's message)
    bool ok() const { return !error.has_value(); }
};
// Blank body: no body. Else the substituted text as typed, when it parses as JSON.
ResolvedBody resolveDirectBody(const DirectQuery &query);

// The host without one trailing '/', then '/' and the resolved path without one leading '/'.
QString directRequestUrl(const QString &host, const DirectQuery &query);

// True when the resolved path is a full URL of its own ("scheme://…", "//host") or its ".."
// segments climb above the cluster address. The request carries the connected cluster's
// credentials, so it must never go anywhere else.
bool directPathLeavesCluster(const QString &resolvedPath);

// "METHOD url\n", then the substituted body (pretty when it parses) and "\n" when there is one.
QString previewText(const QString &host, const DirectQuery &query);
// The command-line export: one line, or three with the header and the single-quoted body.
QString directQueryCurl(const QString &host, const DirectQuery &query);

QList<DirectTemplate> defaultDirectTemplates();
// A stored user template, or nothing when it is not an object with a non-blank name.
// `nowMs` is the id given when the stored one is not a number.
std::optional<DirectTemplate> normalizeUserTemplate(const boost::json::value &stored, double nowMs);

// Known variables: the trimmed, non-empty names, without repeats, in list order.
QStringList knownVariableNames(const DirectQuery &query);

// ---- Marks of the editor fields ----

enum class DirectMark : quint8 { None, KnownVar, UnknownVar, Bracket };

struct DirectMarkRun
{
    qsizetype start = 0;
    qsizetype length = 0;
    DirectMark mark = DirectMark::None;

    friend bool operator==(const DirectMarkRun &, const DirectMarkRun &) = default;
};

// Placeholders of a text: runs of KnownVar / UnknownVar, left to right, without overlap.
QList<DirectMarkRun> placeholderRuns(QStringView text, const QStringList &known);
// Whether `position` lies inside a JSON string: quotes before it toggle, a backslash skips the
// next character; the opening quote's own position is outside.
bool isInsideJsonString(QStringView text, qsizetype position);
// The partner of the bracket at `position`, counting only its kind and skipping strings.
std::optional<qsizetype> bracketPartner(QStringView text, qsizetype position);
// The pair for the character after the caret, else for an opening bracket before it.
std::optional<std::pair<qsizetype, qsizetype>> findBracketPair(QStringView text, qsizetype caret);
// Every character's mark run: placeholders, then the bracket pair unless it sits on one.
QList<DirectMarkRun> highlightVariables(
    QStringView text, const QStringList &known, std::optional<qsizetype> caret, bool matchBrackets);

} // namespace kvn
