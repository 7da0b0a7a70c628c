/*
 * Rasterises SVG resources into transparent, antialiased pixmaps and builds the application icon
 * from them.
 */
#include "shell/brand.h"

#include <QPainter>
#include <QSvgRenderer>

namespace kvn {

QPixmap renderSvg(const QString &resource, QSize size, qreal devicePixelRatio)
{
    // The backing pixmap is in device pixels. With the ratio set at the end, a 32x32 request at
    // 2.0 is a 64x64 pixmap that paints as 32x32.
    QPixmap pixmap(size * devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QSvgRenderer renderer(resource);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    painter.end();
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

QIcon appIcon()
{
    QIcon icon;
    // One pixmap is rendered at ratio 1 per listed side, so the icon has an image drawn at each of
    // these sizes.
    for (int side : { 16, 24, 32, 48, 64, 128, 256 })
        icon.addPixmap(renderSvg(appIconResource, QSize(side, side), 1.0));
    return icon;
}

} // namespace kvn
