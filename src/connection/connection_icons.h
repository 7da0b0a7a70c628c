#pragma once

#include <QByteArray>
#include <QColor>
#include <QIcon>

// The server bar's symbols (vector shapes drawn by widgets/icons.h in the palette's colours).
namespace kvn::icons {

QIcon lock(const QColor &color);
QIcon folder(const QColor &color);
QIcon server(const QColor &color);

// The connect symbol, for the spinning Connect button.
QByteArray circularArrowsSymbol();

} // namespace kvn::icons
