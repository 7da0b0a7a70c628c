/*
 * Data-driven Qt tests pin how the node-metrics helpers read cluster node statistics and chart
 * templates. Each case parses JSON text through the local json() helper, so fixtures stay readable
 * literals, and then checks one helper's result: interval normalising, value formatting by metric
 * name, chart ranges, path lookups into the stats fixture, field hint collection and filtering,
 * field shapes, series keys, and template loading and saving. The stats fixture mixes a rich node,
 * a sparse one and a malformed entry, so lookups reach each failure branch.
 */
#include <cmath>
#include <limits>

#include <QtTest>

#include "cluster/node_metrics.h"
#include "json/json.h"

using namespace Qt::StringLiterals;
using namespace kvn;

namespace {

// Aborts the whole run on malformed fixture text, so a typo in a fixture cannot pass as an
// expected failure of the code under test.
boost::json::value json(const QString &text)
{
    const JsonParseResult parsed = parseJson(text);
    if (!parsed.ok())
        qFatal("bad fixture: %s", qPrintable(parsed.error.message));
    return *parsed.value;
}

// Node n1 carries every kind of leaf the lookups meet: numbers, a percent stored as text, an
// integer past 2^53, a list, and text, boolean and null values. n2 is sparse and n3 is not an
// object.
const QString stats = uR"({
    "_nodes": {"total": 2},
    "nodes": {
        "n1": {
            "name": "node-1", "timestamp": 1700000000000, "roles": ["data"],
            "os": {"cpu": {"percent": 12, "load_average": {"1m": 0.5}}, "mem": {"used_percent": "47.5%"}},
            "jvm": {"mem": {"heap_used_percent": 33, "pools": {"young": {"used_in_bytes": 9007199254740993}}}},
            "fs": {"data": [{"path": "/a", "free_in_bytes": 100}, {"path": "/b", "free_in_bytes": 200}]},
            "odd": {"inf": "Infinity", "text": "abc", "flag": true, "null": null}
        },
        "n2": {"os": {"cpu": {"percent": 80}}},
        "n3": "broken"
    }})"_s;

// Stored templates with elements that do not validate.
const QString storedTemplates = uR"([
    {"id": 5, "name": " mine ", "group": "default", "statsParams": [
        {"id": 6, "name": "os.cpu.percent", "type": "graphic", "enabled": 0, "min": "1", "max": 90, "color": "#ff0000"},
        {"name": 7, "type": "pie", "enabled": "no", "color": 3},
        "junk"
    ]},
    {"name": "   "}, {"id": 1}, 17,
    {"id": "x", "name": "second", "statsParams": {}}
])"_s;

} // namespace

class NodeMetricsTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Names are ordered by the system's collation; the tests pin one.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // The expected values show 3 seconds as the fallback for zero, non-numeric, missing, negative
    // and list input, and 5000 reduced to 3600. Text gives whole seconds (" 12s" gives 12, "7.9"
    // gives 7), while a JSON number keeps its fraction.
    void interval_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<double>("seconds");
        QTest::newRow("text 0") << u"\"0\""_s << 3.0;
        QTest::newRow("5000") << u"5000"_s << 3600.0;
        QTest::newRow("text 7.9") << u"\"7.9\""_s << 7.0;
        QTest::newRow("number 7.9 stays fractional") << u"7.9"_s << 7.9;
        QTest::newRow("text with blanks and a tail") << u"\" 12s\""_s << 12.0;
        QTest::newRow("not numeric") << u"\"soon\""_s << 3.0;
        QTest::newRow("missing") << u"null"_s << 3.0;
        QTest::newRow("negative") << u"-4"_s << 3.0;
        QTest::newRow("list") << u"[5]"_s << 3.0;
    }

    void interval()
    {
        QFETCH(QString, value);
        QFETCH(double, seconds);
        QCOMPARE(normaliseIntervalSeconds(json(value)), seconds);
    }

    // The metric name picks the format. Percent metrics get a % sign with at most one decimal, in
    // any letter case. Byte metrics scale by 1000: 1536 / 1000 = 1.536 shows as 1.5 KB, and
    // 17179869184 / 10^9 = 17.18 shows as 17.2 GB. Other numbers show whole or to one decimal, so
    // 0.456 gives 0.5.
    void formatMetricValue_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("metric");
        QTest::addColumn<QString>("text");
        QTest::newRow("percent rounds to one decimal") << u"12.345"_s << u"os.cpu.percent"_s << u"12.3%"_s;
        QTest::newRow("whole percent") << u"50"_s << u"jvm.mem.heap_used_PERCENT"_s << u"50%"_s;
        QTest::newRow("percent as text") << u"\"47.56%\""_s << u"os.mem.used_percent"_s << u"47.6%"_s;
        QTest::newRow("kilobytes") << u"1536"_s << u"fs.total.free_in_bytes"_s << u"1.5 KB"_s;
        QTest::newRow("bytes") << u"999"_s << u"fs.total.free_in_bytes"_s << u"999 B"_s;
        // 999.6 is expected to stay in bytes after rounding up to 1000, not to move up to 1.0 KB.
        QTest::newRow("fractional bytes") << u"999.6"_s << u"x_bytes"_s << u"1000 B"_s;
        QTest::newRow("megabytes") << u"2500000"_s << u"os.swap.free_in_bytes"_s << u"2.5 MB"_s;
        QTest::newRow("gigabytes") << u"17179869184"_s << u"os.mem.total_in_bytes"_s << u"17.2 GB"_s;
        QTest::newRow("negative kilobytes") << u"-2000"_s << u"delta_bytes"_s << u"-2.0 KB"_s;
        QTest::newRow("whole") << u"7"_s << u"indices.docs.count"_s << u"7"_s;
        QTest::newRow("fraction") << u"0.456"_s << u"os.cpu.load_average.1m"_s << u"0.5"_s;
        // The expected text keeps the last digit of 2^53 + 1, which a double would lose, so the
        // integer must not pass through a double on its way to text.
        QTest::newRow("exact beyond 2^53") << u"9007199254740993"_s << u"jvm.count"_s << u"9007199254740993"_s;
        // Strings come back as their own text without quotes, even under a percent metric.
        QTest::newRow("dash stays") << u"\"-\""_s << u"os.cpu.percent"_s << u"-"_s;
        QTest::newRow("text stays") << u"\"green\""_s << u"status"_s << u"green"_s;
    }

    void formatMetricValue()
    {
        QFETCH(QString, value);
        QFETCH(QString, metric);
        QFETCH(QString, text);
        QCOMPARE(kvn::formatMetricValue(json(value), metric), text);
    }

    // Bounds come from min and max when they read as numbers. Percent metrics without bounds get 0
    // to 100. Otherwise the bounds come from the finite points with padding: 10..20 gets 1.2 on
    // each side, giving 8.8 and 21.2. Equal points of 50 get 7.5 on each side, a lone 0 gets 0.15,
    // and no finite point gives 0..1.
    void chartRange_data()
    {
        QTest::addColumn<QString>("metric");
        QTest::addColumn<QList<double>>("points");
        QTest::addColumn<QString>("min");
        QTest::addColumn<QString>("max");
        QTest::addColumn<double>("lo");
        QTest::addColumn<double>("hi");
        const double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("percent without bounds") << u"os.cpu.percent"_s << QList<double> { 3, 4 } << u"null"_s
                                                << u"null"_s << 0.0 << 100.0;
        QTest::newRow("_pct with a max") << u"disk_pct"_s << QList<double> {} << u"\"\""_s << u"\"80\""_s << 0.0 << 80.0;
        QTest::newRow("all equal") << u"count"_s << QList<double> { 50, 50 } << u"null"_s << u"null"_s << 42.5 << 57.5;
        QTest::newRow("10 to 20") << u"count"_s << QList<double> { 10, 20, 15 } << u"null"_s << u"null"_s << 8.8 << 21.2;
        QTest::newRow("zero pads by one") << u"count"_s << QList<double> { 0 } << u"null"_s << u"null"_s << -0.15 << 0.15;
        QTest::newRow("no finite points") << u"count"_s << QList<double> { inf } << u"null"_s << u"null"_s << 0.0 << 1.0;
        QTest::newRow("both bounds") << u"os.cpu.percent"_s << QList<double> { 3 } << u"\"10\""_s << u"20"_s << 10.0 << 20.0;
        // Explicit bounds are expected back as given even when min exceeds max, with no swapping.
        QTest::newRow("inverted bounds, one kept") << u"count"_s << QList<double> { 10, 20 } << u"30"_s << u"5"_s
                                                   << 30.0 << 5.0;
        // A min that does not read as a number is ignored, leaving the padded range of the points.
        QTest::newRow("text that is no number") << u"count"_s << QList<double> { 10, 20 } << u"\"abc\""_s
                                                << u"null"_s << 8.8 << 21.2;
    }

    void chartRange()
    {
        QFETCH(QString, metric);
        QFETCH(QList<double>, points);
        QFETCH(QString, min);
        QFETCH(QString, max);
        QFETCH(double, lo);
        QFETCH(double, hi);
        const ChartRange range = kvn::chartRange(metric, points, json(min), json(max));
        // Compared within a tolerance because the padded bounds are computed in floating point.
        QVERIFY2(std::fabs(range.min - lo) < 1e-9, qPrintable(QString::number(range.min)));
        QVERIFY2(std::fabs(range.max - hi) < 1e-9, qPrintable(QString::number(range.max)));
    }

    // Paths are dot-separated keys into the node's entry under nodes, and numeric pieces index
    // lists. statValue gives the leaf, or "-" when the path misses, ends on an object or a
    // boolean, or runs through a leaf. numericStatValue gives a number only for numeric leaves or
    // text that starts with a decimal, so "47.5%" gives 47.5.
    void statValues_data()
    {
        QTest::addColumn<QString>("node");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("number");
        QTest::newRow("number") << u"n1"_s << u"os.cpu.percent"_s << u"12"_s << u"12"_s;
        // Leading, trailing and doubled dots are expected to be skipped rather than make the
        // lookup miss.
        QTest::newRow("empty pieces skipped") << u"n1"_s << u".os..cpu.percent."_s << u"12"_s << u"12"_s;
        QTest::newRow("text read as leading decimal") << u"n1"_s << u"os.mem.used_percent"_s << u"\"47.5%\""_s << u"47.5"_s;
        QTest::newRow("list element") << u"n1"_s << u"fs.data.1.free_in_bytes"_s << u"200"_s << u"200"_s;
        QTest::newRow("list out of range") << u"n1"_s << u"fs.data.5.free_in_bytes"_s << u"\"-\""_s << QString();
        QTest::newRow("object is no value") << u"n1"_s << u"os.cpu"_s << u"\"-\""_s << QString();
        QTest::newRow("through a leaf") << u"n1"_s << u"name.first"_s << u"\"-\""_s << QString();
        QTest::newRow("boolean") << u"n1"_s << u"odd.flag"_s << u"\"-\""_s << QString();
        // Text reading Infinity comes back as text but yields no number.
        QTest::newRow("infinity is no number") << u"n1"_s << u"odd.inf"_s << u"\"Infinity\""_s << QString();
        QTest::newRow("plain text") << u"n1"_s << u"odd.text"_s << u"\"abc\""_s << QString();
        QTest::newRow("blank path") << u"n1"_s << u"  "_s << u"\"-\""_s << QString();
        QTest::newRow("unknown node") << u"n9"_s << u"os.cpu.percent"_s << u"\"-\""_s << QString();
        QTest::newRow("node entry not an object") << u"n3"_s << u"os"_s << u"\"-\""_s << QString();
    }

    void statValues()
    {
        QFETCH(QString, node);
        QFETCH(QString, path);
        QFETCH(QString, value);
        QFETCH(QString, number);
        const boost::json::value parsed = json(stats);
        QCOMPARE(compactJson(statValue(parsed, node, path)), value);
        const std::optional<double> numeric = numericStatValue(parsed, node, path);
        // A missing number maps to an empty string, so both outcomes fit one QString column.
        QCOMPARE(numeric ? QString::number(*numeric) : QString(), number);
    }

    // Hints are expected sorted and without duplicates, even though n2 repeats os.cpu.percent. A
    // list such as fs.data is one hint rather than one per element, and n1's top-level name,
    // timestamp and roles yield none.
    void fieldHints()
    {
        const QStringList hints = collectStatFieldHints(json(stats));
        QCOMPARE(hints,
            (QStringList { u"fs.data"_s, u"jvm.mem.heap_used_percent"_s, u"jvm.mem.pools.young.used_in_bytes"_s,
                u"odd.flag"_s, u"odd.inf"_s, u"odd.null"_s, u"odd.text"_s, u"os.cpu.load_average.1m"_s,
                u"os.cpu.percent"_s, u"os.mem.used_percent"_s }));
        // Filter text is trimmed and matched without regard to case, so " CPU" keeps the two
        // os.cpu hints.
        QCOMPARE(filterFieldHints(hints, u" CPU"_s), (QStringList { u"os.cpu.load_average.1m"_s, u"os.cpu.percent"_s }));
        // A root without node entries, or one that is not an object, gives no hints.
        QVERIFY(collectStatFieldHints(json(uR"({"nodes": {}})"_s)).isEmpty());
        QVERIFY(collectStatFieldHints(json(u"[]"_s)).isEmpty());

        QStringList many;
        for (int i = 0; i < 60; ++i)
            many.append(u"a.b%1"_s.arg(i));
        // An empty filter keeps hints but caps them at 40 of the 60.
        QCOMPARE(filterFieldHints(many, QString()).size(), 40);
    }

    // Equal shapes must mean equal hints: any change of a name, of nesting or of the first node
    // changes the shape; values do not.
    void fieldShape()
    {
        const std::string shape = statFieldShape(json(stats));
        QVERIFY(!shape.empty());
        // Replacing 12 with 99 changes only the cpu percent value, so the shape must stay the
        // same.
        QCOMPARE(statFieldShape(json(QString(stats).replace(u"12"_s, u"99"_s))), shape);
        // The variants rename a key, turn a leaf into an object, add a sibling key, or replace the
        // nodes with a different first node.
        const QString variants[] = {
            QString(stats).replace(u"\"percent\""_s, u"\"percent2\""_s),
            QString(stats).replace(u"\"1m\": 0.5"_s, u"\"1m\": {\"x\": 1}"_s),
            QString(stats).replace(u"\"1m\": 0.5"_s, u"\"1m\": 0.5, \"5m\": 2"_s),
            uR"({"nodes": {"n0": {"os": {}}}})"_s,
        };
        for (const QString &variant : variants) {
            // Each variant must really differ from the fixture, or a replace that matched nothing
            // would let the shape check pass without testing anything.
            QVERIFY2(json(variant) != json(stats), qPrintable(variant));
            QVERIFY2(statFieldShape(json(variant)) != shape, qPrintable(variant));
        }
        // No nodes give an empty shape, which the non-empty check above rules out for the real
        // fixture.
        QVERIFY(statFieldShape(json(uR"({"nodes": {}})"_s)).empty());
        // A name holding the shape's own marks is still told apart from nesting.
        QVERIFY(statFieldShape(json(u"{\"nodes\": {\"n\": {\"a{1:b.\": 1}}}"_s))
            != statFieldShape(json(uR"({"nodes": {"n": {"a": {"b": 1}}}})"_s)));
    }

    // The key joins the node id, the parameter id and the name with colons. This id needs more
    // than 32 bits, yet it must print as a whole integer.
    void seriesKeyFollowsIdAndName()
    {
        StatParam p;
        p.id = 1700000000123;
        p.name = u"os.cpu.percent"_s;
        QCOMPARE(seriesKey(u"n1"_s, p), u"n1:1700000000123:os.cpu.percent"_s);
    }

    void templatesRoundTripAndValidate()
    {
        // The built-in set is one template with four parameters; the second is memory with its own
        // color, and the first is a chart.
        const QList<StatTemplate> builtIn = defaultTemplates();
        QCOMPARE(builtIn.size(), 1);
        QCOMPARE(builtIn[0].statsParams.size(), 4);
        QCOMPARE(builtIn[0].statsParams[1].name, u"os.mem.used_percent"_s);
        QCOMPARE(builtIn[0].statsParams[1].color.value_or(QString()), u"#e8b84a"_s);
        QVERIFY(builtIn[0].statsParams[0].isGraphic());

        // Of the five stored entries, the number, the blank-named one and the one without a name
        // are dropped, leaving two. The junk element inside the first template's statsParams is
        // dropped too.
        const QList<StatTemplate> stored = statTemplatesFromJson(json(storedTemplates));
        QCOMPARE(stored.size(), 2);
        QCOMPARE(stored[0].id, 5.0);
        QCOMPARE(stored[0].name, u" mine "_s);
        // The group default is expected to load as my, while the name keeps its surrounding
        // blanks.
        QCOMPARE(stored[0].group, u"my"_s);
        QCOMPARE(stored[0].statsParams.size(), 2);
        const StatParam &first = stored[0].statsParams[0];
        // enabled 0 reads as false here, while the text no in the second parameter reads as true.
        QVERIFY(first.isGraphic() && !first.enabled);
        // min and max keep their JSON exactly as stored, text or number.
        QCOMPARE(compactJson(first.min), u"\"1\""_s);
        QCOMPARE(compactJson(first.max), u"90"_s);
        const StatParam &second = stored[0].statsParams[1];
        // A non-text name becomes empty, the unknown type pie becomes lastValue, and a non-text
        // color is dropped.
        QCOMPARE(second.name, QString());
        QCOMPARE(second.type, u"lastValue"_s);
        QVERIFY(second.enabled);
        QVERIFY(!second.color);
        QVERIFY(second.min.is_null());
        // A non-numeric id is replaced by a new one above 1.6e12, and an object given as
        // statsParams loads as an empty list.
        QVERIFY(stored[1].id > 1.6e12); // a fresh id
        QVERIFY(stored[1].statsParams.isEmpty());
        // A root that is not an array loads as no templates.
        QVERIFY(statTemplatesFromJson(json(uR"({"a": 1})"_s)).isEmpty());

        // What is written reads back unchanged.
        QCOMPARE(statTemplatesFromJson(statTemplatesToJson(stored)), stored);
    }
};

// Builds main() without creating any application object.
QTEST_APPLESS_MAIN(NodeMetricsTest)
#include "node_metrics_test.moc"
