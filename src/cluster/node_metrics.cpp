/*
 * Converts monitoring templates and their metric parameters to and from stored JSON, reads metric
 * values out of a nodes-stats response by dotted path, and formats those values and chart ranges
 * for display. Loading is lenient: entries that are not objects or lack a usable name are dropped,
 * a missing numeric id falls back to the current time in milliseconds, and every loaded template
 * is put in group "my". StatPath splits a path once and then walks objects by key and arrays by
 * position; statValue and numericStatValue apply it to one node's entry, with the string "-"
 * standing for anything missing or not a scalar. Field hints and the shape string are both taken
 * from the first node of the response only.
 */
#include "cluster/node_metrics.h"

#include <cmath>
#include <limits>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <QDateTime>
#include <QRegularExpression>
#include <QSet>

#include "cluster/cluster_layout.h"
#include "json/json.h"

using namespace Qt::StringLiterals;

namespace kvn {

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Whole numbers below 9e15 in magnitude are stored as JSON integers, so an id of 20 is written as
// an integer; fractional, huge or non-finite ids stay doubles.
boost::json::value idValue(double id)
{
    if (std::isfinite(id) && std::trunc(id) == id && std::fabs(id) < 9.0e15)
        return boost::json::value(static_cast<std::int64_t>(id));
    return boost::json::value(id);
}

// Builds a graphic-type parameter for the built-in template; given bounds are cast to integers and
// a missing bound becomes JSON null.
StatParam param(double id, const QString &name, std::optional<double> min, std::optional<double> max,
    std::optional<QString> color)
{
    StatParam p;
    p.id = id;
    p.name = name;
    p.type = statTypeGraphic;
    p.min = min ? boost::json::value(static_cast<std::int64_t>(*min)) : boost::json::value();
    p.max = max ? boost::json::value(static_cast<std::int64_t>(*max)) : boost::json::value();
    p.color = std::move(color);
    return p;
}

// The leading base-10 whole number of a text, after blanks and an optional sign.
double leadingInteger(const QString &text)
{
    // Only the start of the text counts, so "  -42abc" gives -42 while "x1" gives NaN, which
    // callers treat as no value.
    static const QRegularExpression pattern(u"^\\s*([+-]?\\d+)"_s);
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return nan;
    return match.captured(1).toDouble();
}

QString fixedOne(double value)
{
    return QString::number(value, 'f', 1);
}

// Walks depth first, extending the dotted prefix per nested object, so
// {"os":{"cpu":{"percent":5}}} yields "os.cpu.percent". Leaves sitting directly at the top level
// are skipped because top is true only there, and seen keeps any path from being appended twice.
void collectLeaves(const boost::json::object &object, const QString &prefix, bool top, QStringList &paths,
    QSet<QString> &seen)
{
    for (const auto &member : object) {
        const QString key = toQString(member.key());
        const QString path = prefix.isEmpty() ? key : prefix + u'.' + key;
        if (member.value().is_object()) {
            collectLeaves(member.value().get_object(), path, false, paths, seen);
        } else if (!top && !seen.contains(path)) {
            seen.insert(path);
            paths.append(path);
        }
    }
}

} // namespace

// One built-in template, id 1 in group "default", with four parameters; two of them have 0 to 100
// bounds and two carry the default chart colour.
QList<StatTemplate> defaultTemplates()
{
    StatTemplate builtIn;
    builtIn.id = 1;
    builtIn.name = u"default"_s;
    builtIn.group = u"default"_s;
    builtIn.statsParams = {
        param(10, u"os.cpu.percent"_s, std::nullopt, std::nullopt, std::nullopt),
        param(20, u"os.mem.used_percent"_s, 0, 100, defaultChartColor),
        param(30, u"os.swap.free_in_bytes"_s, std::nullopt, std::nullopt, defaultChartColor),
        param(40, u"jvm.mem.heap_used_percent"_s, 0, 100, std::nullopt),
    };
    return { builtIn };
}

double currentTimeMs()
{
    return double(QDateTime::currentMSecsSinceEpoch());
}

boost::json::value statParamToJson(const StatParam &p)
{
    boost::json::object stored;
    stored["id"] = idValue(p.id);
    stored["name"] = toJsonString(p.name);
    stored["type"] = toJsonString(p.type);
    stored["enabled"] = p.enabled;
    stored["min"] = p.min;
    stored["max"] = p.max;
    stored["color"] = p.color ? boost::json::value(toJsonString(*p.color)) : boost::json::value();
    return stored;
}

boost::json::value statTemplateToJson(const StatTemplate &t)
{
    boost::json::object stored;
    stored["id"] = idValue(t.id);
    stored["name"] = toJsonString(t.name);
    stored["group"] = toJsonString(t.group);
    boost::json::array params;
    for (const StatParam &p : t.statsParams)
        params.push_back(statParamToJson(p));
    stored["statsParams"] = std::move(params);
    return stored;
}

boost::json::value statTemplatesToJson(const QList<StatTemplate> &templates)
{
    boost::json::array list;
    for (const StatTemplate &t : templates)
        list.push_back(statTemplateToJson(t));
    return list;
}

std::optional<StatParam> statParamFromJson(const boost::json::value &stored)
{
    if (!stored.is_object())
        return std::nullopt;
    StatParam p;
    p.name = jsonStringMember(stored, "name");
    const boost::json::value *id = jsonMember(stored, "id");
    // A missing or non-numeric id is replaced by the current time in milliseconds.
    p.id = id && id->is_number() ? id->to_number<double>() : currentTimeMs();
    // Any type other than graphic, including a missing one, becomes last-value.
    p.type = jsonStringMember(stored, "type") == statTypeGraphic ? statTypeGraphic : statTypeLastValue;
    const boost::json::value *enabled = jsonMember(stored, "enabled");
    // Only a false bool or a numeric zero disables; a missing member, null, strings and other
    // values leave the parameter enabled.
    p.enabled = !(enabled && ((enabled->is_bool() && !enabled->get_bool()) || (enabled->is_number() && enabled->to_number<double>() == 0)));
    // Bounds are kept as raw JSON of any type; chartRange interprets them later through
    // parseOptionalNumber.
    if (const boost::json::value *min = jsonMember(stored, "min"))
        p.min = *min;
    if (const boost::json::value *max = jsonMember(stored, "max"))
        p.max = *max;
    const boost::json::value *color = jsonMember(stored, "color");
    if (color && color->is_string())
        p.color = toQString(color->get_string());
    return p;
}

std::optional<StatTemplate> statTemplateFromJson(const boost::json::value &stored)
{
    if (!stored.is_object())
        return std::nullopt;
    const boost::json::value *name = jsonMember(stored, "name");
    // Templates without a non-blank string name are dropped; the name is then kept untrimmed.
    if (!name || !name->is_string() || toQString(name->get_string()).trimmed().isEmpty())
        return std::nullopt;
    StatTemplate t;
    t.name = toQString(name->get_string());
    const boost::json::value *id = jsonMember(stored, "id");
    t.id = id && id->is_number() ? id->to_number<double>() : currentTimeMs();
    // The stored group is ignored here, whatever it was.
    t.group = u"my"_s;
    const boost::json::value *params = jsonMember(stored, "statsParams");
    if (params && params->is_array()) {
        for (const boost::json::value &element : params->get_array()) {
            if (std::optional<StatParam> p = statParamFromJson(element))
                t.statsParams.append(std::move(*p));
        }
    }
    return t;
}

QList<StatTemplate> statTemplatesFromJson(const boost::json::value &stored)
{
    QList<StatTemplate> templates;
    if (!stored.is_array())
        return templates;
    for (const boost::json::value &element : stored.get_array()) {
        if (std::optional<StatTemplate> t = statTemplateFromJson(element))
            templates.append(std::move(*t));
    }
    return templates;
}

double normaliseIntervalSeconds(const boost::json::value &value)
{
    double seconds = nan;
    if (value.is_string())
        seconds = leadingInteger(toQString(value.get_string()));
    else if (value.is_number())
        seconds = value.to_number<double>();
    if (!std::isfinite(seconds) || seconds < 1)
        return defaultMonitoringIntervalSec;
    return std::min(seconds, 3600.0);
}

QString intervalText(double seconds)
{
    return QString::fromStdString(doubleText(seconds));
}

std::optional<double> leadingDecimal(const QString &text)
{
    // Accepts forms such as "12", "12.", ".5" and "1e3", or a signed "Infinity", after leading
    // blanks; trailing text is ignored, so "85.5%" gives 85.5. The Infinity literal is turned into
    // a signed infinity by hand.
    static const QRegularExpression pattern(
        u"^\\s*([+-]?(?:Infinity|(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][+-]?\\d+)?))"_s);
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QString literal = match.captured(1);
    if (literal.endsWith(u"Infinity"))
        return literal.startsWith(u'-') ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    bool ok = false;
    const double number = literal.toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return number;
}

// Empty strings and non-finite results give no value.
std::optional<double> parseOptionalNumber(const boost::json::value &value)
{
    std::optional<double> number;
    if (value.is_number())
        number = value.to_number<double>();
    else if (value.is_string() && !value.get_string().empty())
        number = leadingDecimal(toQString(value.get_string()));
    if (number && !std::isfinite(*number))
        return std::nullopt;
    return number;
}

// Empty pieces are skipped, so "a..b" walks like "a.b". A piece also works as an array position
// only when it is a canonical decimal: "0" and "12" qualify, while "01" or "+1" round-trip to
// different text and do not.
StatPath::StatPath(const QString &path)
    : m_blank(path.trimmed().isEmpty())
{
    for (const QString &piece : path.split(u'.', Qt::SkipEmptyParts)) {
        Piece p { toJsonString(piece), std::nullopt };
        bool ok = false;
        const qulonglong position = piece.toULongLong(&ok);
        if (ok && QString::number(position) == piece)
            p.position = std::size_t(position);
        m_pieces.push_back(std::move(p));
    }
}

// Each piece looks up a key in an object or a position in an array; a non-positional piece on an
// array, an out-of-range position, or reaching a scalar before the last piece all give "-".
// Example: "fs.data.0.total" on {"fs":{"data":[{"total":5}]}} gives 5, while ending on an object,
// array, bool or null also gives "-".
boost::json::value StatPath::valueIn(const boost::json::value &nodeEntry) const
{
    const boost::json::value missing(boost::json::string("-"));
    if (m_blank || !nodeEntry.is_object())
        return missing;
    const boost::json::value *current = &nodeEntry;
    for (const Piece &piece : m_pieces) {
        if (current->is_object()) {
            current = current->get_object().if_contains(piece.key);
        } else if (current->is_array()) {
            const boost::json::array &list = current->get_array();
            current = piece.position && *piece.position < list.size() ? &list[*piece.position] : nullptr;
        } else {
            return missing;
        }
        if (!current)
            return missing;
    }
    if (current->is_string() || current->is_number())
        return *current;
    return missing;
}

boost::json::value statValue(const boost::json::value &nodesStats, const QString &nodeId, const QString &path)
{
    // The response must hold a "nodes" object keyed by node id; a blank path, a missing node or a
    // missing "nodes" member all read as "-".
    const boost::json::value *nodes = jsonMember(nodesStats, "nodes");
    if (path.trimmed().isEmpty() || !nodes || !nodes->is_object())
        return boost::json::value(boost::json::string("-"));
    const boost::json::value *entry = nodes->get_object().if_contains(toJsonString(nodeId));
    if (!entry)
        return boost::json::value(boost::json::string("-"));
    return StatPath(path).valueIn(*entry);
}

std::optional<double> numericValue(const boost::json::value &value)
{
    std::optional<double> number;
    if (value.is_number())
        number = value.to_number<double>();
    else if (value.is_string())
        number = leadingDecimal(toQString(value.get_string()));
    if (number && !std::isfinite(*number))
        return std::nullopt;
    return number;
}

std::optional<double> numericStatValue(const boost::json::value &nodesStats, const QString &nodeId, const QString &path)
{
    return numericValue(statValue(nodesStats, nodeId, path));
}

// Joins node id, parameter id text and name with colons, so the same metric under two parameter
// ids gets two separate series.
QString seriesKey(const QString &nodeId, const StatParam &p)
{
    return nodeId + u':' + QString::fromStdString(doubleText(p.id)) + u':' + p.name;
}

QStringList collectStatFieldHints(const boost::json::value &nodesStats)
{
    const boost::json::value *nodes = jsonMember(nodesStats, "nodes");
    if (!nodes || !nodes->is_object() || nodes->get_object().empty())
        return {};
    // Only the first node in the object's order is examined, on the assumption that nodes share
    // one layout.
    const boost::json::value &first = nodes->get_object().begin()->value();
    if (!first.is_object())
        return {};
    QStringList paths;
    QSet<QString> seen;
    collectLeaves(first.get_object(), QString(), true, paths, seen);
    sortByCollation(paths);
    return paths;
}

// Each name is prefixed by its length, so names holding ':', '{' or '.' cannot be confused.
// Example: {"os":{"cpu":1}} gives "2:os{3:cpu.}".
std::string statFieldShape(const boost::json::value &nodesStats)
{
    const boost::json::value *nodes = jsonMember(nodesStats, "nodes");
    if (!nodes || !nodes->is_object() || nodes->get_object().empty())
        return {};
    const boost::json::value &first = nodes->get_object().begin()->value();
    if (!first.is_object())
        return {};
    std::string shape;
    // Each member: its name's length and bytes, then '{' … '}' around an object or '.' for a leaf.
    const auto walk = [&shape](const auto &self, const boost::json::object &object) -> void {
        for (const auto &member : object) {
            shape += std::to_string(member.key().size());
            shape += ':';
            shape.append(member.key().data(), member.key().size());
            if (member.value().is_object()) {
                shape += '{';
                self(self, member.value().get_object());
                shape += '}';
            } else {
                shape += '.';
            }
        }
    };
    walk(walk, first.get_object());
    return shape;
}

// Case-insensitive substring match that keeps the hints' order and stops at limit; blank text
// returns the first limit hints, and a limit of zero or less returns none.
QStringList filterFieldHints(const QStringList &hints, const QString &text, int limit)
{
    const QString needle = text.trimmed().toLower();
    QStringList result;
    for (const QString &hint : hints) {
        if (result.size() >= limit)
            break;
        if (needle.isEmpty() || hint.toLower().contains(needle))
            result.append(hint);
    }
    return result;
}

// Strings starting with a number are formatted as numbers; other strings are shown as they are,
// null as "-", and any other value as compact JSON.
QString formatMetricValue(const boost::json::value &value, const QString &metricName)
{
    double n = nan;
    if (value.is_number())
        n = value.to_number<double>();
    else if (value.is_string())
        n = leadingDecimal(toQString(value.get_string())).value_or(nan);
    if (!std::isfinite(n)) {
        if (value.is_string())
            return toQString(value.get_string());
        if (value.is_null())
            return u"-"_s;
        return compactJson(value);
    }
    const QString lower = metricName.toLower();
    if (!lower.contains(u"percent") && !lower.contains(u"bytes") && (value.is_int64() || value.is_uint64()))
        return numberQText(value); // exact beyond 2^53
    return formatMetricValue(n, metricName);
}

// Units are decimal, not binary. Examples: percent 45.67 gives floor(457.2)/10 = 45.7 then
// "45.7%"; bytes 1536000 is at least 1e6, so it shows "1.5 MB"; 999 bytes shows "999 B"; a plain
// 3.14 shows "3.1" while 7 shows "7".
QString formatMetricValue(double n, const QString &metricName)
{
    if (!std::isfinite(n))
        return QString::fromStdString(doubleText(n));
    const QString lower = metricName.toLower();
    if (lower.contains(u"percent"))
        return QString::fromStdString(doubleText(std::floor(n * 10 + 0.5) / 10)) + u'%';
    if (lower.contains(u"bytes")) {
        const double size = std::fabs(n);
        if (size >= 1e9)
            return fixedOne(n / 1e9) + u" GB"_s;
        if (size >= 1e6)
            return fixedOne(n / 1e6) + u" MB"_s;
        if (size >= 1e3)
            return fixedOne(n / 1e3) + u" KB"_s;
        return QString::fromStdString(doubleText(std::floor(n + 0.5))) + u" B"_s;
    }
    if (std::trunc(n) == n)
        return QString::fromStdString(doubleText(n));
    return fixedOne(n);
}

// Order of choice: two valid bounds with lo < hi win; percent-like names ("percent" or "_pct")
// fall back to 0 to 100; otherwise the finite points' span is padded by 12%, or by 15% of the
// magnitude (at least 0.15) when all points are equal, and no finite points give 0 to 1. A single
// given bound still overrides its own side. Example: points 20 and 30 give pad 1.2, so 18.8 to
// 31.2.
ChartRange chartRange(const QString &metricName, const QList<double> &points,
    const boost::json::value &min, const boost::json::value &max)
{
    const std::optional<double> lo = parseOptionalNumber(min);
    const std::optional<double> hi = parseOptionalNumber(max);
    if (lo && hi && *lo < *hi)
        return { *lo, *hi };
    const QString lower = metricName.toLower();
    if (lower.contains(u"percent") || lower.contains(u"_pct"))
        return { lo.value_or(0), hi.value_or(100) };
    double a = std::numeric_limits<double>::infinity();
    double b = -std::numeric_limits<double>::infinity();
    for (double point : points) {
        if (!std::isfinite(point))
            continue;
        a = std::min(a, point);
        b = std::max(b, point);
    }
    if (!std::isfinite(a))
        return { lo.value_or(0), hi.value_or(1) };
    const double pad = a == b ? std::max(std::fabs(a), 1.0) * 0.15 : (b - a) * 0.12;
    return { lo.value_or(a - pad), hi.value_or(b + pad) };
}

} // namespace kvn
