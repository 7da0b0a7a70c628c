#include "constructor/field_hint_list.h"

#include <algorithm>

#include <QPainter>
#include <QStyledItemDelegate>

#include "constructor/cluster_data.h"
#include "widgets/palette.h"

using namespace Qt::StringLiterals;

namespace kvn {

namespace {

constexpr int kTypeRole = Qt::UserRole + 1;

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
        const QString type = index.data(kTypeRole).toString();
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

FieldHintList::FieldHintList(QWidget *parent)
    : QListWidget(parent)
{
    setObjectName(u"field-hints"_s);
    setFocusPolicy(Qt::NoFocus);
    setUniformItemSizes(true);
    setItemDelegate(new HintDelegate(this));
    setMaximumWidth(480);
    hide();
}

FieldHintList::~FieldHintList() = default;

void FieldHintList::showFields(const QList<MappingField> &fields, int highlight, int visibleRows, bool showIndexType)
{
    clear();
    for (const MappingField &field : fields) {
        QString type = field.esType.value_or(QString());
        if (type.isEmpty() && showIndexType)
            type = field.indexType.value_or(QString());
        auto *item = new QListWidgetItem(field.name, this);
        item->setData(kTypeRole, type);
    }
    if (!fields.isEmpty())
        setCurrentRow(std::clamp(highlight, 0, int(fields.size()) - 1));
    setFixedHeight(int(std::min<qsizetype>(fields.size(), std::max(1, visibleRows))) * rowHeight + 8);
    setVisible(!fields.isEmpty());
}

} // namespace kvn
