#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <string_view>
#include <vector>

#include <boost/json/array.hpp>
#include <boost/json/value.hpp>
#include <boost/unordered/unordered_flat_map.hpp>

#include <QByteArray>
#include <QList>
#include <QString>

#include "cluster/cluster_layout.h"

// Shared by the two readings of the cluster state: from its DOM (cluster_layout.cpp) and from
// the parser's events (cluster_state_reader.cpp).
namespace kvn {

// A list of shard records in the answer's text: the array after the key whose closing quote is
// at `keyEnd`.
struct ShardRecordList
{
    const ClusterStateText *text = nullptr;
    std::size_t keyEnd = 0;
};

// The text of a `_cluster/state` answer read from events, with where its shard lists and index
// metadata lie; each is parsed when it is asked for.
class ClusterStateText final
{
public:
    explicit ClusterStateText(QByteArray text);
    Q_DISABLE_COPY_MOVE(ClusterStateText)

    std::string_view text() const { return { m_text.constData(), std::size_t(m_text.size()) }; }

    // Its address stays while the text lives.
    const ShardRecordList *addList(std::size_t keyEnd);
    boost::json::value record(const ShardRecordList &list, quint32 position) const;

    // `name` lies in the text (no escapes), before the key's closing quote. False when the name
    // came before.
    bool addIndex(std::string_view name);
    qsizetype indexCount() const { return qsizetype(m_indexes.size()); }
    std::string_view indexName(qsizetype position) const { return m_indexes[std::size_t(position)]; }
    bool containsIndex(std::string_view name) const { return m_indexByName.contains(name); }
    std::optional<boost::json::value> indexMetadata(std::string_view name) const;

private:
    // The one value that follows the key ending at `keyEnd`, parsed.
    boost::json::value valueAfter(std::size_t keyEnd) const;

    QByteArray m_text;
    std::deque<ShardRecordList> m_lists;
    std::vector<std::string_view> m_indexes;
    boost::unordered_flat_map<std::string_view, std::size_t> m_indexByName;
    // The last list asked for: a popup's records are asked for one by one.
    mutable std::mutex m_cacheLock;
    mutable const ShardRecordList *m_cachedList = nullptr;
    mutable boost::json::array m_cachedRecords;
};

namespace layoutdetail {

// A state text, as ASCII case-insensitively (or Qt's folding beyond ASCII) "unassigned".
bool isUnassignedState(std::string_view state);

// The distinct index names of a layout, each converted and ranked by collation once however
// many nodes hold it.
class IndexNames
{
public:
    // `utf8` must stay valid while the names are used.
    int idOf(std::string_view utf8);
    void rank();

    // One node's copies, in the order listed, grouped by index as groupShardsByIndex says.
    struct Pending
    {
        int index;
        ShardCopy copy;
    };
    QList<IndexShards> group(const std::vector<Pending> &copies);

private:
    static void sortShards(QList<ShardCopy> &shards);

    boost::unordered_flat_map<std::string_view, int> m_ids;
    std::vector<QString> m_names;
    std::vector<int> m_rank;
    std::vector<int> m_slot;
};

} // namespace layoutdetail

} // namespace kvn
