#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QRectF>
#include <QSize>
#include <QString>

class QPainter;

// Symbols drawn from small vector shapes, so they stay sharp at any scale. A symbol text may
// say COLOR wherever it wants the colour it is drawn in.
namespace kvn::icons {

// An SVG resource drawn sharp at `size` logical pixels for a screen of `devicePixelRatio`.
QPixmap renderSvg(const QString &resource, QSize size, qreal devicePixelRatio);

// The symbol text with every COLOR replaced by `color` as #rrggbb.
QByteArray coloredSvg(QByteArrayView svg, const QColor &color);

// An icon of the symbol in `color`, rendered at `size` for normal and double-density screens.
QIcon iconFromSvg(QByteArrayView svg, const QColor &color, int size = 16);

// Draws the symbol into `target`, turned by `degrees` around its centre.
void paintSvg(QPainter &painter, const QRectF &target, QByteArrayView svg, const QColor &color,
    qreal degrees = 0);

// The kit's own symbols.
QByteArrayView trashSymbol();
QByteArrayView clearSymbol(); // a small circle crossed by a slash
QByteArrayView diskSymbol(); // a floppy disk: save
QByteArrayView crossSymbol(); // an X: delete

} // namespace kvn::icons
