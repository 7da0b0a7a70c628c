#pragma once

#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QToolButton;
class QVBoxLayout;

namespace kvn {

class Catalogue;
class ClusterDataStore;
class ConnectionStore;
class ConstructorStore;
class CopiedMark;
class DesktopServices;
class IndexPicker;
class PlatformAdapter;
class QueryFilters;
class SourceFieldsPicker;

// The content of the "Constructor query" tab: the index chooser, then, while an index is chosen,
// the filter rows, the search toolbar, the command-line preview and the results. All state is
// in the stores; the view keeps only the "Copied" mark.
class ConstructorView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConstructorView)

public:
    ConstructorView(ConstructorStore &store, ClusterDataStore &clusterData, ConnectionStore &connection,
        PlatformAdapter &platform, DesktopServices &desktop, const Catalogue &catalogue, QWidget *parent = nullptr);
    ~ConstructorView() override;

    IndexPicker *indexPicker() const { return m_picker; }
    QueryFilters *filters() const { return m_filters; }
    SourceFieldsPicker *sourceFields() const { return m_sourceFields; }
    // Where the results are shown. Until a results widget is set it holds a read-only text of the
    // raw response (or the error).
    QWidget *resultsSlot() const { return m_resultsSlot; }
    // Replaces what the results slot shows; the view owns `results` from then on.
    void setResultsWidget(QWidget *results);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void retranslate();
    void syncForm();
    void syncToolbar();
    void syncResults();
    void syncPreview();
    void copyCurl();
    void updateCopyButton();

    ConstructorStore &m_store;
    ClusterDataStore &m_clusterData;
    ConnectionStore &m_connection;
    PlatformAdapter &m_platform;
    DesktopServices &m_desktop;
    const Catalogue &m_catalogue;

    IndexPicker *m_picker = nullptr;
    QWidget *m_form = nullptr;
    QueryFilters *m_filters = nullptr;
    SourceFieldsPicker *m_sourceFields = nullptr;
    QLabel *m_sizeLabel = nullptr;
    QSpinBox *m_size = nullptr;
    QLabel *m_pageLabel = nullptr;
    QToolButton *m_prev = nullptr;
    QSpinBox *m_page = nullptr;
    QToolButton *m_next = nullptr;
    QLabel *m_pages = nullptr;
    QPushButton *m_search = nullptr;
    QPushButton *m_previewToggle = nullptr;
    QPushButton *m_copy = nullptr;
    QLabel *m_preview = nullptr;
    QWidget *m_resultsSlot = nullptr;
    QVBoxLayout *m_resultsLayout = nullptr;
    QWidget *m_resultsWidget = nullptr;
    QPlainTextEdit *m_rawResults = nullptr;
    CopiedMark *m_copied = nullptr;
};

} // namespace kvn
