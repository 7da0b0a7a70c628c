#include "shell/layout_geometry.h"

#include <algorithm>
#include <cmath>

namespace kvn {

namespace {

int roundHalfUp(qreal value)
{
    return static_cast<int>(std::floor(value + 0.5));
}

} // namespace

QPoint settingsPanelPosition(const SettingsPanelPlacement &placement)
{
    const qreal width = placement.panelWidth.value_or(settingsPanelAssumedWidth);
    const qreal height = placement.panelHeight.value_or(0);
    const QSizeF &window = placement.window;

    // The left margin wins when the window is narrower than the panel: its start stays readable.
    qreal left = placement.anchor.right() - width;
    left = std::min(left, window.width() - width - settingsPanelMargin);
    left = std::max(left, settingsPanelMargin);

    qreal top = placement.anchor.bottom() + settingsPanelGap;
    if (height > 0 && top + height > window.height() - settingsPanelMargin)
        top = std::max(settingsPanelMargin, window.height() - settingsPanelMargin - height);

    return { roundHalfUp(left), roundHalfUp(top) };
}

} // namespace kvn
