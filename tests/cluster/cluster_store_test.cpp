/*
 * Tests the cluster store end to end, through the same storage, keychain, credential, connection
 * and HTTP adapters the application builds, against either a search engine given by an environment
 * variable or a local fake HTTP server that serves canned answers. Each test gets a fresh data
 * directory and Session from init, and cleanup waits for the store's pending requests before
 * tearing the session, the server and the directory down in that order. The helpers in the
 * anonymous namespace turn both the store's layout and the engine's _cat/shards answer into the
 * same "index/shard/p|r" sets per node name, so the two can be compared directly. Other tests
 * cover monitoring ticks, interval and template persistence across sessions, the _cat fallback
 * when the state lacks routing, load failures and the dropping of answers after a reset.
 */
#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>

#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "cluster/cluster_store.h"
#include "connection/connection_logic.h"
#include "connection/connection_store.h"
#include "connection/credential_store.h"
#include "layout_text.h"
#include "local_http_server.h"
#include "platform/keychain_secret_store.h"
#include "platform/network_http_adapter.h"
#include "platform/sqlite_storage_adapter.h"
#include "platform/storage_keys.h"
#include "support/test_env.h"
#include "wait_for.h"
#include "json/json.h"

using namespace Qt::StringLiterals;
using namespace kvn;

namespace {

// One app run: the real adapters, the connection and the cluster store, as the shell wires them.
struct Session
{
    // Each member is built from the ones declared above it, and C++ constructs members in
    // declaration order, not initializer order, so the declaration order below is what makes these
    // references valid.
    explicit Session(const QString &dataDir)
        : storage(dataDir)
        , secrets(u"app.korvane.test.cluster-store"_s)
        , credentials(secrets, storage)
        , connection(http, storage, credentials)
        , cluster(connection, storage)
    { }

    // Blocks on the connection coroutine through test::waitFor and hands back its result, so a
    // test can assert the connect worked before touching the cluster store.
    bool connectTo(const QString &url) { return test::waitFor(connection.connect(url)); }

    // Declared first so it is destroyed last: the connection store holds a reference to it and to
    // storage and credentials, and members are destroyed in reverse order.
    NetworkHttpAdapter http;
    SqliteStorageAdapter storage;
    KeychainSecretStore secrets;
    CredentialStore credentials;
    ConnectionStore connection;
    ClusterStore cluster;
};

// "index/shard/p" of every started copy, per node name, as _cat/shards reports them.
using CopiesByNode = QMap<QString, QSet<QString>>;

// Asks the engine itself for _cat/shards in JSON and keys each copy as "index/shard/prirep" under
// its node name. A row whose node reads as empty is only counted in unassigned, which starts again
// at zero each call. For example, a row with index "i", shard "0", prirep "r" and no node adds one
// to unassigned and nothing to the map.
CopiesByNode catCopies(Session &session, const QString &url, int &unassigned)
{
    HttpRequest request;
    request.url = joinUrl(url, u"_cat/shards?format=json"_s);
    const HttpResponse response = test::waitFor(session.http.request(request));
    CopiesByNode copies;
    unassigned = 0;
    for (const boost::json::value &row : response.data.as_array()) {
        const QString node = jsonStringMember(row, "node");
        const QString copy = jsonStringMember(row, "index") + u'/' + jsonStringMember(row, "shard") + u'/'
            + jsonStringMember(row, "prirep");
        if (node.isEmpty())
            ++unassigned;
        else
            copies[node].insert(copy);
    }
    return copies;
}

// Builds the same "index/shard/p|r" keys from the store's layout so the result can be compared
// with catCopies. The unassigned group is skipped because _cat/shards gives its copies no node
// name.
CopiesByNode layoutCopies(const QList<ClusterNode> &nodes)
{
    CopiesByNode copies;
    for (const ClusterNode &node : nodes) {
        if (node.isUnassignedGroup())
            continue;
        for (const IndexShards &index : node.indexes) {
            for (const ShardCopy &copy : index.shards)
                copies[node.name].insert(index.name + u'/' + copy.shard() + u'/' + (copy.primary ? u"p"_s : u"r"_s));
        }
    }
    return copies;
}

// Returns a pointer into the list passed in, so it stays usable only while that list is not
// replaced; null when the layout has no unassigned group.
const ClusterNode *unassignedGroup(const QList<ClusterNode> &nodes)
{
    for (const ClusterNode &node : nodes) {
        if (node.isUnassignedGroup())
            return &node;
    }
    return nullptr;
}

// Falls back to a default-constructed parameter when no parameter has that name, so callers always
// get a value to query series with.
StatParam paramNamed(const ClusterStore &store, const QString &name)
{
    for (const StatParam &p : store.statParams()) {
        if (p.name == name)
            return p;
    }
    return {};
}

// A minimal root answer for the fake servers, with a name, a cluster name and a version number,
// enough for the connect call to succeed.
QByteArray versionBody()
{
    return R"({"name":"n","cluster_name":"local","version":{"number":"7.17.29"}})";
}

} // namespace

class ClusterStoreTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The whole suite depends on a keychain session because every Session builds a real keychain
    // secret store.
    void initTestCase() { KVN_REQUIRE_KEYRING_SESSION(); }

    void init()
    {
        // emplace replaces any previous directory, so storage written by one test (templates,
        // intervals) is never seen by the next.
        QVERIFY(m_dir.emplace().isValid());
        m_session = std::make_unique<Session>(m_dir->path());
    }

    void cleanup()
    {
        // Requests still under way end first, so their coroutines finish.
        if (m_session)
            QVERIFY(QTest::qWaitFor([this] { return m_session->cluster.tasksInFlight() == 0; }, 20000));
        // The session goes first since it may still talk to the server, and its SQLite storage
        // lives inside the directory, which is therefore removed last.
        m_session.reset();
        m_server.reset();
        m_dir.reset();
    }

    void notConnectedIsAnError()
    {
        // No connect call was made, so the load must fail with the not-connected key and, as the
        // next checks show, with no detail and no loading flag left set.
        test::waitFor(m_session->cluster.loadCluster());
        QCOMPARE(m_session->cluster.errorKey().value_or(QString()), u"connection.notConnected"_s);
        QVERIFY(!m_session->cluster.errorDetail());
        QVERIFY(!m_session->cluster.loading());
        test::waitFor(m_session->cluster.fetchStats()); // does nothing
        QVERIFY(!m_session->cluster.nodesStats());
    }

    // The real engine's answer is read straight from the parser's events, into the layout the
    // DOM gives.
    void realStateIsReadFromEvents()
    {
        KVN_REQUIRE_ENV(url, "KORVANE_TEST_ES_URL");
        HttpRequest request;
        request.url = joinUrl(url, u"_cluster/state"_s);
        const HttpResponse response = test::waitFor(m_session->http.request(request));
        QVERIFY(response.ok && response.dataIsJson);
        // Two readings of one body: the event-based reader on the raw bytes and
        // layoutFromClusterState on the parsed JSON; their text forms must match exactly.
        const ClusterStateReading reading = readClusterState(response.rawBody);
        QVERIFY(reading.fromEvents);
        QVERIFY(reading.layout);
        QVERIFY(reading.layout->nodes.size() >= 4); // three nodes and the unassigned group
        QVERIFY(reading.layout->metadata.contains(u"products"_s));
        QCOMPARE(test::layoutText(*reading.layout), test::layoutText(layoutFromClusterState(response.data)));
    }

    void layoutMatchesCatShards()
    {
        KVN_REQUIRE_ENV(url, "KORVANE_TEST_ES_URL");
        QVERIFY(m_session->connectTo(url));
        ClusterStore &store = m_session->cluster;
        QSignalSpy layoutSpy(&store, &ClusterStore::layoutChanged);
        test::waitFor(store.loadCluster());
        QVERIFY2(!store.errorKey(), qPrintable(store.errorDetail().value_or(store.errorKey().value_or(QString()))));
        QVERIFY(!store.loading());
        // The engine's state includes routing, so the layout must come from cluster_state, not
        // from the _cat fallback.
        QCOMPARE(store.routingSource().value_or(QString()), u"cluster_state"_s);

        int unassignedRows = 0;
        const CopiesByNode expected = catCopies(*m_session, url, unassignedRows);
        // Every started copy the engine reports must sit on the same node in the store's layout,
        // and nothing else may be there.
        QCOMPARE(layoutCopies(store.nodes()), expected);

        // The seeded "audit" index asks for more replicas than there are nodes: the unassigned
        // replicas of its one shard show as one entry in their group, listed first.
        QVERIFY(unassignedRows > 0);
        const ClusterNode *group = unassignedGroup(store.nodes());
        QVERIFY(group);
        // The group is asserted to be the first entry, which later makes visibleNodes()[1] the
        // first real node.
        QCOMPARE(store.nodes().front().id, unassignedNodeId);
        QCOMPARE(group->indexes.size(), 1);
        QCOMPARE(group->indexes[0].name, u"audit"_s);
        QCOMPARE(group->indexes[0].shards.size(), 1);
        QVERIFY(group->indexes[0].shards[0].unassigned && !group->indexes[0].shards[0].primary);

        // Yellow is expected because the unassigned audit replica leaves the cluster short of full
        // replication while all primaries are started.
        QCOMPARE(store.healthStatus().value_or(QString()), u"yellow"_s);
        QCOMPARE(healthMessageKey(*store.healthStatus()), u"cluster.healthYellow"_s);
        QCOMPARE(store.nodesInfo().nodesTotal.value_or(0), 3.0);
        QCOMPARE(store.nodesInfo().clusterName.value_or(QString()), u"korvane-test"_s);

        // One elected master, every node master-eligible ("cluster_manager" on OpenSearch).
        int masters = 0;
        for (const ClusterNode &node : store.nodes()) {
            masters += node.master ? 1 : 0;
            if (!node.isUnassignedGroup())
                QVERIFY2(store.nodeCanBeMaster(node.id), qPrintable(node.name));
        }
        QCOMPARE(masters, 1);
        QVERIFY(store.indexesMetadata().contains(u"products"_s));

        // The stats came with the load.
        QVERIFY(store.clusterStats() && store.nodesStats());
        QVERIFY(store.statFieldHints().contains(u"os.cpu.percent"_s));
        QVERIFY(store.fieldHintsFor(u"heap_used"_s).contains(u"jvm.mem.heap_used_percent"_s));

        // Filter, visible nodes and expansion.
        QCOMPARE(store.visibleNodes().size(), 4);
        // Only one visible entry holds the "empty" index, and that entry then lists just that
        // index.
        store.setIndexFilterFromIndex(u"empty"_s);
        QCOMPARE(store.visibleNodes().size(), 1);
        QCOMPARE(store.filteredIndexes(*store.visibleNodes().front()).size(), 1);
        // Expanding all while filtered expands only what is visible, so exactly one id is
        // expanded.
        store.expandAllNodes();
        QCOMPARE(store.expandedNodeIds(), QStringList { store.visibleNodes().front()->id });
        store.clearIndexFilter();
        QCOMPARE(store.visibleNodes().size(), 4); // expansion does not follow the filter
        QCOMPARE(store.expandedNodeIds().size(), 1);
        // The group can be expanded by its fixed id like any other node.
        store.toggleNodeExpand(u"unassigned"_s);
        QVERIFY(store.isNodeExpanded(u"unassigned"_s));
        store.collapseAllNodes();
        QVERIFY(store.expandedNodeIds().isEmpty());

        // The JSON popup shows what was loaded.
        store.showClusterHealth();
        QCOMPARE(store.jsonPopup()->title, u"_cluster/health"_s);
        QCOMPARE(jsonStringMember(store.jsonPopup()->data, "status"), u"yellow"_s);
        store.showIndexMetadata(u"products"_s);
        QCOMPARE(store.jsonPopup()->title, u"products"_s);
        QVERIFY(jsonMember(store.jsonPopup()->data, "mappings"));
        // Index 1 skips the unassigned group, which the layout puts first.
        const ClusterNode &first = *store.visibleNodes()[1];
        store.showNodeInfo(first);
        QCOMPARE(store.jsonPopup()->title, first.name);
        QCOMPARE(jsonStringMember(store.jsonPopup()->data, "name"), first.name);
        // The pointer from unassignedGroup still points into the current node list here, since no
        // load has run since it was taken.
        store.showShard(group->indexes[0].shards[0].record());
        QCOMPARE(store.jsonPopup()->title, u"audit shard 0"_s);
        store.showNodesStats();
        QCOMPARE(store.jsonPopup()->title, u"_nodes/stats"_s);
        store.showClusterStats();
        QCOMPARE(store.jsonPopup()->title, u"_stats"_s);
        store.closeJsonPopup();
        QVERIFY(!store.jsonPopup());

        // A refresh keeps the nodes on screen until the new answer is in.
        layoutSpy.clear();
        // The coroutine is kept unawaited so the test can inspect the store while the request is
        // in flight: loading is set but the old layout is still there.
        auto refresh = store.loadCluster();
        QVERIFY(store.loading());
        QCOMPARE(layoutCopies(store.nodes()), expected);
        test::waitFor(std::move(refresh));
        QVERIFY(!store.loading());
    }

    void monitoringSamplesEveryNode()
    {
        KVN_REQUIRE_ENV(url, "KORVANE_TEST_ES_URL");
        QVERIFY(m_session->connectTo(url));
        ClusterStore &store = m_session->cluster;
        test::waitFor(store.loadUserTemplates());
        // The built-in template is active after loading templates on a fresh data directory.
        QCOMPARE(store.activeTemplate()->name, u"default"_s);
        test::waitFor(store.loadCluster());
        QVERIFY(!store.errorKey());
        // Samples are recorded only once monitoring was started.
        QVERIFY(store.statSeries().isEmpty());

        // Counts monitoringEnabledChanged: one emission on start and one on stop.
        QSignalSpy dot(&store, &ClusterStore::monitoringEnabledChanged);
        store.setMonitoringIntervalSec(1);
        store.startMonitoring();
        QVERIFY(store.monitoringEnabled() && store.monitoringWasStarted());
        QCOMPARE(dot.size(), 1);

        QStringList nodeIds;
        for (const ClusterNode &node : store.nodes()) {
            if (!node.isUnassignedGroup())
                nodeIds.append(node.id);
        }
        QCOMPARE(nodeIds.size(), 3);
        const StatParam cpu = paramNamed(store, u"os.cpu.percent"_s);
        const StatParam heap = paramNamed(store, u"jvm.mem.heap_used_percent"_s);
        // With a 1 s period, three samples per node for both parameters needs about three ticks;
        // 15 s leaves room for slow answers.
        QVERIFY(QTest::qWaitFor([&] {
            for (const QString &id : std::as_const(nodeIds)) {
                if (store.statSeriesFor(id, cpu).size() < 3 || store.statSeriesFor(id, heap).size() < 3)
                    return false;
            }
            return true;
        }, 15000));
        for (const QString &id : std::as_const(nodeIds)) {
            const double heapNow = store.statSeriesFor(id, heap).last();
            // Heap use is a percentage, so a live node must read above 0 and at most 100, and the
            // formatted value ends in a percent sign.
            QVERIFY(heapNow > 0 && heapNow <= 100);
            QVERIFY(formatMetricValue(store.statValue(id, heap), heap.name).endsWith(u'%'));
        }

        // Stopping keeps the samples and records no more ticks.
        store.stopMonitoring();
        QVERIFY(!store.monitoringEnabled() && store.monitoringWasStarted());
        QCOMPARE(dot.size(), 2);
        // Waits for any tick already sent to finish, so the count taken next cannot grow from a
        // late answer; 1.5 s then spans more than one 1 s period.
        QVERIFY(QTest::qWaitFor([&] { return store.tasksInFlight() == 0; }, 10000));
        const qsizetype kept = store.statSeriesFor(nodeIds[0], cpu).size();
        QTest::qWait(1500);
        QCOMPARE(store.statSeriesFor(nodeIds[0], cpu).size(), kept);

        // What the node list paints is read once per answer, equals the store's own readings
        // and follows an edited parameter.
        const QList<StatParam> params = store.statParams();
        for (const QString &id : std::as_const(nodeIds)) {
            const QList<ClusterStore::NodeMetric> &metrics = store.nodeMetrics(id);
            QCOMPARE(metrics.size(), params.size());
            for (qsizetype i = 0; i < params.size(); ++i) {
                QCOMPARE(compactJson(metrics[i].value), compactJson(store.statValue(id, params[i])));
                QCOMPARE(metrics[i].series, store.statSeriesFor(id, params[i]));
            }
        }
        StatParam renamed = params[0];
        renamed.name = u"no.such.metric"_s;
        // A name no node answers turns the first metric into "-" with an empty series; putting the
        // original back restores the recorded series, so samples are kept per parameter, not per
        // slot.
        store.setStatParam(0, renamed);
        QCOMPARE(compactJson(store.nodeMetrics(nodeIds[0])[0].value), u"\"-\""_s);
        QVERIFY(store.nodeMetrics(nodeIds[0])[0].series.isEmpty());
        store.setStatParam(0, params[0]);
        QCOMPARE(store.nodeMetrics(nodeIds[0])[0].series, store.statSeriesFor(nodeIds[0], params[0]));
        const QStringList hints = store.statFieldHints();

        // A manual fetch still adds samples; a series never holds more than 30.
        for (int i = 0; i < 31; ++i)
            test::waitFor(store.fetchStats());
        // 31 fetches are one more than the cap of 30 stated above, so the series is full even if
        // it had started empty.
        QCOMPARE(store.statSeriesFor(nodeIds[0], cpu).size(), maxStatSamples);
        // The hint list is taken before the fetches and must not change with them.
        QCOMPARE(store.statFieldHints(), hints); // the same paths answer after answer

        // A reset clears the samples and asks for monitoring again.
        store.resetClusterData();
        // A reset also clears monitoringWasStarted, which is what makes the UI ask to start
        // monitoring again.
        QVERIFY(store.statSeries().isEmpty() && !store.monitoringWasStarted() && store.nodes().isEmpty());
        QVERIFY(!store.healthStatus() && !store.nodesStats() && !store.routingSource());
    }

    void intervalPersistsPerHost()
    {
        KVN_REQUIRE_ENV(url, "KORVANE_TEST_ES_URL");
        QVERIFY(m_session->connectTo(url));
        // The interval is stored under a key built from the connection's host, so the host is
        // captured before the session is replaced.
        const QString host = m_session->connection.host();
        m_session->cluster.setMonitoringIntervalSec(7);
        test::waitFor(m_session->cluster.onMonitoringIntervalInput());
        // The stored value is the JSON string "7", not a number.
        QCOMPARE(compactJson(test::waitFor(m_session->storage.get(StorageKeys::clusterMonitoring(host)))), u"\"7\""_s);

        // A later run reads it back for this host only.
        m_session.reset();
        m_session = std::make_unique<Session>(m_dir->path());
        QVERIFY(m_session->connectTo(url));
        // 3.0 is the value before anything is loaded; only loadMonitoringInterval reads the saved
        // 7 back.
        QCOMPARE(m_session->cluster.monitoringIntervalSec(), 3.0);
        test::waitFor(m_session->cluster.loadMonitoringInterval());
        QCOMPARE(m_session->cluster.monitoringIntervalSec(), 7.0);
        // Port 1 on localhost is a host with nothing stored, so loading for it gives the 3.0
        // default again.
        m_session->connection.setHost(u"http://127.0.0.1:1"_s);
        test::waitFor(m_session->cluster.loadMonitoringInterval());
        QCOMPARE(m_session->cluster.monitoringIntervalSec(), 3.0);

        // A number above the limit is stored as the limit.
        m_session->cluster.setMonitoringIntervalSec(5000);
        // 5000 seconds is over the limit, so the stored string is "3600".
        test::waitFor(m_session->cluster.saveMonitoringInterval());
        QCOMPARE(compactJson(test::waitFor(m_session->storage.get(StorageKeys::clusterMonitoring(u"http://127.0.0.1:1"_s)))),
            u"\"3600\""_s);
    }

    void templatesAreSavedAndDeleted()
    {
        ClusterStore &store = m_session->cluster;
        test::waitFor(store.loadUserTemplates());
        QVERIFY(!store.isUserTemplateActive());
        // A new parameter starts as type lastValue and is renamed to a real stats path before
        // saving.
        store.addStatParam();
        StatParam added = store.statParams().last();
        QCOMPARE(added.type, u"lastValue"_s);
        added.name = u"indices.docs.count"_s;
        store.setStatParam(store.statParams().size() - 1, added);
        store.beginSaveTemplateAs();
        QVERIFY(store.showTemplateSaveForm() && store.saveAsNew());
        // A name of only spaces counts as blank, so saving stores no template; the spaces around "
        // Docs " are trimmed on save.
        store.setSaveTemplateName(u"  "_s);
        test::waitFor(store.saveTemplate()); // a blank name saves nothing
        QVERIFY(store.userTemplates().isEmpty());
        store.setSaveTemplateName(u" Docs "_s);
        test::waitFor(store.saveTemplate());
        QCOMPARE(store.userTemplates().size(), 1);
        QVERIFY(store.isUserTemplateActive() && !store.showTemplateSaveForm());
        QCOMPARE(store.activeTemplate()->name, u"Docs"_s);
        // Five parameters: those in use before, plus the one added above.
        QCOMPARE(store.activeTemplate()->statsParams.size(), 5);

        // Saving again under the active template replaces it instead of adding one.
        store.removeStatParam(0);
        // Starting a save from the active user template fills in its name, so saving replaces that
        // template and its list drops to four after the removal.
        store.beginSaveTemplate();
        QCOMPARE(store.saveTemplateName(), u"Docs"_s);
        test::waitFor(store.saveTemplate());
        QCOMPARE(store.userTemplates().size(), 1);
        QCOMPARE(store.userTemplates()[0].statsParams.size(), 4);

        // The next run finds it, starting on the built-in template.
        m_session.reset();
        m_session = std::make_unique<Session>(m_dir->path());
        ClusterStore &again = m_session->cluster;
        test::waitFor(again.loadUserTemplates());
        // Two templates: the built-in one first, then the saved one, which is why index 1 is
        // selected next.
        QCOMPARE(again.allTemplates().size(), 2);
        QCOMPARE(again.activeTemplate()->name, u"default"_s);
        again.selectTemplate(again.allTemplates()[1]);
        QCOMPARE(again.statParams().last().name, u"indices.docs.count"_s);
        test::waitFor(again.deleteActiveTemplate());
        QVERIFY(again.userTemplates().isEmpty());
        QCOMPARE(again.activeTemplate()->name, u"default"_s);
        // After the only user template is deleted, storage holds an empty JSON array rather than
        // losing the key.
        QCOMPARE(compactJson(test::waitFor(m_session->storage.get(StorageKeys::clusterParamTemplates))), u"[]"_s);
    }

    // The answers below never come from a real engine: a state without routing (a proxy that
    // filters it), failing endpoints, a stats call that takes longer than the polling period.
    void catFallbackAndFailures()
    {
        // Routes by request target: the state has no routing table, so layout must come from
        // _cat/shards; _nodes knows only node-a, _cat/master names id-a, and every other path,
        // health included, gets a 503.
        m_server = std::make_unique<test::LocalHttpServer>([](const test::ReceivedRequest &request) {
            const QByteArray path = request.target;
            if (path == "/")
                return test::reply(200, versionBody());
            if (path == "/_nodes")
                return test::reply(200, R"({"_nodes":{"total":2,"successful":2,"failed":0},"nodes":{"id-a":{"name":"node-a","roles":["cluster_manager"]}}})");
            if (path == "/_cluster/state")
                return test::reply(200, R"({"cluster_name":"local"})");
            if (path.startsWith("/_cat/shards"))
                return test::reply(200, R"([{"index":"i","shard":"0","prirep":"p","state":"STARTED","node":"node-a"},
                    {"index":"i","shard":"0","prirep":"r","state":"UNASSIGNED","node":null},
                    {"index":"i","shard":"1","prirep":"p","state":"STARTED","node":"node-b"}])");
            if (path.startsWith("/_cat/master"))
                return test::reply(200, R"([{"id":"id-a","node":"node-a"}])");
            return test::reply(503, "{}");
        });
        QVERIFY(m_server->listen());
        QVERIFY(m_session->connectTo(m_server->url()));
        ClusterStore &store = m_session->cluster;

        test::waitFor(store.loadCluster());
        QVERIFY(!store.errorKey());
        // The fallback is reported as cat_shards so the UI can tell where the routing came from.
        QCOMPARE(store.routingSource().value_or(QString()), u"cat_shards"_s);
        QStringList names;
        for (const ClusterNode &node : store.nodes())
            names.append(node.id + (node.master ? u"*"_s : QString()));
        // node-a is matched to its id from _nodes and marked master from _cat/master; node-b is
        // absent from _nodes and keeps its name as id; in this path the unassigned group comes
        // after the nodes.
        QCOMPARE(names, (QStringList { u"id-a*"_s, u"node-b"_s, u"unassigned"_s }));
        QVERIFY(store.nodeCanBeMaster(u"id-a"_s));
        QVERIFY(!store.healthStatus()); // the health answer failed: no pill, not an error
        QVERIFY(store.indexesMetadata().empty());

        // The cluster goes away.
        m_server->close();
        // With the server closed the connection is refused, which is a transport failure and
        // therefore comes with a detail message.
        test::waitFor(store.loadCluster());
        QCOMPARE(store.errorKey().value_or(QString()), u"cluster.loadFailed"_s);
        QVERIFY(store.errorDetail()); // refused: the transport's message
        // Three entries: the two nodes and the unassigned group from the earlier load.
        QCOMPARE(store.nodes().size(), 3); // the previous data stays
        QVERIFY(!store.loading());
    }

    void noLayoutFromEitherSource()
    {
        m_server = std::make_unique<test::LocalHttpServer>([](const test::ReceivedRequest &request) {
            if (request.target == "/")
                return test::reply(200, versionBody());
            // Every endpoint besides the root fails with an HTTP error, so neither the state nor
            // _cat/shards gives a layout.
            return test::reply(500, R"({"error":"boom"})");
        });
        QVERIFY(m_server->listen());
        QVERIFY(m_session->connectTo(m_server->url()));
        test::waitFor(m_session->cluster.loadCluster());
        QCOMPARE(m_session->cluster.errorKey().value_or(QString()), u"cluster.loadFailed"_s);
        // The failure is an HTTP status, not a transport error, so no detail is set, unlike the
        // closed-server case above.
        QVERIFY(!m_session->cluster.errorDetail());
    }

    void slowTickIsNotPiledUp()
    {
        // _nodes/stats answers in about 3 s, the period is 1 s.
        m_server = std::make_unique<test::LocalHttpServer>([](const test::ReceivedRequest &request) {
            if (request.target == "/")
                return test::reply(200, versionBody());
            if (request.target == "/_nodes/stats") {
                // The body is sent in 12-byte chunks 700 ms apart, stretching one answer over
                // roughly three 1 s ticks.
                test::CannedResponse slow = test::reply(200, R"({"nodes":{"a":{"os":{"cpu":{"percent":5}}}}})");
                slow.chunkSize = 12;
                slow.chunkInterval = std::chrono::milliseconds(700);
                return slow;
            }
            return test::reply(200, "{}");
        });
        QVERIFY(m_server->listen());
        QVERIFY(m_session->connectTo(m_server->url()));
        ClusterStore &store = m_session->cluster;
        test::waitFor(store.loadUserTemplates());
        store.setMonitoringIntervalSec(1);
        store.startMonitoring();
        // Two and a half ticks have passed while the first request is still arriving, so a second
        // call here would mean ticks pile up.
        QTest::qWait(2500);
        const auto statsCalls = [this] {
            return std::count_if(m_server->requests().begin(), m_server->requests().end(),
                [](const test::ReceivedRequest &r) { return r.target == "/_nodes/stats"; });
        };
        QCOMPARE(statsCalls(), 1);
        // Node id "a" comes from the canned body's nodes object; one sample means the slow answer
        // has been read.
        QVERIFY(QTest::qWaitFor([&] { return store.statSeriesFor(u"a"_s, paramNamed(store, u"os.cpu.percent"_s)).size() == 1; }, 10000));
        // Once it is in, the next tick asks again.
        QVERIFY(QTest::qWaitFor([&] { return statsCalls() == 2; }, 5000));
        store.stopMonitoring();
    }

    void resetDropsAnswersOnTheirWay()
    {
        KVN_REQUIRE_ENV(url, "KORVANE_TEST_ES_URL");
        QVERIFY(m_session->connectTo(url));
        ClusterStore &store = m_session->cluster;
        // The load is started but not awaited, so the reset lands while its requests are still
        // out; the answer that follows must not refill nodes, health or stats.
        auto load = store.loadCluster();
        store.resetClusterData();
        test::waitFor(std::move(load));
        QVERIFY(store.nodes().isEmpty());
        QVERIFY(!store.healthStatus() && !store.nodesStats());
        QVERIFY(!store.loading());
    }

private:
    // Optional so init can build a new temporary directory for each test and cleanup can remove
    // it.
    std::optional<QTemporaryDir> m_dir;
    std::unique_ptr<Session> m_session;
    // Only set by tests that use a fake server; null in the others, which cleanup's reset handles.
    std::unique_ptr<test::LocalHttpServer> m_server;
};

// Runs the suite without a GUI application; the moc include that follows is needed because the
// Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(ClusterStoreTest)
#include "cluster_store_test.moc"
