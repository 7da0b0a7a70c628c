/*
 * Table models whose rows are the lines a CatalogueLookup computes for the current filter text.
 * The base class holds the shared lookup, the typed text and the line list, and rebuilds the list
 * when either changes. The two subclasses choose which list of lines the lookup gives and how a
 * line's two cells read. Each cell's text is fetched from the catalogue by position only when the
 * view asks for it.
 */
#include "constructor/catalogue_models.h"

#include "i18n/translate.h"

using namespace Qt::StringLiterals;

namespace kvn {

// Starting with an empty lookup keeps m_lookup non-null, so lookupRef() can be dereferenced before
// setLookup() is ever called.
CatalogueLinesModel::CatalogueLinesModel(QObject *parent)
    : QAbstractTableModel(parent)
    , m_lookup(std::make_shared<CatalogueLookup>())
{ }

CatalogueLinesModel::~CatalogueLinesModel() = default;

void CatalogueLinesModel::setLookup(CatalogueLookupPtr lookup)
{
    // A null argument is replaced by an empty lookup for the same reason. The true flag forces a
    // reset even when the new lines compare equal, because equal positions now point into a
    // different catalogue.
    m_lookup = lookup ? std::move(lookup) : std::make_shared<CatalogueLookup>();
    rebuild(true);
}

void CatalogueLinesModel::setFilterText(const QString &text)
{
    // Texts that differ only in case or surrounding spaces fold to the same filter and so give the
    // same lines. The stored text is still updated, so filterText() returns exactly what was
    // typed.
    if (text.trimmed().toLower() == m_filterText.trimmed().toLower()) {
        m_filterText = text;
        return;
    }
    m_filterText = text;
    rebuild(false);
}

void CatalogueLinesModel::rebuild(bool newCatalogue)
{
    QList<CatalogueLookup::Line> lines = linesFor(*m_lookup, m_filterText);
    // A keystroke that keeps the same lines (more letters of a name already narrowed down to,
    // or still nothing found) leaves the views as they are.
    if (!newCatalogue && lines == m_lines)
        return;
    beginResetModel();
    m_lines = std::move(lines);
    // Each entry or group has exactly one line flagged firstOfItem. For example, lines
    // (0,-1,first), (1,0,first), (1,1,not first) give an item count of 2.
    m_itemCount = 0;
    for (const CatalogueLookup::Line &line : std::as_const(m_lines))
        m_itemCount += line.firstOfItem ? 1 : 0;
    endResetModel();
}

int CatalogueLinesModel::rowCount(const QModelIndex &parent) const
{
    // The table is flat: no valid index has children.
    return parent.isValid() ? 0 : int(m_lines.size());
}

int CatalogueLinesModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant CatalogueLinesModel::data(const QModelIndex &index, int role) const
{
    // checkIndex() rejects rows outside m_lines, so the at() call below stays in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const CatalogueLookup::Line &line = m_lines.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
    case PickNameRole:
    case NoAliasLabelRole: {
        // cellText() sets pick itself; true is only the default before the call.
        bool pick = true;
        const QString text = cellText(line, index.column(), pick);
        if (role == PickNameRole)
            return pick ? text : QString();
        // True only for a non-empty cell that cannot be picked, which is the translated
        // pseudo-group label.
        if (role == NoAliasLabelRole)
            return !pick && !text.isEmpty();
        // An empty cell gives no tooltip at all rather than an empty one.
        if (role == Qt::ToolTipRole && text.isEmpty())
            return {};
        return text;
    }
    case FirstOfItemRole:
        return line.firstOfItem;
    default:
        return {};
    }
}

QVariant CatalogueLinesModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section > 1)
        return {};
    return translate(headingKey(section));
}

void CatalogueLinesModel::retranslate()
{
    // Only column 0 is marked changed, because it is the one column where a translated label (the
    // pseudo-group in AliasGroupModel) is shown.
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, 1);
    if (!m_lines.isEmpty())
        Q_EMIT dataChanged(index(0, 0), index(int(m_lines.size()) - 1, 0));
}

IndexListModel::IndexListModel(QObject *parent)
    : CatalogueLinesModel(parent)
{ }

IndexListModel::~IndexListModel() = default;

QList<CatalogueLookup::Line> IndexListModel::linesFor(const CatalogueLookup &lookup, const QString &text) const
{
    return lookup.indexListLines(text);
}

QString IndexListModel::cellText(const CatalogueLookup::Line &line, int column, bool &pick) const
{
    // line.item is a position in catalogue.indexes, and line.detail is a position in that entry's
    // alias list.
    const IndexEntry &entry = lookupRef().catalogue().indexes.at(line.item);
    pick = true;
    if (column == 0)
        return line.firstOfItem ? entry.name : QString();
    return line.detail >= 0 ? entry.aliases.at(line.detail) : QString();
}

QString IndexListModel::headingKey(int column) const
{
    return column == 0 ? u"constructor.colIndex"_s : u"constructor.colAlias"_s;
}

AliasGroupModel::AliasGroupModel(QObject *parent)
    : CatalogueLinesModel(parent)
{ }

AliasGroupModel::~AliasGroupModel() = default;

QList<CatalogueLookup::Line> AliasGroupModel::linesFor(const CatalogueLookup &lookup, const QString &text) const
{
    return lookup.aliasGroupLines(text);
}

QString AliasGroupModel::cellText(const CatalogueLookup::Line &line, int column, bool &pick) const
{
    // line.item is a position in catalogue.aliases, and line.detail is a position in that group's
    // sorted index list.
    const AliasGroup &group = lookupRef().catalogue().aliases.at(line.item);
    pick = true;
    if (column == 0) {
        if (!line.firstOfItem)
            return QString();
        // The pseudo-group is shown by its translated label and cannot be picked.
        if (group.name == noAliasGroupName()) {
            pick = false;
            return translate(u"constructor.noAlias"_s);
        }
        return group.name;
    }
    return line.detail >= 0 ? group.indexes.at(line.detail) : QString();
}

} // namespace kvn

namespace kvn {

// The column order is the reverse of IndexListModel: alias first, then index.
QString AliasGroupModel::headingKey(int column) const
{
    return column == 0 ? u"constructor.colAlias"_s : u"constructor.colIndex"_s;
}

} // namespace kvn
