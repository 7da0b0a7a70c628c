#pragma once

#include <optional>

#include <boost/json/value.hpp>

#include <QList>
#include <QString>

// Which of the four views of an answer show, and how many grid columns the window holds.
namespace kvn {

enum class ResultsView : quint8 { Hits, Table, Documents, Full };

// "hits", "table", "documents", "full".
QString resultsViewName(ResultsView view);
// Each of the four names is itself; anything else (nothing included) is "hits".
ResultsView normalizeResultsView(const QString &name);
ResultsView normalizeResultsView(const boost::json::value &stored);

// "hits" for a hits list, "table" and "documents" for a list with at least one hit, "full"
// when the whole response is there; always in that order.
QList<ResultsView> enabledResultsViews(bool hitsIsList, qsizetype hitCount, bool hasFullData);
// The preferred view when it is enabled (or nothing is); else "hits" for a hits list and "full"
// otherwise when enabled, else the first enabled view.
ResultsView resolveResultsView(ResultsView preferred, const QList<ResultsView> &enabled, bool hitsIsList);

// What the viewer draws for its inputs.
struct ResultsInputs
{
    bool hitsIsList = false;
    qsizetype hitCount = 0;
    bool hasFullData = false;
    bool hasError = false;
};

// The preferred and the current view. The preference is read once from storage; until then the
// current view is "hits" and nothing is resolved. After that every change of the inputs resolves
// the preference again, unless an error shows or no view is enabled: the current view then stays
// for the next answer. The preference itself changes only when the user picks a view.
class ResultsViewState final
{
public:
    ResultsView preferred() const { return m_preferred; }
    ResultsView current() const { return m_current; }
    bool preferenceLoaded() const { return m_loaded; }
    const ResultsInputs &inputs() const { return m_inputs; }
    QList<ResultsView> enabled() const;

    void preferenceRead(ResultsView preferred);
    void setInputs(const ResultsInputs &inputs);
    void pick(ResultsView view);

    bool showingHits() const;
    bool showingTable() const;
    bool showingFull() const;

private:
    void resolve();

    ResultsView m_preferred = ResultsView::Hits;
    ResultsView m_current = ResultsView::Hits;
    bool m_loaded = false;
    ResultsInputs m_inputs;
};

// 1 up to 640 px of window width, 2 up to 900 px, 3 above.
int maxResultsColumnsForWidth(int windowWidth);

struct ResultsColumnsLayout
{
    QList<int> allowedColumnOptions;
    int effectiveColumns = 1;
    bool showColumnSwitcher = false;
};
// The counts of 1..3 the width allows, the preference capped by them, and whether to offer a choice.
ResultsColumnsLayout useResultsColumnsLayout(int windowWidth, int preferredColumns);
// A stored "results_columns": 2 or 3 (also as text) stays, anything else is 1.
int readResultsColumns(const boost::json::value &stored);

} // namespace kvn
