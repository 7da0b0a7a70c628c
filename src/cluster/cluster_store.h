#pragma once

#include <memory>
#include <optional>
#include <utility>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include "cluster/cluster_layout.h"
#include "cluster/node_metrics.h"

namespace kvn {

class ConnectionStore;
class StorageAdapter;

// The "cluster" store: the node layout, health and node counts of the connected cluster, the
// node metrics with their monitoring timer and templates. It lives for the whole run, so
// monitoring goes on while other tabs are shown (the tab strip shows a dot meanwhile).
class ClusterStore final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ClusterStore)

public:
    static QString storeId() { return QStringLiteral("cluster"); }

    struct JsonPopup
    {
        QString title;
        boost::json::value data;
    };

    ClusterStore(ConnectionStore &connection, StorageAdapter &storage, QObject *parent = nullptr);
    ~ClusterStore() override;

    // ---- Layout, health and node counts ----
    bool loading() const { return m_activeLoads > 0; }
    std::optional<QString> errorKey() const { return m_errorKey; }
    std::optional<QString> errorDetail() const { return m_errorDetail; }
    const QList<ClusterNode> &nodes() const { return m_nodes; }
    const NodesInfo &nodesInfo() const { return m_nodesInfo; }
    const IndexesMetadata &indexesMetadata() const { return m_indexesMetadata; }
    // "green", "yellow", "red" or "unknown"; nothing when the last load got no health answer.
    std::optional<QString> healthStatus() const { return m_healthStatus; }
    const boost::json::value &rawHealth() const { return m_rawHealth; }
    // "cluster_state" or "cat_shards".
    std::optional<QString> routingSource() const { return m_routingSource; }
    // The nodes with at least one index passing the filter, in layout order.
    QList<const ClusterNode *> visibleNodes() const;

    QCoro::Task<> loadCluster();
    // Takes a layout as a load does (nodes, metadata, routing source) and tells the views.
    void applyShardLayout(ShardLayout layout, const QString &routingSource);
    // Forgets everything loaded and stops monitoring; answers still on their way are dropped.
    void resetClusterData();

    QStringList expandedNodeIds() const { return m_expandedNodeIds; }
    bool isNodeExpanded(const QString &nodeId) const;
    void toggleNodeExpand(const QString &nodeId);
    void expandAllNodes();
    void collapseAllNodes();

    QString indexFilter() const { return m_indexFilter; }
    void setIndexFilter(const QString &filter);
    void setIndexFilterFromIndex(const QString &indexName);
    void clearIndexFilter();
    QList<IndexShards> filteredIndexes(const ClusterNode &node) const;
    bool nodeCanBeMaster(const QString &nodeId) const;

    const std::optional<JsonPopup> &jsonPopup() const { return m_jsonPopup; }
    void openJsonPopup(const QString &title, const boost::json::value &data);
    void closeJsonPopup();
    void showClusterStats();
    void showNodesStats();
    void showClusterHealth();
    void showNodeInfo(const ClusterNode &node);
    void showIndexMetadata(const QString &indexName);
    void showShard(const boost::json::value &record);

    // ---- Node metrics and monitoring ----
    const std::optional<boost::json::value> &nodesStats() const { return m_nodesStats; }
    const std::optional<boost::json::value> &clusterStats() const { return m_clusterStats; }
    const QStringList &statFieldHints() const { return m_statFieldHints; }
    QStringList fieldHintsFor(const QString &text) const;
    // A text or a number, or the text "-".
    boost::json::value statValue(const QString &nodeId, const StatParam &param) const;
    QList<double> statSeriesFor(const QString &nodeId, const StatParam &param) const;
    // statValue and statSeriesFor of every parameter (by position in statParams; disabled ones
    // stay "-" and empty) for one node, read once per answer or change of parameters, not per paint.
    struct NodeMetric
    {
        boost::json::value value;
        QList<double> series;
    };
    const QList<NodeMetric> &nodeMetrics(const QString &nodeId) const;
    const QHash<QString, QList<double>> &statSeries() const { return m_statSeries; }

    // Fetches _stats and _nodes/stats; nothing unless connected. Throws on a transport failure.
    QCoro::Task<> fetchStats();
    // Takes a `_nodes/stats` answer as a fetch does: hints, samples, and tells the views.
    void applyNodesStats(boost::json::value stats);

    bool monitoringEnabled() const { return m_monitoringEnabled; }
    bool monitoringWasStarted() const { return m_monitoringWasStarted; }
    double monitoringIntervalSec() const { return m_monitoringIntervalSec; }
    void setMonitoringIntervalSec(double seconds);
    void startMonitoring();
    void stopMonitoring();
    void toggleMonitoring();
    QCoro::Task<> loadMonitoringInterval();
    // Throws when the store cannot be written.
    QCoro::Task<> saveMonitoringInterval();
    QCoro::Task<> onMonitoringIntervalInput();

    bool showParams() const { return m_showParams; }
    void setShowParams(bool show);
    const QList<StatParam> &statParams() const { return m_statParams; }
    void setStatParam(qsizetype position, const StatParam &param);
    void addStatParam();
    void removeStatParam(qsizetype position);
    static bool isStatParamEnabled(const StatParam &param) { return param.enabled; }

    const QList<StatTemplate> &userTemplates() const { return m_userTemplates; }
    QList<StatTemplate> allTemplates() const;
    const std::optional<StatTemplate> &activeTemplate() const { return m_activeTemplate; }
    bool isUserTemplateActive() const;
    bool showTemplateSaveForm() const { return m_showTemplateSaveForm; }
    QString saveTemplateName() const { return m_saveTemplateName; }
    void setSaveTemplateName(const QString &name);
    bool saveAsNew() const { return m_saveAsNew; }
    QCoro::Task<> loadUserTemplates();
    void selectTemplate(const StatTemplate &statTemplate);
    void beginSaveTemplate();
    void beginSaveTemplateAs();
    void cancelSaveTemplate();
    // Both throw when the store cannot be written; nothing changes then.
    QCoro::Task<> saveTemplate();
    QCoro::Task<> deleteActiveTemplate();

    // Loads and stats fetches still on their way, retired ones included.
    int tasksInFlight() const { return *m_tasksInFlight; }

Q_SIGNALS:
    // nodes, nodesInfo, metadata, health, routingSource, loading or the error changed.
    void layoutChanged();
    void indexFilterChanged();
    void expansionChanged();
    void jsonPopupChanged();
    // nodesStats, clusterStats, field hints or samples changed.
    void statsChanged();
    // monitoringEnabled, monitoringWasStarted or the interval changed.
    void monitoringChanged();
    void monitoringEnabledChanged(bool enabled);
    // statParams or showParams changed.
    void paramsChanged();
    // userTemplates, activeTemplate or the save form changed.
    void templatesChanged();

private:
    // The layout and where it came from ("cluster_state" or "cat_shards"), or nothing.
    QCoro::Task<std::optional<std::pair<ShardLayout, QString>>> loadShardLayout(QString host,
        boost::json::object nodesById);
    // Frees a layout that is no longer shown off the UI thread.
    static void retireNodes(QList<ClusterNode> nodes);
    void runMonitoringTick();
    void recordSamples(const boost::json::value &nodesStats);
    void setMonitoringEnabled(bool enabled);
    bool connected() const;

    ConnectionStore &m_connection;
    StorageAdapter &m_storage;

    // A reset retires every answer still on its way.
    quint64 m_generation = 0;
    int m_activeLoads = 0;
    std::shared_ptr<int> m_tasksInFlight = std::make_shared<int>(0);
    std::optional<QString> m_errorKey;
    std::optional<QString> m_errorDetail;
    QList<ClusterNode> m_nodes;
    NodesInfo m_nodesInfo;
    IndexesMetadata m_indexesMetadata;
    std::optional<QString> m_healthStatus;
    boost::json::value m_rawHealth;
    std::optional<QString> m_routingSource;
    QStringList m_expandedNodeIds;
    QString m_indexFilter;
    std::optional<JsonPopup> m_jsonPopup;

    std::optional<boost::json::value> m_nodesStats;
    std::optional<boost::json::value> m_clusterStats;
    QStringList m_statFieldHints;
    std::string m_statFieldShape; // of the answer the hints were made from
    mutable QHash<QString, QList<NodeMetric>> m_nodeMetrics;
    QHash<QString, QList<double>> m_statSeries;
    bool m_monitoringEnabled = false;
    bool m_monitoringWasStarted = false;
    double m_monitoringIntervalSec = defaultMonitoringIntervalSec;
    QTimer m_monitoringTimer;
    // The tick whose requests are still on their way; 0 when none. The next tick waits for it.
    quint64 m_runningTick = 0;
    quint64 m_tickCounter = 0;

    bool m_showParams = false;
    QList<StatParam> m_statParams;
    QList<StatTemplate> m_userTemplates;
    std::optional<StatTemplate> m_activeTemplate;
    bool m_showTemplateSaveForm = false;
    QString m_saveTemplateName;
    bool m_saveAsNew = true;
};

} // namespace kvn
