#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <QString>

// Names lower-cased once and laid end to end in one UTF-8 buffer, each with the set of bytes it
// holds. "Which names contain this text" rejects most names by their bytes alone and searches
// the rest as bytes; "the first few that do" is a memmem pass over the buffer. UTF-8 keeps the
// answers exact: a match of whole characters can neither begin nor end inside one.
namespace kvn {

class FoldedNames final
{
public:
    void reserve(qsizetype count);
    // Lower-cases `name` and appends it; its position is the count before the call.
    void append(const QString &name);
    qsizetype size() const { return qsizetype(m_starts.size()); }

    // One flag per name: whether it contains `folded` (already trimmed and lower-cased). An
    // empty text is in every name.
    std::vector<char> matches(const QString &folded) const;
    // The same for a text known to narrow an earlier one: only the names flagged in `within`
    // (the flags of a text that `folded` contains) are looked at.
    std::vector<char> matches(const QString &folded, const std::vector<char> &within) const;

    // Calls `hit(position)` for every name containing `folded`, in ascending order, until `hit`
    // returns false.
    template<typename Hit> void forEachMatch(const QString &folded, Hit hit) const
    {
        const std::string needle = folded.toStdString();
        if (needle.empty()) {
            for (qsizetype i = 0; i < size(); ++i) {
                if (!hit(i))
                    return;
            }
            return;
        }
        for (qsizetype from = 0; (from = nextMatch(needle, from)) >= 0; ++from) {
            if (!hit(from))
                return;
        }
    }

private:
    // Which byte values a text holds, folded into 128 bits: a name lacking one of the needle's
    // bytes cannot contain it, whatever its length.
    using ByteSet = std::array<std::uint64_t, 2>;
    static ByteSet bytesOf(std::string_view text);

    // The first position at or after `from` whose name contains `needle`; -1 when none.
    qsizetype nextMatch(const std::string &needle, qsizetype from) const;
    std::string_view nameAt(std::size_t position) const;
    bool contains(std::size_t position, std::string_view needle, const ByteSet &needleBytes) const;

    std::string m_text; // every name followed by a NUL
    std::vector<std::size_t> m_starts;
    std::vector<ByteSet> m_bytes; // per name
};

} // namespace kvn
