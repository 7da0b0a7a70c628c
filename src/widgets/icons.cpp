/*
 * Renders SVG symbols through QSvgRenderer, either into pixmaps or straight onto a painter.
 * Symbols are inline texts with a COLOR placeholder, which coloredSvg fills in before each render.
 * render draws into a transparent pixmap sized in device pixels and tagged with the ratio, so Qt
 * shows it at the logical size.
 */
#include "widgets/icons.h"

#include <QPainter>
#include <QSvgRenderer>

namespace kvn::icons {

namespace {

QPixmap render(QSvgRenderer &renderer, QSize size, qreal ratio)
{
    // The pixmap is sized in device pixels: 16 logical px at ratio 2 gives 32 by 32, and
    // setDevicePixelRatio below makes it draw as 16 again.
    QPixmap pixmap(qRound(size.width() * ratio), qRound(size.height() * ratio));
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Rendering without bounds scales the SVG to fill the whole pixmap.
    renderer.render(&painter);
    painter.end();
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

constexpr QByteArrayView kTrash =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16" fill="none" stroke="COLOR" stroke-width="1.4" stroke-linecap="round" stroke-linejoin="round">
<path d="M2.5 4.2h11"/><path d="M6.2 4.2V2.8h3.6v1.4"/>
<path d="M3.8 4.2l.7 9a1 1 0 0 0 1 .9h5a1 1 0 0 0 1-.9l.7-9"/><path d="M6.7 7v4.6"/><path d="M9.3 7v4.6"/></svg>)";

constexpr QByteArrayView kClear =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16" fill="none" stroke="COLOR" stroke-width="1.4" stroke-linecap="round">
<circle cx="8" cy="8" r="5.6"/><path d="M4.1 11.9l7.8-7.8"/></svg>)";

constexpr QByteArrayView kDisk =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16" fill="none" stroke="COLOR" stroke-width="1.4" stroke-linecap="round" stroke-linejoin="round">
<path d="M3 2.5h8.3l2.2 2.2v8.3a.5.5 0 0 1-.5.5H3a.5.5 0 0 1-.5-.5V3a.5.5 0 0 1 .5-.5z"/>
<path d="M5 2.5v3.3h5.2V2.5"/><rect x="4.6" y="8.6" width="6.8" height="4.9" rx=".4"/></svg>)";

constexpr QByteArrayView kCross =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16" fill="none" stroke="COLOR" stroke-width="1.6" stroke-linecap="round">
<path d="M4 4l8 8"/><path d="M12 4l-8 8"/></svg>)";

} // namespace

QPixmap renderSvg(const QString &resource, QSize size, qreal devicePixelRatio)
{
    QSvgRenderer renderer(resource);
    return render(renderer, size, devicePixelRatio);
}

QByteArray coloredSvg(QByteArrayView svg, const QColor &color)
{
    QByteArray text = svg.toByteArray();
    // Replaces every occurrence of COLOR. Any alpha in the colour is dropped, because HexRgb
    // writes only #rrggbb.
    text.replace("COLOR", color.name(QColor::HexRgb).toLatin1());
    return text;
}

QIcon iconFromSvg(QByteArrayView svg, const QColor &color, int size)
{
    QSvgRenderer renderer(coloredSvg(svg, color));
    QIcon icon;
    // Two pixmaps let QIcon pick the sharp one on double-density screens.
    for (const qreal ratio : { 1.0, 2.0 })
        icon.addPixmap(render(renderer, QSize(size, size), ratio));
    return icon;
}

void paintSvg(QPainter &painter, const QRectF &target, QByteArrayView svg, const QColor &color, qreal degrees)
{
    QSvgRenderer renderer(coloredSvg(svg, color));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Moves the origin to the target's centre, rotates there, then steps back by half the size.
    // The symbol therefore turns about its own centre while the renderer draws at 0,0.
    painter.translate(target.center());
    painter.rotate(degrees);
    painter.translate(-target.width() / 2, -target.height() / 2);
    renderer.render(&painter, QRectF(QPointF(0, 0), target.size()));
    painter.restore();
}

QByteArrayView trashSymbol()
{
    return kTrash;
}

QByteArrayView clearSymbol()
{
    return kClear;
}

QByteArrayView diskSymbol()
{
    return kDisk;
}

QByteArrayView crossSymbol()
{
    return kCross;
}

} // namespace kvn::icons
