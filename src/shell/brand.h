#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

namespace kvn {

// Resource paths of the shell's images; other views may reuse the logo.
inline const QString logoResource = QStringLiteral(":/korvane/logo.svg");
inline const QString appIconResource = QStringLiteral(":/korvane/app_icon.svg");

// An SVG resource drawn sharp at `size` logical pixels for a screen of `devicePixelRatio`.
QPixmap renderSvg(const QString &resource, QSize size, qreal devicePixelRatio);
// The window and task-bar icon, rendered at the usual sizes.
QIcon appIcon();

} // namespace kvn
