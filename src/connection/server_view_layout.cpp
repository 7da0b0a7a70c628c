/*
 * Pure geometry helpers for the server bar, plus caret placement after the host input is
 * rewritten. Positions are in window coordinates and are kept kWindowMargin inside the window;
 * when both edges cannot fit, the start edge wins. Example for keepInside: position 500, size 280,
 * extent 700 gives min(500, 412) = 412; with extent 200 it gives -88, which is raised to 8.
 */
#include "connection/server_view_layout.h"

#include <algorithm>

#include "widgets/breakpoints.h"

namespace kvn {

namespace {

// At least `margin` from the start edge wins over the end edge when the window is too small.
int keepInside(int position, int size, int extent)
{
    return std::max(kWindowMargin, std::min(position, extent - size - kWindowMargin));
}

int liftAboveBottom(int top, int height, int windowHeight)
{
    if (top + height > windowHeight - kWindowMargin)
        return std::max(kWindowMargin, windowHeight - kWindowMargin - height);
    return top;
}

} // namespace

QPoint serversMenuPosition(const QRect &button, const QSize &window, std::optional<QSize> menuSize)
{
    const int width = menuSize ? menuSize->width() : kServersMenuWidth;
    // Right edges line up: a button at x 600 with width 40 and a menu width of 280 give left =
    // 360.
    const int left = keepInside(button.x() + button.width() - width, width, window.width());
    int top = button.y() + button.height() + 4;
    // An unknown or zero height skips the lift and keeps the menu just below the button.
    if (menuSize && menuSize->height() > 0)
        top = liftAboveBottom(top, menuSize->height(), window.height());
    return { left, top };
}

QPoint groupFlyoutPosition(const QRect &row, const QSize &window, std::optional<QSize> flyoutSize)
{
    const int width = flyoutSize ? flyoutSize->width() : kFlyoutAssumedWidth;
    const int height = flyoutSize ? flyoutSize->height() : groupFlyoutMaxHeight(window.height());
    int left = row.x() + row.width() + 4;
    // Flip example: a row at x 700 with width 200, window width 1000 and flyout width 260 gives
    // 904 + 260 > 992, so left = 700 - 264 = 436.
    if (left + width > window.width() - kWindowMargin) {
        left = row.x() - (width + 4);
        if (flyoutSize)
            left = std::min(left, window.width() - kWindowMargin - width);
        // Applied last, so the left margin wins over the right-edge clamp.
        left = std::max(kWindowMargin, left);
    }
    return { left, liftAboveBottom(row.y(), height, window.height()) };
}

int groupFlyoutWidth(int preferredWidth, int windowWidth)
{
    const int widest = std::min(kFlyoutMaxWidth, windowWidth - 2 * kWindowMargin);
    // The minimum is applied last, so a flyout stays 300 px wide even when the window is narrower
    // than that plus its margins.
    return std::max(kFlyoutMinWidth, std::min(preferredWidth, widest));
}

int groupFlyoutMaxHeight(int windowHeight)
{
    return std::min(kFlyoutMaxHeight, windowHeight - 2 * kWindowMargin);
}

int dropIndexAt(const QList<int> &rowMiddles, int y)
{
    // Assumes the middles are in ascending order. A y exactly on a middle counts as after that
    // row: with middles {10, 30, 50}, y 30 gives 2.
    const auto below
        = std::find_if(rowMiddles.cbegin(), rowMiddles.cend(), [y](int middle) { return middle > y; });
    return int(below - rowMiddles.cbegin());
}

StatusPillMode statusPillModeFor(int windowWidth)
{
    if (!isCompactWidth(windowWidth))
        return StatusPillMode::Wide;
    return windowWidth > narrowStatusMaxWidth ? StatusPillMode::Medium : StatusPillMode::Narrow;
}

int statusPillMaxWidth(StatusPillMode mode, int remPixels)
{
    switch (mode) {
    case StatusPillMode::Wide:
        return 22 * remPixels;
    case StatusPillMode::Medium:
        return 140;
    case StatusPillMode::Narrow:
        return 72;
    }
    // Only reached for a value outside the enumerators; it uses the Narrow width.
    return 72;
}

int caretAfterRewrite(const QString &before, int caret, const QString &after)
{
    const int end = int(after.size());
    if (caret >= before.size() || before.isEmpty())
        return end;
    if (const qsizetype at = after.indexOf(before); at >= 0)
        return std::clamp(int(at) + std::max(caret, 0), 0, end);
    // Only a tail was cut: "abc:" becoming "abc" with the caret at 2 keeps it at 2.
    if (before.startsWith(after))
        return std::clamp(caret, 0, end);
    return end;
}

} // namespace kvn
