#pragma once

#include <memory>
#include <optional>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "json/json.h"

// How the cluster's answers become the node list: nodes with the shard copies of every index
// they hold, the unassigned group, node counts and health. Pure functions, no Qt objects.
namespace kvn {

inline const QString unassignedNodeId = QStringLiteral("unassigned");

class ClusterStateText;
struct ShardRecordList;

// One shard copy as the cluster reported it: the routing object of the cluster state as sent, or
// {index, shard, primary, state} built from a _cat/shards row. The record is read where it lies
// in the document its node keeps alive, or, for a layout read from the answer's text, from that
// text when asked for; a layout of 100,000 copies copies none of them.
struct ShardCopy
{
    const boost::json::value *routing = nullptr;
    const ShardRecordList *list = nullptr; // the list of the text that holds the record, at `position`
    quint64 number = 0; // the shard number, when its text reads as one
    quint32 position = 0;
    bool numbered = false;
    bool canonical = false; // the text is exactly `number` in decimal
    bool primary = false;
    bool unassigned = false; // state "UNASSIGNED"

    boost::json::value record() const;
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
    // What the shard records lie in: the parsed answer or its text.
    std::shared_ptr<const void> source;

    bool isUnassignedGroup() const { return id == unassignedNodeId; }
};

// Index name -> metadata object, as `metadata.indices` of the cluster state lists them: read in
// place from the parsed answer, or from the answer's text one index at a time when asked for.
class IndexesMetadata
{
public:
    IndexesMetadata() = default;
    // `indices` lies in what `source` keeps alive.
    IndexesMetadata(const boost::json::object *indices, std::shared_ptr<const void> source);
    explicit IndexesMetadata(std::shared_ptr<const ClusterStateText> text);

    bool empty() const { return size() == 0; }
    qsizetype size() const;
    bool contains(const QString &name) const;
    std::optional<boost::json::value> value(const QString &name) const;
    // In the answer's order.
    QStringList names() const;

private:
    const boost::json::object *m_object = nullptr;
    std::shared_ptr<const void> m_source;
    std::shared_ptr<const ClusterStateText> m_text;
};

struct ShardLayout
{
    QList<ClusterNode> nodes;
    IndexesMetadata metadata; // empty in the cat fallback
    std::optional<QString> masterNodeId;

    const IndexesMetadata &indexesMetadata() const { return metadata; }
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

// What an answer of `_cluster/state` gives: its layout, or the error parseJson gives for it.
struct ClusterStateReading
{
    std::optional<ShardLayout> layout;
    JsonParseError error;
    // Read straight from the parser's events, without a DOM of the whole state. Answers of an
    // unusual shape (duplicate keys, shard keys that are no plain numbers, escaped names, text
    // that is not valid JSON) are parsed whole and laid out as layoutFromClusterState does;
    // the layout is the same either way.
    bool fromEvents = false;
};
// Only what the layout needs is taken from the text; the layout keeps the text for the shard
// records and index metadata it shows on demand.
ClusterStateReading readClusterState(const QByteArray &text);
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
QStringList collectIndexNames(const QList<ClusterNode> &nodes, const IndexesMetadata &metadata,
    const QStringList &furtherNames);
// Case-insensitive "contains", at most `limit` names in their order.
QStringList suggestIndexNames(const QStringList &names, const QString &text, int limit = 50);

// Sorts texts ascending with the locale's collation (what the lists of the tab are ordered by).
void sortByCollation(QStringList &names);

} // namespace kvn
