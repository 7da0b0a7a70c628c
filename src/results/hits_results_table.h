#pragma once

#include <memory>

#include <boost/json/value.hpp>

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include "results/hits_table_text.h"
#include "results/results_services.h"

class QFrame;
class QListView;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QStackedWidget;

namespace kvn {

class CopiedMark;
class FrozenIdTableView;
class HitsTableModel;

// The "table" and "documents" views of the hits: a toolbar (column picker, copy as text,
// download CSV) over either one table with a column per leaf path of the sources, or one
// path/value card per hit. Rows and cards are painted from the shared response when they come
// into view; nothing per hit is built up front.
class HitsResultsTable final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HitsResultsTable)

public:
    explicit HitsResultsTable(ResultsServices services, QWidget *parent = nullptr);
    ~HitsResultsTable() override;

    // `hits` is the hits list of a response; anything else is no hits.
    void setHits(std::shared_ptr<const boost::json::value> hits);
    void setTableLayout(HitsTableLayout layout);
    void setPreferredColumns(const QStringList &preferredColumns);

    HitsTableLayout tableLayout() const { return m_layout; }
    const QStringList &orderedColumns() const { return m_ordered; }
    // False while the columns of a long hits list are still being collected on the JSON worker;
    // until then the table shows the columns of its first hits.
    bool columnsComplete() const { return m_columnsComplete; }
    QStringList visibleColumns() const;
    const HitsTableModel &model() const { return *m_model; }

    // Both act only when there is at least one hit.
    void copyAsText();
    QCoro::Task<> downloadCsv();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void retranslate();
    void collectColumns();
    QCoro::Task<QStringList> collectAllColumns(std::shared_ptr<const boost::json::value> hits);
    static QCoro::Task<QString> writtenOffThread(
        std::shared_ptr<const boost::json::value> hits, QStringList columns, HitsTableLayout layout, bool csv);
    void completeColumns();
    void recomputeColumns();
    void setSelection(ColumnSelection selection);
    void applyVisibleColumns();
    void updateToolbar();
    void rebuildPicker();
    void onPickerItemChanged(QListWidgetItem *item);
    void fitTableHeight();
    qsizetype hitCount() const;

    ResultsServices m_services;
    std::shared_ptr<const boost::json::value> m_hits;
    HitsTableLayout m_layout = HitsTableLayout::Grid;
    QStringList m_preferred;
    QStringList m_columns; // all leaf paths found (so far), sorted
    bool m_columnsComplete = true;
    int m_columnsGeneration = 0;
    QStringList m_ordered;
    ColumnSelection m_selection;

    HitsTableModel *m_model;
    QPushButton *m_columnsButton;
    QPushButton *m_showAll;
    QPushButton *m_clear;
    QFrame *m_separator;
    QPushButton *m_copy;
    QPushButton *m_download;
    QListWidget *m_picker;
    QStackedWidget *m_stack;
    FrozenIdTableView *m_table;
    QListView *m_documents;
    CopiedMark *m_copied;
    QPointer<QWidget> m_watchedWindow;
};

} // namespace kvn
