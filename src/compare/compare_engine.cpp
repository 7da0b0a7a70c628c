/*
 * Compares JSON documents leaf by leaf, each leaf named by a dotted path such as "hits.3.id".
 * flattenForCompare maps every leaf to its path; compareRows lines any number of documents up on
 * those paths and sorts the rows by locale collation. ComparePair first finds A/B differences with
 * a side-by-side walk and, where that walk cannot tell paths apart, falls back to flattening, kept
 * lazily in Rows. Its accessors recast one list of differences as sets, maps and filtered paths,
 * and each free function of the same name builds a throwaway ComparePair.
 */
#include "compare/compare_engine.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include <QCollator>

#include "json/json.h"

using namespace Qt::StringLiterals;

namespace kvn {

namespace {

// An array or object with something in it: its leaves are what is compared.
bool isBranch(const JsonValue &value)
{
    // Empty arrays and objects count as leaves, so {} and [] are compared as values instead of
    // vanishing from the paths.
    return (value.is_array() && !value.get_array().empty())
        || (value.is_object() && !value.get_object().empty());
}

QString qPath(std::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

// Walks the document with one growing path buffer, so a leaf costs one key copy into the map.
class Flattener final
{
public:
    explicit Flattener(CompareLeaves &leaves)
        : m_leaves(leaves)
    { }

    void run(const JsonValue &document)
    {
        // A document that is itself a leaf becomes the single path "(root)".
        if (isBranch(document))
            children(document, true);
        else
            store(rootComparePathUtf8, document);
    }

private:
    static constexpr std::string_view rootComparePathUtf8 = "(root)";

    void store(std::string_view path, const JsonValue &value)
    {
        // Later members win a path they share with an earlier one.
        m_leaves.insert_or_assign(std::string(path), &value);
    }

    // Children of the top level get no leading dot, so paths read "a" rather than ".a". Each child
    // is appended after mark and cut back afterwards, so under "x" the buffer becomes "x.0", then
    // "x.1".
    void children(const JsonValue &branch, bool top)
    {
        const std::size_t mark = m_path.size();
        if (branch.is_array()) {
            std::size_t position = 0;
            for (const JsonValue &element : branch.get_array()) {
                if (!top)
                    m_path.push_back('.');
                char digits[24];
                // Twenty-four bytes hold any std::size_t in decimal.
                const auto end = std::to_chars(digits, digits + sizeof digits, position++).ptr;
                m_path.append(digits, end);
                visit(element);
                m_path.resize(mark);
            }
        } else {
            for (const auto &member : branch.get_object()) {
                if (!top)
                    m_path.push_back('.');
                // Keys go in verbatim, so {"a.b":1,"a":{"b":2}} yields "a.b" twice and store keeps
                // whichever comes later.
                m_path.append(member.key());
                visit(member.value());
                m_path.resize(mark);
            }
        }
    }

    void visit(const JsonValue &value)
    {
        if (isBranch(value))
            children(value, false);
        else
            store(m_path, value);
    }

    CompareLeaves &m_leaves;
    std::string m_path;
};

const JsonValue *leafAt(const CompareLeaves &leaves, std::string_view path)
{
    const auto found = leaves.find(path);
    return found == leaves.end() ? nullptr : found->second;
}

// The text a filter term is searched in: strings and numbers by their text, booleans as words,
// other kinds as compact JSON, all lowercased.
QString lowerText(const JsonValue &value)
{
    switch (value.kind()) {
    case boost::json::kind::string:
        return toQString(value.get_string()).toLower();
    case boost::json::kind::int64:
    case boost::json::kind::uint64:
    case boost::json::kind::double_:
        return numberQText(value).toLower();
    case boost::json::kind::bool_:
        return value.get_bool() ? u"true"_s : u"false"_s;
    default:
        return compactJson(value).toLower();
    }
}

QStringList usableLowerTerms(const QStringList &terms)
{
    QStringList lower;
    for (const QString &term : terms) {
        const QString folded = term.toLower();
        if (!folded.isEmpty())
            lower.append(folded);
    }
    return lower;
}

// Terms combine as "or": a row matches when any term occurs in its lowercased path or in the text
// of any of its values.
bool rowMatches(
    const QString &lowerPath, const std::vector<const JsonValue *> &values, const QStringList &terms)
{
    return std::any_of(terms.cbegin(), terms.cend(), [&](const QString &term) {
        return lowerPath.contains(term)
            || std::any_of(values.cbegin(), values.cend(),
                [&term](const JsonValue *value) { return valueMatchesTerm(value, term); });
    });
}

} // namespace

QString diffClassName(DiffClass diffClass)
{
    switch (diffClass) {
    case DiffClass::OnlyA:
        return u"onlyA"_s;
    case DiffClass::OnlyB:
        return u"onlyB"_s;
    case DiffClass::Changed:
        return u"changed"_s;
    }
    return {};
}

CompareLeaves flattenForCompare(const JsonValue &document)
{
    CompareLeaves leaves;
    Flattener(leaves).run(document);
    return leaves;
}

// A null document gives an empty leaf map, so each row holds a null value at that document's
// position.
std::vector<CompareRow> compareRows(const std::vector<const JsonValue *> &documents)
{
    std::vector<CompareLeaves> flat;
    flat.reserve(documents.size());
    for (const JsonValue *document : documents)
        flat.push_back(document ? flattenForCompare(*document) : CompareLeaves());

    // Paths keep first-seen order across documents; the views point into the keys of flat, which
    // lives until the function returns.
    std::vector<std::string_view> paths;
    boost::unordered_flat_map<std::string_view, bool> seen;
    for (const CompareLeaves &leaves : flat) {
        for (const auto &leaf : leaves) {
            if (seen.emplace(leaf.first, true).second)
                paths.push_back(leaf.first);
        }
    }

    std::vector<CompareRow> rows;
    rows.reserve(paths.size());
    for (const std::string_view path : paths) {
        CompareRow row;
        row.path = qPath(path);
        row.values.reserve(flat.size());
        for (const CompareLeaves &leaves : flat)
            row.values.push_back(leafAt(leaves, path));
        // Each value is compared with the first document's; front() is reached only when there are
        // paths, hence at least one document.
        row.equal = std::all_of(row.values.cbegin(), row.values.cend(),
            [first = row.values.front()](const JsonValue *value) { return jsonValuesEqual(value, first); });
        rows.push_back(std::move(row));
    }

    // Collation keys are computed once per row instead of collating in every comparison; paths
    // that collate equal fall back to plain string order, and the rows are moved once into the
    // sorted order.
    QCollator collator;
    std::vector<QCollatorSortKey> keys;
    keys.reserve(rows.size());
    for (const CompareRow &row : rows)
        keys.push_back(collator.sortKey(row.path));
    std::vector<std::size_t> order(rows.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
        const int byCollation = keys[x].compare(keys[y]);
        return byCollation != 0 ? byCollation < 0 : rows[x].path < rows[y].path;
    });
    std::vector<CompareRow> sorted;
    sorted.reserve(rows.size());
    for (const std::size_t i : order)
        sorted.push_back(std::move(rows[i]));
    return sorted;
}

DiffSets classifyDiffs(const JsonValue &a, const JsonValue &b)
{
    return ComparePair(a, b).classify();
}

QSet<QString> diffPaths(const JsonValue &a, const JsonValue &b)
{
    return ComparePair(a, b).diffPaths();
}

QHash<QString, DiffClass> diffClassMap(const JsonValue &a, const JsonValue &b)
{
    return ComparePair(a, b).diffClassMap();
}

QHash<QString, const JsonValue *> peerValueMap(const JsonValue &a, const JsonValue &b, int side)
{
    return ComparePair(a, b).peerValueMap(side);
}

// Comma-separated, trimmed, empties dropped: " a, ,b " gives ["a", "b"].
QStringList parseFilterTerms(const QString &text)
{
    QStringList terms;
    for (const QString &piece : text.split(u',')) {
        const QString term = piece.trimmed();
        if (!term.isEmpty())
            terms.append(term);
    }
    return terms;
}

// The term must already be lowercased. An absent value never matches; a JSON null matches only the
// exact term "null".
bool valueMatchesTerm(const JsonValue *value, const QString &lowerTerm)
{
    if (!value)
        return false;
    if (value->is_null())
        return lowerTerm == u"null";
    return lowerText(*value).contains(lowerTerm);
}

QSet<QString> filterComparePaths(
    const JsonValue &a, const JsonValue &b, const QStringList &terms, bool onlyDifferences)
{
    return ComparePair(a, b).filterPaths(terms, onlyDifferences);
}

// Flattened A and B with one row per path of either side, built only when the walk gives up or
// when filterPaths needs every row.
struct ComparePair::Rows
{
    struct Row
    {
        // The views stay valid because a and b live in the same object as the rows.
        std::string_view path; // a key of `a` or `b`
        const JsonValue *a = nullptr;
        const JsonValue *b = nullptr;
        bool equal = false;
    };

    Rows(const JsonValue &docA, const JsonValue &docB)
        : a(flattenForCompare(docA))
        , b(flattenForCompare(docB))
    {
        rows.reserve(a.size() + b.size() / 8);
        // Rows follow A's paths in map order, then the paths only B has.
        for (const auto &[path, value] : a) {
            const JsonValue *other = leafAt(b, path);
            rows.push_back(Row { path, value, other, other && jsonValuesEqual(*value, *other) });
        }
        for (const auto &[path, value] : b) {
            if (!a.contains(path))
                rows.push_back(Row { path, nullptr, value, false });
        }
    }

    CompareLeaves a;
    CompareLeaves b;
    std::vector<Row> rows;
};

namespace {

// Walks A and B side by side; only a differing leaf gets its path written out: the way down is
// kept as a stack of names, joined when a difference is found. Gives up (false) where two routes
// could lead to one path, which only flattening settles: a key holding a full stop, an array
// facing an object (positions and keys share paths), a document that is a leaf.
class PairWalker final
{
public:
    // Thirty-two steps cover most depths before the stack has to grow.
    explicit PairWalker(std::vector<ComparePair::Difference> &out)
        : m_out(out)
        , m_steps(32)
    { }

    bool run(const JsonValue &a, const JsonValue &b)
    {
        // A leaf document has the single path "(root)", which only flattening produces.
        if (!isBranch(a) || !isBranch(b))
            return false;
        return both(a, b);
    }

private:
    // One step down: a member name, or (name null) an array position.
    struct Step
    {
        const char *name = nullptr;
        std::size_t size = 0;
    };

    static bool hasDot(boost::json::string_view key)
    {
        return std::memchr(key.data(), '.', key.size()) != nullptr;
    }

    // Joins the steps in use with dots, positions in decimal: key "hits", position 3, key "id"
    // give "hits.3.id".
    void emit(DiffClass diffClass, const JsonValue *a, const JsonValue *b)
    {
        std::string path;
        path.reserve(m_depth * 12);
        for (std::size_t i = 0; i < m_depth; ++i) {
            if (i > 0)
                path.push_back('.');
            const Step &step = m_steps[i];
            if (step.name) {
                path.append(step.name, step.size);
            } else {
                char digits[24];
                path.append(digits, std::to_chars(digits, digits + sizeof digits, step.size).ptr);
            }
        }
        m_out.push_back(ComparePair::Difference { std::move(path), diffClass, a, b });
    }

    // The stack only grows: a step is two stores on the way down, nothing on the way up.
    [[gnu::always_inline]] void push(Step step)
    {
        // Steps are overwritten in place, so pop only lowers m_depth and the vector keeps its
        // largest size.
        if (m_depth == m_steps.size()) [[unlikely]]
            grow();
        m_steps[m_depth++] = step;
    }
    [[gnu::noinline]] void grow() { m_steps.resize(m_steps.size() * 2); }
    void pushKey(boost::json::string_view key) { push(Step { key.data(), key.size() }); }
    void pushPosition(std::size_t position) { push(Step { nullptr, position }); }
    void pop() { --m_depth; }

    // Both present at the current path.
    bool both(const JsonValue &a, const JsonValue &b)
    {
        const bool aBranch = isBranch(a);
        const bool bBranch = isBranch(b);
        if (!aBranch && !bBranch) {
            if (!jsonValuesEqual(a, b))
                emit(DiffClass::Changed, &a, &b);
            return true;
        }
        // A leaf facing a branch: the leaf is one side's value at this path and every leaf under
        // the branch belongs to the other side alone.
        if (!aBranch) {
            emit(DiffClass::OnlyA, &a, nullptr);
            return one(b, DiffClass::OnlyB);
        }
        if (!bBranch) {
            if (!one(a, DiffClass::OnlyA))
                return false;
            emit(DiffClass::OnlyB, nullptr, &b);
            return true;
        }
        // An array facing an object gives up, since a path such as "x.0" could name a position or
        // a key.
        if (a.kind() != b.kind())
            return false;
        if (a.is_array()) {
            const boost::json::array &x = a.get_array();
            const boost::json::array &y = b.get_array();
            // Positions past the shorter array belong to one side: with three elements in A and
            // one in B, positions 1 and 2 are OnlyA.
            for (std::size_t i = 0; i < std::max(x.size(), y.size()); ++i) {
                pushPosition(i);
                const bool ok = i >= y.size() ? one(x[i], DiffClass::OnlyA)
                    : i >= x.size()           ? one(y[i], DiffClass::OnlyB)
                                              : both(x[i], y[i]);
                pop();
                if (!ok)
                    return false;
            }
            return true;
        }
        const boost::json::object &x = a.get_object();
        const boost::json::object &y = b.get_object();
        // Two versions of one document mostly hold their members in the same order: while they
        // do, the member facing one is the one at the same place, found without a lookup.
        bool sameOrder = x.size() == y.size();
        auto facing = y.begin();
        for (const auto &member : x) {
            const boost::json::string_view key = member.key();
            // A dotted key could join into a path another route also gives, so the walk gives up.
            if (hasDot(key))
                return false;
            const JsonValue *other = nullptr;
            // facing stays before y.end() while sameOrder holds: the sizes are equal and it moves
            // at most once per member of A.
            if (sameOrder && facing->key() == key) {
                other = &facing->value();
                ++facing;
            } else {
                sameOrder = false;
                // A key B lacks gives null, and the member's leaves become OnlyA.
                other = y.if_contains(key);
            }
            // Most members are two leaves: compared here, without a call.
            if (other && !isBranch(member.value()) && !isBranch(*other)) {
                if (!jsonValuesEqual(member.value(), *other)) {
                    pushKey(key);
                    emit(DiffClass::Changed, &member.value(), other);
                    pop();
                }
                continue;
            }
            pushKey(key);
            const bool ok = other ? both(member.value(), *other) : one(member.value(), DiffClass::OnlyA);
            pop();
            if (!ok)
                return false;
        }
        // The same keys in the same order: B has no member A lacks.
        if (sameOrder)
            return true;
        // Reached only after the order diverged; B's extra members are found by lookup and checked
        // for dots here, as the first loop saw only A's keys.
        for (const auto &member : y) {
            if (x.contains(member.key()))
                continue;
            if (hasDot(member.key()))
                return false;
            pushKey(member.key());
            const bool ok = one(member.value(), DiffClass::OnlyB);
            pop();
            if (!ok)
                return false;
        }
        return true;
    }

    // Every leaf under `value`, present on one side only.
    bool one(const JsonValue &value, DiffClass diffClass)
    {
        // A leaf, including an empty array or object, is emitted with its value on the given side
        // and null on the other.
        if (!isBranch(value)) {
            if (diffClass == DiffClass::OnlyA)
                emit(diffClass, &value, nullptr);
            else
                emit(diffClass, nullptr, &value);
            return true;
        }
        bool ok = true;
        if (value.is_array()) {
            std::size_t position = 0;
            for (const JsonValue &element : value.get_array()) {
                pushPosition(position++);
                ok = one(element, diffClass);
                pop();
                if (!ok)
                    return false;
            }
            return true;
        }
        for (const auto &member : value.get_object()) {
            if (hasDot(member.key()))
                return false;
            pushKey(member.key());
            ok = one(member.value(), diffClass);
            pop();
            if (!ok)
                return false;
        }
        return true;
    }

    std::vector<ComparePair::Difference> &m_out;
    std::vector<Step> m_steps;
    std::size_t m_depth = 0; // steps in use
};

} // namespace

// Only pointers are kept, so both documents must outlive the pair; rows() flattens them later.
// When the walk gives up, its partial differences are dropped and rebuilt from the flattened rows,
// whose maps settle shared paths by keeping later members.
ComparePair::ComparePair(const JsonValue &a, const JsonValue &b)
    : m_a(&a)
    , m_b(&b)
{
    if (PairWalker(m_differences).run(a, b))
        return;
    m_differences.clear();
    for (const Rows::Row &row : rows().rows) {
        if (row.equal)
            continue;
        const DiffClass diffClass = !row.b ? DiffClass::OnlyA
            : !row.a                       ? DiffClass::OnlyB
                                           : DiffClass::Changed;
        m_differences.push_back(Difference { std::string(row.path), diffClass, row.a, row.b });
    }
}

ComparePair::~ComparePair() = default;
ComparePair::ComparePair(ComparePair &&) noexcept = default;
ComparePair &ComparePair::operator=(ComparePair &&) noexcept = default;

const ComparePair::Rows &ComparePair::rows() const
{
    // Built on first use and kept for later calls, which requires m_rows to be mutable since this
    // method is const.
    if (!m_rows)
        m_rows = std::make_unique<Rows>(*m_a, *m_b);
    return *m_rows;
}

// Each difference lands in exactly one set by its class.
DiffSets ComparePair::classify() const
{
    DiffSets sets;
    for (const Difference &difference : m_differences) {
        QSet<QString> &set = difference.diffClass == DiffClass::OnlyA ? sets.onlyA
            : difference.diffClass == DiffClass::OnlyB                ? sets.onlyB
                                                                      : sets.changed;
        set.insert(qPath(difference.path));
    }
    return sets;
}

QSet<QString> ComparePair::diffPaths() const
{
    QSet<QString> paths;
    paths.reserve(qsizetype(m_differences.size()));
    for (const Difference &difference : m_differences)
        paths.insert(qPath(difference.path));
    return paths;
}

QHash<QString, DiffClass> ComparePair::diffClassMap() const
{
    QHash<QString, DiffClass> map;
    map.reserve(qsizetype(m_differences.size()));
    for (const Difference &difference : m_differences)
        map.insert(qPath(difference.path), difference.diffClass);
    return map;
}

// Side 0 maps each differing path to B's value, any other side to A's; the value is null where
// that side lacks the path.
QHash<QString, const JsonValue *> ComparePair::peerValueMap(int side) const
{
    QHash<QString, const JsonValue *> map;
    map.reserve(qsizetype(m_differences.size()));
    for (const Difference &difference : m_differences)
        map.insert(qPath(difference.path), side == 0 ? difference.b : difference.a);
    return map;
}

// With no usable terms, diff mode gives every differing path and the other mode an empty set.
QSet<QString> ComparePair::filterPaths(const QStringList &terms, bool onlyDifferences) const
{
    const QStringList lower = usableLowerTerms(terms);
    if (lower.isEmpty())
        return onlyDifferences ? diffPaths() : QSet<QString>();
    QSet<QString> paths;
    for (const Rows::Row &row : rows().rows) {
        // Equal rows are searched too unless only differences are wanted, which is why filtering
        // needs the flattened rows even after a successful walk.
        if (onlyDifferences && row.equal)
            continue;
        QString path = qPath(row.path);
        if (rowMatches(path.toLower(), { row.a, row.b }, lower))
            paths.insert(std::move(path));
    }
    return paths;
}

} // namespace kvn
