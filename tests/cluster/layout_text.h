/*
 * Renders a ShardLayout as newline-joined text, so a test can compare a whole layout with one
 * string. Lines follow the layout's own order: the master id, then each node with its indexes and
 * shard copies, then the metadata count and one line per metadata name. A flag adds its word only
 * when set, so an unset flag leaves no trace in the line.
 */
#pragma once

#include <optional>

#include <QString>
#include <QStringList>

#include "cluster/cluster_layout.h"
#include "json/json.h"

namespace kvn::test {

using namespace Qt::StringLiterals;

// Everything the views read of a layout, as text: nodes, copies with their records, metadata.
inline QString layoutText(const ShardLayout &layout)
{
    QStringList out;
    // An absent master prints as none, and a present one as = followed by its id.
    out.append(QStringLiteral("master ") + (layout.masterNodeId ? u'=' + *layout.masterNodeId : QStringLiteral("none")));
    for (const ClusterNode &node : layout.nodes) {
        out.append(u"node "_s + node.id + u' ' + node.name + (node.master ? u" master"_s : QString())
            + (node.isUnassignedGroup() ? u" group"_s : QString()));
        for (const IndexShards &index : node.indexes) {
            out.append(u"  index "_s + index.name);
            for (const ShardCopy &copy : index.shards) {
                out.append(u"    "_s + copy.shard() + u' ' + QString::number(copy.number)
                    + (copy.numbered ? u" numbered"_s : QString()) + (copy.canonical ? u" canonical"_s : QString())
                    + (copy.primary ? u" primary"_s : QString()) + (copy.unassigned ? u" unassigned"_s : QString())
                    + u' ' + QString::number(copy.shardLength()) + u' ' + compactJson(copy.record()));
            }
        }
    }
    const IndexesMetadata &metadata = layout.indexesMetadata();
    out.append(u"metadata "_s + QString::number(metadata.size()));
    for (const QString &name : metadata.names()) {
        const std::optional<boost::json::value> value = metadata.value(name);
        // The marker shows whether contains() holds for the name, separately from whether value()
        // returned anything.
        out.append(u"  "_s + name + (metadata.contains(name) ? u" = "_s : u" ? "_s)
            + (value ? compactJson(*value) : QStringLiteral("none")));
    }
    return out.join(u'\n');
}


} // namespace kvn::test
