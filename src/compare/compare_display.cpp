/*
 * Turns a compare pair, the mode and the filter terms into what the compare tab shows: which paths
 * the trees draw and which empty-state message applies.
 */
#include "compare/compare_display.h"

#include "compare/compare_engine.h"

namespace kvn {

CompareDisplay compareDisplay(const ComparePair *pair, CompareMode mode, const QStringList &terms)
{
    CompareDisplay display;
    if (!pair) {
        // An empty set rather than nothing, so a missing slot never reads as "show every path".
        display.visiblePaths = QSet<QString>();
        return display;
    }
    const bool onlyDifferences = mode == CompareMode::Diff;
    const bool hasTerms = !terms.isEmpty();
    if (hasTerms)
        display.visiblePaths = pair->filterPaths(terms, onlyDifferences);
    else if (onlyDifferences)
        display.visiblePaths = pair->diffPaths();
    display.showTrees = !display.visiblePaths || !display.visiblePaths->isEmpty();
    display.noDifferences = onlyDifferences && !hasTerms && !pair->hasDifferences();
    // Terms always set visiblePaths above, so it is engaged whenever this dereference runs.
    display.noMatches = hasTerms && display.visiblePaths->isEmpty();
    return display;
}

} // namespace kvn
