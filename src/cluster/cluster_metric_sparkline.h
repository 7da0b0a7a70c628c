#pragma once

#include <boost/json/value.hpp>

#include <QList>
#include <QString>
#include <QWidget>

class QPainter;

namespace kvn {

// What one metric chart shows; sizes in logical pixels.
struct SparklineData
{
    QString metricName;
    boost::json::value currentValue;
    QList<double> points;
    boost::json::value min;
    boost::json::value max;
    QString color;
    bool active = true;
    int width = 248;
    int height = 96;
};

struct SparklineTexts
{
    QString startMonitoring; // "Start monitoring to collect chart data"
    QString waiting; // "Collecting data…"
    QString samples; // "{count} samples", already filled in by the caller
    QString older;
    QString now;
};

namespace sparkline {

constexpr int titleHeight = 24;
constexpr int footerHeight = 18;
inline int boxHeight(const SparklineData &data)
{
    return titleHeight + data.height + footerHeight;
}

// A 1 px line from x1 to x2 through the pixel centres at y (k + 0.5), square caps: the pixels
// drawLine gives with a 1 px pen, without the antialiased line stroker's cost per pixel.
void horizontalLine(QPainter &painter, double x1, double x2, double y, const QColor &color);

// The line colour: a "#rrggbb" text trimmed, else the default gold.
QColor lineColor(const QString &text);
// The finite samples, oldest first.
QList<double> samples(const QList<double> &points);
// The chart alone, its top-left corner at `origin` (width × height of `data`).
void paintChart(QPainter &painter, QPointF origin, const SparklineData &data, const QList<double> &samples,
    const SparklineTexts &texts);
// The framed box: metric name and value, chart or waiting text, sample count.
void paintBox(QPainter &painter, QPoint origin, const SparklineData &data, const SparklineTexts &texts);

} // namespace sparkline

// The small line chart of one metric of one node. The node list paints the same box itself
// (sparkline::paintBox) so that a hundred nodes do not need a hundred widgets.
class ClusterMetricSparkline final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ClusterMetricSparkline)

public:
    explicit ClusterMetricSparkline(QWidget *parent = nullptr);
    ~ClusterMetricSparkline() override;

    void setData(SparklineData data);
    const SparklineData &data() const { return m_data; }
    void setTexts(SparklineTexts texts);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    SparklineData m_data;
    SparklineTexts m_texts;
};

} // namespace kvn
