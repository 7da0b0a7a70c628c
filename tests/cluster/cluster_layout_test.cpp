/*
 * Tests how shard layouts are built from a cluster state, whether read through the JSON DOM or
 * straight from parser events. Also covers the cat shards fallback, the parsing of cat master,
 * nodes info and health responses, and index name filtering and suggestions. Fixtures are JSON
 * texts, and describe flattens a layout into one line that can be compared. generatedState builds
 * large states with every kind of copy, names beyond ASCII and nodes listed in reverse. The locale
 * is pinned first, because name order follows the collation.
 */
#include <string>
#include <thread>
#include <vector>

#include <QtTest>

#include "cluster/cluster_layout.h"
#include "layout_text.h"
#include "json/json.h"

using namespace Qt::StringLiterals;
using namespace kvn;

namespace {

// A fixture that fails to parse aborts the whole run, so a broken fixture can never pass as a test
// of bad input.
boost::json::value json(const QString &text)
{
    const JsonParseResult parsed = parseJson(text);
    if (!parsed.ok())
        qFatal("bad fixture: %s", qPrintable(parsed.error.message));
    return *parsed.value;
}

// "id/name* index[0p:STARTED 1r:UNASSIGNED],…" per node, nodes joined by " | ".
QString describe(const QList<ClusterNode> &nodes)
{
    // Each copy reads as its shard, then p or r, then :state when the record has one, then ! when
    // unassigned. A node without indexes ends in a space, as in "n3/n3 ".
    QStringList out;
    for (const ClusterNode &node : nodes) {
        QStringList indexes;
        for (const IndexShards &index : node.indexes) {
            QStringList shards;
            for (const ShardCopy &copy : index.shards) {
                QString text = copy.shard() + (copy.primary ? u"p"_s : u"r"_s);
                const QString state = jsonStringMember(copy.record(), "state");
                if (!state.isEmpty())
                    text += u':' + state;
                if (copy.unassigned)
                    text += u'!';
                shards.append(text);
            }
            indexes.append(index.name + u'[' + shards.join(u' ') + u']');
        }
        out.append(node.id + u'/' + node.name + (node.master ? u"*"_s : QString()) + u' ' + indexes.join(u','));
    }
    return out.join(u" | "_s);
}

// A routing object as the cluster state lists it.
QString routing(const QString &index, int shard, bool primary, const QString &state, const QString &node)
{
    // The placeholders are filled in order: %1 state, %2 primary, %3 node (an unquoted null when
    // empty), then %4 shard and %5 index in the later arg calls.
    return uR"({"state":"%1","primary":%2,"node":%3,"relocating_node":null,"shard":%4,"index":"%5"})"_s
        .arg(state, primary ? u"true"_s : u"false"_s, node.isEmpty() ? u"null"_s : u'"' + node + u'"')
        .arg(shard)
        .arg(index);
}

// A cluster state with every kind of copy, as Elasticsearch lists them.
QString fullState()
{
    // The seven-argument call fills %1 to %7, and the last arg fills %8, the lowest placeholder
    // left. There are two identical unassigned audit replicas, shard 10 is listed before shard 2
    // on n2, n1 holds an index "Audit" that differs from "audit" only in case, n3 has no copies
    // and no name, and routing_nodes has a member "junk" that is a number.
    return uR"({
    "master_node": "n1",
    "nodes": {"n1": {"name": "alpha"}, "n2": {"name": "beta"}},
    "metadata": {"indices": {"logs": {"state": "open"}, "audit": {"state": "open"}}},
    "routing_nodes": {
        "unassigned": [%1, %2, %3],
        "nodes": {
            "n2": [%4, %5, %6],
            "n1": [%7, %8],
            "n3": []
        },
        "junk": 7
    }})"_s
        .arg(routing(u"audit"_s, 0, false, u"UNASSIGNED"_s, {}),
            routing(u"audit"_s, 0, false, u"UNASSIGNED"_s, {}),
            routing(u"logs"_s, 1, false, u"UNASSIGNED"_s, {}),
            routing(u"logs"_s, 10, true, u"STARTED"_s, u"n2"_s),
            routing(u"logs"_s, 2, true, u"RELOCATING"_s, u"n2"_s),
            routing(u"audit"_s, 0, true, u"STARTED"_s, u"n2"_s),
            routing(u"logs"_s, 2, false, u"INITIALIZING"_s, u"n1"_s))
        .arg(routing(u"Audit"_s, 0, true, u"STARTED"_s, u"n1"_s));
}

// A cluster state as an engine writes it: nodes with names, metadata, every kind of copy.
std::string generatedState(int nodes, int indexes, int shards, bool pretty)
{
    boost::json::object state;
    state["cluster_name"] = "gen";
    state["master_node"] = "id-2";
    boost::json::object nodeInfo;
    for (int n = 0; n < nodes; ++n)
        nodeInfo["id-" + std::to_string(n)] = boost::json::object { { "name", "data-" + std::to_string(n) },
            { "roles", boost::json::array { "data", "master" } } };
    state["nodes"] = std::move(nodeInfo);
    boost::json::object indices;
    const auto indexName = [](int i) {
        // Mixed case, digits and a name beyond ASCII: the order is the collation's.
        static const char *stems[] = { "logs-", "Logs-", "metrics_", "größe-", "a" };
        // Index 7 gives metrics_7 and index 13 gives größe-13, so the stems alternate among the
        // indexes.
        return std::string(stems[i % 5]) + std::to_string(i);
    };
    for (int i = 0; i < indexes; ++i) {
        indices[indexName(i)] = boost::json::object { { "state", "open" },
            { "settings", { { "index", { { "number_of_shards", std::to_string(shards) }, { "uuid", "u" + std::to_string(i) } } } } },
            { "mappings", { { "properties", { { "message", { { "type", "text" } } }, { "n", { { "type", "long" } } } } } } },
            { "aliases", boost::json::array { "all" } }, { "big", 9223372036854775807LL }, { "ratio", 0.1 } };
    }
    state["metadata"] = boost::json::object { { "cluster_uuid", "c" }, { "indices", std::move(indices) } };
    std::vector<boost::json::array> lists(static_cast<std::size_t>(nodes));
    boost::json::array unassigned;
    // States follow the running copy count: copies 0 and 1 are STARTED, 2 is RELOCATING and 3 is
    // INITIALIZING, then the cycle repeats.
    static const char *states[] = { "STARTED", "STARTED", "RELOCATING", "INITIALIZING" };
    int copy = 0;
    for (int i = 0; i < indexes; ++i) {
        for (int s = 0; s < shards; ++s) {
            // There are two copies per shard, primary then replica. copy counts over the whole
            // state, so states and unassigned picks move across the indexes.
            for (int replica = 0; replica < 2; ++replica, ++copy) {
                boost::json::object record { { "state", states[copy % 4] }, { "primary", replica == 0 },
                    { "node", nullptr }, { "relocating_node", nullptr }, { "shard", s }, { "index", indexName(i) },
                    { "allocation_id", { { "id", "a" + std::to_string(copy) } } } };
                // Every seventh copy from the fourth (copies 3, 10, 17 and so on) is unassigned,
                // with details that hold quotes, a newline and a tab.
                if (copy % 7 == 3) {
                    record["state"] = "UNASSIGNED";
                    record["unassigned_info"] = boost::json::object { { "reason", "NODE_LEFT" },
                        { "details", "node_left [id-1] \"gone\"\n\tsee log" } };
                    unassigned.push_back(std::move(record));
                    continue;
                }
                // Placement rotates over the nodes: with 7 nodes and 3 shards, the replica of
                // index 2, shard 1, lands on (6 + 1 + 1) % 7 = 1, so on id-1.
                const int node = (i * shards + s + replica) % nodes;
                record["node"] = "id-" + std::to_string(node);
                lists[std::size_t(node)].push_back(std::move(record));
            }
        }
    }
    boost::json::object byNode;
    for (int n = nodes - 1; n >= 0; --n) // not in the order of `nodes`
        byNode["id-" + std::to_string(n)] = std::move(lists[std::size_t(n)]);
    state["routing_table"] = boost::json::object { { "indices", boost::json::object() } };
    state["routing_nodes"] = boost::json::object { { "unassigned", std::move(unassigned) }, { "nodes", std::move(byNode) } };
    // pretty picks indented output, so the event reader also meets white space between tokens.
    return pretty ? prettyJsonUtf8(state) : compactJsonUtf8(state);
}

} // namespace

class ClusterLayoutTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Names are ordered by the system's collation; the tests pin one.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void layoutFromClusterState_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("master");
        QTest::addColumn<QStringList>("metadataKeys");

        // Input that is not an object gives no nodes, no master and no metadata.
        QTest::newRow("not an object") << u"[1,2]"_s << QString() << QString() << QStringList();
        // The master id comes through even though routing_nodes is missing, and the layout has no
        // nodes.
        QTest::newRow("no routing keeps the master") << uR"({"master_node":"n1","nodes":{}})"_s << QString()
                                                     << u"n1"_s << QStringList();

        // Elasticsearch lists the unassigned copies first; two replicas of one shard stay one.
        const QString full = fullState();
        // Unassigned copies come first as a node of their own, and the two equal audit replicas
        // become one. Nodes follow routing_nodes order (n2 before n1), shards are in numeric order
        // (2 before 10), n1 is starred as master, n3 is named by its id, and the metadata keys
        // keep document order.
        QTest::newRow("unassigned first, names, master, shard order")
            << full
            << u"unassigned/unassigned audit[0r:UNASSIGNED!],logs[1r:UNASSIGNED!]"
               u" | n2/beta audit[0p:STARTED],logs[2p:RELOCATING 10p:STARTED]"
               u" | n1/alpha* Audit[0p:STARTED],logs[2r:INITIALIZING]"
               u" | n3/n3 "_s
            << u"n1"_s << QStringList { u"logs"_s, u"audit"_s };
        // A shard key is its text: 1 and "1" are one shard (the last listed stays), "01" another.
        QTest::newRow("shard keys as texts")
            << uR"({"routing_nodes": {"unassigned": [
                   {"index": "i", "shard": "1", "primary": false, "state": "UNASSIGNED"},
                   {"index": "i", "shard": "x", "primary": false, "state": "unassigned"},
                   {"index": "i", "shard": "01", "primary": false, "state": "UNASSIGNED"},
                   {"index": "i", "shard": 1, "primary": true, "state": "UNASSIGNED"},
                   {"index": "i", "shard": 18446744073709551615, "primary": false},
                   {"index": "i", "shard": 2.0, "primary": false},
                   {"index": "i", "primary": false}]}})"_s
            << u"unassigned/unassigned i[1p:UNASSIGNED! 01r:UNASSIGNED! 2r 18446744073709551615r xr:unassigned! undefinedr]"_s
            << QString() << QStringList();
        // Wrong shapes are passed over: an unassigned object and a node whose list is a text still
        // give the unassigned node and n9, both without indexes.
        QTest::newRow("unassigned that is not a list")
            << uR"({"routing_nodes": {"unassigned": {"x": 1}, "nodes": {"n9": "nope"}}})"_s
            << u"unassigned/unassigned  | n9/n9 "_s << QString() << QStringList();
    }

    void layoutFromClusterState()
    {
        QFETCH(QString, state);
        QFETCH(QString, expected);
        QFETCH(QString, master);
        QFETCH(QStringList, metadataKeys);

        const ShardLayout layout = kvn::layoutFromClusterState(json(state));
        QCOMPARE(describe(layout.nodes), expected);
        // describe covers only nodes and copies, so the master and the metadata names are checked
        // on their own.
        QCOMPARE(layout.masterNodeId.value_or(QString()), master);
        QCOMPARE(layout.indexesMetadata().names(), metadataKeys);
    }

    void shardRecordsStayAsSent()
    {
        const ShardLayout layout = kvn::layoutFromClusterState(json(uR"({"routing_nodes": {"nodes": {"n1": [
            {"state":"RELOCATING","primary":false,"node":"n1","relocating_node":"n2","shard":3,"index":"i",
             "allocation_id":{"id":"a","relocation_id":"b"},"expected_shard_size_in_bytes":12345678901234}
        ]}}})"_s));
        QCOMPARE(layout.nodes.size(), 1);
        const ShardCopy &copy = layout.nodes[0].indexes[0].shards[0];
        // The record comes back as the same compact text: member order, nested objects and a
        // number beyond 32 bits are kept.
        QCOMPARE(compactJson(copy.record()),
            uR"({"state":"RELOCATING","primary":false,"node":"n1","relocating_node":"n2","shard":3,"index":"i","allocation_id":{"id":"a","relocation_id":"b"},"expected_shard_size_in_bytes":12345678901234})"_s);
    }

    // The layout read from the parser's events is the one the DOM gives, records and metadata
    // included; text of a shape only the DOM can lay out the same way is read through it.
    void eventsGiveTheDomsLayout_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("fromEvents");

        // Each row is fed as UTF-8 bytes. fromEvents says whether readClusterState is expected to
        // read from the events (true) or to fall back to the DOM (false).
        const auto row = [](const char *name, const QString &text, bool fromEvents) {
            QTest::newRow(name) << text.toUtf8() << fromEvents;
        };
        // The rows up to the DOM group are to be read from the events and still match the DOM.
        // They cover unknown members, repeated keys inside a record, escapes in values, a byte
        // order mark and empty names.
        row("full", fullState(), true);
        row("generated", QString::fromStdString(generatedState(7, 60, 3, false)), true);
        row("generated, indented", QString::fromStdString(generatedState(4, 25, 2, true)), true);
        row("no routing keeps the master", uR"({"master_node":"n1","nodes":{}})"_s, true);
        row("no routing, no metadata either",
            uR"({"metadata":{"indices":{"a":{}}},"routing_table":{"x":1}})"_s, true);
        row("unassigned that is not a list", uR"({"routing_nodes": {"unassigned": {"x": 1}, "nodes": {"n9": "nope"}}})"_s, true);
        row("members in any order, names from any object member",
            uR"({"routing_nodes":{"more":{"n2":[{"index":"b","shard":"4","primary":true,"state":"STARTED"}]},
                 "nodes":{"n1":[{"shard":0,"index":"a","state":"unassigned"}]},"unassigned":[],"list":[1]},
                 "nodes":{"n1":{"name":"one","name":"uno"},"n2":{"name":7},"n3":"x"},
                 "master_node":"n2","metadata":{"indices":{"a":{"x":[1,{"y":null}]},"b":3}}})"_s, true);
        row("repeated keys of a record: the last counts",
            uR"({"routing_nodes":{"nodes":{"n1":[{"index":"a","shard":1,"index":"b","primary":true,
                 "primary":"yes","state":"UNASSIGNED","state":null,"shard":2}]}}})"_s, true);
        row("escaped texts in records and master",
            uR"({"master_node":"n\u0031","nodes":{"n\u0031":{"name":"w\u0022x\\"}},
                 "routing_nodes":{"nodes":{"n1":[{"index":"lo\u0067s","shard":0,"state":"UN\u0041SSIGNED"},
                 {"index":"ctl\n","shard":"1"}]}}})"_s, true);
        row("index metadata that is no object",
            uR"({"metadata":{"indices":[1]},"routing_nodes":{"nodes":{"n1":[]}}})"_s, true);
        // A leading U+FEFF, spaces, a tab and a trailing CR LF surround the value.
        row("byte order mark and white space",
            u"\uFEFF \n{ \"routing_nodes\" : { \"nodes\" : { \"n1\" : [ { \"index\" : \"i\" , \"shard\" : 3 } ] } } ,"
            u" \"metadata\" : { \"indices\" : { \"i\" :\t{ \"s\" : 1 } } } }\r\n"_s, true);
        row("empty names", uR"({"routing_nodes":{"nodes":{"":[{"index":"","shard":0}]}},"nodes":{"":{"name":""}}})"_s, true);

        // The DOM's reading.
        row("shard keys as texts", uR"({"routing_nodes":{"unassigned":[{"index":"i","shard":"01"},{"index":"i","shard":1}]}})"_s, false);
        // From here on, the DOM path is expected for: shards that are not plain non-negative
        // integers, records that are not objects, and a top level that is not an object.
        row("shard as a fraction", uR"({"routing_nodes":{"nodes":{"n1":[{"index":"i","shard":2.0}]}}})"_s, false);
        row("negative shard", uR"({"routing_nodes":{"nodes":{"n1":[{"index":"i","shard":-1}]}}})"_s, false);
        row("no shard", uR"({"routing_nodes":{"nodes":{"n1":[{"index":"i"}]}}})"_s, false);
        row("record that is no object", uR"({"routing_nodes":{"nodes":{"n1":[{"index":"i","shard":0},7]}}})"_s, false);
        row("record that is a list", uR"({"routing_nodes":{"unassigned":[[]]}})"_s, false);
        row("not an object", u"[1,2]"_s, false);
        row("a scalar", u"\"state\""_s, false);
        // Repeated keys at the levels that shape the layout also send the reading to the DOM: the
        // routing, a node, a name list and index metadata.
        row("repeated routing", uR"({"routing_nodes":{"nodes":{"n1":[]}},"routing_nodes":{"nodes":{"n2":[]}}})"_s, false);
        row("repeated node", uR"({"routing_nodes":{"nodes":{"n1":[{"index":"a","shard":0}],"n1":[]}}})"_s, false);
        row("repeated name list", uR"({"nodes":{"n1":{"name":"a"},"n1":{"name":"b"}},"routing_nodes":{"nodes":{"n1":[]}}})"_s, false);
        row("repeated index metadata",
            uR"({"metadata":{"indices":{"i":{"a":1},"i":{"a":2}}},"routing_nodes":{"nodes":{"n1":[]}}})"_s, false);
        // Escapes in a node id or in an index metadata name also force the DOM, while escapes in
        // record values and in the master id stayed on the events path above.
        row("escaped node id", uR"({"routing_nodes":{"nodes":{"n\u0031":[{"index":"a","shard":0}]}}})"_s, false);
        row("escaped index metadata name",
            uR"({"metadata":{"indices":{"\u0069":{"a":1}}},"routing_nodes":{"nodes":{"n1":[]}}})"_s, false);
        // Repeated keys deeper inside a metadata entry or a record keep the events path.
        row("duplicate keys inside metadata are the DOM's",
            uR"({"metadata":{"indices":{"i":{"a":1,"a":2}}},"routing_nodes":{"nodes":{"n1":[{"index":"i","shard":0,"x":{"k":1,"k":2}}]}}})"_s,
            true);
        // A UTF-8 lead byte closed at once by the quote makes the text invalid, and the DOM is
        // expected to read it.
        QTest::newRow("invalid UTF-8") << QByteArray("{\"routing_nodes\":{\"nodes\":{\"n1\":[{\"index\":\"caf\xC3\",\"shard\":0}]}}}")
                                       << false;
        QTest::newRow("lone surrogate") << QByteArray(R"({"routing_nodes":{"nodes":{"n1":[{"index":"a\ud800","shard":0}]}}})")
                                        << false;

        // Not JSON: the error parseJson gives.
        const QByteArray full = fullState().toUtf8();
        // The rows that follow are not JSON: the reading is expected to fail with the same message
        // and position that parseJson reports.
        QTest::newRow("cut short") << full.left(full.size() / 2) << false;
        // The cut falls three bytes into the first RELOCATING, inside a string of a record.
        QTest::newRow("cut in a record") << full.left(full.indexOf("RELOCATING") + 3) << false;
        QTest::newRow("text after the state") << full + " x" << false;
        QTest::newRow("syntax error") << QByteArray(R"({"routing_nodes":{"nodes":{"n1":[{"index":"a","shard":0,}]}}})") << false;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("plain text") << QByteArray("Internal failure <html>") << false;
        // The member holds 1000 nested arrays, to reach the nesting limit of the parser.
        QByteArray deep = R"({"routing_nodes":{"nodes":{"n1":[]}},"x":)";
        deep += QByteArray(1000, '[') + QByteArray(1000, ']') + '}';
        QTest::newRow("nested too deep") << deep << false;
    }

    void eventsGiveTheDomsLayout()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, fromEvents);

        const ClusterStateReading reading = readClusterState(text);
        // fromEvents is checked for every row, failed ones included.
        QCOMPARE(reading.fromEvents, fromEvents);
        const JsonParseResult parsed = parseJson(text);
        // On failure, every error field is compared with parseJson's.
        if (!parsed.ok()) {
            QVERIFY(!reading.layout);
            QCOMPARE(reading.error.message, parsed.error.message);
            QCOMPARE(reading.error.offset, parsed.error.offset);
            QCOMPARE(reading.error.line, parsed.error.line);
            QCOMPARE(reading.error.column, parsed.error.column);
            return;
        }
        QVERIFY(reading.layout);
        // Both layouts are flattened by layoutText, so records and metadata are compared as well
        // as the nodes.
        QCOMPARE(test::layoutText(*reading.layout), test::layoutText(kvn::layoutFromClusterState(*parsed.value)));
    }

    // The text is all the layout keeps: shard records and metadata are read from it when asked
    // for, also after the layout itself is gone, and by several threads at once.
    void recordsAreReadFromTheText()
    {
        // 5 nodes, 40 indexes and 2 shards give 40 × 2 × 2 = 160 copies.
        const QByteArray text = QByteArray::fromStdString(generatedState(5, 40, 2, false));
        ClusterStateReading reading = readClusterState(text);
        QVERIFY(reading.fromEvents);
        const QString expected = test::layoutText(*reading.layout);
        const QList<ClusterNode> nodes = reading.layout->nodes;
        const IndexesMetadata metadata = reading.layout->metadata;
        // Resetting the reading drops the layout; the copied nodes and metadata must still read
        // their records from the shared text.
        reading = ClusterStateReading();
        QCOMPARE(metadata.size(), 40);
        // logs-0 exists, because index 0 takes the stem logs-, but the bare stem is no index name.
        QVERIFY(metadata.value(u"logs-0"_s));
        QVERIFY(!metadata.value(u"logs-"_s));
        QVERIFY(!metadata.contains(u"nope"_s));
        // Each call walks every copy and turns its record into compact JSON, so each call reads
        // from the text again.
        const auto recordsOf = [&nodes] {
            QStringList records;
            for (const ClusterNode &node : nodes)
                for (const IndexShards &index : node.indexes)
                    for (const ShardCopy &copy : index.shards)
                        records.append(compactJson(copy.record()));
            return records;
        };
        const QStringList once = recordsOf();
        // All 160 copies are listed, the unassigned ones included.
        QCOMPARE(once.size(), 40 * 2 * 2);
        QVERIFY(!once.contains(u"null"_s));
        std::vector<QStringList> seen(4);
        std::vector<std::thread> readers;
        // Four threads read all records at once, and each must see the same list as the single
        // read.
        for (int t = 0; t < 4; ++t)
            readers.emplace_back([&, t] { seen[std::size_t(t)] = recordsOf(); });
        for (std::thread &reader : readers)
            reader.join();
        for (const QStringList &records : seen)
            QCOMPARE(records, once);
        // The layout text holds the records too, so the first one is found in it.
        QVERIFY(expected.contains(once.first()));
    }

    void catFallback_data()
    {
        QTest::addColumn<QString>("rows");
        QTest::addColumn<QString>("nodesById");
        QTest::addColumn<QString>("masterName");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("masterId");

        // id-c has no name, so no row can map to it. In the first row, nodes sort by name, so
        // ghost comes first. A node name not in the map, " ghost " trimmed, stands as its own id.
        // Copies with a null, missing or "-" node, or with a lowercase unassigned state, go to the
        // unassigned node, which is placed last.
        const QString nodes = uR"({"id-a": {"name": "node-a"}, "id-b": {"name": "node-b"}, "id-c": {"roles": []}})"_s;
        // A relocating copy is listed as "source -> ip id target" and stays with its source.
        QTest::newRow("sorted by name, unassigned last, master by id")
            << uR"([
                {"index":"logs","shard":"0","prirep":"p","state":"STARTED","node":"node-b"},
                {"index":"logs","shard":"0","prirep":"r","state":"STARTED","node":"node-a"},
                {"index":"logs","shard":"1","prirep":"r","state":"unassigned","node":"node-a"},
                {"index":"audit","shard":"0","prirep":"r","state":"UNASSIGNED","node":null},
                {"index":"audit","shard":"0","prirep":"r","state":"UNASSIGNED"},
                {"index":"audit","shard":"2","prirep":"r","state":"INITIALIZING","node":"-"},
                {"index":"metrics","shard":"0","prirep":"p","state":"RELOCATING","node":"node-a -> 127.0.0.1 Pd9zpXB2 node-b"},
                {"index":"other","shard":"0","prirep":"p","state":"STARTED","node":" ghost "}
            ])"_s
            << nodes << u"node-b"_s
            << u"ghost/ghost other[0p:STARTED]"
               u" | id-a/node-a logs[0r:STARTED],metrics[0p:RELOCATING]"
               u" | id-b/node-b* logs[0p:STARTED]"
               u" | unassigned/unassigned audit[0r:UNASSIGNED! 2r:INITIALIZING],logs[1r:unassigned!]"_s
            << u"id-b"_s;
        // A master name that matches no known node still stars the node with that name, but gives
        // no master id.
        QTest::newRow("master known only by name, no unassigned")
            << uR"([{"index":"i","shard":"0","prirep":"p","state":"STARTED","node":"loner"}])"_s << nodes
            << u"loner"_s << u"loner/loner* i[0p:STARTED]"_s << QString();
        // An empty state adds no ":" part, and with an empty node map the node's name stands as
        // its id.
        QTest::newRow("no master name, empty state left out")
            << uR"([{"index":"i","shard":"0","prirep":"r","state":"","node":"node-a"}])"_s << u"{}"_s << QString()
            << u"node-a/node-a i[0r]"_s << QString();
    }

    void catFallback()
    {
        QFETCH(QString, rows);
        QFETCH(QString, nodesById);
        QFETCH(QString, masterName);
        QFETCH(QString, expected);
        QFETCH(QString, masterId);

        // An empty masterName cell means the call gets no master at all.
        const std::optional<QString> master = masterName.isEmpty() ? std::nullopt : std::optional(masterName);
        const ShardLayout layout
            = layoutFromCatShards(parseCatShards(json(rows)), json(nodesById).as_object(), master);
        QCOMPARE(describe(layout.nodes), expected);
        QCOMPARE(layout.masterNodeId.value_or(QString()), masterId);
        // The cat fallback builds no index metadata in these rows.
        QVERIFY(layout.indexesMetadata().empty());
    }

    void parseCatShardsKeepsUsableRows()
    {
        // Rows with no index name or no usable shard are dropped, and so are entries that are not
        // objects. A numeric shard or node becomes text, a null prirep becomes an empty text and a
        // null node becomes no node.
        const QList<CatShardRow> rows = parseCatShards(json(uR"([
            {"index":"a","shard":3,"prirep":"p","state":"STARTED","node":7},
            {"index":"","shard":"0"}, {"index":"b","shard":null}, {"index":"c"}, "x", 4,
            {"index":"d","shard":"1","prirep":null,"node":null}
        ])"_s));
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].shard, u"3"_s);
        QCOMPARE(rows[0].node.value_or(QString()), u"7"_s);
        QCOMPARE(rows[1].index, u"d"_s);
        QCOMPARE(rows[1].prirep, QString());
        QVERIFY(!rows[1].node);
        // A single object instead of a list gives no rows.
        QVERIFY(parseCatShards(json(uR"({"index":"a"})"_s)).isEmpty());
    }

    void masterFromCatMaster_data()
    {
        QTest::addColumn<QString>("response");
        QTest::addColumn<QString>("expected");
        // Only the first row counts, with its node name trimmed; a blank name, an empty list or an
        // object give nothing.
        QTest::newRow("first row") << uR"([{"id":"x","node":" node-2 "},{"node":"node-3"}])"_s << u"node-2"_s;
        QTest::newRow("blank") << uR"([{"node":"  "}])"_s << QString();
        QTest::newRow("empty list") << u"[]"_s << QString();
        QTest::newRow("not a list") << uR"({"node":"n"})"_s << QString();
    }

    void masterFromCatMaster()
    {
        QFETCH(QString, response);
        QFETCH(QString, expected);
        QCOMPARE(kvn::masterFromCatMaster(json(response)).value_or(QString()), expected);
    }

    void nodesInfoAndRoles()
    {
        // A failed count given as a text is not read. roles must be a list that holds master or
        // cluster_manager, so d, whose roles is a plain text, cannot be master.
        const NodesInfo info = parseNodesInfo(json(uR"({
            "_nodes": {"total": 3, "successful": 2, "failed": "1"},
            "cluster_name": "prod",
            "nodes": {
                "a": {"name": "a", "roles": ["data", "master"]},
                "b": {"name": "b", "roles": ["data", "cluster_manager"]},
                "c": {"name": "c", "roles": ["data", "ingest"]},
                "d": {"name": "d", "roles": "master"}
            }})"_s));
        QCOMPARE(info.clusterName.value_or(QString()), u"prod"_s);
        // Counts are read as doubles, so they are compared with 3.0 and 2.0.
        QCOMPARE(info.nodesTotal.value_or(-1), 3.0);
        QCOMPARE(info.nodesSuccessful.value_or(-1), 2.0);
        QVERIFY(!info.nodesFailed);
        QCOMPARE(info.nodesById.size(), 4u);
        QVERIFY(nodeCanBeMaster(u"a"_s, info.nodesById));
        QVERIFY(nodeCanBeMaster(u"b"_s, info.nodesById)); // the newer engines' name for it
        QVERIFY(!nodeCanBeMaster(u"c"_s, info.nodesById));
        QVERIFY(!nodeCanBeMaster(u"d"_s, info.nodesById));
        QVERIFY(!nodeCanBeMaster(u"zz"_s, info.nodesById));

        // A response that is not an object gives no fields at all.
        const NodesInfo none = parseNodesInfo(json(u"[]"_s));
        QVERIFY(!none.clusterName && !none.nodesTotal && none.nodesById.empty());
    }

    void health_data()
    {
        QTest::addColumn<QString>("response");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("key");
        // Status is matched whatever its letter case; any other text, or a response that is not an
        // object, is unknown, and each status has its own message key.
        QTest::newRow("green") << uR"({"status":"green"})"_s << u"green"_s << u"cluster.healthGreen"_s;
        QTest::newRow("upper-case yellow") << uR"({"status":"YELLOW"})"_s << u"yellow"_s << u"cluster.healthYellow"_s;
        QTest::newRow("red") << uR"({"status":"red"})"_s << u"red"_s << u"cluster.healthRed"_s;
        QTest::newRow("other text") << uR"({"status":"blue"})"_s << u"unknown"_s << u"cluster.healthUnknown"_s;
        QTest::newRow("not an object") << u"\"green\""_s << u"unknown"_s << u"cluster.healthUnknown"_s;
    }

    void health()
    {
        QFETCH(QString, response);
        QFETCH(QString, status);
        QFETCH(QString, key);
        QCOMPARE(parseClusterHealth(json(response)), status);
        QCOMPARE(healthMessageKey(status), key);
    }

    void filterAndSuggestions()
    {
        // Builds indexes without shards; only their names matter to the filter and the
        // suggestions.
        const auto indexes = [](const QStringList &names) {
            QList<IndexShards> list;
            for (const QString &name : names)
                list.append(IndexShards { name, {} });
            return list;
        };
        const QList<IndexShards> all = indexes({ u"audit"_s, u"logs-2024"_s, u"products"_s });
        // The filter query is trimmed: blanks keep all three indexes and " logs " finds logs-2024,
        // but letter case must match.
        QCOMPARE(filterIndexesByName(all, u"  "_s).size(), 3);
        QCOMPARE(filterIndexesByName(all, u" logs "_s).size(), 1);
        QVERIFY(filterIndexesByName(all, u"Logs"_s).isEmpty()); // letter case counts
        QVERIFY(!anyIndexMatches(all, u"Logs"_s));
        QVERIFY(anyIndexMatches(all, QString()));
        QVERIFY(!anyIndexMatches({}, QString())); // a node without shards is never listed

        QList<ClusterNode> nodes(2);
        nodes[0].indexes = indexes({ u"logs-2024"_s, u"b"_s });
        nodes[1].indexes = indexes({ u"b"_s, u"a"_s });
        boost::json::object metadata;
        metadata["meta-only"] = boost::json::object();
        // Names come from both nodes, from the metadata and from the extra list, with no
        // duplicates, sorted by the pinned collation, so "a" appears once and Zed follows
        // meta-only.
        const QStringList names = collectIndexNames(nodes, IndexesMetadata(&metadata, nullptr), { u"Zed"_s, u"a"_s });
        QCOMPARE(names, (QStringList { u"a"_s, u"b"_s, u"logs-2024"_s, u"meta-only"_s, u"Zed"_s }));
        QCOMPARE(suggestIndexNames(names, u" LOGS"_s), QStringList { u"logs-2024"_s }); // ignores case
        // An empty query suggests all five names.
        QCOMPARE(suggestIndexNames(names, QString()).size(), 5);

        QStringList many;
        // The 80 names run from index-000 to index-079, padded to three digits. Suggestions stop
        // at 50, so the last one is index-049.
        for (int i = 0; i < 80; ++i)
            many.append(u"index-%1"_s.arg(i, 3, 10, QLatin1Char('0')));
        QCOMPARE(suggestIndexNames(many, u"index"_s).size(), 50);
        QCOMPARE(suggestIndexNames(many, u"index"_s).last(), u"index-049"_s);
    }
};

// Runs the tests without creating a QApplication.
QTEST_APPLESS_MAIN(ClusterLayoutTest)
#include "cluster_layout_test.moc"
