#include "constructor/field_hint_list.h"

#include <algorithm>

#include <QPainter>
#include <QStyledItemDelegate>

#include "widgets/palette.h"

using namespace Qt::StringLiterals;

namespace kvn {

namespace {

class HintDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        return { QStyledItemDelegate::sizeHint(option, index).width(), FieldHintList::rowHeight };
    }

protected:
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::paint(painter, option, index);
        const QString type = index.data(FieldHintModel::typeRole).toString();
        if (type.isEmpty())
            return;
        painter->save();
        QFont font = option.font;
        font.setPixelSize(11);
        painter->setFont(font);
        painter->setPen(palette::mutedText);
        painter->drawText(option.rect.adjusted(0, 0, -8, 0), Qt::AlignVCenter | Qt::AlignRight, type);
        painter->restore();
    }
};

} // namespace

FieldHintModel::FieldHintModel(QObject *parent)
    : QAbstractListModel(parent)
{ }

FieldHintModel::~FieldHintModel() = default;

void FieldHintModel::setFields(QList<MappingField> fields, bool showIndexType)
{
    beginResetModel();
    m_fields = std::move(fields);
    m_showIndexType = showIndexType;
    endResetModel();
}

int FieldHintModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_fields.size());
}

QVariant FieldHintModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_fields.size())
        return {};
    const MappingField &field = m_fields.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return field.name;
    case typeRole: {
        QString type = field.esType.value_or(QString());
        if (type.isEmpty() && m_showIndexType)
            type = field.indexType.value_or(QString());
        return type;
    }
    default:
        return {};
    }
}

FieldHintList::FieldHintList(QWidget *parent)
    : QListView(parent)
    , m_model(new FieldHintModel(this))
{
    setObjectName(u"field-hints"_s);
    setFocusPolicy(Qt::NoFocus);
    setUniformItemSizes(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setItemDelegate(new HintDelegate(this));
    setModel(m_model);
    setMaximumWidth(480);
    connect(this, &QAbstractItemView::pressed, this, [this](const QModelIndex &index) {
        if (index.isValid())
            Q_EMIT rowPressed(index.row());
    });
    hide();
}

FieldHintList::~FieldHintList() = default;

void FieldHintList::showFields(QList<MappingField> fields, int highlight, int visibleRows, bool showIndexType)
{
    const qsizetype count = fields.size();
    m_model->setFields(std::move(fields), showIndexType);
    if (count > 0) {
        const QModelIndex current = m_model->index(std::clamp(highlight, 0, int(count) - 1));
        setCurrentIndex(current);
        scrollTo(current);
    }
    setFixedHeight(int(std::min<qsizetype>(count, std::max(1, visibleRows))) * rowHeight + 8);
    setVisible(count > 0);
}

int FieldHintList::count() const
{
    return m_model->rowCount();
}

QString FieldHintList::nameAt(int row) const
{
    return row >= 0 && row < count() ? m_model->fields().at(row).name : QString();
}

int FieldHintList::highlightedRow() const
{
    return currentIndex().isValid() ? currentIndex().row() : -1;
}

} // namespace kvn
