#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QRectF>

class QPainter;

// The server bar's symbols, drawn from small vector shapes so they stay sharp at any scale and
// take the palette's colours.
namespace kvn::icons {

QIcon lock(const QColor &color);
QIcon folder(const QColor &color);
QIcon server(const QColor &color);

// The connect symbol, drawn into `target` turned by `degrees` around its centre.
void paintCircularArrows(QPainter &painter, const QRectF &target, const QColor &color, qreal degrees);

} // namespace kvn::icons
