#include "cluster/cluster_layout.h"

#include <algorithm>

#include <boost/json/array.hpp>

#include <QCollator>
#include <QHash>

#include "json/json.h"

using namespace Qt::StringLiterals;

namespace kvn {

namespace {

QString shardKeyText(const boost::json::value *shard)
{
    if (!shard)
        return u"undefined"_s;
    if (shard->is_string())
        return toQString(shard->get_string());
    if (shard->is_number())
        return numberQText(*shard);
    return compactJson(*shard);
}

// Numbers first, ascending; other keys after them in the order they came (as a JSON object
// orders integer-like keys).
void sortShards(QList<ShardCopy> &shards)
{
    std::stable_sort(shards.begin(), shards.end(), [](const ShardCopy &a, const ShardCopy &b) {
        bool aOk = false;
        bool bOk = false;
        const qulonglong an = a.shard.toULongLong(&aOk);
        const qulonglong bn = b.shard.toULongLong(&bOk);
        if (aOk != bOk)
            return aOk;
        return aOk && an < bn;
    });
}

QCollator makeCollator()
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseSensitive);
    return collator;
}

const boost::json::object *objectMember(const boost::json::value &value, std::string_view key)
{
    const boost::json::value *member = jsonMember(value, key);
    return member && member->is_object() ? &member->get_object() : nullptr;
}

QList<ShardCopy> copiesOf(const boost::json::value &list)
{
    QList<ShardCopy> copies;
    if (!list.is_array())
        return copies;
    copies.reserve(qsizetype(list.get_array().size()));
    for (const boost::json::value &routing : list.get_array())
        copies.append(shardCopyFromRouting(routing));
    return copies;
}

} // namespace

void sortByCollation(QStringList &names)
{
    const QCollator collator = makeCollator();
    std::sort(names.begin(), names.end(), [&collator](const QString &a, const QString &b) {
        return collator.compare(a, b) < 0;
    });
}

QString parseClusterHealth(const boost::json::value &response)
{
    const QString status = jsonStringMember(response, "status").toLower();
    if (status == u"green" || status == u"yellow" || status == u"red")
        return status;
    return u"unknown"_s;
}

QString healthMessageKey(const QString &status)
{
    if (status == u"green")
        return u"cluster.healthGreen"_s;
    if (status == u"yellow")
        return u"cluster.healthYellow"_s;
    if (status == u"red")
        return u"cluster.healthRed"_s;
    return u"cluster.healthUnknown"_s;
}

ShardCopy shardCopyFromRouting(const boost::json::value &routing)
{
    ShardCopy copy;
    copy.shard = shardKeyText(jsonMember(routing, "shard"));
    const boost::json::value *primary = jsonMember(routing, "primary");
    copy.primary = primary && primary->is_bool() && primary->get_bool();
    copy.unassigned = jsonStringMember(routing, "state").compare(u"UNASSIGNED"_s, Qt::CaseInsensitive) == 0;
    copy.record = routing;
    return copy;
}

QList<IndexShards> groupShardsByIndex(const QList<ShardCopy> &shards)
{
    QList<IndexShards> groups;
    QHash<QString, qsizetype> positions;
    for (const ShardCopy &copy : shards) {
        const QString index = jsonStringMember(copy.record, "index");
        auto found = positions.constFind(index);
        if (found == positions.constEnd()) {
            found = positions.insert(index, groups.size());
            groups.append(IndexShards { index, {} });
        }
        QList<ShardCopy> &list = groups[*found].shards;
        const auto same = std::find_if(list.begin(), list.end(), [&copy](const ShardCopy &c) { return c.shard == copy.shard; });
        if (same != list.end())
            *same = copy;
        else
            list.append(copy);
    }
    const QCollator collator = makeCollator();
    std::sort(groups.begin(), groups.end(), [&collator](const IndexShards &a, const IndexShards &b) {
        return collator.compare(a.name, b.name) < 0;
    });
    for (IndexShards &group : groups)
        sortShards(group.shards);
    return groups;
}

ShardLayout layoutFromClusterState(const boost::json::value &state)
{
    ShardLayout layout;
    if (!state.is_object())
        return layout;
    const boost::json::value *master = jsonMember(state, "master_node");
    if (master && master->is_string())
        layout.masterNodeId = toQString(master->get_string());
    const boost::json::object *routing = objectMember(state, "routing_nodes");
    if (!routing)
        return layout;

    const boost::json::object *ownNodes = objectMember(state, "nodes");
    for (const auto &member : *routing) {
        if (member.key() == "unassigned") {
            ClusterNode node;
            node.id = unassignedNodeId;
            node.name = unassignedNodeId;
            node.indexes = groupShardsByIndex(copiesOf(member.value()));
            layout.nodes.append(std::move(node));
            continue;
        }
        if (!member.value().is_object())
            continue;
        for (const auto &entry : member.value().get_object()) {
            ClusterNode node;
            node.id = toQString(entry.key());
            node.name = node.id;
            if (ownNodes) {
                if (const auto found = ownNodes->find(entry.key()); found != ownNodes->end()) {
                    const boost::json::value *name = jsonMember(found->value(), "name");
                    if (name && name->is_string())
                        node.name = toQString(name->get_string());
                }
            }
            node.master = layout.masterNodeId && *layout.masterNodeId == node.id;
            node.indexes = groupShardsByIndex(copiesOf(entry.value()));
            layout.nodes.append(std::move(node));
        }
    }
    if (const boost::json::object *metadata = objectMember(state, "metadata")) {
        const boost::json::value *indices = metadata->if_contains("indices");
        if (indices && indices->is_object())
            layout.indexesMetadata = indices->get_object();
    }
    return layout;
}

QList<CatShardRow> parseCatShards(const boost::json::value &response)
{
    QList<CatShardRow> rows;
    if (!response.is_array())
        return rows;
    for (const boost::json::value &element : response.get_array()) {
        if (!element.is_object())
            continue;
        CatShardRow row;
        row.index = jsonStringMember(element, "index");
        const boost::json::value *shard = jsonMember(element, "shard");
        if (shard && !shard->is_null())
            row.shard = shard->is_string() ? toQString(shard->get_string()) : shardKeyText(shard);
        row.prirep = jsonStringMember(element, "prirep");
        row.state = jsonStringMember(element, "state");
        const boost::json::value *node = jsonMember(element, "node");
        if (node && !node->is_null())
            row.node = node->is_string() ? toQString(node->get_string()) : shardKeyText(node);
        if (row.index.isEmpty() || row.shard.isEmpty())
            continue;
        rows.append(std::move(row));
    }
    return rows;
}

std::optional<QString> masterFromCatMaster(const boost::json::value &response)
{
    if (!response.is_array() || response.get_array().empty())
        return std::nullopt;
    const QString node = jsonStringMember(response.get_array().front(), "node").trimmed();
    if (node.isEmpty())
        return std::nullopt;
    return node;
}

ShardLayout layoutFromCatShards(const QList<CatShardRow> &rows, const boost::json::object &nodesById,
    const std::optional<QString> &masterName)
{
    QHash<QString, QString> idByName;
    for (const auto &entry : nodesById) {
        const QString name = jsonStringMember(entry.value(), "name");
        if (!name.isEmpty())
            idByName.insert(name, toQString(entry.key()));
    }

    QList<ShardCopy> unassigned;
    QStringList keys;
    QHash<QString, QList<ShardCopy>> groups;
    for (const CatShardRow &row : rows) {
        boost::json::object record;
        record["index"] = toJsonString(row.index);
        record["shard"] = toJsonString(row.shard);
        record["primary"] = row.prirep == u"p";
        if (!row.state.isEmpty())
            record["state"] = toJsonString(row.state);
        ShardCopy copy;
        copy.shard = row.shard;
        copy.primary = row.prirep == u"p";
        copy.unassigned = row.state.toUpper() == u"UNASSIGNED";
        copy.record = std::move(record);

        const QString node = row.node ? row.node->trimmed() : QString();
        if (node.isEmpty() || node == u"-" || copy.unassigned) {
            unassigned.append(std::move(copy));
            continue;
        }
        // A relocating copy reads "source -> ip id target"; until the move ends it is the source's.
        const qsizetype arrow = node.indexOf(u" -> "_s);
        const QString holder = arrow > 0 ? node.left(arrow).trimmed() : node;
        const QString key = idByName.value(holder, holder);
        auto group = groups.find(key);
        if (group == groups.end()) {
            group = groups.insert(key, {});
            keys.append(key);
        }
        group->append(std::move(copy));
    }

    ShardLayout layout;
    if (masterName) {
        if (const auto found = idByName.constFind(*masterName); found != idByName.constEnd())
            layout.masterNodeId = *found;
    }
    for (const QString &key : std::as_const(keys)) {
        ClusterNode node;
        node.id = key;
        node.name = key;
        if (const auto found = nodesById.find(toJsonString(key)); found != nodesById.end()) {
            const boost::json::value *name = jsonMember(found->value(), "name");
            if (name && name->is_string())
                node.name = toQString(name->get_string());
        }
        node.master = masterName && ((layout.masterNodeId && key == *layout.masterNodeId) || node.name == *masterName);
        node.indexes = groupShardsByIndex(groups.value(key));
        layout.nodes.append(std::move(node));
    }
    const QCollator collator = makeCollator();
    std::stable_sort(layout.nodes.begin(), layout.nodes.end(), [&collator](const ClusterNode &a, const ClusterNode &b) {
        return collator.compare(a.name, b.name) < 0;
    });
    if (!unassigned.isEmpty()) {
        ClusterNode group;
        group.id = unassignedNodeId;
        group.name = unassignedNodeId;
        group.indexes = groupShardsByIndex(unassigned);
        layout.nodes.append(std::move(group));
    }
    return layout;
}

NodesInfo parseNodesInfo(const boost::json::value &response)
{
    NodesInfo info;
    if (!response.is_object())
        return info;
    const boost::json::value *name = jsonMember(response, "cluster_name");
    if (name && name->is_string())
        info.clusterName = toQString(name->get_string());
    if (const boost::json::value *counts = jsonMember(response, "_nodes")) {
        const auto number = [counts](std::string_view key) -> std::optional<double> {
            const boost::json::value *v = jsonMember(*counts, key);
            if (v && v->is_number())
                return v->to_number<double>();
            return std::nullopt;
        };
        info.nodesTotal = number("total");
        info.nodesSuccessful = number("successful");
        info.nodesFailed = number("failed");
    }
    if (const boost::json::object *nodes = objectMember(response, "nodes"))
        info.nodesById = *nodes;
    return info;
}

bool nodeCanBeMaster(const QString &nodeId, const boost::json::object &nodesById)
{
    const auto found = nodesById.find(toJsonString(nodeId));
    if (found == nodesById.end())
        return false;
    const boost::json::value *roles = jsonMember(found->value(), "roles");
    if (!roles || !roles->is_array())
        return false;
    return std::any_of(roles->get_array().begin(), roles->get_array().end(), [](const boost::json::value &role) {
        return role.is_string() && (role.get_string() == "master" || role.get_string() == "cluster_manager");
    });
}

QList<IndexShards> filterIndexesByName(const QList<IndexShards> &indexes, const QString &filter)
{
    const QString needle = filter.trimmed();
    if (needle.isEmpty())
        return indexes;
    QList<IndexShards> kept;
    for (const IndexShards &index : indexes) {
        if (index.name.contains(needle, Qt::CaseSensitive))
            kept.append(index);
    }
    return kept;
}

bool anyIndexMatches(const QList<IndexShards> &indexes, const QString &filter)
{
    const QString needle = filter.trimmed();
    return std::any_of(indexes.begin(), indexes.end(),
        [&needle](const IndexShards &index) { return index.name.contains(needle, Qt::CaseSensitive); });
}

QStringList collectIndexNames(const QList<ClusterNode> &nodes, const boost::json::object &metadata,
    const QStringList &furtherNames)
{
    QSet<QString> seen;
    QStringList names;
    const auto add = [&](const QString &name) {
        if (!seen.contains(name)) {
            seen.insert(name);
            names.append(name);
        }
    };
    for (const QString &name : furtherNames)
        add(name);
    for (const auto &entry : metadata)
        add(toQString(entry.key()));
    for (const ClusterNode &node : nodes) {
        for (const IndexShards &index : node.indexes)
            add(index.name);
    }
    sortByCollation(names);
    return names;
}

QStringList suggestIndexNames(const QStringList &names, const QString &text, int limit)
{
    const QString needle = text.trimmed().toLower();
    QStringList result;
    for (const QString &name : names) {
        if (result.size() >= limit)
            break;
        if (needle.isEmpty() || name.toLower().contains(needle))
            result.append(name);
    }
    return result;
}

} // namespace kvn
