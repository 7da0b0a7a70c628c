#include "constructor/item_text_painter.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTextLayout>
#include <QWidget>

namespace kvn {

namespace {

// One line of `text` laid out `width` wide; false when the text breaks into several lines.
bool layOutOneLine(QTextLayout &layout, int width)
{
    layout.beginLayout();
    QTextLine line = layout.createLine();
    bool single = line.isValid();
    if (single) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, 0));
        single = !layout.createLine().isValid();
    }
    layout.endLayout();
    return single;
}

} // namespace

bool ItemTextPainter::handles(const QStyleOptionViewItem &option)
{
    using Feature = QStyleOptionViewItem::ViewItemFeature;
    const auto unusual = QStyleOptionViewItem::ViewItemFeatures(Feature::HasCheckIndicator) | Feature::HasDecoration;
    return option.direction == Qt::LeftToRight
        && !(option.state & (QStyle::State_Selected | QStyle::State_HasFocus | QStyle::State_Editing))
        && !(option.features & unusual) && option.backgroundBrush.style() == Qt::NoBrush
        && option.textElideMode == Qt::ElideRight
        && option.displayAlignment == (Qt::AlignLeft | Qt::AlignVCenter);
}

bool ItemTextPainter::draw(QPainter *painter, const QStyleOptionViewItem &option) const
{
    if (option.text.isEmpty())
        return true;
    const QWidget *widget = option.widget;
    const QStyle *style = widget ? widget->style() : QApplication::style();
    if (!m_inset) {
        // The base style keeps this margin beside the text; the item padding of the style
        // sheet applies only to items whose rule draws something (a selected row).
        m_inset = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    }
    const QRect textRect = option.rect.adjusted(*m_inset, 0, -*m_inset, 0);

    QTextOption textOption;
    textOption.setWrapMode(QTextOption::ManualWrap);
    textOption.setTextDirection(option.direction);
    textOption.setAlignment(QStyle::visualAlignment(option.direction, option.displayAlignment));
    QTextLayout layout(option.text, option.font);
    layout.setTextOption(textOption);
    if (!layOutOneLine(layout, textRect.width()))
        return false;
    // Centred by the height of the whole text, rounded as QStyle::alignedRect rounds.
    const int height = layout.boundingRect().size().toSize().height();
    const QPointF at(textRect.x(), textRect.y() + textRect.height() / 2 - height / 2);
    if (layout.lineAt(0).naturalTextWidth() > textRect.width()) {
        // A cell that wraps its text would break it into lines and elide the last one shown.
        if (option.features & QStyleOptionViewItem::WrapText)
            return false;
        const QString elided = QFontMetrics(option.font).elidedText(option.text, Qt::ElideRight, textRect.width());
        layout.setText(elided);
        if (!layOutOneLine(layout, textRect.width()))
            return false;
    }

    QPalette::ColorGroup group = option.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    if (group == QPalette::Normal && !(option.state & QStyle::State_Active))
        group = QPalette::Inactive;
    painter->save();
    painter->setPen(option.palette.color(group, QPalette::Text));
    layout.draw(painter, at);
    painter->restore();
    return true;
}

} // namespace kvn
