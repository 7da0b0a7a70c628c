/*
 * Builds the answer area of the Direct query tab and keeps it in step with the store. On each
 * resultsChanged, showResults reads the store's last answer and takes hits.hits as the hit list
 * only when hits is an object holding an array. It then pushes the answer, hits, total, time and
 * error into the viewer. The collapsed set and the hit count sit in shared pointers captured by
 * every callback, so the toggle, collapse-all and expand-all actions and showResults all work on
 * the same state. The column preference starts at 1 and is replaced by the stored value once
 * storage answers.
 */
#include "direct/direct_results.h"

#include <QSet>

#include "constructor/filter_parts.h"
#include "direct/direct_query_store.h"
#include "platform/platform_context.h"
#include "platform/storage_keys.h"
#include "results/hits_results_table.h"
#include "results/results_view_logic.h"
#include "results/results_viewer.h"
#include "widgets/view_task.h"
#include "json/json.h"

namespace kvn {

QWidget *createDirectResults(DirectQueryStore &store, ResultsServices services, QWidget *parent)
{
    // Taken before services is moved into the viewer on the next line.
    StorageAdapter &storage = services.storage;
    auto *viewer = new ResultsViewer(std::move(services), parent);
    viewer->setObjectName(QStringLiteral("results-viewer"));
    auto collapsed = std::make_shared<QSet<int>>();
    auto hitCount = std::make_shared<int>(0);

    const auto showResults = [viewer, &store, collapsed, hitCount] {
        const DirectQueryStore::JsonPointer data = store.resultData();
        DirectQueryStore::JsonPointer hits;
        std::optional<double> total;
        if (data) {
            if (const boost::json::value *outer = jsonMember(*data, "hits")) {
                const boost::json::value *list = jsonMember(*outer, "hits");
                if (outer->is_object() && list && list->is_array()) {
                    hits = DirectQueryStore::JsonPointer(data, list);
                    total = hitsTotal(jsonMember(*outer, "total"));
                }
            }
        }
        *hitCount = hits ? int(hits->get_array().size()) : 0;
        // Collapsed positions index the previous hit list, so a new answer starts with every hit
        // expanded.
        collapsed->clear();
        viewer->setCollapsed(*collapsed);
        // The answer before the hits: hits gone first would make the viewer fall back to the
        // full tree of the old answer, built for nothing.
        viewer->setFullData(data);
        viewer->setHits(hits);
        viewer->setTotal(total);
        viewer->setTime(store.resultTime());
        viewer->setErrorText(store.resultErrorText());
    };

    viewer->setToggleCollapsed([viewer, collapsed](int position) {
        // remove returns false when the position was not collapsed, so each call flips it: the
        // first call on position 3 inserts it, the next removes it.
        if (!collapsed->remove(position))
            collapsed->insert(position);
        viewer->setCollapsed(*collapsed);
    });
    viewer->setCollapseAll([viewer, collapsed, hitCount] {
        // Collapses positions 0 to hitCount-1; with no hits this leaves the set empty.
        for (int i = 0; i < *hitCount; ++i)
            collapsed->insert(i);
        viewer->setCollapsed(*collapsed);
    });
    viewer->setExpandAll([viewer, collapsed] {
        collapsed->clear();
        viewer->setCollapsed(*collapsed);
    });
    // The viewer changes at once, and the choice is also written to storage for later sessions.
    viewer->setSetColumns([viewer, &storage](int columns) {
        viewer->setColumnsPreference(columns);
        startViewTask(viewer, storage.set(StorageKeys::resultsColumns, boost::json::value(columns)));
    });
    // Used until the stored preference is read, and kept if reading it fails.
    viewer->setColumnsPreference(1);
    startViewTask(viewer, storage.get(StorageKeys::resultsColumns),
        [viewer](const boost::json::value &stored) { viewer->setColumnsPreference(readResultsColumns(stored)); });

    viewer->setTransfer(store.transfer());
    QObject::connect(&store, &DirectQueryStore::resultsChanged, viewer, showResults);
    QObject::connect(&store, &DirectQueryStore::executingChanged, viewer, [viewer](bool busy) { viewer->setBusy(busy); });
    // Shows the answer already in the store, since resultsChanged only reports later answers.
    showResults();
    viewer->setBusy(store.executing());
    return viewer;
}

} // namespace kvn
