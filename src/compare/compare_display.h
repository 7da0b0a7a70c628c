#pragma once

#include <optional>

#include <QSet>
#include <QString>
#include <QStringList>

#include "compare/json_compare_store.h"

namespace kvn {

class ComparePair;

// What the compare tab shows for the current slots, mode and filter terms.
struct CompareDisplay
{
    // Leaf paths the trees draw (with their ancestors); nothing means every path.
    std::optional<QSet<QString>> visiblePaths;
    // Both slots filled and something to draw.
    bool showTrees = false;
    // Mode "diff", no terms, and the documents are equal.
    bool noDifferences = false;
    // Terms given and no path matches them.
    bool noMatches = false;
};

// `pair` is null unless both slots are filled; `terms` come from parseFilterTerms.
CompareDisplay compareDisplay(const ComparePair *pair, CompareMode mode, const QStringList &terms);

} // namespace kvn
