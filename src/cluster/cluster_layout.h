#pragma once

#include <memory>
#include <optional>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <QList>
#include <QString>
#include <QStringList>

// How the cluster's answers become the node list: nodes with the shard copies of every index
// they hold, the unassigned group, node counts and health. Pure functions, no Qt objects.
namespace kvn {

inline const QString unassignedNodeId = QStringLiteral("unassigned");

// One shard copy as the cluster reported it: the routing object of the cluster state as sent, or
// {index, shard, primary, state} built from a _cat/shards row. The record is read where it lies
// in the document its node keeps alive; a layout of 100,000 copies copies none of them.
struct ShardCopy
{
    const boost::json::value *routing = nullptr;
    quint64 number = 0; // the shard number, when its text reads as one
    bool numbered = false;
    bool canonical = false; // the text is exactly `number` in decimal
    bool primary = false;
    bool unassigned = false; // state "UNASSIGNED"

    const boost::json::value &record() const;
    // The shard number as text, the key within its index.
    QString shard() const;
    qsizetype shardLength() const;
    bool sameShard(const ShardCopy &other) const;
};

struct IndexShards
{
    QString name;
    // One copy per shard number, ascending by number (only the unassigned group ever has two
    // copies of one number; the last one listed stays).
    QList<ShardCopy> shards;
};

struct ClusterNode
{
    QString id; // "unassigned" for the group of unassigned copies
    QString name;
    bool master = false; // the elected master
    QList<IndexShards> indexes; // ascending by name, locale-aware
    // What the shard records point into.
    std::shared_ptr<const boost::json::value> document;

    bool isUnassignedGroup() const { return id == unassignedNodeId; }
};

struct ShardLayout
{
    QList<ClusterNode> nodes;
    // The answer the layout was read from; the metadata points into it.
    std::shared_ptr<const boost::json::value> document;
    const boost::json::object *metadata = nullptr;
    std::optional<QString> masterNodeId;

    // Index name -> metadata object; empty in the cat fallback.
    const boost::json::object &indexesMetadata() const;
};

struct CatShardRow
{
    QString index;
    QString shard;
    QString prirep;
    QString state;
    std::optional<QString> node;
};

struct NodesInfo
{
    std::optional<QString> clusterName;
    std::optional<double> nodesTotal;
    std::optional<double> nodesSuccessful;
    std::optional<double> nodesFailed;
    boost::json::object nodesById;
};

// "green", "yellow", "red" or "unknown".
QString parseClusterHealth(const boost::json::value &response);
// cluster.healthGreen … cluster.healthUnknown.
QString healthMessageKey(const QString &status);

// Ascending by name with the locale's collation; the copies of one index keyed by shard number.
QList<IndexShards> groupShardsByIndex(const QList<ShardCopy> &shards);
// The copy reads `routing` where it lies: it must outlive the copy.
ShardCopy shardCopyFromRouting(const boost::json::value &routing);

// The layout keeps the state alive and reads the shard records and metadata in place.
ShardLayout layoutFromClusterState(std::shared_ptr<const boost::json::value> state);
ShardLayout layoutFromClusterState(const boost::json::value &state);
QList<CatShardRow> parseCatShards(const boost::json::value &response);
std::optional<QString> masterFromCatMaster(const boost::json::value &response);
ShardLayout layoutFromCatShards(const QList<CatShardRow> &rows, const boost::json::object &nodesById,
    const std::optional<QString> &masterName);

NodesInfo parseNodesInfo(const boost::json::value &response);
// Master-eligible: the node's roles hold "master", or "cluster_manager" as newer engines say.
bool nodeCanBeMaster(const QString &nodeId, const boost::json::object &nodesById);

// Case-sensitive "contains" on the trimmed filter; a blank filter keeps all.
QList<IndexShards> filterIndexesByName(const QList<IndexShards> &indexes, const QString &filter);
bool anyIndexMatches(const QList<IndexShards> &indexes, const QString &filter);
QStringList collectIndexNames(const QList<ClusterNode> &nodes, const boost::json::object &metadata,
    const QStringList &furtherNames);
// Case-insensitive "contains", at most `limit` names in their order.
QStringList suggestIndexNames(const QStringList &names, const QString &text, int limit = 50);

// Sorts texts ascending with the locale's collation (what the lists of the tab are ordered by).
void sortByCollation(QStringList &names);

} // namespace kvn
