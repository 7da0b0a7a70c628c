#pragma once

#include <optional>

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

// Sizes and positions of the server bar's floating parts, computed in window coordinates so
// the widgets only apply them.
namespace kvn {

inline constexpr int kWindowMargin = 8;
inline constexpr int kServersMenuWidth = 280;
inline constexpr int kFlyoutAssumedWidth = 260;
inline constexpr int kFlyoutMinWidth = 300;
inline constexpr int kFlyoutMaxWidth = 480;
inline constexpr int kFlyoutMaxHeight = 400;

// Top-left corner of the servers menu: right edges aligned with the button, 4 px below it,
// kept 8 px inside the window; `menuSize` is unknown before the menu is laid out.
QPoint serversMenuPosition(const QRect &button, const QSize &window, std::optional<QSize> menuSize);

// Top-left corner of a group flyout beside its row, flipped to the left side when it would
// pass the right window edge. Before the flyout is measured it is taken as 260 px wide and as
// high as it may grow; once measured, its real size decides, so it never leaves the window.
QPoint groupFlyoutPosition(
    const QRect &row, const QSize &window, std::optional<QSize> flyoutSize = std::nullopt);

// Width of a group flyout for content that would like `preferredWidth`.
int groupFlyoutWidth(int preferredWidth, int windowWidth);
int groupFlyoutMaxHeight(int windowHeight);

// Index of the first row whose vertical middle lies below `y`, or the row count.
int dropIndexAt(const QList<int> &rowMiddles, int y);

enum class StatusPillMode {
    Wide, // status text, ellipsis beyond 22 rem
    Medium, // compact between 600 and 960 px: status text within 140 px
    Narrow, // up to 600 px: short text within 72 px
};

StatusPillMode statusPillModeFor(int windowWidth);
// Maximum pixel width of the pill's text; `remPixels` is the base font size.
int statusPillMaxWidth(StatusPillMode mode, int remPixels);

// Where the caret goes when the app rewrites the host input under it ("localhost:9200" becomes
// "http://127.0.0.1:9200"): at the end when it was at the end or the old text is gone; else at
// the same character, moved by what was put in front (or kept where only a tail was cut off).
int caretAfterRewrite(const QString &before, int caret, const QString &after);

} // namespace kvn
