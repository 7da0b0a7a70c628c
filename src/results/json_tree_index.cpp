/*
 * Maps line numbers of a foldable, optionally path-filtered JSON tree to nodes without
 * materialising every line. Each Branch built so far holds prefix sums of its drawn children's
 * line counts, and locate descends from the root by binary search on them, building child Branches
 * only on demand. Subtrees not yet built are counted from the document, with large pure counts
 * kept in Memo and filtered counts kept per Drawable node. Folding changes one branch's count, and
 * propagate adds the difference to the ancestors' prefixes. When paths are listed, Drawable
 * resolves them once into the child positions to draw, and a Branch's shown maps its drawn slots
 * back to those positions.
 */
#include "results/json_tree_index.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <functional>

#include <boost/json.hpp>
#include <boost/unordered/unordered_flat_map.hpp>
#include <boost/unordered/unordered_flat_set.hpp>

#include "json/json.h"

namespace kvn {

namespace json = boost::json;

namespace {

// Subtrees of at least this many lines keep their count, so that building a branch after its
// parent was counted walks at most this many lines per child. On a 10,000-hit response that is
// about one entry per hit and a few inside it.
constexpr qint64 memoMinLines = 64;

std::size_t childCountOf(const json::value &value)
{
    if (const json::object *object = value.if_object())
        return object->size();
    if (const json::array *array = value.if_array())
        return array->size();
    return 0;
}

const json::value &childOf(const json::value &value, std::size_t index)
{
    if (const json::object *object = value.if_object())
        return (object->begin() + std::ptrdiff_t(index))->value();
    return value.get_array()[index];
}

// The child of `value` whose dotted-path name is `name`: a member name, or an array position
// written as the compare engine writes it (decimal, no leading zero).
std::optional<std::size_t> childIndexOf(const json::value &value, std::string_view name)
{
    if (const json::object *object = value.if_object()) {
        const auto found = object->find(json::string_view(name.data(), name.size()));
        if (found == object->end())
            return std::nullopt;
        return std::size_t(found - object->begin());
    }
    // Rejects "" and leading zeros such as "01", so each array position has exactly one spelling.
    // from_chars must then consume the whole name and land in range, so "10" in a 5-element array
    // gives nothing.
    if (name.empty() || (name.size() > 1 && name.front() == '0'))
        return std::nullopt;
    std::size_t position = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), position);
    if (error != std::errc() || end != name.data() + name.size() || position >= value.get_array().size())
        return std::nullopt;
    return position;
}

// A name written after a full stop in a display path; anything else goes between brackets.
bool isPlainName(json::string_view key)
{
    if (key.empty())
        return false;
    for (const char c : key) {
        const auto u = static_cast<unsigned char>(c);
        // Control bytes, the space, separators, quotes and the backslash force brackets; bytes of
        // 0x80 and above are allowed. A leading digit is also refused, so a plain name never reads
        // like a position.
        if (u <= 0x20 || c == '.' || c == '[' || c == ']' || c == '"' || c == '\'' || c == '\\')
            return false;
    }
    return !(key.front() >= '0' && key.front() <= '9');
}

// Case-insensitive substring test of UTF-8 text against a needle already in lower case.
class Needle
{
public:
    explicit Needle(const QString &text)
        : m_text(text.toLower())
        , m_utf8(m_text.toStdString())
    {
        // Decides once whether the byte-wise search can be used.
        m_ascii = std::all_of(m_text.cbegin(), m_text.cend(), [](QChar c) { return c.unicode() < 0x80; });
    }

    bool in(std::string_view haystack) const
    {
        if (m_ascii) {
            // The needle is ASCII and already lower case, so folding only A–Z in the haystack is
            // enough, and a non-ASCII byte in the haystack can never match.
            const auto it = std::search(haystack.begin(), haystack.end(), m_utf8.begin(), m_utf8.end(),
                [](char h, char n) { return (h >= 'A' && h <= 'Z' ? char(h + 32) : h) == n; });
            return it != haystack.end();
        }
        // A non-ASCII needle decodes the haystack and compares case-insensitively as text.
        return QString::fromUtf8(haystack.data(), qsizetype(haystack.size()))
            .contains(m_text, Qt::CaseInsensitive);
    }

    bool scalarIn(const json::value &value) const
    {
        switch (value.kind()) {
        case json::kind::string: {
            const json::string &s = value.get_string();
            return in(std::string_view(s.data(), s.size()));
        }
        case json::kind::int64:
        case json::kind::uint64:
        case json::kind::double_:
            // Numbers are matched against their number text, booleans and null against their
            // literal words, so "nul" finds null values; containers never match by value.
            return in(numberText(value));
        case json::kind::bool_:
            return in(value.get_bool() ? "true" : "false");
        case json::kind::null:
            return in("null");
        default:
            return false;
        }
    }

private:
    QString m_text;
    std::string m_utf8;
    bool m_ascii = true;
};

} // namespace

bool isBranchValue(const json::value &value)
{
    // Only non-empty containers are branches; {} and [] are one-line leaves everywhere in this
    // index.
    if (const json::object *object = value.if_object())
        return !object->empty();
    if (const json::array *array = value.if_array())
        return !array->empty();
    return false;
}

std::optional<JsonHighlight> jsonHighlightFromName(const QString &name)
{
    if (name == QLatin1String("onlyA"))
        return JsonHighlight::OnlyA;
    if (name == QLatin1String("onlyB"))
        return JsonHighlight::OnlyB;
    if (name == QLatin1String("changed"))
        return JsonHighlight::Changed;
    return std::nullopt;
}

std::vector<quint32> JsonTreeMatches::at(qsizetype i) const
{
    const std::size_t start = m_starts[std::size_t(i)];
    // m_starts[i] is where match i begins in m_flat, and its end is the next start or the end of
    // m_flat. Appending {1,2} then {3} gives starts {0,2} and flat {1,2,3}, so at(1) is {3}.
    const std::size_t end = std::size_t(i) + 1 < m_starts.size() ? m_starts[std::size_t(i) + 1] : m_flat.size();
    return { m_flat.begin() + std::ptrdiff_t(start), m_flat.begin() + std::ptrdiff_t(end) };
}

void JsonTreeMatches::append(const std::vector<quint32> &positions)
{
    m_starts.push_back(m_flat.size());
    m_flat.insert(m_flat.end(), positions.begin(), positions.end());
}

struct JsonTreeIndex::Branch
{
    const json::value *value = nullptr;
    Branch *parent = nullptr;
    // slot counts only drawn children, while index is the position in the document; they differ
    // only in filtered branches.
    quint32 slot = 0; // among the parent's drawn children
    quint32 index = 0; // position in the parent's array or object
    int depth = 0;
    bool folded = false;
    bool filtered = false; // `shown` lists the drawn children
    QString path;
    std::vector<quint32> shown;
    // Lines before each drawn child; the last entry holds the lines of all children.
    std::vector<qint64> prefix;
    // Built lazily by child(). Each Branch is heap-owned and never moved, so parent pointers stay
    // valid.
    boost::unordered_flat_map<quint32, std::unique_ptr<Branch>> children; // by slot

    quint32 childCount() const { return quint32(prefix.size() - 1); }
    quint32 indexOf(quint32 slot) const { return filtered ? shown[slot] : slot; }
    qint64 lines() const { return folded ? 1 : prefix.back() + 2; }
};

struct JsonTreeIndex::Drawable
{
    // Paths were listed: only the nodes below are drawn.
    bool filtering = false;
    struct Node
    {
        std::vector<quint32> children; // positions of the drawn children, ascending
        qint64 lines = -1; // once counted
    };
    // Every drawn branch that has drawn children. A listed branch without any is drawn with its
    // brackets only.
    boost::unordered_flat_map<const json::value *, Node> branches;

    const std::vector<quint32> *childrenOf(const json::value &branch) const
    {
        static const std::vector<quint32> none;
        const auto it = branches.find(&branch);
        // A branch without an entry has no drawn children and shares one static empty list.
        return it == branches.end() ? &none : &it->second.children;
    }

    boost::unordered_flat_map<const json::object *, bool> dotted;
    bool hasDottedKey(const json::object &object)
    {
        // Whether an object has any key with a full stop is computed once per object and cached.
        const auto [it, added] = dotted.try_emplace(&object, false);
        if (added) {
            it->second = std::any_of(object.begin(), object.end(), [](const json::key_value_pair &member) {
                return member.key().find('.') != json::string_view::npos;
            });
        }
        return it->second;
    }

    // Marks the nodes that `rest`, a listed path below `branch`, leads to. Keys may hold full
    // stops, so every way of cutting `rest` into names that exist is followed: a path names
    // each node whose own path is that text.
    void resolve(const json::value &branch, std::string_view rest)
    {
        // With keys "a" and "a.b", the rest "a.b.c" first tries "a" and recurses with "b.c", then
        // tries "a.b" with "c", and finally "a.b.c" as a whole. Every name found is pushed, so
        // each ancestor of a listed node is drawn too; duplicates are removed after all paths are
        // resolved.
        for (std::size_t dot = rest.find('.');; dot = rest.find('.', dot + 1)) {
            const std::string_view name = rest.substr(0, dot);
            if (const std::optional<std::size_t> index = childIndexOf(branch, name)) {
                branches[&branch].children.push_back(quint32(*index));
                const json::value &child = childOf(branch, *index);
                if (dot != std::string_view::npos && (child.is_object() || child.is_array()))
                    resolve(child, rest.substr(dot + 1));
            }
            // Longer names hold a full stop: no position does, and few objects have such keys.
            if (dot == std::string_view::npos || branch.is_array() || !hasDottedKey(branch.get_object()))
                return;
        }
    }
};

struct JsonTreeIndex::Memo
{
    // Keyed by node address, which stays valid because the index shares ownership of the document.
    boost::unordered_flat_map<const json::value *, qint64> lines;
};

struct JsonTreeIndex::Locator
{
    JsonTreeLine::Kind kind = JsonTreeLine::Kind::Leaf;
    Branch *branch = nullptr; // Open/Close: the branch itself; Leaf: its parent (null: scalar document)
    quint32 slot = 0; // Leaf: among the parent's drawn children
};

JsonTreeIndex::JsonTreeIndex()
    : m_drawable(std::make_unique<Drawable>())
    , m_memo(std::make_unique<Memo>())
{
}

JsonTreeIndex::JsonTreeIndex(std::shared_ptr<const json::value> document, const QSet<QString> &onlyPaths)
    : m_document(std::move(document))
    , m_drawable(std::make_unique<Drawable>())
    , m_memo(std::make_unique<Memo>())
{
    // Set whenever paths are listed, even if none resolves; then the root draws no children at
    // all.
    m_drawable->filtering = !onlyPaths.isEmpty();
    // A scalar or missing document gets no root Branch, and lineCount reports 1 or 0 for it.
    if (!m_document || !(m_document->is_object() || m_document->is_array()))
        return;
    for (const QString &path : onlyPaths) {
        const QByteArray utf8 = path.toUtf8();
        m_drawable->resolve(*m_document, std::string_view(utf8.constData(), std::size_t(utf8.size())));
    }
    for (auto &[branch, node] : m_drawable->branches) {
        // resolve appends in discovery order and may repeat positions; sorted unique lists are
        // what foldNode and reveal binary-search through shown.
        std::sort(node.children.begin(), node.children.end());
        node.children.erase(std::unique(node.children.begin(), node.children.end()), node.children.end());
    }
    // Counts the whole unfiltered tree once, filling the memo bottom up before the root is built.
    if (!filtered())
        pureLines(*m_document, false); // the first count: nothing to look up yet
    m_root = std::make_unique<Branch>();
    m_root->value = m_document.get();
    build(*m_root);
}

JsonTreeIndex::~JsonTreeIndex() = default;
JsonTreeIndex::JsonTreeIndex(JsonTreeIndex &&) noexcept = default;
JsonTreeIndex &JsonTreeIndex::operator=(JsonTreeIndex &&) noexcept = default;

qint64 JsonTreeIndex::lineCount() const
{
    if (m_root)
        return m_root->lines();
    return m_document ? 1 : 0;
}

bool JsonTreeIndex::filtered() const
{
    return m_drawable && m_drawable->filtering;
}

QString JsonTreeIndex::childPath(const Branch &parent, quint32 index) const
{
    QString name;
    if (const json::object *object = parent.value->if_object()) {
        const json::string_view key = (object->begin() + std::ptrdiff_t(index))->key();
        name = QString::fromUtf8(key.data(), qsizetype(key.size()));
    } else {
        name = QString::number(index);
    }
    // Children of the root use the bare name, deeper nodes join with '.', for example
    // "hits.0._id". The same text resolve can split again even when a key holds a full stop.
    return parent.parent ? parent.path + u'.' + name : name;
}

qint64 JsonTreeIndex::pureLines(const json::value &value, bool lookUp)
{
    // A non-branch is one line.
    if (!isBranchValue(value))
        return 1;
    if (lookUp) {
        if (const auto it = m_memo->lines.find(&value); it != m_memo->lines.end())
            return it->second;
    }
    qint64 lines = 2;
    if (const json::object *object = value.if_object()) {
        for (const json::key_value_pair &member : *object)
            lines += pureLines(member.value(), lookUp);
    } else {
        for (const json::value &element : value.get_array())
            lines += pureLines(element, lookUp);
    }
    // Only subtrees of 64 lines or more are stored, so an unmemoised subtree costs fewer than 64
    // steps to recount.
    if (lines >= memoMinLines)
        m_memo->lines.emplace(&value, lines);
    return lines;
}

qint64 JsonTreeIndex::filteredLines(const json::value &value)
{
    if (!isBranchValue(value))
        return 1;
    const auto it = m_drawable->branches.find(&value);
    // A drawn branch without drawn children shows only its brackets, counting 2.
    if (it == m_drawable->branches.end())
        return 2; // drawn with its brackets only
    Drawable::Node &node = it->second;
    // -1 marks a node not yet counted; once counted, the value is reused.
    if (node.lines < 0) {
        qint64 lines = 2;
        for (const quint32 index : node.children)
            lines += filteredLines(childOf(value, index));
        node.lines = lines;
    }
    return node.lines;
}

qint64 JsonTreeIndex::childLines(const Branch &parent, quint32 slot)
{
    // A built child's own count reflects folding. A child not yet built is never folded, so its
    // count comes from the document.
    if (const auto it = parent.children.find(slot); it != parent.children.end())
        return it->second->lines();
    const json::value &value = childOf(*parent.value, parent.indexOf(slot));
    return filtered() ? filteredLines(value) : pureLines(value, true);
}

void JsonTreeIndex::build(Branch &branch)
{
    const std::size_t count = childCountOf(*branch.value);
    branch.filtered = filtered();
    if (branch.filtered)
        branch.shown = *m_drawable->childrenOf(*branch.value);
    // In a filtered branch only the children in shown get slots.
    const quint32 drawnCount = branch.filtered ? quint32(branch.shown.size()) : quint32(count);
    branch.prefix.assign(std::size_t(drawnCount) + 1, 0);
    // Children are not built yet, so every count comes from the DOM.
    for (quint32 slot = 0; slot < drawnCount; ++slot)
        branch.prefix[slot + 1] = branch.prefix[slot] + childLines(branch, slot);
}

JsonTreeIndex::Branch &JsonTreeIndex::child(Branch &parent, quint32 slot)
{
    // operator[] inserts an empty entry on first use, which the check below fills.
    auto &entry = parent.children[slot];
    if (!entry) {
        auto branch = std::make_unique<Branch>();
        branch->index = parent.indexOf(slot);
        branch->value = &childOf(*parent.value, branch->index);
        branch->parent = &parent;
        branch->slot = slot;
        branch->depth = parent.depth + 1;
        branch->path = childPath(parent, branch->index);
        // The new branch has no built children, so build takes every count from the document,
        // which matches an unfolded branch.
        build(*branch);
        entry = std::move(branch);
    }
    return *entry;
}

JsonTreeIndex::Locator JsonTreeIndex::locate(qint64 line)
{
    Q_ASSERT(line >= 0 && line < lineCount());
    if (!m_root)
        return {};
    Branch *branch = m_root.get();
    qint64 offset = line;
    for (;;) {
        // A folded branch has a single line, so its offset is always 0 and it is reported as Open
        // without descending; the root is never folded.
        if (offset == 0)
            return { JsonTreeLine::Kind::Open, branch, 0 };
        if (offset == branch->lines() - 1)
            return { JsonTreeLine::Kind::Close, branch, 0 };
        const qint64 inside = offset - 1;
        // Finds the slot whose range holds inside. With prefix {0,1,5,6}, offset 3 gives inside 2,
        // upper_bound lands on 5, slot 1, and the walk continues at offset 2 - 1 = 1 within that
        // child.
        const auto it = std::upper_bound(branch->prefix.begin(), branch->prefix.end(), inside);
        const auto slot = quint32(it - branch->prefix.begin() - 1);
        offset = inside - branch->prefix[slot];
        if (!isBranchValue(childOf(*branch->value, branch->indexOf(slot)))) {
            // A non-branch child takes exactly one line, so the offset has to be at its start.
            Q_ASSERT(offset == 0);
            return { JsonTreeLine::Kind::Leaf, branch, slot };
        }
        branch = &child(*branch, slot);
    }
}

JsonTreeLine JsonTreeIndex::line(qint64 lineNumber)
{
    JsonTreeLine out;
    const Locator at = locate(lineNumber);
    // A scalar document is a single root line.
    if (!at.branch) {
        out.value = m_document.get();
        out.root = true;
        return out;
    }
    out.kind = at.kind;
    const Branch *parent = at.kind == JsonTreeLine::Kind::Leaf ? at.branch : at.branch->parent;
    const quint32 slot = at.kind == JsonTreeLine::Kind::Leaf ? at.slot : at.branch->slot;
    // The root's brackets carry neither key nor comma, and depth stays 0.
    if (!parent) {
        out.root = true;
        out.value = at.branch->value;
        return out;
    }
    const quint32 index = parent->indexOf(slot);
    out.value = &childOf(*parent->value, index);
    out.depth = parent->depth + 1;
    const bool hasNext = slot + 1 < parent->childCount();
    if (at.kind == JsonTreeLine::Kind::Close) {
        // A Close line has no key; its comma is the one that follows the whole branch.
        out.comma = hasNext;
        return out;
    }
    if (const json::object *object = parent->value->if_object()) {
        out.hasKey = true;
        out.key = (object->begin() + std::ptrdiff_t(index))->key();
    }
    if (at.kind == JsonTreeLine::Kind::Open) {
        out.foldable = true;
        out.folded = at.branch->folded;
        // While a branch is folded its one line stands for the whole branch, so the comma moves
        // onto it; unfolded, the Close line carries it.
        out.comma = out.folded && hasNext;
    } else {
        out.comma = hasNext;
    }
    return out;
}

qint64 JsonTreeIndex::startLine(const Branch &branch) const
{
    qint64 start = 0;
    for (const Branch *b = &branch; b->parent; b = b->parent)
        start += 1 + b->parent->prefix[b->slot];
    return start;
}

void JsonTreeIndex::propagate(Branch &branch, qint64 delta)
{
    for (Branch *b = &branch; b->parent && delta != 0; b = b->parent) {
        Branch &parent = *b->parent;
        // Shifts the prefix entries after this branch's slot.
        for (std::size_t k = std::size_t(b->slot) + 1; k < parent.prefix.size(); ++k)
            parent.prefix[k] += delta;
        // A folded ancestor still has its prefixes updated, so unfolding it later gives the right
        // count, but it stays one line, so the ancestors above it are unchanged.
        if (parent.folded)
            break; // its own count did not change
    }
}

bool JsonTreeIndex::setFolded(qint64 line, bool folded)
{
    if (line < 0 || line >= lineCount())
        return false;
    const Locator at = locate(line);
    // Only Open lines of non-root branches fold, and asking for the current state changes nothing
    // and returns false.
    if (at.kind != JsonTreeLine::Kind::Open || !at.branch->parent || at.branch->folded == folded)
        return false;
    const qint64 before = at.branch->lines();
    at.branch->folded = folded;
    propagate(*at.branch, at.branch->lines() - before);
    return true;
}

void JsonTreeIndex::foldAll(Branch &branch, bool folded)
{
    if (folded) {
        // Folding hides everything below, so only the root's children need building.
        for (quint32 slot = 0; slot < branch.childCount(); ++slot) {
            if (!isBranchValue(childOf(*branch.value, branch.indexOf(slot))))
                continue;
            Branch &c = child(branch, slot);
            if (!c.folded) {
                const qint64 before = c.lines();
                c.folded = true;
                propagate(c, c.lines() - before);
            }
        }
        return;
    }
    for (auto &entry : branch.children) {
        Branch &c = *entry.second;
        // Inner branches are unfolded first. While c is still folded their deltas stop at c's
        // prefixes, so c's own delta then carries the whole change upward once. Branches never
        // built are already unfolded.
        foldAll(c, false);
        if (c.folded) {
            const qint64 before = c.lines();
            c.folded = false;
            propagate(c, c.lines() - before);
        }
    }
}

void JsonTreeIndex::setAllFolded(bool folded)
{
    if (m_root)
        foldAll(*m_root, folded);
}

void JsonTreeIndex::collectFolded(
    const Branch &branch, std::vector<quint32> &positions, std::vector<std::vector<quint32>> &out) const
{
    std::vector<const Branch *> built;
    built.reserve(branch.children.size());
    for (const auto &entry : branch.children)
        built.push_back(entry.second.get());
    // The children map is unordered, so built children are sorted by slot to emit folded nodes in
    // document order.
    std::sort(built.begin(), built.end(), [](const Branch *a, const Branch *b) { return a->slot < b->slot; });
    for (const Branch *c : built) {
        // Records document positions, not drawn slots, which is the form foldNode takes. Folded
        // branches are still descended into so nested folds are kept.
        positions.push_back(c->index);
        if (c->folded)
            out.push_back(positions);
        collectFolded(*c, positions, out);
        positions.pop_back();
    }
}

std::vector<std::vector<quint32>> JsonTreeIndex::foldedNodes() const
{
    std::vector<std::vector<quint32>> out;
    if (m_root) {
        std::vector<quint32> positions;
        collectFolded(*m_root, positions, out);
    }
    return out;
}

bool JsonTreeIndex::foldNode(const std::vector<quint32> &positions)
{
    if (!m_root || positions.empty())
        return false;
    Branch *branch = m_root.get();
    for (const quint32 index : positions) {
        quint32 slot = index;
        if (branch->filtered) {
            // shown is sorted, so the drawn slot of a position is found by binary search.
            // Positions not drawn, out of range or naming a non-branch make the whole call fail.
            const auto it = std::lower_bound(branch->shown.begin(), branch->shown.end(), index);
            if (it == branch->shown.end() || *it != index)
                return false;
            slot = quint32(it - branch->shown.begin());
        } else if (index >= branch->childCount()) {
            return false;
        }
        if (!isBranchValue(childOf(*branch->value, index)))
            return false;
        branch = &child(*branch, slot);
    }
    // Ancestors on the way are built but not unfolded, and a branch already folded returns false.
    if (branch->folded)
        return false;
    const qint64 before = branch->lines();
    branch->folded = true;
    propagate(*branch, branch->lines() - before);
    return true;
}

JsonTreeNodeRange JsonTreeIndex::nodeRange(qint64 line)
{
    JsonTreeNodeRange range;
    const Locator at = locate(line);
    range.first = range.last = line;
    if (!at.branch) {
        range.path = jsonRootPath;
        return range;
    }
    switch (at.kind) {
    case JsonTreeLine::Kind::Open:
        // An Open line spans to its branch's Close line, and a Close line reaches back to the Open
        // line; a leaf is one line.
        range.last = line + at.branch->lines() - 1;
        range.depth = at.branch->depth;
        range.path = at.branch->path;
        break;
    case JsonTreeLine::Kind::Close:
        range.first = startLine(*at.branch);
        range.depth = at.branch->depth;
        range.path = at.branch->path;
        break;
    case JsonTreeLine::Kind::Leaf:
        range.depth = at.branch->depth + 1;
        range.path = childPath(*at.branch, at.branch->indexOf(at.slot));
        break;
    }
    return range;
}

std::vector<JsonTreeNodeRange> JsonTreeIndex::enclosingNodes(qint64 line)
{
    std::vector<JsonTreeNodeRange> nodes;
    const Locator at = locate(line);
    if (!at.branch) {
        nodes.push_back(nodeRange(line));
        return nodes;
    }
    const Branch *outer = at.branch;
    if (at.kind == JsonTreeLine::Kind::Leaf) {
        nodes.push_back(nodeRange(line));
    } else if (at.branch->parent) {
        nodes.push_back(nodeRange(line));
        outer = at.branch->parent;
    } else {
        // Nodes come innermost first; the root's brackets have no enclosing nodes, and the root
        // itself is never listed.
        return nodes; // the root's brackets
    }
    for (const Branch *b = outer; b && b->parent; b = b->parent) {
        const qint64 first = startLine(*b);
        nodes.push_back({ first, first + b->lines() - 1, b->depth, b->path });
    }
    return nodes;
}

qint64 JsonTreeIndex::parentLine(qint64 line)
{
    const Locator at = locate(line);
    if (!at.branch)
        return -1;
    // A leaf's parent is the branch that holds it, and a branch's parent is one level up; root
    // lines and a scalar document give -1.
    const Branch *parent = at.kind == JsonTreeLine::Kind::Leaf ? at.branch : at.branch->parent;
    return parent ? startLine(*parent) : -1;
}

QString JsonTreeIndex::path(qint64 line)
{
    const Locator at = locate(line);
    if (!at.branch)
        return jsonRootPath;
    if (at.kind == JsonTreeLine::Kind::Leaf)
        return childPath(*at.branch, at.branch->indexOf(at.slot));
    return at.branch->path;
}

QString JsonTreeIndex::displayPath(qint64 line)
{
    const Locator at = locate(line);
    if (!at.branch)
        return {};
    // (container, position) pairs from the node up to the root's child.
    std::vector<std::pair<const json::value *, quint32>> steps;
    const Branch *b = at.branch;
    if (at.kind == JsonTreeLine::Kind::Leaf)
        steps.emplace_back(b->value, b->indexOf(at.slot));
    // Walks from the node up to a child of the root, collecting (container, position) steps.
    for (; b->parent; b = b->parent)
        steps.emplace_back(b->parent->value, b->index);
    QString out;
    for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
        if (const json::object *object = it->first->if_object()) {
            const json::string_view key = (object->begin() + std::ptrdiff_t(it->second))->key();
            // Plain names join with '.', other keys go in brackets as the compactJson text of the
            // key as a JSON string, and array positions become "[n]": hits → 0 → _id gives
            // "hits[0]._id".
            if (isPlainName(key)) {
                if (!out.isEmpty())
                    out += u'.';
                out += QString::fromUtf8(key.data(), qsizetype(key.size()));
            } else {
                out += u'[' + compactJson(json::value(json::string(key))) + u']';
            }
        } else {
            out += u'[' + QString::number(it->second) + u']';
        }
    }
    return out;
}

JsonTreeMatches JsonTreeIndex::find(const QString &needleText) const
{
    if (!m_document)
        return {};
    // In a filtered index only drawn nodes are searched, so hidden nodes never match.
    return findAmong(*m_document, filtered() ? m_drawable.get() : nullptr, needleText);
}

JsonTreeMatches JsonTreeIndex::findIn(const json::value &document, const QString &needleText)
{
    return findAmong(document, nullptr, needleText);
}

JsonTreeMatches JsonTreeIndex::findAmong(const json::value &document, const Drawable *drawable, const QString &needleText)
{
    JsonTreeMatches matches;
    // An empty needle matches nothing.
    if (needleText.isEmpty())
        return matches;
    const Needle needle(needleText);
    std::vector<quint32> positions;
    // Depth-first over the drawn nodes.
    const auto walk = [&](auto &&self, const json::value &value) -> void {
        // A filtered branch without an entry yields an empty list, so its children are not
        // searched.
        const std::vector<quint32> *drawnChildren = drawable ? drawable->childrenOf(value) : nullptr;
        const std::size_t count = drawnChildren ? drawnChildren->size() : childCountOf(value);
        const json::object *object = value.if_object();
        for (std::size_t k = 0; k < count; ++k) {
            const std::size_t i = drawnChildren ? (*drawnChildren)[k] : k;
            positions.push_back(quint32(i));
            const json::value &element = childOf(value, i);
            bool hit = false;
            if (object) {
                const json::string_view key = (object->begin() + std::ptrdiff_t(i))->key();
                // A key hit skips the value test, so each node is appended at most once.
                hit = needle.in(std::string_view(key.data(), key.size()));
            }
            // Containers, empty ones included, match only by key; empty containers are not
            // descended into.
            if (!hit && !element.is_object() && !element.is_array())
                hit = needle.scalarIn(element);
            if (hit)
                matches.append(positions);
            if (isBranchValue(element))
                self(self, element);
            positions.pop_back();
        }
    };
    if (document.is_object() || document.is_array())
        walk(walk, document);
    else if (needle.scalarIn(document))
        matches.append(positions);
    return matches;
}

qint64 JsonTreeIndex::reveal(const std::vector<quint32> &positions)
{
    if (!m_document)
        return -1;
    // An empty position list names the root, whose Open line is 0.
    if (positions.empty())
        return 0;
    if (!m_root)
        return -1;
    Branch *branch = m_root.get();
    for (std::size_t depth = 0; depth < positions.size(); ++depth) {
        const quint32 index = positions[depth];
        quint32 slot = index;
        if (branch->filtered) {
            const auto it = std::lower_bound(branch->shown.begin(), branch->shown.end(), index);
            if (it == branch->shown.end() || *it != index)
                return -1;
            slot = quint32(it - branch->shown.begin());
        } else if (index >= branch->childCount()) {
            return -1;
        }
        const bool last = depth + 1 == positions.size();
        const json::value &value = childOf(*branch->value, index);
        if (last && !isBranchValue(value))
            return startLine(*branch) + 1 + branch->prefix[slot];
        Branch &next = child(*branch, slot);
        // Every ancestor on the way is unfolded; the target branch keeps its fold state and its
        // Open line is returned.
        if (!last && next.folded) {
            const qint64 before = next.lines();
            next.folded = false;
            propagate(next, next.lines() - before);
        }
        branch = &next;
    }
    return startLine(*branch);
}

} // namespace kvn
