#include "compare/compare_engine.h"

#include <algorithm>
#include <charconv>

#include <QCollator>

#include "json/json.h"

using namespace Qt::StringLiterals;

namespace kvn {

namespace {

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
        if (isBranch(document))
            children(document, true);
        else
            store(rootComparePathUtf8, document);
    }

private:
    static constexpr std::string_view rootComparePathUtf8 = "(root)";

    static bool isBranch(const JsonValue &value)
    {
        return (value.is_array() && !value.get_array().empty())
            || (value.is_object() && !value.get_object().empty());
    }

    void store(std::string_view path, const JsonValue &value)
    {
        // Later members win a path they share with an earlier one.
        m_leaves.insert_or_assign(std::string(path), &value);
    }

    void children(const JsonValue &branch, bool top)
    {
        const std::size_t mark = m_path.size();
        if (branch.is_array()) {
            std::size_t position = 0;
            for (const JsonValue &element : branch.get_array()) {
                if (!top)
                    m_path.push_back('.');
                char digits[24];
                const auto end = std::to_chars(digits, digits + sizeof digits, position++).ptr;
                m_path.append(digits, end);
                visit(element);
                m_path.resize(mark);
            }
        } else {
            for (const auto &member : branch.get_object()) {
                if (!top)
                    m_path.push_back('.');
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

std::vector<CompareRow> compareRows(const std::vector<const JsonValue *> &documents)
{
    std::vector<CompareLeaves> flat;
    flat.reserve(documents.size());
    for (const JsonValue *document : documents)
        flat.push_back(document ? flattenForCompare(*document) : CompareLeaves());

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
        row.equal = std::all_of(row.values.cbegin(), row.values.cend(),
            [first = row.values.front()](const JsonValue *value) { return jsonValuesEqual(value, first); });
        rows.push_back(std::move(row));
    }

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

ComparePair::ComparePair(const JsonValue &a, const JsonValue &b)
    : m_a(flattenForCompare(a))
    , m_b(flattenForCompare(b))
{
    m_rows.reserve(m_a.size() + m_b.size() / 16);
    for (const auto &[path, value] : m_a) {
        const JsonValue *other = leafAt(m_b, path);
        m_rows.push_back(Row { path, value, other, other && jsonValuesEqual(*value, *other) });
    }
    for (const auto &[path, value] : m_b) {
        if (!m_a.contains(path))
            m_rows.push_back(Row { path, nullptr, value, false });
    }
    for (const Row &row : m_rows) {
        if (!row.equal)
            m_differences.push_back(&row);
    }
}

std::optional<DiffClass> ComparePair::classOf(const Row &row)
{
    if (row.equal)
        return std::nullopt;
    if (!row.b)
        return DiffClass::OnlyA;
    if (!row.a)
        return DiffClass::OnlyB;
    return DiffClass::Changed;
}

DiffSets ComparePair::classify() const
{
    DiffSets sets;
    for (const Row *row : m_differences) {
        switch (*classOf(*row)) {
        case DiffClass::OnlyA:
            sets.onlyA.insert(qPath(row->path));
            break;
        case DiffClass::OnlyB:
            sets.onlyB.insert(qPath(row->path));
            break;
        case DiffClass::Changed:
            sets.changed.insert(qPath(row->path));
            break;
        }
    }
    return sets;
}

QSet<QString> ComparePair::diffPaths() const
{
    QSet<QString> paths;
    paths.reserve(qsizetype(m_differences.size()));
    for (const Row *row : m_differences)
        paths.insert(qPath(row->path));
    return paths;
}

QHash<QString, DiffClass> ComparePair::diffClassMap() const
{
    QHash<QString, DiffClass> map;
    map.reserve(qsizetype(m_differences.size()));
    for (const Row *row : m_differences)
        map.insert(qPath(row->path), *classOf(*row));
    return map;
}

QHash<QString, const JsonValue *> ComparePair::peerValueMap(int side) const
{
    QHash<QString, const JsonValue *> map;
    map.reserve(qsizetype(m_differences.size()));
    for (const Row *row : m_differences)
        map.insert(qPath(row->path), side == 0 ? row->b : row->a);
    return map;
}

QSet<QString> ComparePair::filterPaths(const QStringList &terms, bool onlyDifferences) const
{
    const QStringList lower = usableLowerTerms(terms);
    if (lower.isEmpty())
        return onlyDifferences ? diffPaths() : QSet<QString>();
    QSet<QString> paths;
    for (const Row &row : m_rows) {
        if (onlyDifferences && row.equal)
            continue;
        QString path = qPath(row.path);
        if (rowMatches(path.toLower(), { row.a, row.b }, lower))
            paths.insert(std::move(path));
    }
    return paths;
}

} // namespace kvn
