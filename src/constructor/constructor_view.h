#pragma once

#include <functional>

#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPropertyAnimation;
class QScrollArea;
class QPushButton;
class QSpinBox;
class QTextEdit;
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
class WindowWidthWatcher;
class QueryFilters;
class SourceFieldsPicker;

// The content of the "Constructor query" tab: the index chooser, then, while an index is chosen,
// the filter rows, the search toolbar, the command-line preview and the results. The tab scrolls
// as a whole, with a floating button back to the top. All state is in the stores; the view keeps
// only the "Copied" mark and the scroll position.
class ConstructorView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConstructorView)

public:
    // The floating "scroll to top" button shows from this scroll distance on.
    static constexpr int scrollButtonThreshold = 100;

    // Builds the widget that shows the results, in the given parent (the results slot).
    using ResultsFactory = std::function<QWidget *(QWidget *parent)>;

    // Without a results factory the results are shown as a read-only text of the raw response
    // (or the error).
    ConstructorView(ConstructorStore &store, ClusterDataStore &clusterData, ConnectionStore &connection,
        PlatformAdapter &platform, DesktopServices &desktop, const Catalogue &catalogue, QWidget *parent = nullptr,
        ResultsFactory results = {});
    ~ConstructorView() override;

    IndexPicker *indexPicker() const { return m_picker; }
    // The query form (filters, toolbar, preview, results) and the `_source` chooser are built
    // when an index is first chosen; until then these are null.
    QueryFilters *filters() const { return m_filters; }
    SourceFieldsPicker *sourceFields() const { return m_sourceFields; }
    // Where the results are shown.
    QWidget *resultsSlot() const { return m_resultsSlot; }
    QScrollArea *scrollArea() const { return m_scroll; }
    bool scrollButtonShown() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildForm();
    void showResultsWidget();
    void retranslate();
    void retranslateForm();
    void buildScrollButton();
    void retranslateScrollButton();
    void syncForm();
    void syncToolbar();
    void syncResults();
    void syncPreview();
    void copyCurl();
    void togglePreview();
    void scrollToTop();
    void syncScrollButton();
    void placeScrollButton();
    void syncResultsHeight();
    void arrangeToolbar(bool narrow);
    bool toolbarFitsOneLine() const;
    void syncToolbarArrangement();
    void updateCopyButton();

    ConstructorStore &m_store;
    ClusterDataStore &m_clusterData;
    ConnectionStore &m_connection;
    PlatformAdapter &m_platform;
    DesktopServices &m_desktop;
    const Catalogue &m_catalogue;

    IndexPicker *m_picker = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_content = nullptr;
    QWidget *m_navigate = nullptr;
    QToolButton *m_scrollTop = nullptr;
    QPropertyAnimation *m_scrollAnimation = nullptr;
    QWidget *m_form = nullptr;
    QVBoxLayout *m_formLayout = nullptr;
    QWidget *m_toolbar = nullptr;
    bool m_toolbarNarrow = false;
    WindowWidthWatcher *m_width = nullptr;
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
    QTextEdit *m_preview = nullptr;
    QWidget *m_resultsSlot = nullptr;
    QVBoxLayout *m_resultsLayout = nullptr;
    QWidget *m_resultsWidget = nullptr;
    QPlainTextEdit *m_rawResults = nullptr;
    ResultsFactory m_resultsFactory;
    CopiedMark *m_copied = nullptr;
};

} // namespace kvn
