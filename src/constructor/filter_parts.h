#pragma once

#include <optional>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <QList>
#include <QString>
#include <QStringList>

// The constructor's form as records, and its translation into a _search request: path, body,
// command line and the one-line summary the history shows. Pure functions, no state.
namespace kvn {

struct MappingField;
class MappingFieldIndex;

// One condition on one field. Every member is kept whatever the query kind, so switching a
// part from range to match and back keeps its bounds.
struct FilterPart
{
    std::optional<QString> type; // mapping type (6.x clusters); none or empty: no type
    QString field; // as typed, used untrimmed in the clause
    QString nestedPath; // derived from the mapping by resolveNestedPaths()
    QString globalType = QStringLiteral("must");
    QString filterType = QStringLiteral("match");
    QString value;
    QString rangeFrom = QStringLiteral("gte");
    QString valueFrom;
    QString rangeTo = QStringLiteral("lte");
    QString valueTo;
    // Members a stored part carried that this record does not define; written back after ours.
    boost::json::object extra;

    friend bool operator==(const FilterPart &, const FilterPart &) = default;
};

struct ConstructorQuery
{
    QString index; // index, alias or any index expression; trimmed when used
    double size = 10;
    double page = 1; // counted from 1
    QList<FilterPart> parts;
    QStringList sourceFields; // empty: all fields

    friend bool operator==(const ConstructorQuery &, const ConstructorQuery &) = default;
};

// "must", "filter", "must_not", "should": the clause chooser's order.
const QStringList &boolClauseKinds();
// "match", "match_phrase", "term", "terms", "prefix", "range", "regexp", "text",
// "query_string", "wildcard": the query-kind chooser's order.
const QStringList &filterTypes();

FilterPart newFilterPart();
ConstructorQuery newConstructorQuery();

// Stored form of a part: the record's members in order (type null when none), then `extra`.
boost::json::object filterPartToJson(const FilterPart &part);
// A stored part completed from the defaults; null members count as absent. Nothing when the
// value is not an object or a member of ours holds something other than text.
std::optional<FilterPart> filterPartFromJson(const boost::json::value &stored);

// With an empty field list nothing changes (paths restored from the history stay); otherwise
// each part's nestedPath follows its type and trimmed field.
void resolveNestedPaths(QList<FilterPart> &parts, const QList<MappingField> &fields);
void resolveNestedPath(FilterPart &part, const QList<MappingField> &fields);
// The same through the prepared field list, without a pass over every field.
void resolveNestedPathsByIndex(QList<FilterPart> &parts, const MappingFieldIndex &fields);
void resolveNestedPathByIndex(FilterPart &part, const MappingFieldIndex &fields);

// Trimmed, blanks dropped, repeats dropped, order of first occurrence kept.
QStringList normaliseFieldList(const QStringList &names);

// Value rules: how the texts of the form become JSON values.
boost::json::value scalarValue(const QString &text);
boost::json::array termsValues(const QString &text);
boost::json::value rangeBoundValue(const QString &text);
// The number a text denotes when it reads in full as one (blank reads as 0; decimal, 0x/0o/0b
// integers, Infinity). Integers that fit 64 bits stay exact; Infinity becomes null, as the JSON
// writer would print it. Nothing for any other text (dates, date math).
std::optional<boost::json::value> numberFromText(const QString &text);

boost::json::object filterPartClause(const FilterPart &part);
boost::json::object nestedWrapper(const QString &path, boost::json::array clauses);
boost::json::object buildSearchBody(const ConstructorQuery &query);
// Relative to the host; nothing when the index is blank. The index goes in unescaped.
std::optional<QString> searchPath(const ConstructorQuery &query);
// Every ' becomes '\'' so the text can sit between single quotes in a POSIX shell.
QString shellQuote(const QString &text);
// Three lines: curl with the URL, the content type, the quoted two-space body.
QString constructorCurl(const QString &host, const ConstructorQuery &query);
// `total` of a search response's `hits`: a number, or an object carrying it in `value`; 0 else.
double hitsTotal(const boost::json::value *total);
// "title must match foo", "age filter range 18 ≤ x < 65".
QString filterPartSummary(const FilterPart &part);

} // namespace kvn
