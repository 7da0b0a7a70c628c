/*
 * Serves a hits list as a Qt table model: the first two columns are each hit's _id and _score, and
 * the rest are dotted paths looked up in the hit's _source. setColumns splits every path into
 * steps once, so data() only walks those steps for the rows a view actually asks about. The
 * display role shows a shortened one-line text, while FullTextRole and field tooltips carry the
 * whole cell text. Both setters reset the model, so attached views refetch everything.
 */
#include "results/hits_table_model.h"

#include "results/hits_table_text.h"
#include "json/json.h"
#include "widgets/plain_text.h"

using namespace Qt::StringLiterals;

namespace kvn {

namespace {

constexpr int fixedColumns = 2;
// A cell is at most 280 px wide: even this many of the narrowest letters are wider, so a longer
// text is cut here (an ellipsis marks it) and the delegate elides a short text instead of laying
// out the whole of a long one for every painted cell.
constexpr qsizetype shownCellLength = 128;

// A text over 128 units keeps 128, or 129 when the 128th is a high surrogate so a pair is never
// split, and gains an ellipsis: a 300-unit text becomes 128 plus one. Newlines, carriage returns
// and tabs then each become one space, so the length does not change.
QString oneLine(QString text)
{
    if (text.size() > shownCellLength) {
        qsizetype length = shownCellLength;
        if (text.at(length - 1).isHighSurrogate())
            ++length;
        text.truncate(length);
        text += u'\u2026';
    }
    for (QChar &c : text) {
        if (c == u'\n' || c == u'\r' || c == u'\t')
            c = u' ';
    }
    return text;
}

} // namespace

HitsTableModel::HitsTableModel(QObject *parent)
    : QAbstractTableModel(parent)
{ }

HitsTableModel::~HitsTableModel() = default;

void HitsTableModel::setHits(std::shared_ptr<const boost::json::value> hits)
{
    beginResetModel();
    m_hits = std::move(hits);
    endResetModel();
}

void HitsTableModel::setColumns(const QStringList &columns)
{
    // An equal list returns before the reset, so views keep their state instead of refetching.
    if (columns == m_columns)
        return;
    beginResetModel();
    m_columns = columns;
    // m_steps runs parallel to m_columns, and cellText reads it at column minus 2. Both must
    // therefore be rebuilt inside the same reset.
    m_steps.clear();
    m_steps.reserve(std::size_t(columns.size()));
    for (const QString &column : columns)
        m_steps.push_back(splitColumnPath(column));
    endResetModel();
}

const boost::json::array *HitsTableModel::hitsArray() const
{
    // A missing value or any non-array JSON gives null, which rowCount and cellText read as zero
    // hits.
    return m_hits ? m_hits->if_array() : nullptr;
}

int HitsTableModel::rowCount(const QModelIndex &parent) const
{
    const boost::json::array *hits = hitsArray();
    return parent.isValid() || !hits ? 0 : int(hits->size());
}

int HitsTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : fixedColumns + int(m_columns.size());
}

QString HitsTableModel::cellText(int row, int column) const
{
    const boost::json::array *hits = hitsArray();
    // Out-of-range requests give an empty string, and the column bound counts the two fixed
    // columns.
    if (!hits || row < 0 || std::size_t(row) >= hits->size() || column < 0 || column >= columnCount())
        return QString();
    const boost::json::value &hit = (*hits)[std::size_t(row)];
    if (column == 0)
        return hitId(hit);
    if (column == 1)
        return hitScore(hit);
    const boost::json::value *source = jsonMember(hit, "_source");
    // A hit without _source, or a path that misses, yields an empty cell. getByPath returns null
    // there, and formatCellValue turns null into empty text.
    return source ? formatCellValue(getByPath(*source, m_steps[std::size_t(column - fixedColumns)])) : QString();
}

QVariant HitsTableModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return oneLine(cellText(index.row(), index.column()));
    case FullTextRole:
        return cellText(index.row(), index.column());
    case Qt::ToolTipRole:
        // The id and score are short; the field cells may be cut, so they carry their text.
        if (index.column() >= fixedColumns) {
            const QString text = cellText(index.row(), index.column());
            if (!text.isEmpty())
                return plainToolTip(text);
        }
        return {};
    default:
        return {};
    }
}

QVariant HitsTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Vertical) {
        // Rows are numbered from 1, so section 0 shows 1.
        if (role == Qt::DisplayRole)
            return section + 1;
        return {};
    }
    if ((role != Qt::DisplayRole && role != Qt::ToolTipRole) || section < 0 || section >= columnCount())
        return {};
    if (section == 0)
        return u"_id"_s;
    if (section == 1)
        return u"_score"_s;
    const QString &name = m_columns.at(section - fixedColumns);
    return role == Qt::ToolTipRole ? plainToolTip(name) : name;
}

} // namespace kvn
