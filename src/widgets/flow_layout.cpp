/*
 * Implements a wrapping QLayout whose items are kept in insertion order and owned by the layout.
 * arrange does all placement: heightForWidth calls it without applying to measure, and setGeometry
 * calls it to place, so both agree on the line breaks.
 */
#include "widgets/flow_layout.h"

#include <algorithm>

#include <QWidget>

namespace kvn {

FlowLayout::FlowLayout(QWidget *parent, int horizontalSpacing, int verticalSpacing)
    : QLayout(parent)
    , m_horizontalSpacing(horizontalSpacing)
    , m_verticalSpacing(verticalSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // Deleting a layout item frees only the wrapper; the widgets belong to their parent widget.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
}

int FlowLayout::count() const
{
    return int(m_items.size());
}

QLayoutItem *FlowLayout::itemAt(int index) const
{
    return m_items.value(index);
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

Qt::Orientations FlowLayout::expandingDirections() const
{
    return {};
}

bool FlowLayout::hasHeightForWidth() const
{
    return true;
}

int FlowLayout::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::minimumSize() const
{
    // As narrow as the widest item: everything else goes onto lines of its own.
    QSize size;
    for (const QLayoutItem *item : m_items) {
        if (!item->isEmpty())
            size = size.expandedTo(item->minimumSize());
    }
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

QSize FlowLayout::sizeHint() const
{
    // All on one line.
    int width = 0;
    int height = 0;
    int shown = 0;
    for (const QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        // Spacing is added before each shown item after the first: three items 50, 60 and 70 wide
        // with spacing 8 give 196.
        width += hint.width() + (shown++ > 0 ? m_horizontalSpacing : 0);
        height = std::max(height, hint.height());
    }
    const QMargins margins = contentsMargins();
    return QSize(width + margins.left() + margins.right(), height + margins.top() + margins.bottom());
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect &rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    const bool rightToLeft = parentWidget() && parentWidget()->layoutDirection() == Qt::RightToLeft;
    int y = area.y();
    int lineStart = 0;
    while (lineStart < m_items.size()) {
        // Which items share this line, and how tall it is.
        int lineEnd = lineStart;
        int used = 0;
        int lineHeight = 0;
        for (; lineEnd < m_items.size(); ++lineEnd) {
            const QLayoutItem *item = m_items[lineEnd];
            if (item->isEmpty())
                continue;
            // An item wider than the area is clamped to the area's width, so it gets a line of its
            // own instead of overflowing.
            const int width = std::min(item->sizeHint().width(), area.width());
            const int needed = used > 0 ? used + m_horizontalSpacing + width : width;
            // The first shown item on a line always fits, and a later item that would pass the
            // area's width starts the next line. With width 200, spacing 8 and items 100, 80 and
            // 50, the running widths are 100, then 188, then 246 > 200, so the third item wraps.
            if (used > 0 && needed > area.width())
                break;
            used = needed;
            lineHeight = std::max(lineHeight, item->sizeHint().height());
        }
        if (apply) {
            int x = area.x();
            for (int i = lineStart; i < lineEnd; ++i) {
                QLayoutItem *item = m_items[i];
                if (item->isEmpty())
                    continue;
                const QSize hint = item->sizeHint();
                const int width = std::min(hint.width(), area.width());
                // Each item keeps its hinted height and is centred in the line: a 20 px item on a
                // 30 px line sits 5 px down.
                QRect place(x, y + (lineHeight - hint.height()) / 2, width, hint.height());
                if (rightToLeft)
                    place.moveLeft(area.x() + area.right() - place.right());
                item->setGeometry(place);
                x += width + m_horizontalSpacing;
            }
        }
        // A line that holds only hidden items adds no height.
        if (used > 0)
            y += lineHeight + m_verticalSpacing;
        lineStart = lineEnd;
    }
    // Drops the spacing added after the last line. With no shown items, y stays at the top and the
    // height is just the two margins.
    if (y > area.y())
        y -= m_verticalSpacing;
    const QMargins margins = contentsMargins();
    return y - rect.y() + margins.bottom();
}

} // namespace kvn
