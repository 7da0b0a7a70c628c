/*
 * Yields the lines of a fully unfolded tree without building an index. unfoldedLineCountUpTo
 * counts lines with an early stop. JsonTreeHead walks the document lazily with an explicit stack
 * of frames and caches every produced line in m_lines, so earlier lines are served again without
 * walking. A non-empty object or array takes an Open line, its children and a Close line; anything
 * else, empty containers included, takes one line.
 */
#include "results/json_tree_head.h"

#include <boost/json.hpp>

namespace kvn {

namespace json = boost::json;

namespace {

// A leaf adds one line and a branch adds two for its brackets before its children. The walk stops
// as soon as the count passes limit: {"a":1,"b":[2,3]} counts 2 + 1 + 2 + 2 = 7.
bool countUpTo(const json::value &value, qint64 limit, qint64 &count)
{
    if (!isBranchValue(value))
        return ++count <= limit;
    count += 2;
    if (count > limit)
        return false;
    if (const json::object *object = value.if_object()) {
        for (const json::key_value_pair &member : *object) {
            if (!countUpTo(member.value(), limit, count))
                return false;
        }
    } else {
        for (const json::value &element : value.get_array()) {
            if (!countUpTo(element, limit, count))
                return false;
        }
    }
    return true;
}

} // namespace

qint64 unfoldedLineCountUpTo(const json::value &document, qint64 limit)
{
    // The root's brackets are two lines even when it holds nothing.
    const bool container = document.is_object() || document.is_array();
    // countUpTo counts an empty root container as one leaf line, so the extra 1 makes {} two
    // lines.
    qint64 count = container && !isBranchValue(document) ? 1 : 0;
    countUpTo(document, limit, count);
    // A branch adds 2 at once, so the count can overshoot: 10 + 2 = 12 with limit 10 is reported
    // as 11.
    return std::min(count, limit + 1);
}

JsonTreeHead::JsonTreeHead(const json::value *document)
{
    if (!document)
        return;
    JsonTreeLine first;
    first.value = document;
    first.root = true;
    // Any container root, even an empty one, gets a frame; its first walkOne then emits the Close
    // line, giving two lines. A scalar root has no frame and stays one line.
    if (document->is_object() || document->is_array()) {
        first.kind = JsonTreeLine::Kind::Open;
        m_stack.push_back({ document, 0, 0, false });
    }
    m_lines.push_back(first);
}

std::optional<JsonTreeLine> JsonTreeHead::line(qint64 line)
{
    if (line < 0)
        return std::nullopt;
    while (qint64(m_lines.size()) <= line) {
        if (!walkOne())
            return std::nullopt;
    }
    return m_lines[std::size_t(line)];
}

bool JsonTreeHead::walkOne()
{
    if (m_stack.empty())
        return false;
    Frame &frame = m_stack.back();
    const json::object *object = frame.value->if_object();
    const std::size_t count = object ? object->size() : frame.value->get_array().size();
    JsonTreeLine out;
    if (frame.next >= count) {
        // The branch's closing bracket; the root's carries no comma and no depth.
        out.kind = JsonTreeLine::Kind::Close;
        out.value = frame.value;
        out.depth = frame.depth;
        out.comma = frame.hasNext;
        // Only the bottom frame is the root; it was pushed with depth 0 and no following sibling,
        // so its Close line has neither.
        out.root = m_stack.size() == 1;
        m_stack.pop_back();
        m_lines.push_back(out);
        return true;
    }
    const std::size_t index = frame.next++;
    const bool hasNext = index + 1 < count;
    const json::value &child
        = object ? (object->begin() + std::ptrdiff_t(index))->value() : frame.value->get_array()[index];
    out.value = &child;
    out.depth = frame.depth + 1;
    if (object) {
        out.hasKey = true;
        out.key = (object->begin() + std::ptrdiff_t(index))->key();
    }
    // A branch child's comma goes on its Close line through the frame's hasNext, while a leaf
    // carries it directly.
    if (isBranchValue(child)) {
        out.kind = JsonTreeLine::Kind::Open;
        out.foldable = true;
        m_stack.push_back({ &child, 0, out.depth, hasNext });
    } else {
        out.comma = hasNext;
    }
    m_lines.push_back(out);
    return true;
}

} // namespace kvn
