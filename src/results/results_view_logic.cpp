/*
 * Maps the results views to and from their stored names, chooses which views an answer allows and
 * which one shows, and turns the window width and a stored value into a grid column count.
 * ResultsViewState holds the preference and the inputs: preferenceRead and setInputs resolve the
 * current view, pick sets it directly, and the showing queries read it together with the inputs.
 */
#include "results/results_view_logic.h"

#include <algorithm>

#include "json/json.h"
#include "widgets/breakpoints.h"

using namespace Qt::StringLiterals;

namespace kvn {

QString resultsViewName(ResultsView view)
{
    switch (view) {
    case ResultsView::Hits:
        return u"hits"_s;
    case ResultsView::Table:
        return u"table"_s;
    case ResultsView::Documents:
        return u"documents"_s;
    case ResultsView::Full:
        return u"full"_s;
    }
    // Reached only for a value outside the enum.
    return u"hits"_s;
}

ResultsView normalizeResultsView(const QString &name)
{
    // Hits is not in the loop because every unmatched name, the empty one included, returns it
    // anyway.
    for (ResultsView view : { ResultsView::Table, ResultsView::Documents, ResultsView::Full }) {
        if (name == resultsViewName(view))
            return view;
    }
    return ResultsView::Hits;
}

ResultsView normalizeResultsView(const boost::json::value &stored)
{
    // A stored value that is not a string, such as null, gives hits.
    return stored.is_string() ? normalizeResultsView(toQString(stored.get_string())) : ResultsView::Hits;
}

QList<ResultsView> enabledResultsViews(bool hitsIsList, qsizetype hitCount, bool hasFullData)
{
    QList<ResultsView> views;
    if (hitsIsList)
        views.append(ResultsView::Hits);
    if (hitsIsList && hitCount > 0)
        views.append({ ResultsView::Table, ResultsView::Documents });
    if (hasFullData)
        views.append(ResultsView::Full);
    return views;
}

ResultsView resolveResultsView(ResultsView preferred, const QList<ResultsView> &enabled, bool hitsIsList)
{
    // An empty list keeps the preference, so the caller can hold its view. E.g. preferred Table
    // with enabled {Full} and no hits list gives Full; with enabled {Hits, Full} and a hits list
    // it gives Hits.
    if (enabled.isEmpty() || enabled.contains(preferred))
        return preferred;
    const ResultsView fallback = hitsIsList ? ResultsView::Hits : ResultsView::Full;
    return enabled.contains(fallback) ? fallback : enabled.constFirst();
}

QList<ResultsView> ResultsViewState::enabled() const
{
    return enabledResultsViews(m_inputs.hitsIsList, m_inputs.hitCount, m_inputs.hasFullData);
}

void ResultsViewState::preferenceRead(ResultsView preferred)
{
    m_preferred = preferred;
    m_loaded = true;
    resolve();
}

void ResultsViewState::setInputs(const ResultsInputs &inputs)
{
    m_inputs = inputs;
    // Until the preference is read, inputs are only stored, so the current view stays Hits.
    if (m_loaded)
        resolve();
}

void ResultsViewState::pick(ResultsView view)
{
    // The current view is set without checking that it is enabled; the next resolve corrects it
    // when it is not.
    m_preferred = view;
    m_current = view;
}

void ResultsViewState::resolve()
{
    const QList<ResultsView> views = enabled();
    // With an error or nothing enabled the last view is kept, so it comes back with the next
    // answer.
    if (m_inputs.hasError || views.isEmpty())
        return;
    m_current = resolveResultsView(m_preferred, views, m_inputs.hitsIsList);
}

bool ResultsViewState::showingHits() const
{
    return m_inputs.hitsIsList && m_current == ResultsView::Hits;
}

bool ResultsViewState::showingTable() const
{
    return m_inputs.hitsIsList && (m_current == ResultsView::Table || m_current == ResultsView::Documents);
}

bool ResultsViewState::showingFull() const
{
    // Also true without a hits list whenever the whole response is there, whatever the current
    // view.
    return m_current == ResultsView::Full || (!m_inputs.hitsIsList && m_inputs.hasFullData);
}

int maxResultsColumnsForWidth(int windowWidth)
{
    if (windowWidth <= resultsOneColumnMaxWidth)
        return 1;
    if (windowWidth <= resultsTwoColumnsMaxWidth)
        return 2;
    return 3;
}

ResultsColumnsLayout useResultsColumnsLayout(int windowWidth, int preferredColumns)
{
    const int maximum = maxResultsColumnsForWidth(windowWidth);
    ResultsColumnsLayout layout;
    for (int count = 1; count <= maximum; ++count)
        layout.allowedColumnOptions.append(count);
    // The preference is capped by the width and kept within 1..3; e.g. with a maximum of 2, a
    // preference of 3 becomes 2 and one of 0 or less becomes 1.
    layout.effectiveColumns = std::clamp(std::min(preferredColumns, maximum), 1, 3);
    layout.showColumnSwitcher = layout.allowedColumnOptions.size() > 1;
    return layout;
}

int readResultsColumns(const boost::json::value &stored)
{
    if (stored.is_string()) {
        const QString text = toQString(stored.get_string()).trimmed();
        // Only "2" and "3" after trimming count; any other text gives 1.
        return text == u"2"_s ? 2 : text == u"3"_s ? 3 : 1;
    }
    if (stored.is_number()) {
        // The number is compared by its JSON text, so only a number written exactly as 2 or 3 is
        // kept.
        const std::string text = numberText(stored);
        return text == "2" ? 2 : text == "3" ? 3 : 1;
    }
    return 1;
}

} // namespace kvn
