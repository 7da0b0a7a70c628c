/*
 * Builds a ResultsViewer and wires it to the constructor store in both directions: store signals
 * push results, busy state, column count, `_source` fields and collapsed hits into the viewer, and
 * the viewer's callbacks send column, collapse and expand requests back to the store. Each show
 * lambda reads the store's current state, so calling them once at the end fills the viewer before
 * any signal arrives.
 */
#include "constructor/search_results.h"

#include "constructor/constructor_store.h"
#include "results/hits_results_table.h"
#include "results/results_viewer.h"
#include "widgets/view_task.h"

namespace kvn {

QWidget *createSearchResults(ConstructorStore &store, ResultsServices services, QWidget *parent)
{
    auto *viewer = new ResultsViewer(std::move(services), parent);
    viewer->setObjectName(QStringLiteral("results-viewer"));
    // The lambdas and callbacks hold the store by reference, so the store must outlive the viewer.
    const auto showResults = [viewer, &store] {
        // The answer before the hits: hits gone first would make the viewer fall back to the
        // full tree of the old answer, built for nothing.
        viewer->setFullData(store.resultData());
        viewer->setHits(store.searchHits());
        viewer->setTotal(store.resultsTotal());
        viewer->setTime(store.resultsTime());
        viewer->setErrorText(store.resultErrorText());
    };
    const auto showColumns = [viewer, &store] { viewer->setColumnsPreference(store.resultsColumns()); };
    const auto showFields = [viewer, &store] { viewer->setPreferredTableColumns(store.query().sourceFields); };
    const auto showCollapsed = [viewer, &store] { viewer->setCollapsed(store.collapsedResults()); };

    viewer->setSetColumns([viewer, &store](int columns) {
        // The store's setResultsColumns returns a task run through startViewTask; the viewer
        // learns the new count through resultsColumnsChanged, not here.
        startViewTask(viewer, store.setResultsColumns(columns));
    });
    viewer->setToggleCollapsed([&store](int position) { store.toggleResultCollapsed(position); });
    viewer->setCollapseAll([&store] { store.collapseAllResults(); });
    viewer->setExpandAll([&store] { store.expandAllResults(); });

    viewer->setTransfer(store.searchTransfer());
    QObject::connect(&store, &ConstructorStore::resultsChanged, viewer, showResults);
    QObject::connect(&store, &ConstructorStore::searchingChanged, viewer, [viewer](bool busy) { viewer->setBusy(busy); });
    QObject::connect(&store, &ConstructorStore::resultsColumnsChanged, viewer, showColumns);
    QObject::connect(&store, &ConstructorStore::sourceFieldsChanged, viewer, showFields);
    QObject::connect(&store, &ConstructorStore::collapsedResultsChanged, viewer, showCollapsed);

    // Fills the viewer with the present state, results first, as later updates do.
    showResults();
    showColumns();
    showFields();
    showCollapsed();
    viewer->setBusy(store.searching());
    return viewer;
}

} // namespace kvn
