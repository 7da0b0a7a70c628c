#pragma once

#include <string>
#include <vector>

#include <QString>

// Names lower-cased once and laid end to end in one UTF-8 buffer, so "which names contain this
// text" is a single memmem pass over the buffer instead of a search inside every name. UTF-8
// keeps the answer exact: a match of whole characters can neither begin nor end inside one.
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
    // The first position at or after `from` whose name contains `needle`; -1 when none.
    qsizetype nextMatch(const std::string &needle, qsizetype from) const;

    std::string m_text; // every name followed by a NUL
    std::vector<std::size_t> m_starts;
};

} // namespace kvn
