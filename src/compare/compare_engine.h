#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>
#include <boost/unordered/unordered_flat_map.hpp>

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

// Leaf-by-leaf comparison of JSON documents. A leaf is a text, number, boolean, null, empty
// array or empty object; its path joins the keys and array positions on the way to it with
// full stops ("tags.1", "_source.user.name"); a document that is itself a leaf has the one path
// "(root)". Values are compared by the JSON model (jsonValuesEqual): key order never matters,
// array order does, 1 and 1.0 are one number and 64-bit integers compare exactly.
//
// Results that hold values point into the documents they were computed from: keep the
// documents alive while using them.
namespace kvn {

using JsonValue = boost::json::value;

inline const QString rootComparePath = QStringLiteral("(root)");

enum class DiffClass : quint8 { OnlyA, OnlyB, Changed };
// "onlyA", "onlyB", "changed".
QString diffClassName(DiffClass diffClass);

// Path -> leaf of one document. When two members lead to one path (a key holding a full stop
// beside a nested key of the same dotted name) the one later in document order wins.
struct ComparePathHash
{
    using is_transparent = void;
    std::size_t operator()(std::string_view path) const noexcept
    {
        return std::hash<std::string_view>()(path);
    }
};
using CompareLeaves
    = boost::unordered_flat_map<std::string, const JsonValue *, ComparePathHash, std::equal_to<>>;
CompareLeaves flattenForCompare(const JsonValue &document);

struct CompareRow
{
    QString path;
    // One per document; null where that document has no leaf at the path.
    std::vector<const JsonValue *> values;
    // Every value equals the first document's.
    bool equal = true;
};

// One row per path of any document, sorted by the locale's collation.
std::vector<CompareRow> compareRows(const std::vector<const JsonValue *> &documents);

struct DiffSets
{
    QSet<QString> onlyA;
    QSet<QString> onlyB;
    QSet<QString> changed;
};

DiffSets classifyDiffs(const JsonValue &a, const JsonValue &b);
QSet<QString> diffPaths(const JsonValue &a, const JsonValue &b);
QHash<QString, DiffClass> diffClassMap(const JsonValue &a, const JsonValue &b);
// For every path whose row is not equal: the other document's value there (null when it has
// none). Side 0 is A, so A's map holds B's values.
QHash<QString, const JsonValue *> peerValueMap(const JsonValue &a, const JsonValue &b, int side);

// The comma-separated pieces of a filter text, trimmed, empty ones dropped.
QStringList parseFilterTerms(const QString &text);
// Whether a leaf value matches a lower-case term: texts, numbers and booleans by their text,
// null only for the term "null", empty containers by their compact JSON; absent never.
bool valueMatchesTerm(const JsonValue *value, const QString &lowerTerm);
// Paths whose lower-cased path contains a term or where a document's value matches one (terms
// combine with "or", letter case ignored). With `onlyDifferences` equal rows are left out; with
// no usable term the result is every difference, or nothing without `onlyDifferences`.
QSet<QString> filterComparePaths(
    const JsonValue &a, const JsonValue &b, const QStringList &terms, bool onlyDifferences);

// Two documents matched once, for a view that derives all of the above from the same pair as
// its filter and mode change. Holds pointers into both documents: keep them alive and unchanged.
//
// The differences come from one walk over both trees side by side, which builds a path only for
// a leaf that differs. Where paths could collide (a key holding a full stop, an array facing an
// object, a document that is a leaf) it flattens both documents instead; the results are the same.
class ComparePair final
{
public:
    struct Difference
    {
        std::string path; // UTF-8
        DiffClass diffClass = DiffClass::Changed;
        const JsonValue *a = nullptr; // null where A has no leaf at the path
        const JsonValue *b = nullptr;
    };

    ComparePair(const JsonValue &a, const JsonValue &b);
    ~ComparePair();
    ComparePair(ComparePair &&) noexcept;
    ComparePair &operator=(ComparePair &&) noexcept;
    ComparePair(const ComparePair &) = delete;
    ComparePair &operator=(const ComparePair &) = delete;

    // In document order, A's paths first.
    const std::vector<Difference> &differences() const { return m_differences; }
    bool hasDifferences() const { return !m_differences.empty(); }

    DiffSets classify() const;
    QSet<QString> diffPaths() const;
    QHash<QString, DiffClass> diffClassMap() const;
    QHash<QString, const JsonValue *> peerValueMap(int side) const;
    // Flattens both documents on first use and keeps them for the next filter.
    QSet<QString> filterPaths(const QStringList &terms, bool onlyDifferences) const;

private:
    struct Rows;
    const Rows &rows() const;

    const JsonValue *m_a;
    const JsonValue *m_b;
    std::vector<Difference> m_differences;
    mutable std::unique_ptr<Rows> m_rows;
};

} // namespace kvn
