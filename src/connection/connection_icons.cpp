#include "connection/connection_icons.h"

#include <QByteArray>
#include <QPainter>
#include <QSvgRenderer>

using namespace Qt::StringLiterals;

namespace kvn::icons {

namespace {

constexpr int kIconSize = 16;

QByteArray colored(QByteArrayView svg, const QColor &color)
{
    QByteArray text = svg.toByteArray();
    text.replace("COLOR", color.name(QColor::HexRgb).toLatin1());
    return text;
}

QPixmap render(const QByteArray &svg, int size, qreal ratio)
{
    QPixmap pixmap(qRound(size * ratio), qRound(size * ratio));
    pixmap.fill(Qt::transparent);
    QSvgRenderer renderer(svg);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    painter.end();
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

QIcon iconFrom(QByteArrayView svg, const QColor &color)
{
    const QByteArray text = colored(svg, color);
    QIcon icon;
    for (const qreal ratio : { 1.0, 2.0 })
        icon.addPixmap(render(text, kIconSize, ratio));
    return icon;
}

constexpr QByteArrayView kLock =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16" fill="none" stroke="COLOR" stroke-width="1.5" stroke-linecap="round">
<rect x="3" y="7" width="10" height="7" rx="1.5" fill="COLOR" fill-opacity="0.18"/>
<path d="M5.2 7V5.2a2.8 2.8 0 0 1 5.6 0V7"/><path d="M8 9.8v1.6"/></svg>)";

constexpr QByteArrayView kFolder =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16" fill="COLOR" fill-opacity="0.9">
<path d="M1.5 4.2A1.2 1.2 0 0 1 2.7 3h3.4l1.5 1.6h5.7a1.2 1.2 0 0 1 1.2 1.2v6.5a1.2 1.2 0 0 1-1.2 1.2H2.7a1.2 1.2 0 0 1-1.2-1.2z"/></svg>)";

constexpr QByteArrayView kServer =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16" fill="none" stroke="COLOR" stroke-width="1.3">
<rect x="2" y="2.5" width="12" height="4.5" rx="1"/><rect x="2" y="9" width="12" height="4.5" rx="1"/>
<circle cx="4.6" cy="4.75" r="0.7" fill="COLOR"/><circle cx="4.6" cy="11.25" r="0.7" fill="COLOR"/></svg>)";

constexpr QByteArrayView kArrows =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16" fill="none" stroke="COLOR" stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round">
<path d="M13.2 6.4A5.4 5.4 0 0 0 3.3 5"/><path d="M2.8 9.6A5.4 5.4 0 0 0 12.7 11"/>
<path d="M3 2.4v2.9h2.9"/><path d="M13 13.6v-2.9h-2.9"/></svg>)";

} // namespace

QIcon lock(const QColor &color)
{
    return iconFrom(kLock, color);
}

QIcon folder(const QColor &color)
{
    return iconFrom(kFolder, color);
}

QIcon server(const QColor &color)
{
    return iconFrom(kServer, color);
}

void paintCircularArrows(QPainter &painter, const QRectF &target, const QColor &color, qreal degrees)
{
    QSvgRenderer renderer(colored(kArrows, color));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(target.center());
    painter.rotate(degrees);
    painter.translate(-target.width() / 2, -target.height() / 2);
    renderer.render(&painter, QRectF(QPointF(0, 0), target.size()));
    painter.restore();
}

} // namespace kvn::icons
