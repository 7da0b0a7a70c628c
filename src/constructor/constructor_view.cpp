#include "constructor/constructor_view.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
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
#include "widgets/copied_mark.h"
#include "widgets/style_class.h"
#include "widgets/view_task.h"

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

} // namespace

ConstructorView::ConstructorView(ConstructorStore &store, ClusterDataStore &clusterData, ConnectionStore &connection,
    PlatformAdapter &platform, DesktopServices &desktop, const Catalogue &catalogue, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_clusterData(clusterData)
    , m_connection(connection)
    , m_platform(platform)
    , m_desktop(desktop)
    , m_catalogue(catalogue)
    , m_copied(new CopiedMark(this))
{
    setObjectName(u"constructor-view"_s);

    m_picker = new IndexPicker(store, clusterData, connection, catalogue, this);
    m_sourceFields = new SourceFieldsPicker(store, clusterData, platform, catalogue, m_picker->fieldSlot());
    m_picker->fieldSlot()->layout()->addWidget(m_sourceFields);

    m_form = new QWidget(this);
    m_form->setObjectName(u"queryForm"_s);
    m_filters = new QueryFilters(store, clusterData, platform, catalogue, m_form);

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
    auto *bar = new QHBoxLayout(toolbar);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(6);
    bar->addWidget(m_sizeLabel);
    bar->addWidget(m_size);
    bar->addSpacing(10);
    bar->addWidget(m_pageLabel);
    bar->addWidget(m_prev);
    bar->addWidget(m_page);
    bar->addWidget(m_next);
    bar->addWidget(m_pages);
    bar->addSpacing(10);
    bar->addWidget(m_search);
    bar->addWidget(m_previewToggle);
    bar->addWidget(m_copy);
    bar->addStretch(1);

    m_preview = new QLabel(m_form);
    m_preview->setObjectName(u"query-preview"_s);
    m_preview->setWordWrap(true);
    m_preview->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_preview->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_preview->setAttribute(Qt::WA_StyledBackground);

    m_resultsSlot = new QWidget(m_form);
    m_resultsSlot->setObjectName(u"search-results"_s);
    m_resultsLayout = new QVBoxLayout(m_resultsSlot);
    m_resultsLayout->setContentsMargins(0, 0, 0, 0);
    m_rawResults = new QPlainTextEdit(m_resultsSlot);
    m_rawResults->setObjectName(u"raw-response"_s);
    m_rawResults->setReadOnly(true);
    m_rawResults->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_rawResults->setMinimumHeight(320);
    m_resultsLayout->addWidget(m_rawResults);
    m_resultsWidget = m_rawResults;

    auto *formLayout = new QVBoxLayout(m_form);
    formLayout->setContentsMargins(0, 0, 0, 0);
    formLayout->setSpacing(12);
    formLayout->addWidget(m_filters);
    formLayout->addWidget(toolbar);
    formLayout->addWidget(m_preview);
    formLayout->addWidget(m_resultsSlot, 1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(12);
    layout->addWidget(m_picker);
    layout->addWidget(m_form, 1);
    layout->addStretch(0);

    connect(m_size, &QSpinBox::valueChanged, this, [this](int value) { m_store.setSize(value); });
    connect(m_page, &QSpinBox::valueChanged, this, [this](int value) { m_store.setPage(value); });
    connect(m_prev, &QToolButton::clicked, this, [this] { startViewTask(this, m_store.changePage(-1)); });
    connect(m_next, &QToolButton::clicked, this, [this] { startViewTask(this, m_store.changePage(+1)); });
    connect(m_search, &QPushButton::clicked, this, [this] { startViewTask(this, m_store.search()); });
    connect(m_previewToggle, &QPushButton::clicked, this,
        [this] { m_store.setShowQueryPreview(!m_store.showQueryPreview()); });
    connect(m_copy, &QPushButton::clicked, this, &ConstructorView::copyCurl);
    connect(m_copied, &CopiedMark::changed, this, &ConstructorView::updateCopyButton);

    connect(&m_store, &ConstructorStore::queryChanged, this, &ConstructorView::syncForm);
    connect(&m_store, &ConstructorStore::searchingChanged, this, &ConstructorView::syncToolbar);
    connect(&m_store, &ConstructorStore::resultsChanged, this, &ConstructorView::syncResults);
    connect(&m_store, &ConstructorStore::showQueryPreviewChanged, this, &ConstructorView::syncPreview);
    connect(&m_connection, &ConnectionStore::hostChanged, this, &ConstructorView::syncPreview);
    connect(&m_catalogue, &Catalogue::languageChanged, this, &ConstructorView::retranslate);

    retranslate();
    syncResults();

    startViewTask(this, m_store.loadResultsColumns());
    startViewTask(this, prepareCatalogue(m_connection, m_clusterData));
}

ConstructorView::~ConstructorView() = default;

void ConstructorView::setResultsWidget(QWidget *results)
{
    if (!results || results == m_resultsWidget)
        return;
    if (m_resultsWidget) {
        m_resultsLayout->removeWidget(m_resultsWidget);
        m_resultsWidget->deleteLater();
    }
    m_rawResults = nullptr;
    m_resultsWidget = results;
    results->setParent(m_resultsSlot);
    m_resultsLayout->addWidget(results);
    results->show();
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
    m_form->setVisible(m_store.indexSelected());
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
    const bool searching = m_store.searching();
    m_search->setText(m_catalogue.t(searching ? u"constructor.searching"_s : u"constructor.search"_s));
    m_search->setEnabled(!searching);
    const double pages = m_store.totalPages();
    m_pages->setVisible(pages != 0);
    m_pages->setText(m_catalogue.t(u"constructor.ofPages"_s, { { u"count"_s, QString::number(pages, 'f', 0) } }));
}

void ConstructorView::syncPreview()
{
    const bool shown = m_store.showQueryPreview();
    m_previewToggle->setText(m_catalogue.t(shown ? u"constructor.hideQuery"_s : u"constructor.showQuery"_s));
    m_copy->setVisible(shown);
    m_preview->setVisible(shown && m_store.indexSelected());
    if (shown)
        m_preview->setText(m_store.queryPreviewCurl());
}

void ConstructorView::syncResults()
{
    syncToolbar();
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
    m_copy->setText(m_catalogue.t(m_copied->isActive() ? u"common.copied"_s : u"common.copy"_s));
}

void ConstructorView::retranslate()
{
    const Catalogue &c = m_catalogue;
    m_sizeLabel->setText(c.t(u"constructor.size"_s));
    m_pageLabel->setText(c.t(u"constructor.page"_s));
    updateCopyButton();
    syncForm();
}

} // namespace kvn
