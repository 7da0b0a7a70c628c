#include "constructor/folded_names.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace kvn {

void FoldedNames::reserve(qsizetype count)
{
    m_starts.reserve(std::size_t(count));
    m_bytes.reserve(std::size_t(count));
    m_text.reserve(std::size_t(count) * 24);
}

void FoldedNames::append(const QString &name)
{
    const std::string folded = name.toLower().toStdString();
    m_starts.push_back(m_text.size());
    m_bytes.push_back(bytesOf(folded));
    m_text += folded;
    m_text += '\0';
}

FoldedNames::ByteSet FoldedNames::bytesOf(std::string_view text)
{
    ByteSet set {};
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        set[(byte >> 6) & 1] |= std::uint64_t(1) << (byte & 63);
    }
    return set;
}

std::string_view FoldedNames::nameAt(std::size_t position) const
{
    const std::size_t end = position + 1 < m_starts.size() ? m_starts[position + 1] - 1 : m_text.size() - 1;
    return { m_text.data() + m_starts[position], end - m_starts[position] };
}

bool FoldedNames::contains(std::size_t position, std::string_view needle, const ByteSet &needleBytes) const
{
    const ByteSet &bytes = m_bytes[position];
    if ((needleBytes[0] & ~bytes[0]) || (needleBytes[1] & ~bytes[1]))
        return false;
    return nameAt(position).find(needle) != std::string_view::npos;
}

std::vector<char> FoldedNames::matches(const QString &folded) const
{
    // Name by name: most names are rejected by their bytes alone, and a text found in most
    // names (its first letters) costs one short search per name, not one buffer search each.
    const std::string needle = folded.toStdString();
    std::vector<char> flags(m_starts.size(), needle.empty() ? 1 : 0);
    if (needle.empty())
        return flags;
    const ByteSet needleBytes = bytesOf(needle);
    for (std::size_t i = 0; i < m_starts.size(); ++i)
        flags[i] = contains(i, needle, needleBytes) ? 1 : 0;
    return flags;
}

std::vector<char> FoldedNames::matches(const QString &folded, const std::vector<char> &within) const
{
    const std::string needle = folded.toStdString();
    if (within.size() != m_starts.size())
        return matches(folded);
    std::vector<char> flags(within);
    if (needle.empty())
        return flags;
    const ByteSet needleBytes = bytesOf(needle);
    for (std::size_t i = 0; i < m_starts.size(); ++i) {
        if (flags[i])
            flags[i] = contains(i, needle, needleBytes) ? 1 : 0;
    }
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
            if (nameAt(i).find(needle) != std::string_view::npos)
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
