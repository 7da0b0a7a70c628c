/*
 * Splits one string into runs shared or not shared with another: stringDiffSegments settles the
 * trivial cases, then uses a longest-common-subsequence table when the product of the lengths is
 * within stringDiffCellCap, else only the common prefix and suffix.
 */
#include "results/string_diff.h"

#include <algorithm>
#include <vector>

namespace kvn {

namespace {

QList<DiffSegment> affixSegments(const QString &a, const QString &b)
{
    const qsizetype shorter = std::min(a.size(), b.size());
    qsizetype prefix = 0;
    while (prefix < shorter && a.at(prefix) == b.at(prefix))
        ++prefix;
    qsizetype endA = a.size();
    qsizetype endB = b.size();
    // The suffix scan stops at the prefix so the two never overlap: a = "aa" against b = "aaa"
    // gives prefix 2, no suffix, and one equal segment "aa".
    while (endA > prefix && endB > prefix && a.at(endA - 1) == b.at(endB - 1)) {
        --endA;
        --endB;
    }
    QList<DiffSegment> segments;
    if (prefix > 0)
        segments.append({ a.first(prefix), true });
    if (endA > prefix)
        segments.append({ a.mid(prefix, endA - prefix), false });
    if (endA < a.size())
        segments.append({ a.mid(endA), true });
    if (segments.isEmpty())
        segments.append({ a, true });
    return segments;
}

QList<DiffSegment> lcsSegments(const QString &a, const QString &b)
{
    const qsizetype n = a.size();
    const qsizetype m = b.size();
    const qsizetype width = m + 1;
    // The cap keeps the shorter text at 500 units, so every count fits 16 bits.
    std::vector<quint16> counts(static_cast<std::size_t>((n + 1) * width), 0);
    const auto at = [&](qsizetype i, qsizetype j) -> quint16 & {
        return counts[static_cast<std::size_t>(i * width + j)];
    };
    // at(i, j) holds the common-subsequence length of the first i units of `a` and the first j of
    // `b`; row 0 and column 0 stay zero.
    for (qsizetype i = 1; i <= n; ++i) {
        const QChar unit = a.at(i - 1);
        for (qsizetype j = 1; j <= m; ++j)
            at(i, j) = unit == b.at(j - 1) ? quint16(at(i - 1, j - 1) + 1) : std::max(at(i - 1, j), at(i, j - 1));
    }

    // Walk back from the end; each unit of `a` is emitted once, last first.
    std::vector<bool> equalUnit(static_cast<std::size_t>(n), false);
    qsizetype i = n;
    qsizetype j = m;
    while (i > 0 || j > 0) {
        if (i > 0 && j > 0 && a.at(i - 1) == b.at(j - 1)) {
            equalUnit[static_cast<std::size_t>(i - 1)] = true;
            --i;
            --j;
        } else if (j > 0 && (i == 0 || at(i, j - 1) >= at(i - 1, j))) {
            --j;
        } else {
            --i;
        }
    }

    QList<DiffSegment> segments;
    qsizetype start = 0;
    for (qsizetype k = 1; k <= n; ++k) {
        // k == n flushes the last run; for a = "abc" and b = "axc" the flags are true, false,
        // true, giving "a", "b" and "c" as three segments.
        if (k == n || equalUnit[static_cast<std::size_t>(k)] != equalUnit[static_cast<std::size_t>(start)]) {
            segments.append({ a.mid(start, k - start), equalUnit[static_cast<std::size_t>(start)] });
            start = k;
        }
    }
    return segments;
}

} // namespace

QList<DiffSegment> stringDiffSegments(const QString &own, const QString &peer)
{
    if (own == peer)
        return { { own, true } };
    if (own.isEmpty())
        return {};
    if (peer.isEmpty())
        return { { own, false } };
    // The product is taken in 64 bits; 600 by 500 units is 300000 cells, above the cap, so that
    // pair takes the prefix and suffix comparison.
    if (qint64(own.size()) * qint64(peer.size()) > stringDiffCellCap)
        return affixSegments(own, peer);
    return lcsSegments(own, peer);
}

} // namespace kvn
