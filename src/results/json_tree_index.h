#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

#include <QSet>
#include <QString>

// The lines a JSON tree shows, as a flat index over the DOM that is built lazily: a branch gets
// its bookkeeping (a running sum of its children's line counts) only when one of its lines is
// asked for, so a document of millions of values costs one counting pass and a few small tables
// until it is scrolled through. Nothing here creates a string per line.
//
// Paths are the dotted paths of the JSON compare engine: member names and array positions from
// the root joined by full stops ("hits.hits.0._id"); a scalar document has the path "(root)".
namespace kvn {

enum class JsonHighlight : quint8 { OnlyA, OnlyB, Changed };
// "onlyA", "onlyB", "changed"; nothing for other names.
std::optional<JsonHighlight> jsonHighlightFromName(const QString &name);

inline const QString jsonRootPath = QStringLiteral("(root)");

// Whether `value` is drawn as a branch of lines (an object or array with something in it) rather
// than on one line.
bool isBranchValue(const boost::json::value &value);

struct JsonTreeLine
{
    enum class Kind : quint8 {
        Open, // a branch's first line: key part and opening bracket (folded: the whole branch)
        Close, // a branch's closing bracket
        Leaf, // a scalar, an empty array or object, or a scalar document
    };
    Kind kind = Kind::Leaf;
    int depth = 0; // indentation level; the root's brackets are at 0
    // The node's value; for Open and Close lines the branch.
    const boost::json::value *value = nullptr;
    bool hasKey = false; // an object member: `key` is its name
    boost::json::string_view key; // UTF-8, as stored
    bool comma = false;
    bool foldable = false; // a branch other than the root: has a fold toggle
    bool folded = false;
    bool root = false; // the root's brackets or a scalar document
};

// The lines a node spans and its path.
struct JsonTreeNodeRange
{
    qint64 first = 0;
    qint64 last = 0;
    int depth = 0;
    QString path;
};

// Nodes that match a find, in document order; each as the positions from the root down to it.
class JsonTreeMatches
{
public:
    qsizetype size() const { return qsizetype(m_starts.size()); }
    bool isEmpty() const { return m_starts.empty(); }
    std::vector<quint32> at(qsizetype i) const;
    void append(const std::vector<quint32> &positions);

private:
    std::vector<quint32> m_flat;
    std::vector<std::size_t> m_starts;
};

class JsonTreeIndex final
{
public:
    // An empty tree of no lines.
    JsonTreeIndex();
    // `onlyPaths`, when not empty, limits the drawn nodes to these paths and their ancestors.
    explicit JsonTreeIndex(std::shared_ptr<const boost::json::value> document, const QSet<QString> &onlyPaths = {});
    ~JsonTreeIndex();
    JsonTreeIndex(JsonTreeIndex &&) noexcept;
    JsonTreeIndex &operator=(JsonTreeIndex &&) noexcept;
    JsonTreeIndex(const JsonTreeIndex &) = delete;
    JsonTreeIndex &operator=(const JsonTreeIndex &) = delete;

    const boost::json::value *document() const { return m_document.get(); }
    qint64 lineCount() const;

    // Line `line` (0 <= line < lineCount()). Not const: it may build the bookkeeping of the
    // branches on the way to it.
    JsonTreeLine line(qint64 line);
    // Folds or unfolds the branch whose Open line is `line`; false when that is no foldable
    // branch or it already was in that state.
    bool setFolded(qint64 line, bool folded);
    // Folds or unfolds every branch (the root stays open).
    void setAllFolded(bool folded);
    // The folded branches, each as the positions from the root down to it, in document order.
    std::vector<std::vector<quint32>> foldedNodes() const;
    // Folds the branch at `positions`, leaving the branches around it as they are; false when
    // there is no such drawn branch.
    bool foldNode(const std::vector<quint32> &positions);

    // The node a line belongs to and the branches around it up to the root's children,
    // innermost first.
    std::vector<JsonTreeNodeRange> enclosingNodes(qint64 line);
    JsonTreeNodeRange nodeRange(qint64 line);
    // The Open line of the branch holding the node of `line`; -1 for the root's lines.
    qint64 parentLine(qint64 line);
    // Dotted path of the node of `line`; "(root)" for a scalar document, empty for the root's
    // brackets.
    QString path(qint64 line);
    // The same path as one writes it in code: "hits.hits[3]._source.user.name"; names that are
    // not plain words are quoted (`["a.b"]`).
    QString displayPath(qint64 line);

    // Nodes whose key or scalar value contains `needle`, letter case ignored, among the drawn
    // nodes of the whole tree (folded or not).
    JsonTreeMatches find(const QString &needle) const;
    // The same over every node of `document`, as drawn without listed paths; reads nothing but
    // the document, so any thread may run it while the document is shown.
    static JsonTreeMatches findIn(const boost::json::value &document, const QString &needle);
    // Unfolds the branches down to the node at `positions` and gives its first line; -1 when
    // there is no such drawn node.
    qint64 reveal(const std::vector<quint32> &positions);

private:
    struct Branch;
    struct Locator;
    Locator locate(qint64 line);
    Branch &child(Branch &parent, quint32 slot);
    void build(Branch &branch);
    qint64 childLines(const Branch &parent, quint32 slot);
    qint64 pureLines(const boost::json::value &value, bool lookUp);
    qint64 filteredLines(const boost::json::value &value);
    qint64 startLine(const Branch &branch) const;
    void propagate(Branch &branch, qint64 delta);
    void foldAll(Branch &branch, bool folded);
    void collectFolded(const Branch &branch, std::vector<quint32> &positions,
        std::vector<std::vector<quint32>> &out) const;
    QString childPath(const Branch &parent, quint32 index) const;
    bool filtered() const;
    struct Drawable;
    static JsonTreeMatches findAmong(
        const boost::json::value &document, const Drawable *drawable, const QString &needle);

    std::shared_ptr<const boost::json::value> m_document;
    std::unique_ptr<Drawable> m_drawable; // the drawn nodes when paths were listed
    std::unique_ptr<Branch> m_root; // null for a scalar document or none
    struct Memo;
    std::unique_ptr<Memo> m_memo;
};

} // namespace kvn
