#include "constructor/folded_names.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace kvn {

void FoldedNames::reserve(qsizetype count)
{
    m_starts.reserve(std::size_t(count));
    m_text.reserve(std::size_t(count) * 24);
}

void FoldedNames::append(const QString &name)
{
    m_starts.push_back(m_text.size());
    m_text += name.toLower().toStdString();
    m_text += '\0';
}

std::vector<char> FoldedNames::matches(const QString &folded) const
{
    std::vector<char> flags(m_starts.size(), 0);
    forEachMatch(folded, [&flags](qsizetype position) {
        flags[std::size_t(position)] = 1;
        return true;
    });
    return flags;
}

qsizetype FoldedNames::nextMatch(const std::string &needle, qsizetype from) const
{
    const std::size_t count = m_starts.size();
    if (from < 0 || std::size_t(from) >= count)
        return -1;
    // A text holding a NUL could match across the NUL between two names: look name by name.
    if (needle.find('\0') != std::string::npos) {
        for (std::size_t i = std::size_t(from); i < count; ++i) {
            const std::size_t end = i + 1 < count ? m_starts[i + 1] - 1 : m_text.size() - 1;
            const std::string_view name(m_text.data() + m_starts[i], end - m_starts[i]);
            if (name.find(needle) != std::string_view::npos)
                return qsizetype(i);
        }
        return -1;
    }
    const char *base = m_text.data();
    const std::size_t start = m_starts[std::size_t(from)];
    const void *found = ::memmem(base + start, m_text.size() - start, needle.data(), needle.size());
    if (!found)
        return -1;
    const std::size_t at = std::size_t(static_cast<const char *>(found) - base);
    // The name the match lies in: the last one starting at or before it.
    const auto next = std::upper_bound(m_starts.begin() + from, m_starts.end(), at);
    return qsizetype(next - m_starts.begin()) - 1;
}

} // namespace kvn
