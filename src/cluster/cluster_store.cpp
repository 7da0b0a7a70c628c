/*
 * Loads a cluster's nodes, shard layout, health and stats over the connection's authenticated
 * HTTP, and keeps them for the views together with expanded nodes, an index filter, a JSON popup,
 * monitoring ticks and stat parameter templates. loadCluster asks for _nodes and _cluster/health
 * together, then for the shard layout from _cluster/state, falling back to _cat/shards with
 * _cat/master, and then runs fetchStats for _stats and _nodes/stats. loadCluster and fetchStats
 * note m_generation when they start and drop their answers if resetClusterData has raised it
 * since. After every await they check a QPointer, because the store may be destroyed while a
 * request is pending. Node metrics are cached per node and cleared whenever stats or parameters
 * change.
 */
#include "cluster/cluster_store.h"

#include <exception>

#include <QPointer>
#include <QThreadPool>

#include "connection/connection_logic.h"
#include "connection/connection_store.h"
#include "platform/platform_context.h"
#include "platform/storage_keys.h"
#include "json/json.h"
#include "json/json_background.h"

using namespace Qt::StringLiterals;

namespace kvn {

namespace {

// One request's outcome: an answer (any status) or the transport failure. Awaiting it never
// throws, so requests started together are always all awaited.
struct Answer
{
    // Set only when the request returned; failure is set only when it threw, so exactly one of the
    // two holds.
    std::optional<HttpResponse> response;
    std::exception_ptr failure;

    bool ok() const { return response && response->ok; }
    // Only valid when response is set; callers check ok() first.
    const boost::json::value &data() const { return response->data; }
};

// Every exception from the adapter is caught into the Answer, so a caller can start several
// requests and await all of them before looking at any failure.
QCoro::Task<Answer> get(HttpAdapter &http, QString url, std::shared_ptr<int> counter, HttpBodyReader reader = {})
{
    // The counter goes up when the body runs and Done brings it back down when the frame is
    // destroyed, whether the request returned, threw or the task was dropped.
    ++*counter;
    struct Done
    {
        std::shared_ptr<int> counter;
        ~Done() { --*counter; }
    } done { counter };
    Answer answer;
    try {
        HttpRequest request;
        request.url = std::move(url);
        request.bodyReader = std::move(reader);
        answer.response = co_await http.request(std::move(request));
    } catch (...) {
        answer.failure = std::current_exception();
    }
    co_return answer;
}

// Shown both when no layout could be built and when a load threw; in the second case
// errorMessageOf supplies the detail.
const QString loadFailedKey = u"cluster.loadFailed"_s;

} // namespace

ClusterStore::ClusterStore(ConnectionStore &connection, StorageAdapter &storage, QObject *parent)
    : QObject(parent)
    , m_connection(connection)
    , m_storage(storage)
{
    // Each timeout runs a monitoring tick, and runMonitoringTick itself skips the tick while an
    // earlier one is still pending.
    m_monitoringTimer.setTimerType(Qt::CoarseTimer);
    connect(&m_monitoringTimer, &QTimer::timeout, this, &ClusterStore::runMonitoringTick);
    // Connected before any view: what they read next is read afresh.
    connect(this, &ClusterStore::paramsChanged, this, [this] { m_nodeMetrics.clear(); });
}

ClusterStore::~ClusterStore() = default;

bool ClusterStore::connected() const
{
    // loadCluster and fetchStats dereference connectedHost() only after this check has passed.
    const std::optional<QString> host = m_connection.connectedHost();
    return m_connection.status() == ConnectionStatus::Connected && host && !host->trimmed().isEmpty();
}

QList<const ClusterNode *> ClusterStore::visibleNodes() const
{
    // The pointers point into m_nodes and stay valid only until applyShardLayout or
    // resetClusterData replaces that list.
    QList<const ClusterNode *> visible;
    for (const ClusterNode &node : m_nodes) {
        if (anyIndexMatches(node.indexes, m_indexFilter))
            visible.append(&node);
    }
    return visible;
}

// ---- Loading ----

QCoro::Task<std::optional<std::pair<ShardLayout, QString>>> ClusterStore::loadShardLayout(
    QString host, boost::json::object nodesById)
{
    // Returned with the layout as its routing source, as opposed to "cat_shards" from the
    // fallback.
    const QString fromClusterState = u"cluster_state"_s;
    HttpAdapter &http = m_connection.authenticatedHttp();
    std::shared_ptr<int> counter = m_tasksInFlight;
    // The layout is read from the body where the HTTP layer would parse it (on the JSON worker
    // for a large one), without a DOM of the whole state.
    auto read = std::make_shared<std::optional<ShardLayout>>();
    // Runs wherever the HTTP layer reads the body. On success it stores the layout in the shared
    // optional and reports no error; otherwise it returns the parse error from readClusterState.
    HttpBodyReader reader = [read](const QByteArray &body) -> std::optional<JsonParseError> {
        ClusterStateReading reading = readClusterState(body);
        if (!reading.layout)
            return std::move(reading.error);
        *read = std::move(reading.layout);
        return std::nullopt;
    };
    // A transport failure is rethrown here; loadCluster's catch turns it into loadFailedKey with a
    // detail message.
    Answer state = co_await get(http, joinUrl(host, u"_cluster/state"_s), counter, std::move(reader));
    if (state.failure)
        std::rethrow_exception(state.failure);
    std::optional<ShardLayout> fromState;
    if (state.ok()) {
        if (*read) {
            fromState = std::move(**read);
        } else {
            // An adapter that parsed the body, or one that is not JSON. The layout reads a parsed
            // answer in place and keeps it; a large one is freed on the JSON worker.
            fromState = layoutFromClusterState(shareJson(std::move(state.response->data), state.response->bodyBytes()));
        }
        // A state answer that yields no nodes (for example one without routing_nodes) falls
        // through to the cat endpoints, but fromState is kept in case those fail.
        if (!fromState->nodes.isEmpty())
            co_return std::pair { std::move(*fromState), fromClusterState };
    }

    // Both requests are started before either is awaited, so they run at the same time; because
    // get never throws, both are always awaited.
    auto shardsTask = get(http, joinUrl(host, u"_cat/shards?format=json"_s), counter);
    auto masterTask = get(http, joinUrl(host, u"_cat/master?format=json"_s), counter);
    const Answer shards = co_await std::move(shardsTask);
    const Answer master = co_await std::move(masterTask);
    if (shards.failure)
        std::rethrow_exception(shards.failure);
    if (master.failure)
        std::rethrow_exception(master.failure);
    // A failed _cat/shards answer falls back to the state layout, even an empty one; with no
    // usable state answer either, the result is nullopt and the load is reported as failed.
    if (!shards.ok()) {
        if (fromState)
            co_return std::pair { std::move(*fromState), fromClusterState };
        co_return std::nullopt;
    }
    // A failed or unreadable _cat/master only leaves the master unknown; it does not fail the
    // layout.
    const std::optional<QString> masterName = master.ok() ? masterFromCatMaster(master.data()) : std::nullopt;
    co_return std::pair { layoutFromCatShards(parseCatShards(shards.data()), nodesById, masterName), u"cat_shards"_s };
}

QCoro::Task<> ClusterStore::loadCluster()
{
    if (!connected()) {
        m_errorKey = u"connection.notConnected"_s;
        m_errorDetail.reset();
        Q_EMIT layoutChanged();
        co_return;
    }
    // Compared again after each await; a reset in the meantime raises m_generation and this load's
    // answers are dropped.
    const quint64 generation = m_generation;
    const QString host = m_connection.connectedHost()->trimmed();
    QPointer<ClusterStore> self(this);
    // Paired with the decrement at the end; the early returns that skip it happen only when the
    // store is already gone.
    ++m_activeLoads;
    m_errorKey.reset();
    m_errorDetail.reset();
    Q_EMIT layoutChanged();

    // True only while the store still exists and no reset has happened since this load began.
    const auto current = [&] { return self && generation == m_generation; };
    std::exception_ptr failure;
    try {
        HttpAdapter &http = m_connection.authenticatedHttp();
        auto nodesTask = get(http, joinUrl(host, u"_nodes"_s), m_tasksInFlight);
        auto healthTask = get(http, joinUrl(host, u"_cluster/health"_s), m_tasksInFlight);
        const Answer nodes = co_await std::move(nodesTask);
        const Answer health = co_await std::move(healthTask);
        // Checked right after the awaits, before any member is touched.
        if (!self)
            co_return;
        if (nodes.failure)
            std::rethrow_exception(nodes.failure);
        if (health.failure)
            std::rethrow_exception(health.failure);
        // m_nodesInfo is refreshed only for a current load; loadShardLayout then receives its
        // nodesById as a by-value copy.
        if (current() && nodes.ok())
            m_nodesInfo = parseNodesInfo(nodes.data());

        auto layout = co_await loadShardLayout(host, m_nodesInfo.nodesById);
        if (!self)
            co_return;
        if (!current()) {
            // Retired by a reset: the answer belongs to what was shown before.
        } else if (!layout) {
            m_errorKey = loadFailedKey;
            m_errorDetail.reset();
        } else {
            // Health is stored together with the new layout, so the health shown always belongs to
            // the layout on screen.
            if (health.ok()) {
                m_healthStatus = parseClusterHealth(health.data());
                m_rawHealth = health.data();
            } else {
                m_healthStatus.reset();
                m_rawHealth = nullptr;
            }
            applyShardLayout(std::move(layout->first), layout->second);
            // Stats come after the layout; a transport failure here lands in the catch below and
            // marks the whole load as failed.
            co_await fetchStats();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // A failure of a load that a reset has since replaced is not shown.
    if (failure && generation == m_generation) {
        m_errorKey = loadFailedKey;
        m_errorDetail = errorMessageOf(failure);
    }
    --m_activeLoads;
    Q_EMIT layoutChanged();
}

void ClusterStore::applyShardLayout(ShardLayout layout, const QString &routingSource)
{
    // The previous nodes are handed to retireNodes instead of being destroyed on this thread.
    retireNodes(std::exchange(m_nodes, std::move(layout.nodes)));
    m_indexesMetadata = std::move(layout.metadata);
    m_routingSource = routingSource;
    Q_EMIT layoutChanged();
}

void ClusterStore::retireNodes(QList<ClusterNode> nodes)
{
    // A hundred thousand shard copies take milliseconds to free: a worker does it. Their texts are
    // shared with atomic counts, and the last reference to the answer they point into hands it to
    // the JSON worker (shareJson).
    if (nodes.isEmpty())
        return;
    // The lambda owns the list, and assigning an empty one frees the copies on a pool thread.
    QThreadPool::globalInstance()->start([doomed = std::move(nodes)]() mutable { doomed = {}; });
}

void ClusterStore::resetClusterData()
{
    // Makes every pending load and fetch drop its answers when they arrive.
    ++m_generation;
    // Lets the next tick run at once; the old tick's completion sees a different value and leaves
    // this one alone.
    m_runningTick = 0;
    retireNodes(std::exchange(m_nodes, {}));
    m_indexesMetadata = IndexesMetadata();
    m_expandedNodeIds.clear();
    m_statFieldHints.clear();
    m_statFieldShape.clear();
    m_statSeries.clear();
    m_nodeMetrics.clear();
    m_nodesInfo = NodesInfo();
    m_nodesStats.reset();
    m_clusterStats.reset();
    m_healthStatus.reset();
    m_rawHealth = nullptr;
    m_routingSource.reset();
    // Stops recordSamples from adding samples until startMonitoring runs again.
    m_monitoringWasStarted = false;
    stopMonitoring();
    Q_EMIT layoutChanged();
    Q_EMIT expansionChanged();
    Q_EMIT statsChanged();
    Q_EMIT monitoringChanged();
}

// ---- Expansion and filter ----

bool ClusterStore::isNodeExpanded(const QString &nodeId) const
{
    return m_expandedNodeIds.contains(nodeId);
}

void ClusterStore::toggleNodeExpand(const QString &nodeId)
{
    // removeOne reports whether the id was present, so one call either collapses or expands the
    // node.
    if (!m_expandedNodeIds.removeOne(nodeId))
        m_expandedNodeIds.append(nodeId);
    Q_EMIT expansionChanged();
}

void ClusterStore::expandAllNodes()
{
    m_expandedNodeIds.clear();
    // Only nodes that pass the current index filter are expanded.
    for (const ClusterNode *node : visibleNodes())
        m_expandedNodeIds.append(node->id);
    Q_EMIT expansionChanged();
}

void ClusterStore::collapseAllNodes()
{
    m_expandedNodeIds.clear();
    Q_EMIT expansionChanged();
}

void ClusterStore::setIndexFilter(const QString &filter)
{
    if (m_indexFilter == filter)
        return;
    m_indexFilter = filter;
    Q_EMIT indexFilterChanged();
}

void ClusterStore::setIndexFilterFromIndex(const QString &indexName)
{
    setIndexFilter(indexName);
}

void ClusterStore::clearIndexFilter()
{
    setIndexFilter(QString());
}

QList<IndexShards> ClusterStore::filteredIndexes(const ClusterNode &node) const
{
    return filterIndexesByName(node.indexes, m_indexFilter);
}

bool ClusterStore::nodeCanBeMaster(const QString &nodeId) const
{
    return kvn::nodeCanBeMaster(nodeId, m_nodesInfo.nodesById);
}

// ---- JSON popup ----

void ClusterStore::openJsonPopup(const QString &title, const boost::json::value &data)
{
    m_jsonPopup = JsonPopup { title, data };
    Q_EMIT jsonPopupChanged();
}

void ClusterStore::closeJsonPopup()
{
    if (!m_jsonPopup)
        return;
    m_jsonPopup.reset();
    Q_EMIT jsonPopupChanged();
}

void ClusterStore::showClusterStats()
{
    if (m_clusterStats)
        openJsonPopup(u"_stats"_s, *m_clusterStats);
}

void ClusterStore::showNodesStats()
{
    if (m_nodesStats)
        openJsonPopup(u"_nodes/stats"_s, *m_nodesStats);
}

void ClusterStore::showClusterHealth()
{
    // m_healthStatus is set only together with m_rawHealth in loadCluster, so it guards the raw
    // value.
    if (m_healthStatus)
        openJsonPopup(u"_cluster/health"_s, m_rawHealth);
}

void ClusterStore::showNodeInfo(const ClusterNode &node)
{
    // Node ids are looked up as JSON strings in the _nodes answer; nodes missing from it open no
    // popup.
    const auto found = m_nodesInfo.nodesById.find(toJsonString(node.id));
    if (found != m_nodesInfo.nodesById.end())
        openJsonPopup(node.name, found->value());
}

void ClusterStore::showIndexMetadata(const QString &indexName)
{
    if (std::optional<boost::json::value> metadata = m_indexesMetadata.value(indexName))
        openJsonPopup(indexName, *metadata);
}

void ClusterStore::showShard(const boost::json::value &record)
{
    const boost::json::value *shard = jsonMember(record, "shard");
    // The shard may arrive as a string or as a number, and a missing one gives empty text; for
    // example {"index":"logs","shard":3} gives the title "logs shard 3".
    const QString number = !shard ? QString() : shard->is_string() ? toQString(shard->get_string()) : numberQText(*shard);
    openJsonPopup(jsonStringMember(record, "index") + u" shard "_s + number, record);
}

// ---- Stats and samples ----

QStringList ClusterStore::fieldHintsFor(const QString &text) const
{
    return filterFieldHints(m_statFieldHints, text, maxFieldHints);
}

boost::json::value ClusterStore::statValue(const QString &nodeId, const StatParam &param) const
{
    // "-" stands for a value before any stats have arrived.
    if (!m_nodesStats)
        return boost::json::string("-");
    return kvn::statValue(*m_nodesStats, nodeId, param.name);
}

QList<double> ClusterStore::statSeriesFor(const QString &nodeId, const StatParam &param) const
{
    return m_statSeries.value(seriesKey(nodeId, param));
}

QCoro::Task<> ClusterStore::fetchStats()
{
    if (!connected())
        co_return;
    const quint64 generation = m_generation;
    const QString host = m_connection.connectedHost()->trimmed();
    QPointer<ClusterStore> self(this);
    HttpAdapter &http = m_connection.authenticatedHttp();
    // Both are started before either is awaited; each result is applied even if the other one
    // failed.
    auto clusterTask = get(http, joinUrl(host, u"_stats"_s), m_tasksInFlight);
    auto nodesTask = get(http, joinUrl(host, u"_nodes/stats"_s), m_tasksInFlight);
    Answer cluster = co_await std::move(clusterTask);
    Answer nodes = co_await std::move(nodesTask);
    if (!self || generation != m_generation)
        co_return;
    if (cluster.ok()) {
        m_clusterStats = std::move(cluster.response->data);
        // applyNodesStats emits statsChanged itself, so it is emitted here only when that call
        // will not happen.
        if (!nodes.ok())
            Q_EMIT statsChanged();
    }
    if (nodes.ok())
        applyNodesStats(std::move(nodes.response->data));
    // Failures are rethrown only after the good results are applied, the cluster one first.
    if (cluster.failure)
        std::rethrow_exception(cluster.failure);
    if (nodes.failure)
        std::rethrow_exception(nodes.failure);
}

const QList<ClusterStore::NodeMetric> &ClusterStore::nodeMetrics(const QString &nodeId) const
{
    // The returned reference points into the cache, which applyNodesStats, paramsChanged and
    // resetClusterData clear, so callers must not keep it across those.
    const auto cached = m_nodeMetrics.constFind(nodeId);
    if (cached != m_nodeMetrics.constEnd())
        return *cached;
    QList<NodeMetric> metrics;
    metrics.reserve(m_statParams.size());
    const boost::json::value *nodes = m_nodesStats ? jsonMember(*m_nodesStats, "nodes") : nullptr;
    const boost::json::value *entry
        = nodes && nodes->is_object() ? nodes->get_object().if_contains(toJsonString(nodeId)) : nullptr;
    // One metric per parameter, in the same order; disabled parameters keep "-" and an empty
    // series.
    for (const StatParam &param : m_statParams) {
        NodeMetric metric { boost::json::string("-"), {} };
        if (param.enabled) {
            if (entry)
                metric.value = StatPath(param.name).valueIn(*entry);
            metric.series = m_statSeries.value(seriesKey(nodeId, param));
        }
        metrics.append(std::move(metric));
    }
    // insert returns an iterator to the stored list, so the reference points at the cache entry
    // and not at a local.
    return *m_nodeMetrics.insert(nodeId, std::move(metrics));
}

void ClusterStore::applyNodesStats(boost::json::value stats)
{
    m_nodesStats = std::move(stats);
    // The paths rarely change between ticks; sorting them again each time would.
    std::string shape = statFieldShape(*m_nodesStats);
    if (shape != m_statFieldShape || m_statFieldHints.isEmpty()) {
        m_statFieldHints = collectStatFieldHints(*m_nodesStats);
        m_statFieldShape = std::move(shape);
    }
    // Samples are recorded before the metric cache is cleared, so the next nodeMetrics call sees
    // the new series.
    recordSamples(*m_nodesStats);
    m_nodeMetrics.clear();
    Q_EMIT statsChanged();
}

void ClusterStore::recordSamples(const boost::json::value &stats)
{
    // Samples are kept only after startMonitoring has run once since the last reset.
    if (!m_monitoringWasStarted)
        return;
    const boost::json::value *nodes = jsonMember(stats, "nodes");
    if (!nodes || !nodes->is_object())
        return;
    // Each path is split once for all nodes.
    std::vector<std::pair<const StatParam *, StatPath>> charted;
    for (const StatParam &param : std::as_const(m_statParams)) {
        if (param.enabled && param.isGraphic())
            charted.emplace_back(&param, StatPath(param.name));
    }
    if (charted.empty())
        return;
    for (const auto &entry : nodes->get_object()) {
        const QString nodeId = toQString(entry.key());
        // The unassigned group is never charted.
        if (nodeId == unassignedNodeId)
            continue;
        for (const auto &[paramPointer, path] : charted) {
            const StatParam &param = *paramPointer;
            const std::optional<double> value = numericValue(path.valueIn(entry.value()));
            // Missing or non-numeric values add no sample, so series of different nodes may differ
            // in length.
            if (!value)
                continue;
            QList<double> &series = m_statSeries[seriesKey(nodeId, param)];
            series.append(*value);
            // The oldest samples are dropped from the front; a series one past maxStatSamples
            // loses its first value.
            if (series.size() > maxStatSamples)
                series.remove(0, series.size() - maxStatSamples);
        }
    }
}

// ---- Monitoring ----

void ClusterStore::setMonitoringEnabled(bool enabled)
{
    if (m_monitoringEnabled == enabled)
        return;
    m_monitoringEnabled = enabled;
    Q_EMIT monitoringEnabledChanged(enabled);
    Q_EMIT monitoringChanged();
}

void ClusterStore::setMonitoringIntervalSec(double seconds)
{
    if (m_monitoringIntervalSec == seconds)
        return;
    m_monitoringIntervalSec = seconds;
    Q_EMIT monitoringChanged();
}

void ClusterStore::startMonitoring()
{
    // The timer is stopped first, so a restart begins a whole new period from now.
    m_monitoringTimer.stop();
    const bool wasStarted = m_monitoringWasStarted;
    m_monitoringWasStarted = true;
    setMonitoringEnabled(true);
    // setMonitoringEnabled emits only on a change, so this makes sure views learn that
    // m_monitoringWasStarted went from false to true.
    if (!wasStarted)
        Q_EMIT monitoringChanged();
    // The first sample comes at once, not one period later.
    runMonitoringTick();
    // The interval is normalised seconds and the timer takes milliseconds, so 2.5 seconds becomes
    // 2500.
    m_monitoringTimer.start(int(normaliseIntervalSeconds(boost::json::value(m_monitoringIntervalSec)) * 1000));
}

void ClusterStore::stopMonitoring()
{
    m_monitoringTimer.stop();
    setMonitoringEnabled(false);
}

void ClusterStore::toggleMonitoring()
{
    if (m_monitoringEnabled)
        stopMonitoring();
    else
        startMonitoring();
}

// A slow cluster must not pile up requests: while a tick's answers are still on their way the
// next tick is skipped.
void ClusterStore::runMonitoringTick()
{
    if (m_runningTick != 0)
        return;
    // Each tick gets its own id, so a late completion of an old tick cannot clear the mark of a
    // newer one.
    const quint64 tick = ++m_tickCounter;
    m_runningTick = tick;
    QPointer<ClusterStore> self(this);
    // Captureless: self, the task and the tick are parameters and live in the coroutine frame, not
    // in the temporary lambda.
    auto run = [](QPointer<ClusterStore> self, QCoro::Task<> fetch, quint64 tick) -> QCoro::Task<> {
        try {
            co_await std::move(fetch);
        } catch (...) {
            // A failed tick is dropped; the timer goes on.
        }
        if (self && self->m_runningTick == tick)
            self->m_runningTick = 0;
    };
    // QCoro::connect with an empty callback lets the task run to its end without being awaited
    // here.
    QCoro::connect(run(self, fetchStats(), tick), this, [] {});
}

QCoro::Task<> ClusterStore::loadMonitoringInterval()
{
    // Uses the configured host rather than connectedHost(), so the interval can be read before a
    // connection exists.
    const QString host = m_connection.host().trimmed();
    if (host.isEmpty())
        co_return;
    QPointer<ClusterStore> self(this);
    boost::json::value stored;
    try {
        stored = co_await m_storage.get(StorageKeys::clusterMonitoring(host));
    } catch (...) {
        // An unreadable store gives the default interval.
    }
    if (!self)
        co_return;
    // A value that was missing or unreadable is turned into the default interval by
    // normaliseIntervalSeconds.
    setMonitoringIntervalSec(normaliseIntervalSeconds(stored));
}

QCoro::Task<> ClusterStore::saveMonitoringInterval()
{
    const QString host = m_connection.host().trimmed();
    if (host.isEmpty())
        co_return;
    // The normalised interval is stored as text under a key for this host.
    const QString text = intervalText(normaliseIntervalSeconds(boost::json::value(m_monitoringIntervalSec)));
    co_await m_storage.set(StorageKeys::clusterMonitoring(host), boost::json::value(toJsonString(text)));
}

QCoro::Task<> ClusterStore::onMonitoringIntervalInput()
{
    QPointer<ClusterStore> self(this);
    std::exception_ptr failure;
    try {
        co_await saveMonitoringInterval();
    } catch (...) {
        failure = std::current_exception();
    }
    // The new period applies even when it could not be stored.
    if (self && m_monitoringEnabled)
        startMonitoring();
    // The failure to store is still reported to the caller after monitoring restarts.
    if (failure)
        std::rethrow_exception(failure);
}

// ---- Parameters and templates ----

void ClusterStore::setShowParams(bool show)
{
    if (m_showParams == show)
        return;
    m_showParams = show;
    Q_EMIT paramsChanged();
}

void ClusterStore::setStatParam(qsizetype position, const StatParam &param)
{
    // Positions out of range and unchanged values are ignored without a signal.
    if (position < 0 || position >= m_statParams.size() || m_statParams[position] == param)
        return;
    m_statParams[position] = param;
    Q_EMIT paramsChanged();
}

void ClusterStore::addStatParam()
{
    StatParam param;
    // The current time in milliseconds serves as the new parameter's id.
    param.id = currentTimeMs();
    m_statParams.append(param);
    Q_EMIT paramsChanged();
}

void ClusterStore::removeStatParam(qsizetype position)
{
    if (position < 0 || position >= m_statParams.size())
        return;
    m_statParams.removeAt(position);
    Q_EMIT paramsChanged();
}

QList<StatTemplate> ClusterStore::allTemplates() const
{
    // Built-in templates come first, so front() of the result is a built-in one whenever any
    // exist.
    return defaultTemplates() + m_userTemplates;
}

bool ClusterStore::isUserTemplateActive() const
{
    return m_activeTemplate && m_activeTemplate->isUserTemplate();
}

void ClusterStore::setSaveTemplateName(const QString &name)
{
    if (m_saveTemplateName == name)
        return;
    m_saveTemplateName = name;
    Q_EMIT templatesChanged();
}

QCoro::Task<> ClusterStore::loadUserTemplates()
{
    QPointer<ClusterStore> self(this);
    boost::json::value stored;
    try {
        stored = co_await m_storage.get(StorageKeys::clusterParamTemplates);
    } catch (...) {
        // An unreadable store gives no user templates; the built-in one still works.
    }
    if (!self)
        co_return;
    m_userTemplates = statTemplatesFromJson(stored);
    // With no active template yet, the first template is selected; selectTemplate emits
    // templatesChanged itself, hence the early return.
    if (!m_activeTemplate) {
        const QList<StatTemplate> all = allTemplates();
        if (!all.isEmpty()) {
            selectTemplate(all.front());
            co_return;
        }
    }
    Q_EMIT templatesChanged();
}

void ClusterStore::selectTemplate(const StatTemplate &statTemplate)
{
    m_activeTemplate = statTemplate;
    // Replaces the current parameters, which clears the metric cache through paramsChanged.
    m_statParams = statTemplate.statsParams;
    Q_EMIT templatesChanged();
    Q_EMIT paramsChanged();
}

void ClusterStore::beginSaveTemplate()
{
    // Save starts from the active template's name; Save As starts blank and always makes a new id.
    m_saveTemplateName = m_activeTemplate ? m_activeTemplate->name : QString();
    m_saveAsNew = false;
    m_showTemplateSaveForm = true;
    Q_EMIT templatesChanged();
}

void ClusterStore::beginSaveTemplateAs()
{
    m_saveTemplateName.clear();
    m_saveAsNew = true;
    m_showTemplateSaveForm = true;
    Q_EMIT templatesChanged();
}

void ClusterStore::cancelSaveTemplate()
{
    m_showTemplateSaveForm = false;
    m_saveTemplateName.clear();
    Q_EMIT templatesChanged();
}

QCoro::Task<> ClusterStore::saveTemplate()
{
    const QString name = m_saveTemplateName.trimmed();
    if (name.isEmpty())
        co_return;
    StatTemplate saved;
    // Reuses the active template's id unless saving as new or none is active.
    saved.id = m_saveAsNew || !m_activeTemplate ? currentTimeMs() : m_activeTemplate->id;
    saved.name = name;
    saved.group = u"my"_s;
    saved.statsParams = m_statParams;

    QList<StatTemplate> list = m_userTemplates;
    // Only an active user template is replaced in place; when the active template is built-in, the
    // copy keeps its id and is appended as a user template.
    if (!m_saveAsNew && isUserTemplateActive()) {
        const auto same = std::find_if(list.begin(), list.end(), [&saved](const StatTemplate &t) { return t.id == saved.id; });
        if (same != list.end())
            *same = saved;
        else
            list.append(saved);
    } else {
        list.append(saved);
    }
    QPointer<ClusterStore> self(this);
    // The list is stored before any member changes, so a failed store throws and leaves the
    // templates and the form as they were.
    co_await m_storage.set(StorageKeys::clusterParamTemplates, statTemplatesToJson(list));
    if (!self)
        co_return;
    m_userTemplates = std::move(list);
    m_activeTemplate = saved;
    m_showTemplateSaveForm = false;
    m_saveTemplateName.clear();
    Q_EMIT templatesChanged();
}

QCoro::Task<> ClusterStore::deleteActiveTemplate()
{
    if (!isUserTemplateActive())
        co_return;
    const double id = m_activeTemplate->id;
    QList<StatTemplate> list = m_userTemplates;
    // All entries with the active template's id are removed.
    list.removeIf([id](const StatTemplate &t) { return t.id == id; });
    QPointer<ClusterStore> self(this);
    co_await m_storage.set(StorageKeys::clusterParamTemplates, statTemplatesToJson(list));
    if (!self)
        co_return;
    m_userTemplates = std::move(list);
    // After deleting, the first built-in template becomes active.
    selectTemplate(defaultTemplates().front());
}

} // namespace kvn
