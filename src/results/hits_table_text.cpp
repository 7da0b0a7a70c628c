/*
 * Turns search hits into columns and text. It gathers the dotted leaf paths of every hit's _source
 * into a locale-sorted column list, looks values up along those paths and renders each value as
 * cell text. hitsTableRows builds a header row plus one row per hit, and the CSV, the boxed text
 * table and the per-hit documents text are all formatted from those rows. Other helpers order
 * columns by a preferred list, filter them by a selection in which nullopt means every column, and
 * name and prefix a CSV download.
 */
#include "results/hits_table_text.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

#include <QCollator>
#include <QRegularExpression>
#include <QTimeZone>

#include "json/json.h"

using namespace Qt::StringLiterals;

namespace kvn {

namespace {

// A static empty object lets hitSource return a reference even when _source is missing or not an
// object.
const boost::json::object &emptyObject()
{
    static const boost::json::object empty;
    return empty;
}

QString memberText(const boost::json::value &hit, std::string_view key)
{
    const boost::json::value *member = jsonMember(hit, key);
    return member ? formatCellValue(member) : QString();
}

// Walks depth-first, building each member's dotted path in the one shared prefix buffer. A leaf is
// any non-object value or an empty object, and arrays are not entered:
// {"a":{"b":1,"c":{}},"d":[1]} visits "a.b", "a.c" and "d". The string_view passed to visit is
// only valid until the buffer changes, so visitors copy it.
template<typename Visit> void visitLeafPaths(const boost::json::object &object, std::string &prefix, Visit &visit)
{
    const std::size_t base = prefix.size();
    for (const auto &member : object) {
        // At the top level (base 0) no dot goes before the key.
        if (base != 0)
            prefix += '.';
        prefix.append(member.key().data(), member.key().size());
        const boost::json::object *child = member.value().if_object();
        if (child && !child->empty())
            visitLeafPaths(*child, prefix, visit);
        else
            visit(std::string_view(prefix));
        // Cutting back to the entry length undoes this member's key before the next sibling.
        prefix.resize(base);
    }
}

QString flattenLineBreaks(const QString &field)
{
    static const QRegularExpression lineBreaks(u"[\\r\\n]+"_s);
    QString flat = field;
    // The contains check skips the regex for most fields. Runs of CR/LF collapse to one space, and
    // the result is trimmed.
    if (flat.contains(u'\n') || flat.contains(u'\r'))
        flat.replace(lineBreaks, u" "_s);
    return flat.trimmed();
}

QString padded(const QString &text, qsizetype width)
{
    // Callers size widths as the maximum over their texts, so the pad count is never negative.
    return text + QString(width - text.size(), u' ');
}

QString borderLine(const QList<qsizetype> &widths)
{
    QStringList runs;
    runs.reserve(widths.size());
    for (qsizetype width : widths)
        runs.append(QString(width, u'-'));
    // Widths {3,1} give "+-----+---+". This is as long as rowLine's "| id  | x |", so borders line
    // up with rows.
    return u"+-"_s + runs.join(u"-+-"_s) + u"-+"_s;
}

QString rowLine(const QStringList &fields, const QList<qsizetype> &widths)
{
    QStringList cells;
    cells.reserve(fields.size());
    for (qsizetype i = 0; i < fields.size(); ++i)
        cells.append(padded(fields.at(i), widths.at(i)));
    return u"| "_s + cells.join(u" | "_s) + u" |"_s;
}

} // namespace

QString hitId(const boost::json::value &hit)
{
    return memberText(hit, "_id");
}

QString hitScore(const boost::json::value &hit)
{
    return memberText(hit, "_score");
}

const boost::json::object &hitSource(const boost::json::value &hit)
{
    const boost::json::value *source = jsonMember(hit, "_source");
    const boost::json::object *object = source ? source->if_object() : nullptr;
    return object ? *object : emptyObject();
}

std::vector<std::string> splitColumnPath(const QString &path)
{
    std::vector<std::string> steps;
    // No steps makes getByPath return null, so an empty column never matches the whole source.
    if (path.isEmpty())
        return steps;
    for (const QStringView step : QStringView(path).split(u'.'))
        steps.push_back(step.toUtf8().toStdString());
    return steps;
}

const boost::json::value *getByPath(const boost::json::value &value, const std::vector<std::string> &steps)
{
    if (steps.empty())
        return nullptr;
    const boost::json::value *current = &value;
    for (const std::string &step : steps) {
        // Every step must land in an object. With "a.b", if a is an array or a string, the result
        // is null.
        const boost::json::object *object = current->if_object();
        if (!object)
            return nullptr;
        current = object->if_contains(step);
        if (!current)
            return nullptr;
    }
    return current;
}

const boost::json::value *getByPath(const boost::json::value &value, const QString &path)
{
    return getByPath(value, splitColumnPath(path));
}

QStringList leafPaths(const boost::json::object &object)
{
    QStringList paths;
    std::string prefix;
    auto collect = [&](std::string_view path) { paths.append(QString::fromUtf8(path.data(), qsizetype(path.size()))); };
    visitLeafPaths(object, prefix, collect);
    return paths;
}

QStringList collectHitColumns(const boost::json::array &hits, const QLocale &locale)
{
    return collectHitColumns(hits, hits.size(), locale);
}

// Only the first count hits are scanned, and count is clamped to the list size. The unordered set
// removes duplicates, while the vector keeps first-seen order for the sort that follows.
QStringList collectHitColumns(const boost::json::array &hits, std::size_t count, const QLocale &locale)
{
    std::unordered_set<std::string> seen;
    std::vector<std::string> unique;
    std::string prefix;
    auto collect = [&](std::string_view path) {
        auto [position, added] = seen.emplace(path);
        if (added)
            unique.push_back(*position);
    };
    count = std::min(count, hits.size());
    for (std::size_t i = 0; i < count; ++i)
        visitLeafPaths(hitSource(hits[i]), prefix, collect);

    QStringList columns;
    columns.reserve(qsizetype(unique.size()));
    for (const std::string &path : unique)
        columns.append(QString::fromStdString(path));
    // Sort keys are computed once per column instead of collating again in every comparison.
    // Indices are sorted, and plain code-unit order breaks ties when the collator calls two paths
    // equal, so the order is deterministic.
    QCollator collator(locale);
    std::vector<QCollatorSortKey> keys;
    keys.reserve(unique.size());
    for (const QString &column : std::as_const(columns))
        keys.push_back(collator.sortKey(column));
    std::vector<qsizetype> order(unique.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = qsizetype(i);
    std::sort(order.begin(), order.end(), [&](qsizetype x, qsizetype y) {
        const int byCollation = keys[std::size_t(x)].compare(keys[std::size_t(y)]);
        return byCollation != 0 ? byCollation < 0 : columns.at(x) < columns.at(y);
    });
    QStringList sorted;
    sorted.reserve(columns.size());
    for (qsizetype index : order)
        sorted.append(columns.at(index));
    return sorted;
}

QString formatCellValue(const boost::json::value *value)
{
    if (!value)
        return QString();
    // A missing value and JSON null both give empty text. An array of scalars is joined with ", ",
    // so [1,"a",null] gives "1, a, ". An array holding any object or array, or an object itself,
    // becomes compact JSON.
    switch (value->kind()) {
    case boost::json::kind::null:
        return QString();
    case boost::json::kind::string:
        return toQString(value->get_string());
    case boost::json::kind::bool_:
        return value->get_bool() ? u"true"_s : u"false"_s;
    case boost::json::kind::int64:
    case boost::json::kind::uint64:
    case boost::json::kind::double_:
        return numberQText(*value);
    case boost::json::kind::array: {
        const boost::json::array &elements = value->get_array();
        const bool scalars = std::all_of(elements.begin(), elements.end(),
            [](const boost::json::value &element) { return !element.is_structured(); });
        if (!scalars)
            return compactJson(*value);
        QStringList texts;
        texts.reserve(qsizetype(elements.size()));
        for (const boost::json::value &element : elements)
            texts.append(formatCellValue(&element));
        return texts.join(u", "_s);
    }
    case boost::json::kind::object:
        return compactJson(*value);
    }
    return QString();
}

QList<QStringList> hitsTableRows(const boost::json::array &hits, const QStringList &columns)
{
    std::vector<std::vector<std::string>> steps;
    steps.reserve(std::size_t(columns.size()));
    for (const QString &column : columns)
        steps.push_back(splitColumnPath(column));

    QList<QStringList> rows;
    rows.reserve(qsizetype(hits.size()) + 1);
    // Row 0 is the header, and every row has columns plus 2 cells. The text formatters depend on
    // both: they start hit rows at index 1 and index widths by cell.
    rows.append(QStringList { u"_id"_s, u"_score"_s } + columns);
    for (const boost::json::value &hit : hits) {
        QStringList row;
        row.reserve(columns.size() + 2);
        row.append(hitId(hit));
        row.append(hitScore(hit));
        const boost::json::value *source = jsonMember(hit, "_source");
        for (const std::vector<std::string> &path : steps)
            row.append(source ? formatCellValue(getByPath(*source, path)) : QString());
        rows.append(std::move(row));
    }
    return rows;
}

QString hitsAsCsv(const boost::json::array &hits, const QStringList &columns)
{
    QStringList lines;
    for (const QStringList &row : hitsTableRows(hits, columns)) {
        QStringList fields;
        fields.reserve(row.size());
        for (const QString &field : row)
            fields.append(u'"' + QString(field).replace(u"\""_s, u"\"\""_s) + u'"');
        lines.append(fields.join(u','));
    }
    return lines.join(u'\n');
}

QString hitsAsTextTable(const boost::json::array &hits, const QStringList &columns)
{
    QList<QStringList> rows = hitsTableRows(hits, columns);
    // Widths start at 1, so a column whose values are all empty still gets a one-character cell.
    // Line breaks are flattened before measuring so that widths match the printed text.
    QList<qsizetype> widths(columns.size() + 2, 1);
    for (QStringList &row : rows) {
        for (qsizetype i = 0; i < row.size(); ++i) {
            row[i] = flattenLineBreaks(row.at(i));
            widths[i] = std::max(widths.at(i), row.at(i).size());
        }
    }
    const QString border = borderLine(widths);
    // The header sits between two borders, hit rows follow, and a final border closes the table.
    // With no hits, only the boxed header remains.
    QStringList lines { border, rowLine(rows.at(0), widths), border };
    for (qsizetype i = 1; i < rows.size(); ++i)
        lines.append(rowLine(rows.at(i), widths));
    lines.append(border);
    return lines.join(u'\n');
}

QString hitsAsDocumentsText(const boost::json::array &hits, const QStringList &columns)
{
    const QList<QStringList> rows = hitsTableRows(hits, columns);
    // The key width is shared by all blocks so key columns line up across hits, while the value
    // width is computed per hit.
    qsizetype keyWidth = 1;
    for (const QString &column : columns)
        keyWidth = std::max(keyWidth, column.size());

    QStringList blocks;
    blocks.reserve(rows.size() - 1);
    for (qsizetype r = 1; r < rows.size(); ++r) {
        const QStringList &row = rows.at(r);
        // An empty id shows as an em dash. The score follows two spaces only when present, as in
        // "abc  _score 1.5".
        QString head = row.at(0).isEmpty() ? u"\u2014"_s : row.at(0);
        if (!row.at(1).isEmpty())
            head += u"  _score "_s + row.at(1);
        // With no columns, a block is just its head line.
        if (columns.isEmpty()) {
            blocks.append(head);
            continue;
        }
        QStringList values;
        qsizetype valueWidth = 1;
        for (qsizetype c = 0; c < columns.size(); ++c) {
            values.append(flattenLineBreaks(row.at(c + 2)));
            valueWidth = std::max(valueWidth, values.constLast().size());
        }
        const QList<qsizetype> widths { keyWidth, valueWidth };
        const QString border = borderLine(widths);
        QStringList lines { head, border };
        for (qsizetype c = 0; c < columns.size(); ++c)
            lines.append(rowLine({ columns.at(c), values.at(c) }, widths));
        lines.append(border);
        blocks.append(lines.join(u'\n'));
    }
    // Blocks are separated by a blank line, and no hits gives an empty string.
    return blocks.join(u"\n\n"_s);
}

QString hitsAsText(const boost::json::array &hits, const QStringList &columns, HitsTableLayout layout)
{
    return layout == HitsTableLayout::Documents ? hitsAsDocumentsText(hits, columns)
                                                : hitsAsTextTable(hits, columns);
}

// Preferred entries are trimmed and blanks dropped. Those found in allColumns go first, in
// preferred order and only once, and the rest follow in allColumns order. With all {a,b,c} and
// preferred {" c","x","c"}, the result is {c,a,b}, and unknown x is dropped.
QStringList orderedTableColumns(const QStringList &allColumns, const QStringList &preferredColumns)
{
    QStringList preferred;
    for (const QString &entry : preferredColumns) {
        const QString path = entry.trimmed();
        if (!path.isEmpty())
            preferred.append(path);
    }
    if (preferred.isEmpty())
        return allColumns;
    const QSet<QString> all(allColumns.begin(), allColumns.end());
    QStringList ordered;
    QSet<QString> placed;
    for (const QString &path : std::as_const(preferred)) {
        if (all.contains(path) && !placed.contains(path)) {
            ordered.append(path);
            placed.insert(path);
        }
    }
    for (const QString &path : allColumns) {
        if (!placed.contains(path))
            ordered.append(path);
    }
    return ordered;
}

QStringList visibleTableColumns(const QStringList &orderedColumns, const ColumnSelection &selection)
{
    // nullopt shows every column. Otherwise the order comes from orderedColumns, not from the set.
    if (!selection)
        return orderedColumns;
    QStringList visible;
    for (const QString &path : orderedColumns) {
        if (selection->contains(path))
            visible.append(path);
    }
    return visible;
}

ColumnSelection toggledColumnSelection(
    const QStringList &orderedColumns, const ColumnSelection &selection, const QString &path)
{
    // Toggling from "all" starts from the full set, so the first toggle hides just that column. If
    // the result covers every ordered column it collapses back to nullopt, giving "all" a single
    // form.
    QSet<QString> next = selection ? *selection : QSet<QString>(orderedColumns.begin(), orderedColumns.end());
    if (next.contains(path))
        next.remove(path);
    else
        next.insert(path);
    const bool holdsAll = std::all_of(
        orderedColumns.begin(), orderedColumns.end(), [&](const QString &column) { return next.contains(column); });
    if (holdsAll)
        return std::nullopt;
    return next;
}

QString hitsCsvFileName(const QDateTime &moment)
{
    // The UTC time keeps the name independent of the local zone, and the hyphen-only format avoids
    // colons in file names.
    return u"elasticsearch-hits-"_s + moment.toUTC().toString(u"yyyy-MM-dd-HH-mm-ss"_s) + u".csv"_s;
}

QString hitsCsvFileContents(const boost::json::array &hits, const QStringList &columns)
{
    // A leading U+FEFF byte order mark lets readers that look for one take the file as Unicode.
    return QChar(0xFEFF) + hitsAsCsv(hits, columns);
}

} // namespace kvn
