#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <boost/json/value.hpp>

#include <QList>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include "results/hits_results_grid.h"
#include "results/results_services.h"
#include "results/results_view_logic.h"

class QComboBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace kvn {

class HitsResultsTable;
class HttpTransfer;
class WindowWidthWatcher;

// One answer of a cluster in four views: the hits as a grid of JSON trees, as a table, as one
// field table per document, or the whole response as one tree. The parent gives the answer and
// keeps what must outlive the viewer (collapsed hits, the grid column count); the viewer
// remembers only the user's preferred view, under "results_view".
class ResultsViewer final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ResultsViewer)

public:
    explicit ResultsViewer(ResultsServices services, QWidget *parent = nullptr);
    ~ResultsViewer() override;

    // The hits list of a response (an array), or null when the response has none.
    void setHits(std::shared_ptr<const boost::json::value> hits);
    void setTotal(std::optional<double> total);
    void setTime(std::optional<QString> time);
    void setFullData(std::shared_ptr<const boost::json::value> fullData);
    void setErrorText(const QString &errorText);
    void setBusy(bool busy);
    void setPreferredTableColumns(const QStringList &columns);
    // From useResultsColumnsLayout: the counts offered, the count in force, whether to offer them.
    void setColumnsLayout(const ResultsColumnsLayout &layout);
    // Or the parent's preferred count, laid out by the viewer for its window's width as it changes.
    void setColumnsPreference(int preferredColumns);
    void setCollapsed(const QSet<int> &collapsed);
    // The parent's running request: while it runs, a line shows the bytes received (of the total
    // when known) with a Cancel button that aborts it. The parent keeps it; null for none.
    void setTransfer(HttpTransfer *transfer);

    // A callback not given removes the control that would call it; without toggleCollapsed the
    // "hits" view shows only the keyboard hint.
    void setSetColumns(std::function<void(int)> callback);
    void setToggleCollapsed(std::function<void(int)> callback);
    void setCollapseAll(std::function<void()> callback);
    void setExpandAll(std::function<void()> callback);

    ResultsView currentView() const { return m_state.current(); }
    ResultsView preferredView() const { return m_state.preferred(); }
    bool preferenceLoaded() const { return m_state.preferenceLoaded(); }
    // Chooses a view as the switcher does: shows it and stores it as the preference.
    void pickView(ResultsView view);

    HitsResultsGrid *grid() const { return m_grid; }
    QWidget *transferRow() const { return m_transferRow; }
    QLabel *transferLabel() const { return m_transferLabel; }
    QPushButton *cancelButton() const { return m_cancel; }
    HitsResultsTable *table() const { return m_table; }

Q_SIGNALS:
    // The stored preference has been read and applied.
    void preferenceLoadedChanged();

private:
    QCoro::Task<> loadPreference();
    void inputsChanged();
    void refresh();
    void refreshMeta();
    void refreshBody();
    void retranslate();
    void rebuildColumnSwitcher();
    void rebuildViewSwitcher();
    void applyBusy();
    void refreshTransfer();
    int windowWidth() const;
    qsizetype hitCount() const;
    bool hitsIsList() const;

    ResultsServices m_services;
    ResultsViewState m_state;

    std::shared_ptr<const boost::json::value> m_hits;
    std::optional<double> m_total;
    std::optional<QString> m_time;
    std::shared_ptr<const boost::json::value> m_fullData;
    QString m_errorText;
    bool m_busy = false;
    QStringList m_preferredTableColumns;
    ResultsColumnsLayout m_columnsLayout { { 1, 2, 3 }, 1, false };
    QSet<int> m_collapsed;
    std::function<void(int)> m_setColumns;
    std::function<void(int)> m_toggleCollapsed;
    std::function<void()> m_collapseAll;
    std::function<void()> m_expandAll;

    QWidget *m_meta;
    QLabel *m_resultsLabel;
    QLabel *m_timeLabel;
    QPushButton *m_collapseAllLink;
    QPushButton *m_expandAllLink;
    QWidget *m_columnSwitcher;
    QLabel *m_columnsLabel;
    QList<QPushButton *> m_columnButtons;
    QWidget *m_viewSwitcher;
    QLabel *m_showLabel;
    QList<QPushButton *> m_viewButtons;
    QComboBox *m_viewSelect;
    QHBoxLayout *m_metaLayout;
    int m_viewSwitcherStretch = -1;

    QPointer<HttpTransfer> m_transfer;
    QWidget *m_transferRow;
    QLabel *m_transferLabel;
    QPushButton *m_cancel;
    QLabel *m_error;
    QLabel *m_hint;
    QLabel *m_noResults;
    QVBoxLayout *m_bodyLayout;
    QPointer<HitsResultsGrid> m_grid;
    QPointer<HitsResultsTable> m_table;
    QPointer<QFrame> m_fullBox;
    std::shared_ptr<const boost::json::value> m_fullShown;
    WindowWidthWatcher *m_width;
    std::optional<int> m_columnsPreference;
    bool m_compactSwitcher = false;
};

} // namespace kvn
