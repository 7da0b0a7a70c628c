#pragma once

#include <QIcon>
#include <QString>

namespace kvn {

// Resource paths of the product's images.
inline const QString logoResource = QStringLiteral(":/korvane/logo.svg");
inline const QString appIconResource = QStringLiteral(":/korvane/app_icon.svg");

// The window and task-bar icon, rendered at the usual sizes.
QIcon appIcon();

} // namespace kvn
