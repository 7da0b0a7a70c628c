/*
 * Paints one metric box: a cached rounded frame, a title row with the metric name and its current
 * value, and below it either a line chart of the finite samples or a centred hint text.
 * ClusterMetricSparkline is a fixed-size widget holding a SparklineData and a SparklineTexts.
 * setData resizes it to sizeHint and repaints, setTexts only repaints, and paintEvent passes both
 * to sparkline::paintBox. paintBox draws the frame and title, drops non-finite samples and calls
 * paintChart, which draws grid values, a gradient fill, flat segments, stamped round joins and
 * axis labels. Frames are cached in QPixmapCache, and join discs in a static hash capped at 512
 * entries.
 */
#include "cluster/cluster_metric_sparkline.h"

#include <algorithm>
#include <cmath>

#include <QHash>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPixmapCache>
#include <QRegularExpression>

#include "cluster/node_metrics.h"
#include "cluster/painted_text.h"
#include "widgets/palette.h"

using namespace Qt::StringLiterals;

namespace kvn {

namespace {

// Plot margins inside the chart area, in logical pixels. insetLeft is only the smallest gutter for
// grid labels, and paintChart widens it when a label needs more room.
constexpr int insetLeft = 40;
constexpr int insetRight = 10;
constexpr int insetTop = 8;
constexpr int insetBottom = 20;

constexpr QColor boxBorder = palette::border;
constexpr QColor boxBackground = palette::surface;
constexpr QColor mutedText = palette::mutedText;
constexpr QColor strongText = palette::text;

QColor whiteAlpha(double opacity)
{
    QColor white(Qt::white);
    white.setAlphaF(float(opacity));
    return white;
}

// Keeps the base font's other attributes but replaces its family and size, so labels have an exact
// pixel height whatever the widget font's point size.
QFont pixelFont(const QFont &base, int pixels, bool bold = false)
{
    QFont font(base);
    font.setFamilies({ u"sans-serif"_s });
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// Every box has the same rounded frame: stroking it is most of a box's cost, so it is drawn
// once per size and pixel ratio and copied from then on.
QPixmap boxFrame(QSize size, qreal pixelRatio)
{
    // The pixel ratio is part of the key, so a frame drawn for ratio 2 is never reused at ratio 1.
    const QString key = u"kvn-sparkline-frame-%1x%2@%3"_s.arg(size.width()).arg(size.height()).arg(pixelRatio);
    QPixmap frame;
    if (QPixmapCache::find(key, &frame))
        return frame;
    // The backing is sized in device pixels (300x120 at ratio 1.5 becomes 450x180) and then tagged
    // with the ratio, so the painter can work in logical coordinates.
    frame = QPixmap((QSizeF(size) * pixelRatio).toSize());
    frame.setDevicePixelRatio(pixelRatio);
    frame.fill(Qt::transparent);
    QPainter painter(&frame);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(boxBorder, 1));
    painter.setBrush(boxBackground);
    // The half-pixel inset puts the 1 px border on pixel centres, keeping it sharp and wholly
    // inside the pixmap.
    painter.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    painter.end();
    // QPixmapCache may evict the frame at any time; the next find then misses and the frame is
    // simply redrawn.
    QPixmapCache::insert(key, frame);
    return frame;
}

// A disc of `radius` device pixels in `color`, its centre at the middle of quarter-pixel cell
// (x, y) of the pixel at (pad, pad), pad = ceil(radius) + 1.
struct StampKey
{
    QRgb color;
    double radius;
    // Quarter-pixel cell of the disc centre within its pixel, 0 to 3 on each axis.
    int x;
    int y;
    double pixelRatio;
    friend bool operator==(const StampKey &, const StampKey &) = default;
};

// Found by QHash through argument-dependent lookup, and hashes every field that operator==
// compares.
size_t qHash(const StampKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.color, key.radius, key.x, key.y, key.pixelRatio);
}

const QImage &discStamp(const QColor &color, double radius, int x, int y, double pixelRatio)
{
    // References returned from this hash are valid only until the next call, which may insert or
    // clear, so callers use the image at once.
    static QHash<StampKey, QImage> stamps;
    const StampKey key { color.rgba(), radius, x, y, pixelRatio };
    if (const auto found = stamps.constFind(key); found != stamps.constEnd())
        return *found;
    // The hash grows by one entry per new colour, radius, cell and ratio, and is cleared whole at
    // 512 entries rather than evicted one entry at a time.
    if (stamps.size() >= 512)
        stamps.clear();
    // One pixel beyond the rounded-up radius leaves room for antialiasing: radius 1.5 gives pad 3
    // and a 7x7 image.
    const int pad = int(std::ceil(radius)) + 1;
    QImage stamp(2 * pad + 1, 2 * pad + 1, QImage::Format_ARGB32_Premultiplied);
    stamp.fill(Qt::transparent);
    {
        QPainter painter(&stamp);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        // The centre is pad plus the middle of its quarter cell; cell x = 2 puts it at pad +
        // 0.625.
        painter.drawEllipse(QPointF(pad + (x + 0.5) / 4, pad + (y + 0.5) / 4), radius, radius);
    }
    // The ratio is set only after painting, so the disc is drawn in device pixels while drawImage
    // places it at its logical size.
    stamp.setDevicePixelRatio(pixelRatio);
    return *stamps.insert(key, stamp);
}

// The line's round joins: the raster engine strokes a segment with round caps several times
// slower than a flat one, so the segments are drawn flat and every inner point gets a disc of
// the line's width. Flat segments and those discs cover exactly the round-joined line. The discs
// are stamped from images drawn once per quarter-pixel position (off by at most 1/8 pixel).
void paintRoundJoins(QPainter &painter, const QList<QPointF> &points, const QColor &color, double lineWidth)
{
    // Fewer than three points have no inner point, and so no join to draw.
    if (points.size() < 3)
        return;
    const QTransform device = painter.deviceTransform();
    const double scale = device.m11();
    painter.save();
    // Stamps are exact only for a translation plus an equal, positive x and y scale. Rotation,
    // shear or unequal scaling fall back to vector ellipses at each inner point.
    if (device.type() > QTransform::TxScale || scale <= 0 || device.m22() != scale) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        for (qsizetype i = 1; i + 1 < points.size(); ++i)
            painter.drawEllipse(points[i], lineWidth / 2, lineWidth / 2);
        painter.restore();
        return;
    }
    const QTransform back = device.inverted();
    // The radius in device pixels: a 2 px line at scale 2 gives 2.
    const double radius = lineWidth / 2 * scale;
    const int pad = int(std::ceil(radius)) + 1;
    for (qsizetype i = 1; i + 1 < points.size(); ++i) {
        const QPointF at = device.map(points[i]);
        const double px = std::floor(at.x());
        const double py = std::floor(at.y());
        // Example: device point (10.7, 5.3) lies in pixel (10, 5), cells x = 2 and y = 1. The
        // clamp keeps a fraction that rounds up to 4 inside 0..3.
        const int x = std::clamp(int((at.x() - px) * 4), 0, 3);
        const int y = std::clamp(int((at.y() - py) * 4), 0, 3);
        // The image's top-left corner is the pixel corner minus pad, mapped back to logical
        // coordinates, so the stamped centre lands within 1/8 pixel of the point.
        painter.drawImage(back.map(QPointF(px - pad, py - pad)), discStamp(color, radius, x, y, scale));
    }
    painter.restore();
}

} // namespace

namespace sparkline {

void horizontalLine(QPainter &painter, double x1, double x2, double y, const QColor &color)
{
    // Fills a one-pixel-tall rectangle centred on y, from x1 - 0.5 to x2 + 0.5. With y at a half
    // pixel, as paintChart gives it, this covers exactly one pixel row.
    painter.fillRect(QRectF(x1 - 0.5, y - 0.5, x2 - x1 + 1, 1), color);
}

QColor lineColor(const QString &text)
{
    // Only an exact "#rrggbb" after trimming is accepted. Short, alpha or named forms all give
    // defaultChartColor.
    static const QRegularExpression hex(u"^#[0-9a-fA-F]{6}$"_s);
    const QString trimmed = text.trimmed();
    return QColor(hex.match(trimmed).hasMatch() ? trimmed : defaultChartColor);
}

// NaN and infinities are dropped and the order kept, so the chart spreads the remaining samples
// evenly and closes any gaps.
QList<double> samples(const QList<double> &points)
{
    QList<double> finite;
    finite.reserve(points.size());
    for (double p : points) {
        if (std::isfinite(p))
            finite.append(p);
    }
    return finite;
}

void paintChart(QPainter &painter, QPointF origin, const SparklineData &data, const QList<double> &samples,
    const SparklineTexts &texts)
{
    const double width = data.width;
    const double height = data.height;
    const double ph = height - (insetTop + insetBottom);
    const ChartRange range = chartRange(data.metricName, samples, data.min, data.max);
    // A flat range, such as all samples equal, gives span 1 so yOf never divides by zero. yOf maps
    // range.min to the baseline insetTop + ph and range.max to insetTop.
    const double span = range.max - range.min == 0 ? 1 : range.max - range.min;
    const auto yOf = [&](double v) { return insetTop + ph - (v - range.min) / span * ph; };

    // Grid values; one wider than the gutter ("338.2 MB") widens it rather than run out of the box.
    const QFont gridFont = pixelFont(painter.font(), 10);
    const double gridValues[] = { range.max, range.min + span / 2, range.min };
    QString gridTexts[3];
    double widestText = 0;
    for (int i = 0; i < 3; ++i) {
        gridTexts[i] = formatMetricValue(gridValues[i], data.metricName);
        widestText = std::max(widestText, paintedText::width(gridTexts[i], gridFont));
    }
    // The gutter is at least insetLeft (40) px, otherwise the widest label rounded up plus 4: a
    // 51.3 px label gives 56.
    const double left = std::max<double>(insetLeft, std::ceil(widestText) + 4);
    const double pw = width - (left + insetRight);

    painter.save();
    painter.translate(origin);
    painter.setRenderHint(QPainter::Antialiasing, true);

    painter.setPen(whiteAlpha(0.45));
    for (int i = 0; i < 3; ++i) {
        // Rounding then adding 0.5 places each grid line on one whole pixel row and centres its
        // label on that row.
        const double y = std::round(yOf(gridValues[i])) + 0.5;
        horizontalLine(painter, left, width - insetRight, y, whiteAlpha(0.08));
        paintedText::draw(painter, QRectF(0, y - 8, left - 4, 16), Qt::AlignRight | Qt::AlignVCenter, gridTexts[i],
            gridFont);
    }

    const QColor color = lineColor(data.color);
    QList<QPointF> points;
    const qsizetype n = samples.size();
    const double firstX = left + 4;
    const double lastX = width - 14;
    // The step never drops below 1 px. Example: firstX 44, lastX 286 and 5 samples give a step of
    // 60.5.
    const double step = n > 1 ? std::max((lastX - firstX) / double(n - 1), 1.0) : 0;
    for (qsizetype i = 0; i < n; ++i) {
        // A single sample sits in the middle of the plot width.
        const double x = n == 1 ? left + pw / 2 : firstX + step * double(i);
        // Clamped to at least 12 px below the chart top and 4 px above the baseline, so the 3.5 px
        // end marker stays inside the plot.
        const double y = std::clamp(yOf(samples[i]), 12.0, insetTop + ph - 4);
        points.append(QPointF(x, y));
    }

    if (points.size() > 1) {
        // Filled without antialiasing: its one slanted edge lies under the middle of the 2 px
        // line, and its other edges on whole pixels, so it looks the same at a fifth of the cost.
        QPolygonF area;
        area.reserve(points.size() + 2);
        // The polygon drops to the baseline at the first and last x, so the gradient fills only
        // the area under the line.
        area.append(QPointF(points.front().x(), insetTop + ph));
        area.append(points);
        area.append(QPointF(points.back().x(), insetTop + ph));
        QLinearGradient gradient(0, insetTop, 0, insetTop + ph);
        QColor top(color);
        top.setAlpha(0x55);
        QColor bottom(color);
        bottom.setAlpha(0x08);
        gradient.setColorAt(0, top);
        gradient.setColorAt(1, bottom);
        painter.setPen(Qt::NoPen);
        painter.setBrush(gradient);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.drawPolygon(area);
        painter.setRenderHint(QPainter::Antialiasing, true);

        // Flat segments in one call, then the round joins (see paintRoundJoins). The colour is
        // opaque, so where they overlap nothing shows through twice.
        QList<QLineF> segments;
        segments.reserve(points.size() - 1);
        for (qsizetype i = 1; i < points.size(); ++i)
            segments.append(QLineF(points[i - 1], points[i]));
        // drawLines draws each segment on its own, so this pen's join style has no effect; the
        // joins come from paintRoundJoins.
        painter.setPen(QPen(color, 2, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawLines(segments);
        paintRoundJoins(painter, points, color, 2);
    }
    if (!points.isEmpty()) {
        // Marks the latest sample with a dark-outlined dot in the line colour.
        painter.setPen(QPen(QColor(0x1a, 0x1a, 0x1a), 1));
        painter.setBrush(color);
        painter.drawEllipse(points.back(), 3.5, 3.5);
    }

    const QFont axisFont = pixelFont(painter.font(), 9);
    painter.setPen(whiteAlpha(0.35));
    const double labelTop = height - 18;
    // The axis labels are centred at 20% and 80% of the plot width, each in an 80 px-wide box.
    paintedText::draw(painter, QRectF(left + 0.2 * pw - 40, labelTop, 80, 12), Qt::AlignHCenter | Qt::AlignTop,
        texts.older, axisFont);
    paintedText::draw(painter, QRectF(left + 0.8 * pw - 40, labelTop, 80, 12), Qt::AlignHCenter | Qt::AlignTop,
        texts.now, axisFont);
    painter.restore();
}

void paintBox(QPainter &painter, QPoint origin, const SparklineData &data, const SparklineTexts &texts)
{
    const QRect box(origin, QSize(data.width, boxHeight(data)));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The pixel ratio comes from the paint device, or 1 when the painter has none, so the cached
    // frame matches the target resolution.
    painter.drawPixmap(box.topLeft(), boxFrame(box.size(), painter.device() ? painter.device()->devicePixelRatio() : 1));

    const QString value = formatMetricValue(data.currentValue, data.metricName);
    const QFont base = painter.font();
    const QFont bold = pixelFont(base, 13, true);
    const QFont small = pixelFont(base, 11);
    const int valueWidth = int(std::ceil(paintedText::width(value, bold)));
    const QRect title(box.left() + 8, box.top() + 4, data.width - 16, titleHeight - 6);
    painter.setPen(strongText);
    paintedText::draw(painter, title, Qt::AlignRight | Qt::AlignVCenter, value, bold);
    painter.setPen(mutedText);
    // The name gets what the right-aligned value leaves, less an 8 px gap, and is elided in the
    // middle.
    const QRect nameRect = title.adjusted(0, 0, -(valueWidth + 8), 0);
    paintedText::draw(painter, nameRect, Qt::AlignLeft | Qt::AlignVCenter, data.metricName, small, Qt::ElideMiddle);

    const QList<double> finite = samples(data.points);
    const QRect chart(box.left(), box.top() + titleHeight, data.width, data.height);
    // The chart is drawn only when the box is active and has a finite sample. Otherwise a centred
    // italic text shows: the waiting text while active, the start prompt when not.
    if (data.active && !finite.isEmpty()) {
        paintChart(painter, chart.topLeft(), data, finite, texts);
        painter.setPen(mutedText);
        paintedText::draw(painter, QRect(box.left() + 8, chart.bottom() + 1, data.width - 16, footerHeight - 2),
            Qt::AlignLeft | Qt::AlignVCenter, texts.samples, small);
    } else {
        QFont italic(small);
        italic.setItalic(true);
        painter.setPen(mutedText);
        paintedText::draw(painter, chart.adjusted(12, 0, -12, 0), Qt::AlignCenter | Qt::TextWordWrap,
            data.active ? texts.waiting : texts.startMonitoring, italic);
    }
    painter.restore();
}

} // namespace sparkline

ClusterMetricSparkline::ClusterMetricSparkline(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"cluster-metric-sparkline"_s);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

ClusterMetricSparkline::~ClusterMetricSparkline() = default;

void ClusterMetricSparkline::setData(SparklineData data)
{
    m_data = std::move(data);
    // The widget's size follows the data, so each setData fixes the size again before repainting.
    setFixedSize(sizeHint());
    update();
}

void ClusterMetricSparkline::setTexts(SparklineTexts texts)
{
    m_texts = std::move(texts);
    update();
}

QSize ClusterMetricSparkline::sizeHint() const
{
    return { m_data.width, sparkline::boxHeight(m_data) };
}

void ClusterMetricSparkline::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    sparkline::paintBox(painter, QPoint(0, 0), m_data, m_texts);
}

} // namespace kvn
