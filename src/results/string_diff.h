#pragma once

#include <QList>
#include <QString>

namespace kvn {

// A piece of the own text and whether the peer text shares it.
struct DiffSegment
{
    QString text;
    bool equal = false;

    friend bool operator==(const DiffSegment &, const DiffSegment &) = default;
};

// Above this many compared cells (own length times peer length, in UTF-16 units) the diff
// falls back to comparing common prefix and suffix only.
inline constexpr qint64 stringDiffCellCap = 250000;

// Which parts of `own` are shared with `peer`, in UTF-16 units and in `own`'s order; the
// segments cover `own` exactly, units found only in `peer` never appear. Empty `own` against a
// different `peer` gives no segment.
QList<DiffSegment> stringDiffSegments(const QString &own, const QString &peer);

} // namespace kvn
