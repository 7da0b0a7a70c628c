/*
 * Turns cluster responses into a per-node shard layout. It works from a full cluster-state
 * document, or from _cat/shards rows joined with node info. Copies are read once into Pending
 * entries tagged with an IndexNames id. IndexNames then ranks every name once by collation and
 * groups each node's copies by index. Within an index, copies of one shard collapse and numbered
 * shards come first. Each node holds the shared source document that copies point into.
 * ClusterStateText can re-parse one index's metadata or one record list from raw text on demand.
 */
#include "cluster/cluster_layout.h"

#include <algorithm>
#include <charconv>
#include <numeric>
#include <vector>

#include <boost/json/array.hpp>
#include <boost/unordered/unordered_flat_map.hpp>

#include <QCollator>
#include <QCollatorSortKey>
#include <QHash>

#include "cluster/cluster_layout_internal.h"
#include "json/json.h"
#include "json/json_events.h"

using namespace Qt::StringLiterals;

namespace kvn {

using layoutdetail::IndexNames;
using layoutdetail::isUnassignedState;

namespace {

// A missing shard gives undefined. Strings come back as they are, numbers through numberQText, and
// any other value as its compact JSON.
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

// Counts decimal digits, with zero giving 1. For example, 12345 gives 5, and the largest quint64
// gives 20.
int decimalDigits(quint64 n)
{
    int digits = 1;
    while (n >= 10) {
        n /= 10;
        ++digits;
    }
    return digits;
}

// The key of a shard copy as its text would read: numbers and digit strings without the text.
void classifyShard(ShardCopy &copy, const boost::json::value *shard)
{
    // Non-negative integers and canonical digit strings take fast paths. Canonical means the shard
    // text equals the decimal form of number, so shard() can rebuild the text without the source.
    if (shard && shard->is_int64() && shard->get_int64() >= 0) {
        copy.number = quint64(shard->get_int64());
        copy.numbered = copy.canonical = true;
        return;
    }
    if (shard && shard->is_uint64()) {
        copy.number = shard->get_uint64();
        copy.numbered = copy.canonical = true;
        return;
    }
    if (shard && shard->is_string()) {
        const boost::json::string &text = shard->get_string();
        // A string qualifies only with 1 to 19 digits and no leading zero unless it is "0" itself.
        // Nineteen digits always fit in 64 bits, and "007" is refused here.
        const bool digits = !text.empty() && text.size() <= 19 && (text[0] != '0' || text.size() == 1)
            && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (digits) {
            std::from_chars(text.data(), text.data() + text.size(), copy.number);
            copy.numbered = copy.canonical = true;
            return;
        }
    }
    // Everything else goes through its text. A string "007" parses to 7, so it is numbered for
    // sorting, but it is not canonical because its text differs from "7". A string "abc" is
    // neither.
    const QString text = shardKeyText(shard);
    bool ok = false;
    copy.number = text.toULongLong(&ok);
    copy.numbered = ok;
    copy.canonical = ok && text == QString::number(copy.number);
}

// One pass over the routing object's members; `index` is the index name's UTF-8 ("" when not a text).
ShardCopy readRouting(const boost::json::value &routing, std::string_view &index)
{
    ShardCopy copy;
    copy.routing = &routing;
    // The view is reset first, so a routing without a string index leaves it empty.
    index = {};
    const boost::json::value *shard = nullptr;
    // A routing that is not an object has no members read, and its shard key stays undefined.
    if (const boost::json::object *members = routing.if_object()) {
        for (const auto &member : *members) {
            const boost::json::string_view key = member.key();
            const boost::json::value &value = member.value();
            if (key == "index") {
                if (value.is_string())
                    index = std::string_view(value.get_string().data(), value.get_string().size());
            } else if (key == "shard") {
                shard = &value;
            } else if (key == "primary") {
                // Only a JSON true marks a primary.
                copy.primary = value.is_bool() && value.get_bool();
            } else if (key == "state") {
                // The state matches unassigned regardless of case, so UNASSIGNED and Unassigned
                // both count.
                copy.unassigned = value.is_string()
                    && isUnassignedState(std::string_view(value.get_string().data(), value.get_string().size()));
            }
        }
    }
    classifyShard(copy, shard);
    return copy;
}

QCollator makeCollator()
{
    QCollator collator;
    // Case-sensitive collation makes names that differ only in case compare unequal instead of
    // tying.
    collator.setCaseSensitivity(Qt::CaseSensitive);
    return collator;
}

const boost::json::object *objectMember(const boost::json::value &value, std::string_view key)
{
    // Returns null when the member is absent or is not an object.
    const boost::json::value *member = jsonMember(value, key);
    return member && member->is_object() ? &member->get_object() : nullptr;
}

void readCopies(const boost::json::value &list, IndexNames &names, std::vector<IndexNames::Pending> &copies)
{
    // A list that is not an array adds no copies, which leaves the node's vector empty.
    if (!list.is_array())
        return;
    copies.reserve(list.get_array().size());
    // One index view is reused across routings, and readRouting resets it on each call.
    std::string_view index;
    for (const boost::json::value &routing : list.get_array()) {
        ShardCopy copy = readRouting(routing, index);
        copies.push_back(IndexNames::Pending { names.idOf(index), copy });
    }
}

} // namespace

namespace layoutdetail {

bool isUnassignedState(std::string_view state)
{
    constexpr std::string_view word = "unassigned";
    // Pure ASCII is compared byte by byte after ASCII lowering. Any other text goes to Qt's
    // case-insensitive compare against UNASSIGNED.
    const bool ascii = std::all_of(state.begin(), state.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii) // case folding beyond ASCII is Qt's
        return toQString(boost::json::string_view(state.data(), state.size())).compare(u"UNASSIGNED"_s, Qt::CaseInsensitive) == 0;
    // After the length check, each byte is lowered and compared with the word. "Unassigned"
    // matches, while "unassigned " fails on length.
    if (state.size() != word.size())
        return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        char c = state[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != word[i])
            return false;
    }
    return true;
}

int IndexNames::idOf(std::string_view utf8)
{
    // A new name gets the next id, which equals its position in m_names. A repeated name returns
    // its first id, so ids run densely from 0.
    const auto [found, added] = m_ids.try_emplace(utf8, int(m_names.size()));
    if (added)
        m_names.push_back(toQString(boost::json::string_view(utf8.data(), utf8.size())));
    return found->second;
}

void IndexNames::rank()
{
    // One sort key is built per name. The stable sort leaves equal keys in id order, which is the
    // order of first appearance.
    const QCollator collator = makeCollator();
    std::vector<QCollatorSortKey> keys;
    keys.reserve(m_names.size());
    for (const QString &name : m_names)
        keys.push_back(collator.sortKey(name));
    std::vector<int> order(m_names.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&keys](int a, int b) { return keys[std::size_t(a)].compare(keys[std::size_t(b)]) < 0; });
    // m_rank maps an id to its position in collation order. Names b, a, c with ids 0, 1, 2 get
    // ranks 1, 0, 2.
    m_rank.assign(m_names.size(), 0);
    for (std::size_t i = 0; i < order.size(); ++i)
        m_rank[std::size_t(order[i])] = int(i);
    // m_slot is group's scratch table from id to group, starting at -1. So group needs rank to
    // have run first, and it restores every entry to -1 before returning.
    m_slot.assign(m_names.size(), -1);
}

QList<IndexShards> IndexNames::group(const std::vector<Pending> &copies)
{
    // Counted first, so that every list is made once at its size: a node holds hundreds of
    // indexes with a copy or two each.
    struct Group
    {
        int index;
        int count;
        int start;
    };
    std::vector<Group> groups;
    std::vector<int> groupOf(copies.size());
    // First pass: each index id gets a group slot when first seen, and its copies are counted.
    // Groups are numbered in order of first appearance.
    for (std::size_t c = 0; c < copies.size(); ++c) {
        int &slot = m_slot[std::size_t(copies[c].index)];
        if (slot < 0) {
            slot = int(groups.size());
            groups.push_back(Group { copies[c].index, 0, 0 });
        }
        ++groups[std::size_t(slot)].count;
        groupOf[c] = slot;
    }
    // The slots are cleared at once so that the next node's call starts from -1.
    for (const Group &g : groups)
        m_slot[std::size_t(g.index)] = -1;
    // In group order, each group's copies in the order listed.
    int start = 0;
    // Running sums give each group its start in ordered. Counts 2, 1, 3 give starts 0, 2, 3.
    for (Group &g : groups) {
        g.start = start;
        start += g.count;
    }
    std::vector<const ShardCopy *> ordered(copies.size());
    {
        std::vector<int> next(groups.size());
        for (std::size_t g = 0; g < groups.size(); ++g)
            next[g] = groups[g].start;
        // A counting-sort placement puts each copy into its group's next free slot, so copies keep
        // their listed order within a group.
        for (std::size_t c = 0; c < copies.size(); ++c)
            ordered[std::size_t(next[std::size_t(groupOf[c])]++)] = &copies[c].copy;
    }
    // Groups are then ordered by the rank of their index name. Each start moves with its group, so
    // the slices of ordered stay valid.
    std::sort(groups.begin(), groups.end(),
        [this](const Group &a, const Group &b) { return m_rank[std::size_t(a.index)] < m_rank[std::size_t(b.index)]; });
    QList<IndexShards> result;
    result.reserve(qsizetype(groups.size()));
    for (const Group &g : groups) {
        QList<ShardCopy> shards;
        shards.reserve(g.count);
        for (int c = g.start; c < g.start + g.count; ++c) {
            const ShardCopy &copy = *ordered[std::size_t(c)];
            // Copies of the same shard collapse: a later copy replaces the earlier one in place.
            // Each shard is then listed once, at the position where it first appeared.
            const auto same = std::find_if(
                shards.begin(), shards.end(), [&copy](const ShardCopy &listed) { return listed.sameShard(copy); });
            if (same != shards.end())
                *same = copy;
            else
                shards.append(copy);
        }
        sortShards(shards);
        result.append(IndexShards { m_names[std::size_t(g.index)], std::move(shards) });
    }
    return result;
}

// Numbers first, ascending; other keys after them in the order they came (as a JSON object
// orders integer-like keys).
void IndexNames::sortShards(QList<ShardCopy> &shards)
{
    // Numbered copies come before unnumbered ones, and among numbered copies the smaller number
    // comes first. Two unnumbered copies are equal, so the stable sort keeps their order. For
    // example, 10, x, 2 becomes 2, 10, x.
    const auto before = [](const ShardCopy &a, const ShardCopy &b) {
        if (a.numbered != b.numbered)
            return a.numbered;
        return a.numbered && a.number < b.number;
    };
    // A list that is already in order is left as it is.
    if (!std::is_sorted(shards.begin(), shards.end(), before))
        std::stable_sort(shards.begin(), shards.end(), before);
}

} // namespace layoutdetail

ClusterStateText::ClusterStateText(QByteArray text)
    : m_text(std::move(text))
{ }

const ShardRecordList *ClusterStateText::addList(std::size_t keyEnd)
{
    // Each list records its owning text and where its key ends, so record() can parse its array
    // later.
    return &m_lists.emplace_back(ShardRecordList { this, keyEnd });
}

boost::json::value ClusterStateText::valueAfter(std::size_t keyEnd) const
{
    const std::string_view all = text();
    // From the key's end, the start of its value is found and clamped to the text, so a bad offset
    // gives an empty rest. The value's length bounds what gets parsed.
    const std::string_view rest = all.substr(std::min(jsonValueAfterKey(all, keyEnd), all.size()));
    JsonParseResult parsed = parseJson(rest.substr(0, jsonValueLength(rest)));
    // A parse failure gives null rather than an error.
    return parsed.ok() ? std::move(*parsed.value) : boost::json::value();
}

boost::json::value ClusterStateText::record(const ShardRecordList &list, quint32 position) const
{
    // The lock guards a one-list cache that keeps the last requested list's records parsed.
    // Reading positions of the same list one by one therefore parses its text once.
    const std::lock_guard lock(m_cacheLock);
    if (m_cachedList != &list) {
        boost::json::value records = valueAfter(list.keyEnd);
        // A value that is not an array is cached as empty, so every position in that list then
        // gives null.
        m_cachedRecords = records.is_array() ? std::move(records.get_array()) : boost::json::array();
        m_cachedList = &list;
    }
    // A position past the end gives null.
    return position < m_cachedRecords.size() ? m_cachedRecords[position] : boost::json::value();
}

bool ClusterStateText::addIndex(std::string_view name)
{
    // A name that is already present is refused and keeps its first position.
    if (!m_indexByName.try_emplace(name, m_indexes.size()).second)
        return false;
    m_indexes.push_back(name);
    return true;
}

std::optional<boost::json::value> ClusterStateText::indexMetadata(std::string_view name) const
{
    const auto found = m_indexByName.find(name);
    if (found == m_indexByName.end())
        return std::nullopt;
    const std::string_view inText = m_indexes[found->second];
    // The stored name views the text itself, so the offset of its end is where the key ends. The
    // value after that key is the index's metadata.
    return valueAfter(std::size_t(inText.data() + inText.size() - m_text.constData()));
}

// Backed either by a parsed object, which source keeps alive, or by raw cluster-state text that is
// parsed per index on demand.
IndexesMetadata::IndexesMetadata(const boost::json::object *indices, std::shared_ptr<const void> source)
    : m_object(indices)
    , m_source(std::move(source))
{ }

IndexesMetadata::IndexesMetadata(std::shared_ptr<const ClusterStateText> text)
    : m_text(std::move(text))
{ }

qsizetype IndexesMetadata::size() const
{
    // The text backing takes precedence over the object.
    if (m_text)
        return m_text->indexCount();
    return m_object ? qsizetype(m_object->size()) : 0;
}

bool IndexesMetadata::contains(const QString &name) const
{
    // Both backings look names up by their UTF-8 bytes.
    const QByteArray utf8 = name.toUtf8();
    const std::string_view key(utf8.constData(), std::size_t(utf8.size()));
    if (m_text)
        return m_text->containsIndex(key);
    return m_object && m_object->contains(key);
}

std::optional<boost::json::value> IndexesMetadata::value(const QString &name) const
{
    const QByteArray utf8 = name.toUtf8();
    const std::string_view key(utf8.constData(), std::size_t(utf8.size()));
    if (m_text)
        return m_text->indexMetadata(key);
    if (const boost::json::value *found = m_object ? m_object->if_contains(key) : nullptr)
        return *found;
    return std::nullopt;
}

QStringList IndexesMetadata::names() const
{
    QStringList names;
    names.reserve(size());
    if (m_text) {
        for (qsizetype i = 0; i < m_text->indexCount(); ++i) {
            const std::string_view name = m_text->indexName(i);
            names.append(toQString(boost::json::string_view(name.data(), name.size())));
        }
    } else if (m_object) {
        for (const auto &entry : *m_object)
            names.append(toQString(entry.key()));
    }
    return names;
}

boost::json::value ShardCopy::record() const
{
    // A copy read from a routing object returns that object. A copy from a record list is parsed
    // from the text, and any other copy gives null.
    if (routing)
        return *routing;
    if (list)
        return list->text->record(*list, position);
    return nullptr;
}

QString ShardCopy::shard() const
{
    // Canonical copies rebuild their key from number without touching the source.
    if (canonical)
        return QString::number(number);
    if (routing)
        return shardKeyText(jsonMember(*routing, "shard"));
    const boost::json::value copy = record();
    return shardKeyText(jsonMember(copy, "shard"));
}

qsizetype ShardCopy::shardLength() const
{
    // Canonical copies count the length without building text, so shard 120 gives 3.
    return canonical ? decimalDigits(number) : shard().size();
}

bool ShardCopy::sameShard(const ShardCopy &other) const
{
    // A canonical copy matches only another canonical copy with the same number. Other copies
    // compare by key text, so "007" and 7 count as different shards.
    if (canonical || other.canonical)
        return canonical == other.canonical && number == other.number;
    return shard() == other.shard();
}

void sortByCollation(QStringList &names)
{
    // One collation key per name, then plain byte comparisons: far fewer collator calls than a
    // comparison sort makes.
    const QCollator collator = makeCollator();
    std::vector<QCollatorSortKey> keys;
    keys.reserve(std::size_t(names.size()));
    for (const QString &name : std::as_const(names))
        keys.push_back(collator.sortKey(name));
    std::vector<qsizetype> order(std::size_t(names.size()));
    std::iota(order.begin(), order.end(), 0);
    // The stable sort keeps names with equal keys in their incoming order.
    std::stable_sort(order.begin(), order.end(),
        [&keys](qsizetype a, qsizetype b) { return keys[std::size_t(a)].compare(keys[std::size_t(b)]) < 0; });
    QStringList sorted;
    sorted.reserve(names.size());
    for (qsizetype position : order)
        sorted.append(names[position]);
    names = std::move(sorted);
}

QString parseClusterHealth(const boost::json::value &response)
{
    // Status matches regardless of case. A missing status, or anything other than green, yellow or
    // red, becomes unknown.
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
    std::string_view index;
    // The index name is read here and then discarded.
    return readRouting(routing, index);
}

QList<IndexShards> groupShardsByIndex(const QList<ShardCopy> &shards)
{
    IndexNames names;
    std::vector<IndexNames::Pending> copies;
    copies.reserve(std::size_t(shards.size()));
    for (const ShardCopy &copy : shards) {
        // Each copy's record is fetched, which may parse it from text, to find the copy's index
        // name.
        const boost::json::value *index = jsonMember(copy.record(), "index");
        const std::string_view name = index && index->is_string()
            ? std::string_view(index->get_string().data(), index->get_string().size())
            : std::string_view();
        copies.push_back(IndexNames::Pending { names.idOf(name), copy });
    }
    names.rank();
    return names.group(copies);
}

ShardLayout layoutFromClusterState(const boost::json::value &state)
{
    // Copies the value into a shared document, which the nodes keep alive.
    return layoutFromClusterState(std::make_shared<const boost::json::value>(state));
}

ShardLayout layoutFromClusterState(std::shared_ptr<const boost::json::value> document)
{
    ShardLayout layout;
    // A null or non-object document gives an empty layout. A document without routing_nodes gives
    // only the master id.
    if (!document || !document->is_object())
        return layout;
    const boost::json::value &state = *document;
    const boost::json::value *master = jsonMember(state, "master_node");
    if (master && master->is_string())
        layout.masterNodeId = toQString(master->get_string());
    const boost::json::object *routing = objectMember(state, "routing_nodes");
    if (!routing)
        return layout;

    // Every copy is read once; names are ranked once for all nodes; then each node groups its own.
    IndexNames names;
    std::vector<std::vector<IndexNames::Pending>> copies;
    const boost::json::object *ownNodes = objectMember(state, "nodes");
    for (const auto &member : *routing) {
        // The unassigned key becomes a pseudo-node named unassignedNodeId, in the position its key
        // holds.
        if (member.key() == "unassigned") {
            ClusterNode node;
            node.id = unassignedNodeId;
            node.name = unassignedNodeId;
            layout.nodes.append(std::move(node));
            readCopies(member.value(), names, copies.emplace_back());
            continue;
        }
        // Non-object members other than unassigned are skipped. Each inner entry is one node,
        // keyed by its id.
        if (!member.value().is_object())
            continue;
        for (const auto &entry : member.value().get_object()) {
            ClusterNode node;
            node.id = toQString(entry.key());
            node.name = node.id;
            // The display name is nodes.<id>.name when that is a string, and the id otherwise.
            if (ownNodes) {
                if (const auto found = ownNodes->find(entry.key()); found != ownNodes->end()) {
                    const boost::json::value *name = jsonMember(found->value(), "name");
                    if (name && name->is_string())
                        node.name = toQString(name->get_string());
                }
            }
            // A node is master when its id equals master_node. The unassigned pseudo-node is left
            // unmarked.
            node.master = layout.masterNodeId && *layout.masterNodeId == node.id;
            layout.nodes.append(std::move(node));
            readCopies(entry.value(), names, copies.emplace_back());
        }
    }
    // Ranking runs once, after every copy is read. Nodes and copies were appended in step, so
    // index n pairs a node with its copies.
    names.rank();
    for (qsizetype n = 0; n < layout.nodes.size(); ++n) {
        layout.nodes[n].indexes = names.group(copies[std::size_t(n)]);
        layout.nodes[n].source = document;
    }
    // The index metadata points into the same document and keeps it alive through source.
    if (const boost::json::object *metadata = objectMember(state, "metadata")) {
        const boost::json::value *indices = metadata->if_contains("indices");
        if (indices && indices->is_object())
            layout.metadata = IndexesMetadata(&indices->get_object(), document);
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
        // Shards and nodes given as non-strings are turned into text. A null or missing value
        // leaves the field empty or unset.
        if (shard && !shard->is_null())
            row.shard = shard->is_string() ? toQString(shard->get_string()) : shardKeyText(shard);
        row.prirep = jsonStringMember(element, "prirep");
        row.state = jsonStringMember(element, "state");
        const boost::json::value *node = jsonMember(element, "node");
        if (node && !node->is_null())
            row.node = node->is_string() ? toQString(node->get_string()) : shardKeyText(node);
        // Rows lacking an index or a shard are dropped.
        if (row.index.isEmpty() || row.shard.isEmpty())
            continue;
        rows.append(std::move(row));
    }
    return rows;
}

std::optional<QString> masterFromCatMaster(const boost::json::value &response)
{
    // Uses the first row's node, trimmed. An empty array or a blank node gives no master.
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
    // Maps node names to ids, so that rows, which name their nodes, can be keyed by id. When names
    // repeat, the last id wins.
    QHash<QString, QString> idByName;
    for (const auto &entry : nodesById) {
        const QString name = jsonStringMember(entry.value(), "name");
        if (!name.isEmpty())
            idByName.insert(name, toQString(entry.key()));
    }

    // The records first, so that the copies can point into them.
    auto document = std::make_shared<boost::json::value>(boost::json::array());
    boost::json::array &records = document->get_array();
    records.reserve(std::size_t(rows.size()));
    for (const CatShardRow &row : rows) {
        boost::json::object record;
        record["index"] = toJsonString(row.index);
        record["shard"] = toJsonString(row.shard);
        // Only a prirep of p marks a primary.
        record["primary"] = row.prirep == u"p";
        if (!row.state.isEmpty())
            record["state"] = toJsonString(row.state);
        records.push_back(std::move(record));
    }

    IndexNames names;
    std::vector<IndexNames::Pending> unassigned;
    QStringList keys;
    QHash<QString, qsizetype> groupOf;
    std::vector<std::vector<IndexNames::Pending>> groups;
    for (qsizetype r = 0; r < rows.size(); ++r) {
        const CatShardRow &row = rows[r];
        std::string_view index;
        ShardCopy copy = readRouting(records[std::size_t(r)], index);
        // The unassigned flag is taken from the row's state, replacing readRouting's own reading
        // of it.
        copy.unassigned = row.state.toUpper() == u"UNASSIGNED";
        const IndexNames::Pending pending { names.idOf(index), copy };

        const QString node = row.node ? row.node->trimmed() : QString();
        // A missing node, a dash or an unassigned state sends the copy to the unassigned
        // pseudo-node.
        if (node.isEmpty() || node == u"-" || copy.unassigned) {
            unassigned.push_back(pending);
            continue;
        }
        // A relocating copy reads "source -> ip id target"; until the move ends it is the source's.
        const qsizetype arrow = node.indexOf(u" -> "_s);
        const QString holder = arrow > 0 ? node.left(arrow).trimmed() : node;
        // A holder whose name is unknown is keyed by the name itself.
        const QString key = idByName.value(holder, holder);
        // Node groups are numbered in order of first appearance, and keys runs parallel to groups.
        auto group = groupOf.constFind(key);
        if (group == groupOf.constEnd()) {
            group = groupOf.insert(key, qsizetype(groups.size()));
            groups.emplace_back();
            keys.append(key);
        }
        groups[std::size_t(*group)].push_back(pending);
    }
    names.rank();

    ShardLayout layout;
    if (masterName) {
        // The master id is looked up from its name. An unknown name leaves it unset.
        if (const auto found = idByName.constFind(*masterName); found != idByName.constEnd())
            layout.masterNodeId = *found;
    }
    for (qsizetype k = 0; k < keys.size(); ++k) {
        const QString &key = keys[k];
        ClusterNode node;
        node.id = key;
        node.name = key;
        if (const auto found = nodesById.find(toJsonString(key)); found != nodesById.end()) {
            const boost::json::value *name = jsonMember(found->value(), "name");
            if (name && name->is_string())
                node.name = toQString(name->get_string());
        }
        // A node is master when its id equals the resolved master id, or its name equals the given
        // master name. Without a master name, no node is marked.
        node.master = masterName && ((layout.masterNodeId && key == *layout.masterNodeId) || node.name == *masterName);
        node.indexes = names.group(groups[std::size_t(k)]);
        node.source = document;
        layout.nodes.append(std::move(node));
    }
    const QCollator collator = makeCollator();
    // Nodes are ordered by display name with the same collation. The unassigned group is appended
    // after the sort, so it comes last.
    std::stable_sort(layout.nodes.begin(), layout.nodes.end(), [&collator](const ClusterNode &a, const ClusterNode &b) {
        return collator.compare(a.name, b.name) < 0;
    });
    if (!unassigned.empty()) {
        ClusterNode group;
        group.id = unassignedNodeId;
        group.name = unassignedNodeId;
        group.indexes = names.group(unassigned);
        group.source = document;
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
        // Counts are read as doubles. A missing or non-number count stays unset.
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
    // A node can be master if its roles include master or cluster_manager. An unknown node, or one
    // without a roles array, gives false.
    return std::any_of(roles->get_array().begin(), roles->get_array().end(), [](const boost::json::value &role) {
        return role.is_string() && (role.get_string() == "master" || role.get_string() == "cluster_manager");
    });
}

QList<IndexShards> filterIndexesByName(const QList<IndexShards> &indexes, const QString &filter)
{
    const QString needle = filter.trimmed();
    // A blank filter keeps every index. Otherwise matching is a case-sensitive substring test on
    // the trimmed text.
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
    // Unlike filterIndexesByName, this does not special-case a blank filter. It only reports
    // whether some name contains the trimmed text, and an empty list gives false.
    return std::any_of(indexes.begin(), indexes.end(),
        [&needle](const IndexShards &index) { return index.name.contains(needle, Qt::CaseSensitive); });
}

QStringList collectIndexNames(const QList<ClusterNode> &nodes, const IndexesMetadata &metadata,
    const QStringList &furtherNames)
{
    QSet<QString> seen;
    QStringList names;
    // Keeps each name's first occurrence. Further names come first, then metadata names, then
    // names from the layout, and all are then sorted by collation.
    const auto add = [&](const QString &name) {
        if (!seen.contains(name)) {
            seen.insert(name);
            names.append(name);
        }
    };
    for (const QString &name : furtherNames)
        add(name);
    for (const QString &name : metadata.names())
        add(name);
    for (const ClusterNode &node : nodes) {
        for (const IndexShards &index : node.indexes)
            add(index.name);
    }
    sortByCollation(names);
    return names;
}

QStringList suggestIndexNames(const QStringList &names, const QString &text, int limit)
{
    // Suggestions are case-insensitive substring matches kept in the given order, at most limit of
    // them. A blank text takes the first limit names, and a limit of zero or less gives none.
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
