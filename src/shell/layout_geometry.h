#pragma once

#include <optional>

#include <QPoint>
#include <QRectF>
#include <QSizeF>

namespace kvn {

inline constexpr qreal settingsPanelMargin = 8;
inline constexpr qreal settingsPanelGap = 4;
// Used before the panel has been laid out once, so the first placement is already close.
inline constexpr qreal settingsPanelAssumedWidth = 220;

struct SettingsPanelPlacement
{
    QRectF anchor; // the gear button, in window coordinates
    QSizeF window;
    std::optional<qreal> panelWidth; // nothing until measured
    std::optional<qreal> panelHeight;
};

// Top-left corner of the floating settings panel: right-aligned under the gear, kept 8 px inside
// the window sideways and, once its height is known, above the bottom edge.
QPoint settingsPanelPosition(const SettingsPanelPlacement &placement);

} // namespace kvn
