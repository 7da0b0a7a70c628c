#pragma once

#include <optional>
#include <string>
#include <vector>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QSet>
#include <QString>
#include <QStringList>

// The hits of a search response as rows of fields: the columns are the leaf paths of the hits'
// _source, a cell is the text of the value at that path. Pure functions over the JSON model, so
// numbers come out exactly as they came in (a 19-digit long stays 19 digits).
namespace kvn {

// A hit that is not an object, or lacks the member, gives the empty text.
QString hitId(const boost::json::value &hit);
QString hitScore(const boost::json::value &hit);
// The hit's _source when it is an object, else an empty object.
const boost::json::object &hitSource(const boost::json::value &hit);

// The value at a dotted path: null when the path is empty, the start is not an object, or a step
// meets nothing, a non-object or an array. Array elements never take part in a path.
const boost::json::value *getByPath(const boost::json::value &value, const QString &path);
// The same with the path already split into its UTF-8 member names.
const boost::json::value *getByPath(const boost::json::value &value, const std::vector<std::string> &steps);
std::vector<std::string> splitColumnPath(const QString &path);

// Leaf paths of an object, members in stored order, depth first; a non-empty object is descended
// into, anything else (an empty object, an array, a scalar) is a leaf.
QStringList leafPaths(const boost::json::object &object);
// The leaf paths of every hit's source without repeats, sorted by the locale's collation
// (ties by UTF-16 code units, so the order is total).
QStringList collectHitColumns(const boost::json::array &hits, const QLocale &locale = QLocale());
// The same over the first `count` hits only.
QStringList collectHitColumns(const boost::json::array &hits, std::size_t count, const QLocale &locale = QLocale());

// Cell text: nothing and null are empty, a text itself, a number its number text, a list of
// scalars its elements joined by ", " (null as empty), anything else its compact JSON.
QString formatCellValue(const boost::json::value *value);

// Header "_id", "_score", the columns; then per hit its id, score and cell texts.
QList<QStringList> hitsTableRows(const boost::json::array &hits, const QStringList &columns);
// Every field quoted (inner quotes doubled), comma-separated, rows joined by "\n", none after the last.
QString hitsAsCsv(const boost::json::array &hits, const QStringList &columns);
// A bordered plain-text table; line breaks inside a field become one space.
QString hitsAsTextTable(const boost::json::array &hits, const QStringList &columns);
// One bordered path/value block per hit, blocks separated by an empty line.
QString hitsAsDocumentsText(const boost::json::array &hits, const QStringList &columns);

enum class HitsTableLayout : quint8 { Grid, Documents };
QString hitsAsText(const boost::json::array &hits, const QStringList &columns, HitsTableLayout layout);

// The preferred paths found among all columns (trimmed, in their order), then the others in
// their sorted order; all columns when no preferred path is given.
QStringList orderedTableColumns(const QStringList &allColumns, const QStringList &preferredColumns);

// The table's column selection: nothing means all ordered columns.
using ColumnSelection = std::optional<QSet<QString>>;
QStringList visibleTableColumns(const QStringList &orderedColumns, const ColumnSelection &selection);
// Adds or removes one path; a result that holds every ordered column is "all" again.
ColumnSelection toggledColumnSelection(
    const QStringList &orderedColumns, const ColumnSelection &selection, const QString &path);

// "elasticsearch-hits-2024-05-01-13-45-09.csv" for that moment in UTC.
QString hitsCsvFileName(const QDateTime &moment);
// What Download CSV saves: a byte order mark, then hitsAsCsv.
QString hitsCsvFileContents(const boost::json::array &hits, const QStringList &columns);

} // namespace kvn
