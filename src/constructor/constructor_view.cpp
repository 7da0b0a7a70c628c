#include "constructor/constructor_view.h"

#include <cmath>

#include <QAbstractTextDocumentLayout>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSpinBox>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "connection/connection_store.h"
#include "constructor/cluster_data_store.h"
#include "constructor/constructor_store.h"
#include "constructor/index_picker.h"
#include "constructor/query_filters.h"
#include "constructor/source_fields_picker.h"
#include "i18n/catalogue.h"
#include "json/json.h"
#include "platform/platform_context.h"
#include "widgets/breakpoints.h"
#include "widgets/copied_mark.h"
#include "widgets/palette.h"
#include "widgets/style_class.h"
#include "widgets/tab_order.h"
#include "widgets/view_task.h"
#include "widgets/window_width_watcher.h"

using namespace Qt::StringLiterals;

namespace kvn {

namespace {

// Loads the catalogue once the connect in progress (if any) has finished.
QCoro::Task<> prepareCatalogue(ConnectionStore &connection, ClusterDataStore &clusterData)
{
    co_await connection.whenReady();
    if (!connection.host().trimmed().isEmpty() && !clusterData.catalogLoaded())
        co_await clusterData.loadIndexes();
}

QSpinBox *numberField(const QString &objectName, QWidget *parent)
{
    auto *field = new QSpinBox(parent);
    field->setObjectName(objectName);
    field->setRange(1, 1000000);
    field->setButtonSymbols(QAbstractSpinBox::NoButtons);
    field->setMinimumWidth(64);
    return field;
}

// The command line as it is copied: monospace, wrapped anywhere a line is too long (a long
// name or value must not widen the tab), as tall as its text.
class PreviewText final : public QTextEdit
{
public:
    explicit PreviewText(QWidget *parent)
        : QTextEdit(parent)
    {
        setReadOnly(true);
        setAcceptRichText(false);
        setLineWrapMode(QTextEdit::WidgetWidth);
        setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { fitHeight(); });
    }

    QSize sizeHint() const override { return { 0, height() }; }
    QSize minimumSizeHint() const override { return { 0, height() }; }

private:
    void fitHeight()
    {
        const QMargins margins = contentsMargins();
        const int text = int(std::ceil(document()->size().height()));
        setFixedHeight(text + margins.top() + margins.bottom() + 2 * frameWidth());
    }
};

// The scrolled page. It paints its own background (the colour of QWidget#constructor-content in
// the style sheet), so what it covers is never painted beneath it: a change on the page repaints
// the page only, not the scroll area and the window under it as well.
class PageContent final : public QWidget
{
public:
    explicit PageContent(QWidget *parent)
        : QWidget(parent)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(this);
        painter.fillRect(event->rect(), palette::background);
    }
};

} // namespace

ConstructorView::ConstructorView(ConstructorStore &store, ClusterDataStore &clusterData, ConnectionStore &connection,
    PlatformAdapter &platform, DesktopServices &desktop, const Catalogue &catalogue, QWidget *parent,
    ResultsFactory results)
    : QWidget(parent)
    , m_store(store)
    , m_clusterData(clusterData)
    , m_connection(connection)
    , m_platform(platform)
    , m_desktop(desktop)
    , m_catalogue(catalogue)
    , m_resultsFactory(std::move(results))
    , m_copied(new CopiedMark(this))
{
    setObjectName(u"constructor-view"_s);

    // The tab scrolls as a whole; the results below the form are at least as tall as the tab.
    // Everything is built in its final place: under an application style sheet, moving a built
    // widget to another parent polishes it and all its children again.
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(u"constructor-scroll"_s);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_content = new PageContent(m_scroll->viewport());
    m_content->setObjectName(u"constructor-content"_s);

    m_picker = new IndexPicker(store, clusterData, connection, catalogue, m_content);
    // Built when an index is first chosen (buildForm): a start without one never needs it.
    m_form = new QWidget(m_content);
    m_form->setObjectName(u"queryForm"_s);
    m_form->hide();

    auto *contentLayout = new QVBoxLayout(m_content);
    contentLayout->setContentsMargins(20, 16, 20, 16);
    contentLayout->setSpacing(12);
    contentLayout->addWidget(m_picker);
    contentLayout->addWidget(m_form, 1);
    contentLayout->addStretch(0);
    m_scroll->setWidget(m_content);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scroll);

    m_width = new WindowWidthWatcher(this);
    connect(m_width, &WindowWidthWatcher::widthChanged, this, &ConstructorView::syncToolbarArrangement);
    m_toolbarNarrow = formWraps(m_width->width());
    m_scrollAnimation = new QPropertyAnimation(m_scroll->verticalScrollBar(), "value", this);
    m_scrollAnimation->setDuration(300);
    m_scrollAnimation->setEasingCurve(QEasingCurve::OutCubic);

    // Ctrl+Enter searches from anywhere in the tab, ahead of what the focused input does with
    // Enter (an open suggestion list would take it as a pick).
    for (const QKeySequence &keys : { QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter) }) {
        auto *shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] {
            if (m_store.indexSelected())
                startViewTask(this, m_store.search());
        });
    }
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &ConstructorView::syncScrollButton);
    connect(m_copied, &CopiedMark::changed, this, &ConstructorView::updateCopyButton);

    connect(&m_store, &ConstructorStore::queryChanged, this, &ConstructorView::syncForm);
    connect(&m_store, &ConstructorStore::searchingChanged, this, &ConstructorView::syncResults);
    connect(&m_store, &ConstructorStore::resultsChanged, this, &ConstructorView::syncResults);
    connect(&m_store, &ConstructorStore::showQueryPreviewChanged, this, &ConstructorView::syncPreview);
    connect(&m_connection, &ConnectionStore::hostChanged, this, [this] {
        syncPreview();
        syncScrollButton();
    });
    connect(&m_catalogue, &Catalogue::languageChanged, this, &ConstructorView::retranslate);

    retranslate();
    syncResults();

    startViewTask(this, m_store.loadResultsColumns());
    startViewTask(this, prepareCatalogue(m_connection, m_clusterData));
}

ConstructorView::~ConstructorView() = default;

void ConstructorView::buildForm()
{
    if (m_filters)
        return;
    // In their final parents, in the order the Tab key follows.
    m_sourceFields = new SourceFieldsPicker(m_store, m_clusterData, m_platform, m_catalogue, m_picker->fieldSlot());
    m_picker->fieldSlot()->layout()->addWidget(m_sourceFields);
    keepTabOrderInPlace(m_picker->fieldSlot());

    m_filters = new QueryFilters(m_store, m_clusterData, m_platform, m_catalogue, m_form);

    auto *toolbar = new QWidget(m_form);
    toolbar->setObjectName(u"buttons-search-container"_s);
    m_sizeLabel = new QLabel(toolbar);
    m_size = numberField(u"size-input"_s, toolbar);
    m_sizeLabel->setBuddy(m_size);
    m_pageLabel = new QLabel(toolbar);
    m_prev = new QToolButton(toolbar);
    m_prev->setObjectName(u"page-prev"_s);
    m_prev->setText(u"<"_s);
    m_page = numberField(u"page-input"_s, toolbar);
    m_pageLabel->setBuddy(m_page);
    m_next = new QToolButton(toolbar);
    m_next->setObjectName(u"page-next"_s);
    m_next->setText(u">"_s);
    for (QToolButton *step : { m_prev, m_next }) {
        step->setFixedWidth(32);
        setStyleClass(step, u"step-button"_s);
    }
    m_pages = new QLabel(toolbar);
    m_pages->setObjectName(u"page-count"_s);
    setStyleClass(m_pages, u"muted"_s);
    m_search = new QPushButton(toolbar);
    m_search->setObjectName(u"btn-search"_s);
    setStyleClass(m_search, u"primary"_s);
    m_previewToggle = new QPushButton(toolbar);
    m_previewToggle->setObjectName(u"preview-toggle"_s);
    m_copy = new QPushButton(toolbar);
    m_copy->setObjectName(u"preview-copy"_s);
    m_toolbar = toolbar;
    m_toolbarNarrow = formWraps(m_width->width()) || !toolbarFitsOneLine();
    arrangeToolbar(m_toolbarNarrow);
    // Texts change its width (language, "Searching…", the page count).
    m_toolbar->installEventFilter(this);

    m_preview = new PreviewText(m_form);
    m_preview->setObjectName(u"query-preview"_s);
    m_preview->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

    m_resultsSlot = new QWidget(m_form);
    m_resultsSlot->setObjectName(u"search-results"_s);
    m_resultsLayout = new QVBoxLayout(m_resultsSlot);
    m_resultsLayout->setContentsMargins(0, 0, 0, 0);
    showResultsWidget();

    m_formLayout = new QVBoxLayout(m_form);
    m_formLayout->setContentsMargins(0, 0, 0, 0);
    m_formLayout->setSpacing(12);
    m_formLayout->addWidget(m_filters);
    m_formLayout->addWidget(toolbar);
    m_formLayout->addWidget(m_preview);
    m_formLayout->addWidget(m_resultsSlot, 1);
    keepTabOrderInPlace(m_form);

    connect(m_size, &QSpinBox::valueChanged, this, [this](int value) { m_store.setSize(value); });
    connect(m_page, &QSpinBox::valueChanged, this, [this](int value) { m_store.setPage(value); });
    connect(m_prev, &QToolButton::clicked, this, [this] { startViewTask(this, m_store.changePage(-1)); });
    connect(m_next, &QToolButton::clicked, this, [this] { startViewTask(this, m_store.changePage(+1)); });
    connect(m_search, &QPushButton::clicked, this, [this] { startViewTask(this, m_store.search()); });
    connect(m_previewToggle, &QPushButton::clicked, this, &ConstructorView::togglePreview);
    connect(m_copy, &QPushButton::clicked, this, &ConstructorView::copyCurl);
    retranslateForm();
    syncResults();
}

void ConstructorView::showResultsWidget()
{
    if (m_resultsFactory)
        m_resultsWidget = m_resultsFactory(m_resultsSlot);
    if (!m_resultsWidget) {
        m_rawResults = new QPlainTextEdit(m_resultsSlot);
        m_rawResults->setObjectName(u"raw-response"_s);
        m_rawResults->setReadOnly(true);
        m_rawResults->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        m_rawResults->setMinimumHeight(320);
        m_resultsWidget = m_rawResults;
    }
    m_resultsLayout->addWidget(m_resultsWidget);
    if (m_rawResults)
        syncResults();
    else
        m_resultsWidget->show();
}

void ConstructorView::arrangeToolbar(bool narrow)
{
    // Narrow windows put the buttons on a line of their own under size and page.
    m_toolbarNarrow = narrow;
    if (!m_toolbar)
        return;
    delete m_toolbar->layout();
    auto *bar = new QBoxLayout(narrow ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight, m_toolbar);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(narrow ? 8 : 10);
    auto *paging = new QHBoxLayout;
    paging->setSpacing(6);
    paging->addWidget(m_sizeLabel);
    paging->addWidget(m_size);
    paging->addSpacing(10);
    paging->addWidget(m_pageLabel);
    paging->addWidget(m_prev);
    paging->addWidget(m_page);
    paging->addWidget(m_next);
    paging->addWidget(m_pages);
    if (narrow)
        paging->addStretch(1);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    buttons->addWidget(m_search);
    buttons->addWidget(m_previewToggle);
    buttons->addWidget(m_copy);
    buttons->addStretch(1);
    bar->addLayout(paging);
    bar->addLayout(buttons, 1);
}

bool ConstructorView::toolbarFitsOneLine() const
{
    // Measured from the parts, not the layout: the two-line form is narrower than one line.
    int width = 10 + 10; // the gap before the page and the one before the buttons
    const std::initializer_list<const QWidget *> parts
        = { m_sizeLabel, m_size, m_pageLabel, m_prev, m_page, m_next, m_pages, m_search, m_previewToggle, m_copy };
    for (const QWidget *part : parts) {
        if (!part->isHidden())
            width += part->sizeHint().width() + 6;
    }
    const QMargins margins = m_content->layout()->contentsMargins();
    return width <= m_scroll->viewport()->width() - margins.left() - margins.right();
}

void ConstructorView::syncToolbarArrangement()
{
    if (!m_toolbar)
        return;
    // The breakpoint first; above it, a line too long for the window (longer translations)
    // takes two lines rather than widening the page.
    const bool narrow = formWraps(m_width->width()) || !toolbarFitsOneLine();
    if (narrow != m_toolbarNarrow)
        arrangeToolbar(narrow);
}

bool ConstructorView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_toolbar && event->type() == QEvent::LayoutRequest)
        syncToolbarArrangement();
    return QWidget::eventFilter(watched, event);
}

void ConstructorView::buildScrollButton()
{
    // The floating button floats over the tab's lower right corner, above the scrolled content.
    // Made when first shown: many sessions never scroll that far.
    m_navigate = new QWidget(this);
    m_navigate->setObjectName(u"navigate-popup"_s);
    m_navigate->hide();
    m_scrollTop = new QToolButton(m_navigate);
    m_scrollTop->setObjectName(u"scroll-top-btn"_s);
    m_scrollTop->setText(u"\u2191"_s);
    m_scrollTop->setFocusPolicy(Qt::NoFocus);
    m_scrollTop->setCursor(Qt::PointingHandCursor);
    m_scrollTop->setFixedSize(36, 36);
    auto *navigate = new QHBoxLayout(m_navigate);
    navigate->setContentsMargins(0, 0, 0, 0);
    navigate->addWidget(m_scrollTop);
    m_navigate->adjustSize();
    connect(m_scrollTop, &QToolButton::clicked, this, &ConstructorView::scrollToTop);
    retranslateScrollButton();
}

bool ConstructorView::scrollButtonShown() const
{
    return m_navigate && !m_navigate->isHidden();
}

void ConstructorView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeScrollButton();
    syncResultsHeight();
    syncToolbarArrangement();
}

void ConstructorView::placeScrollButton()
{
    if (!m_navigate)
        return;
    m_navigate->move(width() - m_navigate->width() - 16, height() - m_navigate->height() - 24);
    m_navigate->raise();
}

void ConstructorView::syncScrollButton()
{
    const bool shown = m_scroll->verticalScrollBar()->value() >= scrollButtonThreshold
        && !m_connection.host().trimmed().isEmpty();
    if (shown && !m_navigate)
        buildScrollButton();
    if (shown)
        placeScrollButton();
    if (m_navigate)
        m_navigate->setVisible(shown);
}

void ConstructorView::scrollToTop()
{
    QScrollBar *bar = m_scroll->verticalScrollBar();
    m_scrollAnimation->stop();
    m_scrollAnimation->setStartValue(bar->value());
    m_scrollAnimation->setEndValue(0);
    m_scrollAnimation->start();
}

void ConstructorView::togglePreview()
{
    if (!m_store.showQueryPreview()) {
        m_store.setShowQueryPreview(true);
        return;
    }
    // What stood below the preview keeps its place on screen: the tab scrolls up by the height
    // the preview gives back (never above the top).
    const int shift = m_preview->isVisible() ? m_preview->height() + m_formLayout->spacing() : 0;
    QScrollBar *bar = m_scroll->verticalScrollBar();
    const int before = bar->value();
    m_store.setShowQueryPreview(false);
    if (shift > 0 && before > 0) {
        m_scrollAnimation->stop();
        bar->setValue(std::max(0, before - shift));
    }
}

void ConstructorView::syncResultsHeight()
{
    // Once there are hits the results fill the tab when scrolled to (and keep that room while the
    // next search runs); before, and for an error, the form takes only the room it needs.
    if (!m_resultsSlot)
        return;
    const bool answer = (m_store.resultData() && m_store.resultErrorText().isEmpty()) || m_store.searching();
    m_resultsSlot->setMinimumHeight(answer ? std::max(320, m_scroll->viewport()->height()) : 0);
}

void ConstructorView::keyPressEvent(QKeyEvent *event)
{
    // Ctrl+Enter searches from anywhere in the tab.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && event->modifiers().testFlag(Qt::ControlModifier) && m_store.indexSelected()) {
        startViewTask(this, m_store.search());
        return;
    }
    QWidget::keyPressEvent(event);
}

void ConstructorView::syncForm()
{
    if (m_store.indexSelected())
        buildForm();
    m_form->setVisible(m_store.indexSelected());
    if (!m_filters)
        return;
    m_sourceFields->setVisible(m_store.indexSelected());
    const ConstructorQuery &query = m_store.query();
    const QSignalBlocker sizeBlock(m_size);
    const QSignalBlocker pageBlock(m_page);
    if (m_size->value() != int(query.size))
        m_size->setValue(int(query.size));
    if (m_page->value() != int(query.page))
        m_page->setValue(int(query.page));
    syncToolbar();
    syncPreview();
}

void ConstructorView::syncToolbar()
{
    if (!m_toolbar)
        return;
    const bool searching = m_store.searching();
    m_search->setText(m_catalogue.t(searching ? u"constructor.searching"_s : u"constructor.search"_s));
    setEnabledKeepingFocus(m_search, !searching);
    const double pages = m_store.totalPages();
    m_pages->setVisible(pages != 0);
    m_pages->setText(m_catalogue.t(u"constructor.ofPages"_s, { { u"count"_s, QString::number(pages, 'f', 0) } }));
}

void ConstructorView::syncPreview()
{
    if (!m_preview)
        return;
    const bool shown = m_store.showQueryPreview();
    m_previewToggle->setText(m_catalogue.t(shown ? u"constructor.hideQuery"_s : u"constructor.showQuery"_s));
    m_copy->setVisible(shown);
    m_preview->setVisible(shown && m_store.indexSelected());
    if (shown) {
        const QString text = m_store.queryPreviewCurl();
        if (m_preview->toPlainText() != text)
            m_preview->setPlainText(text);
    }
}

void ConstructorView::syncResults()
{
    syncToolbar();
    syncResultsHeight();
    if (!m_rawResults)
        return;
    const QString error = m_store.resultErrorText();
    const auto data = m_store.resultData();
    if (!error.isEmpty())
        m_rawResults->setPlainText(error);
    else if (data)
        m_rawResults->setPlainText(prettyJson(*data));
    else
        m_rawResults->clear();
    m_rawResults->setVisible(!error.isEmpty() || data);
}

void ConstructorView::copyCurl()
{
    // A failed clipboard write changes nothing.
    if (m_desktop.writeClipboardText(m_store.queryPreviewCurl()))
        m_copied->start();
}

void ConstructorView::updateCopyButton()
{
    if (!m_copy)
        return;
    m_copy->setText(m_catalogue.t(m_copied->isActive() ? u"common.copied"_s : u"common.copy"_s));
}

void ConstructorView::retranslate()
{
    retranslateScrollButton();
    retranslateForm();
    syncForm();
}

void ConstructorView::retranslateScrollButton()
{
    if (!m_scrollTop)
        return;
    m_scrollTop->setToolTip(m_catalogue.t(u"constructor.scrollToTop"_s));
    m_scrollTop->setAccessibleName(m_catalogue.t(u"constructor.scrollToTop"_s));
}

void ConstructorView::retranslateForm()
{
    if (!m_toolbar)
        return;
    const Catalogue &c = m_catalogue;
    m_sizeLabel->setText(c.t(u"constructor.size"_s));
    m_pageLabel->setText(c.t(u"constructor.page"_s));
    updateCopyButton();
}

} // namespace kvn
