#pragma once

#include <optional>
#include <string>
#include <vector>

#include <boost/json/string.hpp>

#include <boost/json/value.hpp>

#include <QList>
#include <QString>
#include <QStringList>

// Node metrics: the parameters and their templates, reading a metric out of `_nodes/stats`,
// the polling interval, value formatting and chart ranges. Pure functions.
namespace kvn {

inline const QString statTypeLastValue = QStringLiteral("lastValue");
inline const QString statTypeGraphic = QStringLiteral("graphic");
inline const QString defaultChartColor = QStringLiteral("#e8b84a");
constexpr int maxStatSamples = 30;
constexpr int maxFieldHints = 40;
constexpr double defaultMonitoringIntervalSec = 3;

struct StatParam
{
    double id = 0;
    QString name; // dotted path inside a node's entry, e.g. os.cpu.percent
    QString type = statTypeLastValue;
    bool enabled = true;
    boost::json::value min; // as typed: null, a number or a text
    boost::json::value max;
    std::optional<QString> color;

    bool isGraphic() const { return type == statTypeGraphic; }
    friend bool operator==(const StatParam &, const StatParam &) = default;
};

struct StatTemplate
{
    double id = 0;
    QString name;
    QString group; // "default" for the built-in one, "my" for the user's
    QList<StatParam> statsParams;

    bool isUserTemplate() const { return group == u"my"; }
    friend bool operator==(const StatTemplate &, const StatTemplate &) = default;
};

QList<StatTemplate> defaultTemplates();
double currentTimeMs();

// Stored forms ("myClusterParamTemplates"); elements that do not validate are dropped.
boost::json::value statParamToJson(const StatParam &param);
boost::json::value statTemplateToJson(const StatTemplate &statTemplate);
boost::json::value statTemplatesToJson(const QList<StatTemplate> &templates);
std::optional<StatParam> statParamFromJson(const boost::json::value &stored);
std::optional<StatTemplate> statTemplateFromJson(const boost::json::value &stored);
QList<StatTemplate> statTemplatesFromJson(const boost::json::value &stored);

// Text: its leading whole number; a number: as is. Not finite or below 1: 3; at most 3600.
double normaliseIntervalSeconds(const boost::json::value &value);
QString intervalText(double seconds);

// The leading decimal number of a text, as a number literal would read it.
std::optional<double> leadingDecimal(const QString &text);
// Null and "" give nothing; numbers are taken, texts read as decimals; only finite results.
std::optional<double> parseOptionalNumber(const boost::json::value &value);

// A metric path split once, to be read out of many nodes' entries.
class StatPath
{
public:
    explicit StatPath(const QString &path);
    // The value at the path in one node's entry: a text or a number, else "-".
    boost::json::value valueIn(const boost::json::value &nodeEntry) const;

private:
    struct Piece
    {
        boost::json::string key;
        std::optional<std::size_t> position; // when the piece also names a list element
    };
    bool m_blank = true;
    std::vector<Piece> m_pieces;
};

// The value at `path` in the node's entry of `_nodes/stats`: a text or a number, else "-".
boost::json::value statValue(const boost::json::value &nodesStats, const QString &nodeId, const QString &path);
std::optional<double> numericStatValue(const boost::json::value &nodesStats, const QString &nodeId, const QString &path);
// A finite number, or a text's leading decimal when finite.
std::optional<double> numericValue(const boost::json::value &value);
QString seriesKey(const QString &nodeId, const StatParam &param);
// Dotted paths of the first node's leaves below its top level, sorted.
QStringList collectStatFieldHints(const boost::json::value &nodesStats);
// What the hints are made of (the first node's member names and kinds): equal shapes give equal
// hints, so a monitoring tick only compares this instead of sorting every path again.
std::string statFieldShape(const boost::json::value &nodesStats);
QStringList filterFieldHints(const QStringList &hints, const QString &text, int limit = maxFieldHints);

QString formatMetricValue(const boost::json::value &value, const QString &metricName);
QString formatMetricValue(double value, const QString &metricName);

struct ChartRange
{
    double min = 0;
    double max = 1;
    friend bool operator==(const ChartRange &, const ChartRange &) = default;
};
ChartRange chartRange(const QString &metricName, const QList<double> &points,
    const boost::json::value &min, const boost::json::value &max);

} // namespace kvn
