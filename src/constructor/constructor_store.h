#pragma once

#include <memory>
#include <optional>

#include <boost/json/value.hpp>

#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include "constructor/cluster_data.h"
#include "constructor/filter_parts.h"

namespace kvn {

class ClusterDataStore;
class ConnectionStore;
class HistoryEntry;
class HttpTransfer;
class StorageAdapter;

// The "constructor" store: the constructor tab's form, its index chooser state, the last search
// result or error and the result presentation state. Runs the search against the connected
// cluster and records each successful one in that host's history. Lives for the whole run.
class ConstructorStore final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConstructorStore)

public:
    static inline const QString storeId = QStringLiteral("constructor");
    using JsonPointer = std::shared_ptr<const boost::json::value>;

    ConstructorStore(ConnectionStore &connection, ClusterDataStore &clusterData, StorageAdapter &storage,
        QObject *parent = nullptr);
    ~ConstructorStore() override;

    // ---- The form ----
    const ConstructorQuery &query() const { return m_query; }
    ConstructorQuery getQuery() const { return m_query; }

    // The index text as typed (the catalogue tables filter by it); runs the index watch.
    void setIndexText(const QString &text);
    // A pick from the catalogue: the index, page 1, the tables closed, its mapping loaded.
    void setIndex(const QString &name);
    void clearIndex();
    void onIndexFocus();
    void onIndexBlur();
    // Typed values; neither resets the page nor searches.
    void setSize(double size);
    void setPage(double page);

    void addFilter();
    void removeFilter(int position);
    void clearFilters();
    // An edit of a part (any member but its type): page 1.
    void setPart(int position, const FilterPart &part);
    // The type chooser of a part: page 1 and the mapping of the index reloaded when useful.
    void setPartType(int position, const std::optional<QString> &type);
    void onPartsChanged();
    void onPartTypeChange(int position);

    void addSourceField(const QString &name);
    void removeSourceField(int position);
    void replaceSourceField(int position, const QString &name);
    void clearSourceFields();
    void onSourceFieldsChanged();

    // Fills the form from a constructor history entry; results and errors cleared.
    void restoreFromHistory(const HistoryEntry &entry);

    // ---- Index chooser and preview ----
    QString indexesShowMode() const { return m_indexesShowMode; } // "groupByAlias" or "indexList"
    void setIndexesShowMode(const QString &mode);
    bool showIndexVariants() const { return m_showIndexVariants; }
    bool showQueryPreview() const { return m_showQueryPreview; }
    void setShowQueryPreview(bool show);

    // ---- Derived ----
    bool indexSelected() const;
    bool indexExists() const;
    bool canShowIndexes() const;
    // ceil(total / size) for a non-zero total and a size of at least 1; else 0.
    double totalPages() const;
    QString queryPreviewCurl() const;
    QList<IndexEntry> filteredIndexes() const;
    QList<AliasGroup> filteredAliases() const;

    // ---- Search ----
    // Never throws; the outcome lands in the result state below.
    QCoro::Task<> search();
    QCoro::Task<> changePage(int step);
    void clearResults();

    bool searching() const { return !m_runningSearches.isEmpty(); }
    // Follows the running search's answer as it arrives; aborting it cancels the search, which
    // then gives back the result shown before it.
    HttpTransfer *searchTransfer() const { return m_transfer; }
    // The hits list of the last successful response (shares the response), or null.
    JsonPointer searchHits() const { return m_searchHits; }
    JsonPointer resultData() const { return m_resultData; }
    std::optional<double> resultsTotal() const { return m_resultsTotal; }
    std::optional<QString> resultsTime() const { return m_resultsTime; }
    std::optional<QString> resultErrorKey() const { return m_resultErrorKey; }
    std::optional<QString> resultErrorDetail() const { return m_resultErrorDetail; }
    // What the results area shows as the error: the detail, else the key's text, else empty.
    QString resultErrorText() const;

    // ---- Result presentation ----
    void toggleResultCollapsed(int position);
    void collapseAllResults();
    void expandAllResults();
    bool isResultCollapsed(int position) const { return m_collapsed.contains(position); }
    QSet<int> collapsedResults() const { return m_collapsed; }

    int resultsColumns() const { return m_resultsColumns; }
    // Reads "results_columns": 2 and 3 stay, anything else is 1. A failed read keeps 1.
    QCoro::Task<> loadResultsColumns();
    // Sets and writes the number as it is; a failed write keeps the choice for this run.
    QCoro::Task<> setResultsColumns(int columns);

Q_SIGNALS:
    // Any change of the form: index text, size, page, parts or source fields.
    void queryChanged();
    void indexTextChanged(const QString &text);
    void partsChanged();
    void sourceFieldsChanged();
    // indexesShowMode or showIndexVariants.
    void chooserChanged();
    void showQueryPreviewChanged(bool shown);
    void searchingChanged(bool searching);
    // Hits, data, total, time or the error.
    void resultsChanged();
    void collapsedResultsChanged();
    void resultsColumnsChanged(int columns);

private:
    void applyIndexText(const QString &text);
    void watchIndex();
    void loadMappingOf(const QString &index);
    void resetPage();
    void emitQueryChanged();
    void setError(std::optional<QString> key, std::optional<QString> detail);
    void setShowIndexVariants(bool show);
    QCoro::Task<> recordHistory(QString host, ConstructorQuery sent);

    ConnectionStore &m_connection;
    ClusterDataStore &m_clusterData;
    StorageAdapter &m_storage;

    ConstructorQuery m_query;
    QString m_indexesShowMode = QStringLiteral("groupByAlias");
    bool m_showIndexVariants = false;
    bool m_showQueryPreview = false;

    HttpTransfer *m_transfer;
    QSet<quint64> m_runningSearches;
    // Searches overlap when the user pages quickly: each completion applies its outcome only
    // when no newer search has completed before it, so the page shown matches the newest answer.
    quint64 m_searchesStarted = 0;
    quint64 m_newestApplied = 0;
    JsonPointer m_searchHits;
    JsonPointer m_resultData;
    std::optional<double> m_resultsTotal;
    std::optional<QString> m_resultsTime;
    std::optional<QString> m_resultErrorKey;
    std::optional<QString> m_resultErrorDetail;
    QSet<int> m_collapsed;
    int m_resultsColumns = 1;
};

} // namespace kvn
