// The layout straight from the parser's events: a `_cluster/state` answer of 100,000 shard copies
// is mostly routing records and index metadata, and a DOM of all of it costs far more than the
// layout itself. Only master_node, the node names, routing_nodes and where each index's metadata
// lies are taken; the records and metadata are parsed from the kept text when they are shown.
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include <boost/json/basic_parser_impl.hpp>

#include "cluster/cluster_layout.h"
#include "cluster/cluster_layout_internal.h"
#include "json/json_background.h"
#include "json/json_events.h"

namespace kvn {

namespace {

using layoutdetail::IndexNames;

// What the value after the last key (or the next array element) is to the layout.
enum class Slot : unsigned char {
    None,
    MasterNode,
    NodesMap,
    NodeInfo,
    NodeName,
    Metadata,
    Indices,
    RoutingNodes,
    RoutingMember, // a member of routing_nodes other than "unassigned": node lists when an object
    CopyList, // the shard copies of one node (or of the unassigned group) when an array
    RecordIndex,
    RecordShard,
    RecordPrimary,
    RecordState,
};

// What the container being read is.
enum class Role : unsigned char { Root, NodesMap, NodeInfo, Metadata, Indices, RoutingNodes, NodeLists, CopyList, Record };

// An answer the reader leaves to the DOM: the layout of such text needs what only the DOM keeps
// (the last of duplicate keys, shard keys that are not plain numbers, escaped names to find
// values by) or the text is no JSON the reader takes at all.
struct Unusual
{ };

class StateReader final
{
public:
    using error_code = boost::json::error_code;
    using string_view = boost::json::string_view;
    // The DOM's limits, so that what it refuses is refused here too.
    static constexpr std::size_t max_object_size = boost::json::object::max_size();
    static constexpr std::size_t max_array_size = boost::json::array::max_size();
    static constexpr std::size_t max_key_size = boost::json::string::max_size();
    static constexpr std::size_t max_string_size = boost::json::string::max_size();

    explicit StateReader(std::shared_ptr<ClusterStateText> text)
        : m_text(std::move(text))
        , m_all(m_text->text())
    { }

    ShardLayout finish();

    bool on_document_begin(error_code &) { return true; }
    bool on_document_end(error_code &) { return true; }

    bool on_object_begin(error_code &)
    {
        if (m_skipFrom != 0) {
            ++m_depth;
            return true;
        }
        const Slot slot = takeSlot();
        ++m_depth;
        if (m_depth == 1)
            return enter(Role::Root);
        switch (slot) {
        case Slot::NodesMap:
            return enter(Role::NodesMap);
        case Slot::NodeInfo:
            return enter(Role::NodeInfo);
        case Slot::Metadata:
            return enter(Role::Metadata);
        case Slot::Indices:
            m_indicesSeen = true;
            return enter(Role::Indices);
        case Slot::RoutingNodes:
            m_routingSeen = true;
            return enter(Role::RoutingNodes);
        case Slot::RoutingMember:
            m_routingMemberKeys.clear();
            return enter(Role::NodeLists);
        case Slot::None:
            if (role() == Role::CopyList)
                return startRecord();
            break;
        default:
            break;
        }
        m_skipFrom = m_depth;
        return true;
    }

    bool on_object_end(std::size_t, error_code &)
    {
        if (m_skipFrom != 0) {
            if (m_depth-- == m_skipFrom)
                m_skipFrom = 0;
            return true;
        }
        if (role() == Role::Record)
            endRecord();
        --m_depth;
        m_roles.pop_back();
        return true;
    }

    bool on_array_begin(error_code &)
    {
        if (m_skipFrom != 0) {
            ++m_depth;
            return true;
        }
        const Slot slot = takeSlot();
        ++m_depth;
        if (m_depth == 1 || (slot == Slot::None && role() == Role::CopyList))
            throw Unusual(); // not an object; a record that is not one
        if (slot == Slot::CopyList)
            return enter(Role::CopyList);
        m_skipFrom = m_depth;
        return true;
    }

    bool on_array_end(std::size_t, error_code &)
    {
        if (m_skipFrom != 0) {
            if (m_depth-- == m_skipFrom)
                m_skipFrom = 0;
            return true;
        }
        --m_depth;
        m_roles.pop_back();
        return true;
    }

    bool on_key_part(string_view s, std::size_t, error_code &)
    {
        if (m_skipFrom == 0)
            m_part.append(s.data(), s.size());
        m_parted = true;
        return true;
    }

    bool on_key(string_view s, std::size_t, error_code &)
    {
        if (m_skipFrom != 0) {
            m_parted = false;
            return true;
        }
        const bool inText = !m_parted;
        std::string_view key(s.data(), s.size());
        if (m_parted) {
            m_part.append(s.data(), s.size());
            key = m_part;
        }
        onKey(key, inText);
        m_part.clear();
        m_parted = false;
        return true;
    }

    bool on_string_part(string_view s, std::size_t, error_code &)
    {
        if (m_skipFrom == 0 && m_slot != Slot::None)
            m_part.append(s.data(), s.size());
        m_parted = true;
        return true;
    }

    bool on_string(string_view s, std::size_t, error_code &)
    {
        if (m_skipFrom == 0) {
            std::string_view value(s.data(), s.size());
            const bool inText = !m_parted;
            if (m_parted) {
                m_part.append(s.data(), s.size());
                value = m_part;
            }
            onString(value, inText);
            m_part.clear();
        }
        m_parted = false;
        return true;
    }

    bool on_number_part(string_view, error_code &) { return true; }

    bool on_int64(std::int64_t i, string_view, error_code &)
    {
        if (i >= 0)
            return on_uint64(std::uint64_t(i), {}, m_unused);
        return onOtherScalar();
    }

    bool on_uint64(std::uint64_t u, string_view, error_code &)
    {
        if (m_skipFrom != 0)
            return true;
        if (takeSlot() == Slot::RecordShard) {
            m_copy.number = u;
            m_shardSeen = true;
            return true;
        }
        return scalarElement();
    }

    bool on_double(double, string_view, error_code &) { return onOtherScalar(); }

    bool on_bool(bool b, error_code &)
    {
        if (m_skipFrom != 0)
            return true;
        if (m_slot == Slot::RecordPrimary) {
            m_slot = Slot::None;
            m_copy.primary = b;
            return true;
        }
        return onOtherScalar();
    }

    bool on_null(error_code &) { return onOtherScalar(); }
    bool on_comment_part(string_view, error_code &) { return true; }
    bool on_comment(string_view, error_code &) { return true; }

private:
    Role role() const { return m_roles.back(); }

    bool enter(Role role)
    {
        m_roles.push_back(role);
        return true;
    }

    Slot takeSlot()
    {
        const Slot slot = m_slot;
        m_slot = Slot::None;
        return slot;
    }

    // A scalar where the layout takes none, or an array element that is no record.
    bool scalarElement()
    {
        if (m_depth == 0 || role() == Role::CopyList)
            throw Unusual();
        return true;
    }

    bool onOtherScalar()
    {
        if (m_skipFrom != 0)
            return true;
        if (takeSlot() == Slot::RecordShard)
            throw Unusual(); // a shard key that is no plain number
        return scalarElement();
    }

    // Keys the layout looks up by name must be unique: the DOM keeps the last of them.
    static void once(bool &seen)
    {
        if (seen)
            throw Unusual();
        seen = true;
    }

    std::size_t keyEnd(std::string_view key, bool inText) const
    {
        if (!inText || key.data() < m_all.data() || key.data() + key.size() > m_all.data() + m_all.size())
            throw Unusual(); // escaped: the value cannot be found again by its key's place
        return std::size_t(key.data() + key.size() - m_all.data());
    }

    void onKey(std::string_view key, bool inText)
    {
        switch (role()) {
        case Role::Root:
            if (key == "master_node") {
                once(m_masterKeySeen);
                m_slot = Slot::MasterNode;
            } else if (key == "nodes") {
                once(m_nodesKeySeen);
                m_slot = Slot::NodesMap;
            } else if (key == "metadata") {
                once(m_metadataKeySeen);
                m_slot = Slot::Metadata;
            } else if (key == "routing_nodes") {
                once(m_routingKeySeen);
                m_slot = Slot::RoutingNodes;
            }
            return;
        case Role::NodesMap:
            if (const auto [entry, added] = m_nodeNames.try_emplace(std::string(key)); added)
                m_namedNode = &entry->second; // stays put: nothing is added while its entry is read
            else
                throw Unusual();
            m_slot = Slot::NodeInfo;
            return;
        case Role::NodeInfo:
            if (key == "name") {
                m_namedNode->reset(); // the last "name" counts, as in the DOM
                m_slot = Slot::NodeName;
            }
            return;
        case Role::Metadata:
            if (key == "indices") {
                once(m_indicesKeySeen);
                m_slot = Slot::Indices;
            }
            return;
        case Role::Indices:
            keyEnd(key, inText);
            if (!m_text->addIndex(key))
                throw Unusual();
            return;
        case Role::RoutingNodes:
            for (const std::string &seen : m_routingKeys) {
                if (seen == key)
                    throw Unusual();
            }
            m_routingKeys.emplace_back(key);
            if (key == "unassigned") {
                addNode(key, keyEnd(key, inText), true);
                m_slot = Slot::CopyList;
            } else {
                m_slot = Slot::RoutingMember;
            }
            return;
        case Role::NodeLists:
            for (const std::string_view seen : m_routingMemberKeys) {
                if (seen == key)
                    throw Unusual();
            }
            addNode(key, keyEnd(key, inText), false);
            m_routingMemberKeys.push_back(key);
            m_slot = Slot::CopyList;
            return;
        case Role::Record:
            onRecordKey(key);
            return;
        case Role::CopyList:
            return;
        }
    }

    // A repeated key: the last value counts, as in the DOM. Every record has a handful of keys,
    // told apart by their length and one letter before they are compared.
    void onRecordKey(std::string_view key)
    {
        if (key.size() == 5) {
            if (key[1] == 'n' && key == "index") {
                m_index = {};
                m_slot = Slot::RecordIndex;
            } else if (key[1] == 'h' && key == "shard") {
                m_shardSeen = false;
                m_slot = Slot::RecordShard;
            } else if (key[1] == 't' && key == "state") {
                m_copy.unassigned = false;
                m_slot = Slot::RecordState;
            }
        } else if (key.size() == 7 && key == "primary") {
            m_copy.primary = false;
            m_slot = Slot::RecordPrimary;
        }
    }

    void onString(std::string_view value, bool inText)
    {
        switch (takeSlot()) {
        case Slot::MasterNode:
            m_master = toQString(boost::json::string_view(value.data(), value.size()));
            return;
        case Slot::NodeName:
            *m_namedNode = toQString(boost::json::string_view(value.data(), value.size()));
            return;
        case Slot::RecordIndex:
            m_index = inText ? value : std::string_view(m_ownedNames.emplace_back(value));
            return;
        case Slot::RecordState:
            m_copy.unassigned = layoutdetail::isUnassignedState(value);
            return;
        case Slot::RecordShard: {
            // Digits without a leading zero read as the number, as the DOM's layout reads them.
            const bool digits = !value.empty() && value.size() <= 19 && (value[0] != '0' || value.size() == 1)
                && std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
            if (!digits)
                throw Unusual();
            std::uint64_t number = 0;
            for (const char c : value)
                number = number * 10 + std::uint64_t(c - '0');
            m_copy.number = number;
            m_shardSeen = true;
            return;
        }
        default:
            scalarElement();
            return;
        }
    }

    void addNode(std::string_view id, std::size_t keyEnd, bool unassigned)
    {
        ClusterNode node;
        node.id = unassigned ? unassignedNodeId : toQString(boost::json::string_view(id.data(), id.size()));
        node.name = node.id;
        m_nodes.append(std::move(node));
        m_nodeKeys.push_back(unassigned ? std::string_view() : id);
        m_copies.emplace_back();
        m_list = m_text->addList(keyEnd);
        m_position = 0;
    }

    bool startRecord()
    {
        m_copy = ShardCopy();
        m_copy.list = m_list;
        m_copy.position = m_position++;
        m_index = {};
        m_shardSeen = false;
        return enter(Role::Record);
    }

    void endRecord()
    {
        if (!m_shardSeen)
            throw Unusual(); // no shard key: "undefined" in the DOM's layout
        m_copy.numbered = m_copy.canonical = true;
        // Records of one index tend to come together: one comparison saves most look-ups.
        if (m_lastId < 0 || m_index != m_lastIndex) {
            m_lastId = m_names.idOf(m_index);
            m_lastIndex = m_index;
        }
        m_copies.back().push_back(IndexNames::Pending { m_lastId, m_copy });
    }

    std::shared_ptr<ClusterStateText> m_text;
    std::string_view m_all;
    error_code m_unused;

    int m_depth = 0;
    int m_skipFrom = 0; // the depth of the container being skipped; 0 when none
    std::vector<Role> m_roles;
    Slot m_slot = Slot::None;
    std::string m_part;
    bool m_parted = false;

    bool m_masterKeySeen = false;
    bool m_nodesKeySeen = false;
    bool m_metadataKeySeen = false;
    bool m_indicesKeySeen = false;
    bool m_routingKeySeen = false;
    bool m_indicesSeen = false; // metadata.indices is an object
    bool m_routingSeen = false; // routing_nodes is an object
    std::optional<QString> m_master;
    boost::unordered_flat_map<std::string, std::optional<QString>> m_nodeNames;
    std::optional<QString> *m_namedNode = nullptr;
    std::vector<std::string> m_routingKeys;
    std::vector<std::string_view> m_routingMemberKeys;

    QList<ClusterNode> m_nodes;
    std::vector<std::string_view> m_nodeKeys;
    std::vector<std::vector<IndexNames::Pending>> m_copies;
    const ShardRecordList *m_list = nullptr;
    quint32 m_position = 0;
    ShardCopy m_copy;
    std::string_view m_index;
    bool m_shardSeen = false;
    std::string_view m_lastIndex;
    int m_lastId = -1;
    std::deque<std::string> m_ownedNames;
    IndexNames m_names;
};

ShardLayout StateReader::finish()
{
    ShardLayout layout;
    layout.masterNodeId = m_master;
    if (!m_routingSeen)
        return layout; // as the DOM's layout: without routing there is no metadata either
    m_names.rank();
    const std::shared_ptr<const ClusterStateText> text = m_text;
    for (qsizetype n = 0; n < m_nodes.size(); ++n) {
        ClusterNode &node = m_nodes[n];
        const std::string_view key = m_nodeKeys[std::size_t(n)];
        if (!node.isUnassignedGroup() || !key.empty()) {
            if (const auto named = m_nodeNames.find(std::string(key)); named != m_nodeNames.end() && named->second)
                node.name = *named->second;
            node.master = m_master && *m_master == node.id;
        }
        node.indexes = m_names.group(m_copies[std::size_t(n)]);
        node.source = text;
    }
    layout.nodes = std::move(m_nodes);
    if (m_indicesSeen)
        layout.metadata = IndexesMetadata(text);
    return layout;
}

} // namespace

ClusterStateReading readClusterState(const QByteArray &text)
{
    ClusterStateReading reading;
    try {
        std::string_view body(text.constData(), std::size_t(text.size()));
        if (body.starts_with("\xEF\xBB\xBF"))
            body.remove_prefix(3); // dropped, as parseJson drops it
        if (isValidUtf8(body)) {
            auto kept = std::make_shared<ClusterStateText>(text);
            boost::json::parse_options options;
            options.max_depth = jsonMaxDepth;
            options.allow_invalid_utf8 = true; // checked above
            boost::json::basic_parser<StateReader> parser(options, kept);
            boost::json::error_code ec;
            const std::size_t used = parser.write_some(false, body.data(), body.size(), ec);
            if (!ec && used == body.size()) {
                reading.layout = parser.handler().finish();
                reading.fromEvents = true;
                return reading;
            }
        }
    } catch (const Unusual &) {
    } catch (const std::bad_alloc &) {
    } catch (const std::length_error &) {
    }
    // Not in the shape the events are read for, or no JSON: parsed whole, which also gives the error.
    JsonParseResult parsed = parseJson(text);
    if (!parsed.ok()) {
        reading.error = std::move(parsed.error);
        return reading;
    }
    reading.layout = layoutFromClusterState(shareJson(std::move(*parsed.value), text.size()));
    return reading;
}

} // namespace kvn
