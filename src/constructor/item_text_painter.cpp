#include "constructor/item_text_painter.h"

#include <algorithm>
#include <cmath>
#include <memory>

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

int ItemTextPainter::inset(const QStyleOptionViewItem &option) const
{
    if (!m_inset) {
        // The base style keeps this margin beside the text; the item padding of the style
        // sheet applies only to items whose rule draws something (a selected row).
        const QWidget *widget = option.widget;
        const QStyle *style = widget ? widget->style() : QApplication::style();
        m_inset = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    }
    return *m_inset;
}

namespace {

QColor textColour(const QStyleOptionViewItem &option)
{
    QPalette::ColorGroup group = option.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    if (group == QPalette::Normal && !(option.state & QStyle::State_Active))
        group = QPalette::Inactive;
    return option.palette.color(group, QPalette::Text);
}

// The text of `option` laid out in `textRect` as the base style lays it out; false for a text
// that takes more than one line. `at` is where the layout is drawn.
bool layOutCell(QTextLayout &layout, const QStyleOptionViewItem &option, const QRect &textRect, QPointF &at)
{
    QTextOption textOption;
    textOption.setWrapMode(QTextOption::ManualWrap);
    textOption.setTextDirection(option.direction);
    textOption.setAlignment(QStyle::visualAlignment(option.direction, option.displayAlignment));
    layout.setText(option.text);
    layout.setFont(option.font);
    layout.setTextOption(textOption);
    if (!layOutOneLine(layout, textRect.width()))
        return false;
    // Centred by the height of the whole text, rounded as QStyle::alignedRect rounds.
    const int height = layout.boundingRect().size().toSize().height();
    at = QPointF(textRect.x(), textRect.y() + textRect.height() / 2 - height / 2);
    if (layout.lineAt(0).naturalTextWidth() > textRect.width()) {
        // A cell that wraps its text would break it into lines and elide the last one shown.
        if (option.features & QStyleOptionViewItem::WrapText)
            return false;
        const QString elided = QFontMetrics(option.font).elidedText(option.text, Qt::ElideRight, textRect.width());
        layout.setText(elided);
        if (!layOutOneLine(layout, textRect.width()))
            return false;
    }
    return true;
}

} // namespace

bool ItemTextPainter::draw(QPainter *painter, const QStyleOptionViewItem &option) const
{
    if (option.text.isEmpty())
        return true;
    const int margin = inset(option);
    const QRect textRect = option.rect.adjusted(margin, 0, -margin, 0);
    QTextLayout layout;
    QPointF at;
    if (!layOutCell(layout, option, textRect, at))
        return false;
    painter->save();
    painter->setPen(textColour(option));
    layout.draw(painter, at);
    painter->restore();
    return true;
}

bool ItemTextPainter::drawOver(QPainter *painter, const QStyleOptionViewItem &option, const QColor &background) const
{
    if (option.text.isEmpty())
        return true;
    const int margin = inset(option);
    const QRect textRect = option.rect.adjusted(margin, 0, -margin, 0);
    const QColor pen = textColour(option);
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
    CellKey key { option.text, option.font, pen.rgba(), background.rgba(), option.rect.width(),
        option.rect.height(), ratio };
    if (const QImage *cell = m_cells.object(key)) {
        painter->drawImage(option.rect.topLeft(), *cell);
        return true;
    }
    QTextLayout layout;
    QPointF at;
    if (!layOutCell(layout, option, textRect, at))
        return false;
    // From the cell's left edge to where the last glyph's ink may reach, within the cell.
    const QRect ink = QFontMetrics(option.font).boundingRect(layout.text());
    const qreal textEnd = at.x() + std::max<qreal>(layout.lineAt(0).naturalTextWidth(), ink.right() + 1);
    const int width = std::min(option.rect.width(), int(std::ceil(textEnd)) - option.rect.x() + 2);
    auto cell = std::make_unique<QImage>(QSize(width, option.rect.height()) * ratio, QImage::Format_RGB32);
    cell->setDevicePixelRatio(ratio);
    cell->fill(background);
    {
        QPainter cellPainter(cell.get());
        cellPainter.setPen(pen);
        layout.draw(&cellPainter, at - QPointF(option.rect.topLeft()));
    }
    painter->drawImage(option.rect.topLeft(), *cell);
    const qsizetype cost = qsizetype(cell->width()) * cell->height();
    m_cells.insert(std::move(key), cell.release(), cost);
    return true;
}

} // namespace kvn
