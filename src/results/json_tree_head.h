#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include <boost/json/value.hpp>

#include "results/json_tree_index.h"

namespace kvn {

// The lines of a tree with every branch unfolded and every node drawn, up to `limit`: the count
// when it is at most `limit`, otherwise `limit + 1`, found without walking further.
qint64 unfoldedLineCountUpTo(const boost::json::value &document, qint64 limit);

// The first lines of a tree with every branch unfolded and every node drawn, read by walking the
// document from its start, so nothing is counted: what a large document shows while its line
// index is counted elsewhere. Each line is the one JsonTreeIndex gives for that number.
class JsonTreeHead final
{
public:
    // The document must outlive the head.
    explicit JsonTreeHead(const boost::json::value *document);

    // Line `line`, walking on as far as needed; nothing past the last line.
    std::optional<JsonTreeLine> line(qint64 line);

private:
    struct Frame
    {
        const boost::json::value *value;
        std::size_t next; // the next child to walk
        int depth;
        bool hasNext; // a sibling follows this branch in its parent
    };
    bool walkOne();

    std::vector<Frame> m_stack;
    std::vector<JsonTreeLine> m_lines;
};

} // namespace kvn
