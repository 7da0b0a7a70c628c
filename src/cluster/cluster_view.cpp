/*
 * Builds the cluster tab's widgets over a ClusterStore and keeps them in step with it: a message
 * or error panel, a header with cluster name, health pill and node counts, a monitoring bar with
 * template buttons, an editable panel of stat parameters, and the node list with an index filter.
 * Store signals drive the refresh methods, which read the store and write the widgets. Widget
 * signals call store methods or hand coroutines to run. onShown does the first load.
 * onConnectionStateChanged resets and reloads on a change of host or status. Parameter rows are
 * rebuilt only when the list of parameter ids changes, so typing into a row keeps its focus and
 * caret.
 */
#include "cluster/cluster_view.h"

#include <cmath>

#include <QAbstractItemView>
#include <QComboBox>
#include <QFocusEvent>
#include <QCheckBox>
#include <QCompleter>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QStringListModel>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "cluster/cluster_node_list.h"
#include "connection/connection_icons.h"
#include "cluster/cluster_store.h"
#include "connection/connection_store.h"
#include "i18n/catalogue.h"
#include "platform/platform_context.h"
#include "widgets/flow_layout.h"
#include "widgets/icon_remove_button.h"
#include "widgets/icons.h"
#include "widgets/input_with_clear.h"
#include "widgets/palette.h"
#include "widgets/link_button.h"
#include "widgets/style_class.h"
#include "widgets/tab_order.h"
#include "widgets/view_task.h"
#include "json/json.h"

using namespace Qt::StringLiterals;

namespace kvn {

namespace {

// Plain text format, so names that come from the cluster are shown literally and never read as
// rich text. Bold copies the label's current font and changes only its weight.
QLabel *label(const QString &objectName, QWidget *parent, bool bold = false)
{
    auto *text = new QLabel(parent);
    text->setObjectName(objectName);
    text->setTextFormat(Qt::PlainText);
    if (bold) {
        QFont font = text->font();
        font.setBold(true);
        text->setFont(font);
    }
    return text;
}

// Hex colours for the health pill's style sheet. Any status other than the three named ones,
// "unknown" included, gets the grey.
QString healthColor(const QString &status)
{
    if (status == u"green")
        return u"#2ecc71"_s;
    if (status == u"yellow")
        return u"#f1c40f"_s;
    if (status == u"red")
        return u"#e74c3c"_s;
    return u"#b0b8c4"_s;
}

// Text for a bound field: a JSON string shows without quotes, null shows as an empty field so its
// placeholder is visible, and any other value shows as its compact JSON.
QString jsonText(const boost::json::value &value)
{
    if (value.is_string())
        return toQString(value.get_string());
    if (value.is_null())
        return {};
    return compactJson(value);
}

// The typed text is handed to toJsonString and stored without any parsing here. The callers turn
// an empty field into null before this is reached.
boost::json::value typedValue(const QString &text)
{
    return boost::json::value(toJsonString(text));
}

// Unfiltered popup completion shows the model's list exactly as set, so the filtering is done by
// the callers (fieldHintsFor, suggestIndexNames) when they fill the model.
QCompleter *suggestionCompleter(QStringListModel *model, QObject *parent)
{
    auto *completer = new QCompleter(model, parent);
    completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setMaxVisibleItems(12);
    return completer;
}

} // namespace

// Builds every widget first, because the connects below name widgets created by the build helpers.
// It then wires store to view and view to store, and finally pulls the store's current state once.
// The store outlives the tab, so it may already hold a layout, a filter, templates or a popup when
// this view is created.
ClusterView::ClusterView(ClusterStore &store, ConnectionStore &connection, const Catalogue &catalogue,
    DialogService &dialogs, DesktopServices &desktop, ClusterViewServices services, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_connection(connection)
    , m_catalogue(catalogue)
    , m_dialogs(dialogs)
    , m_desktop(desktop)
    , m_services(std::move(services))
{
    setObjectName(u"cluster-view"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 8);
    layout->setSpacing(8);

    // Shown instead of the content when there is no host, no connection, or a first load with
    // nothing to show yet. refreshState picks the text.
    m_message = label(u"cluster-message"_s, this);
    m_message->setWordWrap(true);
    m_message->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    layout->addWidget(m_message);

    // Shown instead of the content when the store holds an error key. The detail text can be
    // selected with the mouse so it can be copied.
    m_errorPanel = new QWidget(this);
    m_errorPanel->setObjectName(u"cluster-error"_s);
    auto *errorLayout = new QVBoxLayout(m_errorPanel);
    errorLayout->setContentsMargins(0, 0, 0, 0);
    m_errorText = label(u"cluster-error-text"_s, m_errorPanel);
    setStyleClass(m_errorText, u"cluster-error-text"_s);
    m_errorDetail = label(u"cluster-error-detail"_s, m_errorPanel);
    m_errorDetail->setWordWrap(true);
    m_errorDetail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setStyleClass(m_errorDetail, u"cluster-muted cluster-small"_s);
    errorLayout->addWidget(m_errorText);
    errorLayout->addWidget(m_errorDetail);
    layout->addWidget(m_errorPanel);

    m_content = new QWidget(this);
    m_content->setObjectName(u"cluster-content"_s);
    auto *content = new QVBoxLayout(m_content);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(8);
    content->addWidget(buildHeader());
    content->addWidget(buildMonitoringBar());

    // Header row of the panel: the name of the active template, its save, save-as and delete
    // buttons, the add-parameter button and a hide link. The parameter rows go into m_paramRows
    // below.
    m_paramPanel = new QWidget(m_content);
    m_paramPanel->setObjectName(u"cluster-param-panel"_s);
    m_paramPanel->setAttribute(Qt::WA_StyledBackground);
    setStyleClass(m_paramPanel, u"cluster-panel"_s);
    auto *panel = new QVBoxLayout(m_paramPanel);
    panel->setContentsMargins(12, 10, 12, 10);
    auto *panelHead = new QHBoxLayout;
    m_paramTemplateName = label(u"cluster-param-template"_s, m_paramPanel, true);
    panelHead->addWidget(m_paramTemplateName);
    m_saveTemplate = new QPushButton(m_paramPanel);
    m_saveTemplate->setObjectName(u"cluster-template-save"_s);
    m_saveTemplateAs = new QPushButton(m_paramPanel);
    m_saveTemplateAs->setObjectName(u"cluster-template-save-as"_s);
    m_deleteTemplate = new QPushButton(m_paramPanel);
    m_deleteTemplate->setObjectName(u"cluster-template-delete"_s);
    m_addParam = new QPushButton(m_paramPanel);
    m_addParam->setObjectName(u"cluster-add-param"_s);
    m_hideParams = linkButton(u"cluster-hide-params"_s, m_paramPanel);
    for (QWidget *w : { static_cast<QWidget *>(m_saveTemplate), static_cast<QWidget *>(m_saveTemplateAs),
             static_cast<QWidget *>(m_deleteTemplate), static_cast<QWidget *>(m_addParam) })
        panelHead->addWidget(w);
    panelHead->addStretch(1);
    panelHead->addWidget(m_hideParams);
    panel->addLayout(panelHead);

    // Hidden unless the store's showTemplateSaveForm is set. refreshTemplates toggles it and fills
    // the name field.
    m_saveForm = new QWidget(m_paramPanel);
    m_saveForm->setObjectName(u"cluster-template-form"_s);
    auto *form = new QHBoxLayout(m_saveForm);
    form->setContentsMargins(0, 0, 0, 0);
    m_saveName = new QLineEdit(m_saveForm);
    m_saveName->setObjectName(u"cluster-template-name"_s);
    m_saveName->setMaximumWidth(280);
    m_saveConfirm = new QPushButton(m_saveForm);
    m_saveConfirm->setObjectName(u"cluster-template-form-save"_s);
    m_saveCancel = new QPushButton(m_saveForm);
    m_saveCancel->setObjectName(u"cluster-template-form-cancel"_s);
    form->addWidget(m_saveName);
    form->addWidget(m_saveConfirm);
    form->addWidget(m_saveCancel);
    form->addStretch(1);
    panel->addWidget(m_saveForm);
    m_paramsHint = label(u"cluster-params-hint"_s, m_paramPanel);
    setStyleClass(m_paramsHint, u"cluster-muted"_s);
    panel->addWidget(m_paramsHint);
    m_paramRows = new QVBoxLayout;
    m_paramRows->setSpacing(6);
    panel->addLayout(m_paramRows);
    content->addWidget(m_paramPanel);

    // One completer serves every parameter path field. updatePathSuggestions moves it onto
    // whichever field is being edited.
    m_pathHints = new QStringListModel(this);
    m_pathCompleter = suggestionCompleter(m_pathHints, this);

    content->addWidget(buildNodesToolbar());

    m_indexFilterInput = new InputWithClear(m_content);
    m_indexFilterInput->setObjectName(u"cluster-index-filter-box"_s);
    m_indexFilterInput->setMaximumWidth(360);
    m_indexFilter = m_indexFilterInput->lineEdit();
    m_indexFilter->setObjectName(u"cluster-index-filter"_s);
    m_indexSuggestions = new QStringListModel(this);
    m_indexCompleter = suggestionCompleter(m_indexSuggestions, this);
    m_indexFilter->setCompleter(m_indexCompleter);
    content->addWidget(m_indexFilterInput);

    m_noNodes = label(u"cluster-no-nodes"_s, m_content);
    setStyleClass(m_noNodes, u"cluster-muted"_s);
    content->addWidget(m_noNodes);
    // The "open in direct query" action is offered only when that service callback was supplied.
    m_nodeList = new ClusterNodeList(m_store, m_catalogue, m_content);
    m_nodeList->setDirectQueryAvailable(bool(m_services.openIndexInDirectQuery));
    content->addWidget(m_nodeList, 1);
    layout->addWidget(m_content, 1);
    layout->addStretch(0);

    // Store to view.
    connect(&m_store, &ClusterStore::layoutChanged, this, [this] {
        // A new layout can bring new index names. The cached suggestion list is only marked stale
        // here and is rebuilt on the next keystroke by updateIndexSuggestions.
        m_indexNamesStale = true;
        refreshState();
    });
    connect(&m_store, &ClusterStore::indexFilterChanged, this, [this] {
        // Written back only when the text differs, so the echo of the user's own edit does not
        // reset the field's text and caret.
        if (m_indexFilterInput->text() != m_store.indexFilter())
            m_indexFilterInput->setText(m_store.indexFilter());
        refreshState();
    });
    connect(&m_store, &ClusterStore::statsChanged, this, &ClusterView::refreshHeader);
    connect(&m_store, &ClusterStore::monitoringChanged, this, &ClusterView::refreshMonitoring);
    connect(&m_store, &ClusterStore::templatesChanged, this, &ClusterView::refreshTemplates);
    connect(&m_store, &ClusterStore::paramsChanged, this, &ClusterView::refreshParamPanel);
    connect(&m_store, &ClusterStore::jsonPopupChanged, this, &ClusterView::refreshModal);
    connect(&m_connection, &ConnectionStore::hostChanged, this, &ClusterView::refreshState);
    connect(&m_connection, &ConnectionStore::connectionStateChanged, this, &ClusterView::onConnectionStateChanged);
    connect(&m_catalogue, &Catalogue::languageChanged, this, &ClusterView::retranslate);

    // View to store.
    connect(m_healthPill, &QPushButton::clicked, this, [this] { m_store.showClusterHealth(); });
    // The task goes through run, so a failing load does not escape the click handler.
    connect(m_refreshButton, &QToolButton::clicked, this, [this] { run(m_store.loadCluster()); });
    // editingFinished also fires on focus loss. When the spin box still matches the stored
    // interval nothing is written, so simply leaving the field does not start a save.
    connect(m_interval, &QSpinBox::editingFinished, this, [this] {
        if (double(m_interval->value()) == m_store.monitoringIntervalSec())
            return;
        m_store.setMonitoringIntervalSec(m_interval->value());
        run(m_store.onMonitoringIntervalInput());
    });
    connect(m_monitoringButton, &QPushButton::clicked, this, [this] { m_store.toggleMonitoring(); });
    connect(m_paramsToggle, &QPushButton::clicked, this, [this] { m_store.setShowParams(!m_store.showParams()); });
    connect(m_hideParams, &QPushButton::clicked, this, [this] { m_store.setShowParams(false); });
    connect(m_saveTemplate, &QPushButton::clicked, this, [this] { m_store.beginSaveTemplate(); });
    connect(m_saveTemplateAs, &QPushButton::clicked, this, [this] { m_store.beginSaveTemplateAs(); });
    connect(m_deleteTemplate, &QPushButton::clicked, this, [this] {
        // The coroutine takes the view as a QPointer and the question as a copy, because the view
        // can be destroyed while the yes/no dialog waits. The template is deleted only on yes and
        // only if the view still exists.
        run([](QPointer<ClusterView> self, DialogService &dialogs, QString question) -> QCoro::Task<> {
            const bool yes = co_await dialogs.askYesNo(question);
            if (yes && self)
                co_await self->m_store.deleteActiveTemplate();
        }(this, m_dialogs, m_catalogue.t(u"cluster.confirmDeleteTemplate"_s)));
    });
    connect(m_addParam, &QPushButton::clicked, this, [this] { m_store.addStatParam(); });
    connect(m_saveName, &QLineEdit::textEdited, this, [this](const QString &text) { m_store.setSaveTemplateName(text); });
    // Enter with a blank or all-space name does nothing. This matches the confirm button, which
    // refreshTemplates disables in the same case.
    connect(m_saveName, &QLineEdit::returnPressed, this, [this] {
        if (!m_store.saveTemplateName().trimmed().isEmpty())
            run(m_store.saveTemplate());
    });
    connect(m_saveConfirm, &QPushButton::clicked, this, [this] { run(m_store.saveTemplate()); });
    connect(m_saveCancel, &QPushButton::clicked, this, [this] { m_store.cancelSaveTemplate(); });
    connect(m_expandAll, &QPushButton::clicked, this, [this] { m_store.expandAllNodes(); });
    connect(m_collapseAll, &QPushButton::clicked, this, [this] { m_store.collapseAllNodes(); });
    // The store gets every edit. The suggestion list opens only while the field has focus.
    connect(m_indexFilterInput, &InputWithClear::textEdited, this, [this](const QString &text) {
        m_store.setIndexFilter(text);
        if (m_indexFilter->hasFocus())
            updateIndexSuggestions(text);
    });
    connect(m_indexFilterInput, &InputWithClear::cleared, this, [this] { m_store.clearIndexFilter(); });
    // Picking a suggestion sets the filter to the full chosen name.
    connect(m_indexCompleter, qOverload<const QString &>(&QCompleter::activated), this,
        [this](const QString &name) { m_store.setIndexFilter(name); });
    connect(m_nodeList, &ClusterNodeList::openIndexInDirectQuery, this, [this](const QString &index) {
        if (m_services.openIndexInDirectQuery)
            m_services.openIndexInDirectQuery(index);
    });

    // Baselines for onConnectionStateChanged, so its first call reacts only to a real change. The
    // first load comes from onShown instead.
    m_indexFilterInput->setText(m_store.indexFilter());
    m_lastStatus = m_connection.status();
    m_lastConnectedHost = m_connection.connectedHost();
    retranslate();
    rebuildParamPanel();
    refreshTemplates();
    refreshMonitoring();
    refreshState();
    refreshModal();
    run(onShown());
}

// The modal is created on the top-level window rather than under this view, so the view deletes it
// itself.
ClusterView::~ClusterView()
{
    delete m_modal;
}

// The stats menu is created empty here. retranslate fills in its actions, because it rebuilds them
// on every language change.
QWidget *ClusterView::buildHeader()
{
    auto *header = new QWidget(m_content);
    header->setObjectName(u"cluster-header"_s);
    auto *column = new QVBoxLayout(header);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    m_clusterLabel = label(u"cluster-label"_s, header);
    m_clusterName = label(u"cluster-name"_s, header, true);
    m_healthPill = new QPushButton(header);
    m_healthPill->setObjectName(u"cluster-health"_s);
    m_healthPill->setCursor(Qt::PointingHandCursor);
    setStyleClass(m_healthPill, u"cluster-health-pill"_s);
    m_statsButton = new QToolButton(header);
    m_statsButton->setObjectName(u"cluster-stats-menu"_s);
    m_statsButton->setPopupMode(QToolButton::InstantPopup);
    m_statsButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto *menu = new QMenu(m_statsButton);
    menu->setObjectName(u"cluster-stats-menu-list"_s);
    m_statsButton->setMenu(menu);
    m_refreshButton = new QToolButton(header);
    m_refreshButton->setObjectName(u"cluster-refresh"_s);
    m_refreshButton->setIcon(icons::iconFromSvg(icons::circularArrowsSymbol(), palette::text, 16));
    row->addWidget(m_clusterLabel);
    row->addWidget(m_clusterName);
    row->addWidget(m_healthPill);
    row->addStretch(1);
    row->addWidget(m_statsButton);
    row->addWidget(m_refreshButton);
    column->addLayout(row);
    // Joined node counts. refreshHeader hides this label when the store has no total.
    m_counts = label(u"cluster-counts"_s, header);
    setStyleClass(m_counts, u"cluster-muted"_s);
    column->addWidget(m_counts);
    return header;
}

// Template buttons are appended to this flow row after the fixed items, so the row must wrap. Each
// fixed group sits in its own box so it moves to a new line as a whole.
QWidget *ClusterView::buildMonitoringBar()
{
    auto *bar = new QWidget(m_content);
    bar->setObjectName(u"cluster-monitoring"_s);
    // Wraps: the row grows with every saved template and with longer translations.
    m_monitoringRow = new FlowLayout(bar, 8, 6);
    // Reparents the given widgets into one box, so the flow layout places them as a single item.
    const auto group = [bar](std::initializer_list<QWidget *> widgets) {
        auto *box = new QWidget(bar);
        auto *row = new QHBoxLayout(box);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        for (QWidget *w : widgets) {
            w->setParent(box);
            row->addWidget(w);
        }
        return box;
    };
    m_monitoringDot = label(u"cluster-monitoring-dot"_s, bar);
    m_monitoringDot->setFixedSize(10, 10);
    m_monitoringStatus = label(u"cluster-monitoring-status"_s, bar);
    m_interval = new QSpinBox(bar);
    m_interval->setObjectName(u"cluster-interval"_s);
    // Whole seconds from 1 to 3600. refreshMonitoring clamps the stored interval into the same
    // range before showing it.
    m_interval->setRange(1, 3600);
    m_interval->setFixedWidth(64);
    m_interval->setButtonSymbols(QAbstractSpinBox::NoButtons);
    m_intervalUnit = label(u"cluster-interval-unit"_s, bar);
    m_monitoringButton = new QPushButton(bar);
    m_monitoringButton->setObjectName(u"cluster-monitoring-toggle"_s);
    m_paramsToggle = linkButton(u"cluster-params-toggle"_s, bar);
    m_monitoringRow->addWidget(group({ m_monitoringDot, m_monitoringStatus }));
    m_monitoringRow->addWidget(group({ m_interval, m_intervalUnit, m_monitoringButton }));
    m_monitoringRow->addWidget(m_paramsToggle);
    // The template buttons follow these.
    m_fixedMonitoringItems = m_monitoringRow->count();
    return bar;
}

// The italic hint is shown only when the routing came from cat_shards. refreshNodesToolbar
// decides.
QWidget *ClusterView::buildNodesToolbar()
{
    auto *bar = new QWidget(m_content);
    bar->setObjectName(u"cluster-nodes-toolbar"_s);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 4, 0, 0);
    row->setSpacing(12);
    m_nodesTitle = label(u"cluster-nodes-title"_s, bar, true);
    m_catHint = label(u"cluster-cat-hint"_s, bar);
    QFont italic = m_catHint->font();
    italic.setItalic(true);
    m_catHint->setFont(italic);
    setStyleClass(m_catHint, u"cluster-muted"_s);
    m_expandAll = linkButton(u"cluster-expand-all"_s, bar);
    m_collapseAll = linkButton(u"cluster-collapse-all"_s, bar);
    row->addWidget(m_nodesTitle);
    row->addWidget(m_catHint);
    row->addStretch(1);
    row->addWidget(m_expandAll);
    row->addWidget(m_collapseAll);
    return bar;
}

// Every coroutine the view starts goes through here, so failures are caught in one place.
void ClusterView::run(QCoro::Task<> task)
{
    // A store write that fails leaves the store as it was; the kit logs what was thrown.
    startViewTask(this, std::move(task));
}

// Waits for the connection before reading the saved templates and interval. The QPointer is
// checked after each await that can outlive the view. The store is taken by reference beforehand,
// so the two store loads never touch this.
QCoro::Task<> ClusterView::onShown()
{
    QPointer<ClusterView> self(this);
    co_await m_connection.whenReady();
    if (!self)
        co_return;
    ClusterStore &store = m_store;
    co_await store.loadUserTemplates();
    co_await store.loadMonitoringInterval();
    if (!self)
        co_return;
    // When not yet connected, no load happens here. onConnectionStateChanged starts it once a
    // connection comes up.
    if (m_connection.status() == ConnectionStatus::Connected)
        co_await loadAll();
}

// Loads the catalogue first only when both callbacks exist and it is not loaded yet. A failure
// there is swallowed, so the cluster load still runs.
QCoro::Task<> ClusterView::loadAll()
{
    QPointer<ClusterView> self(this);
    ClusterStore &store = m_store;
    if (m_services.catalogueLoaded && m_services.loadCatalogue && !m_services.catalogueLoaded()) {
        try {
            co_await m_services.loadCatalogue();
        } catch (...) {
        }
    }
    // The store outlives the tab: the load goes on when the view is gone.
    Q_UNUSED(self);
    // The store reference was taken before the await, so this line does not read this after the
    // view is gone.
    co_await store.loadCluster();
}

// Reacts only to changes against the last seen status and host. Connected to a new host: reset the
// data, reload the interval, then load. Connected again to the same host, for example after
// Connecting: load without a reset. Any move to a non-connected status: reset. Same status and
// host: only refreshState.
void ClusterView::onConnectionStateChanged()
{
    const ConnectionStatus status = m_connection.status();
    const std::optional<QString> host = m_connection.connectedHost();
    // An empty m_lastStatus counts as a change, so the first call always acts.
    const bool statusChanged = !m_lastStatus || *m_lastStatus != status;
    const bool hostChanged = m_lastConnectedHost != host;
    m_lastStatus = status;
    m_lastConnectedHost = host;
    if (status == ConnectionStatus::Connected && (statusChanged || hostChanged)) {
        if (hostChanged) {
            m_store.resetClusterData();
            run(m_store.loadMonitoringInterval());
        }
        run(loadAll());
    } else if (status != ConnectionStatus::Connected && statusChanged) {
        m_store.resetClusterData();
    }
    refreshState();
}

// Called again on every language change. QMenu::clear deletes the actions it owns, and their
// connections go with them, so recreating the two actions does not stack handlers. It ends by
// rebuilding the parameter rows, because their placeholders and type names are set only when the
// rows are built.
void ClusterView::retranslate()
{
    m_clusterLabel->setText(m_catalogue.t(u"cluster.clusterLabel"_s));
    m_healthPill->setToolTip(m_catalogue.t(u"cluster.healthDetails"_s));
    m_statsButton->setText(m_catalogue.t(u"cluster.statsMenu"_s) + u" ▾"_s);
    QMenu *menu = m_statsButton->menu();
    menu->clear();
    QAction *clusterStats = menu->addAction(m_catalogue.t(u"cluster.statsCluster"_s));
    clusterStats->setObjectName(u"cluster-stats-cluster"_s);
    connect(clusterStats, &QAction::triggered, this, [this] { m_store.showClusterStats(); });
    QAction *nodesStats = menu->addAction(m_catalogue.t(u"cluster.statsNodes"_s));
    nodesStats->setObjectName(u"cluster-stats-nodes"_s);
    connect(nodesStats, &QAction::triggered, this, [this] { m_store.showNodesStats(); });
    m_refreshButton->setToolTip(m_catalogue.t(u"cluster.refresh"_s));
    m_refreshButton->setAccessibleName(m_catalogue.t(u"cluster.refresh"_s));
    m_interval->setAccessibleName(m_catalogue.t(u"cluster.monitoringInterval"_s));
    m_interval->setToolTip(m_catalogue.t(u"cluster.monitoringInterval"_s));
    m_intervalUnit->setText(m_catalogue.t(u"cluster.intervalSec"_s));
    m_saveTemplate->setText(m_catalogue.t(u"cluster.templateSave"_s));
    m_saveTemplateAs->setText(m_catalogue.t(u"cluster.templateSaveAs"_s));
    m_deleteTemplate->setText(m_catalogue.t(u"cluster.templateDelete"_s));
    m_addParam->setText(m_catalogue.t(u"cluster.addParam"_s));
    m_hideParams->setText(m_catalogue.t(u"cluster.hideParams"_s));
    m_saveName->setPlaceholderText(m_catalogue.t(u"cluster.templateNamePlaceholder"_s));
    m_saveConfirm->setText(m_catalogue.t(u"common.save"_s));
    m_saveCancel->setText(m_catalogue.t(u"common.cancel"_s));
    m_paramsHint->setText(m_catalogue.t(u"cluster.paramsHint"_s));
    m_nodesTitle->setText(m_catalogue.t(u"cluster.nodesTitle"_s));
    m_catHint->setText(m_catalogue.t(u"cluster.routingFromCatShards"_s));
    m_expandAll->setText(m_catalogue.t(u"cluster.expandAll"_s));
    m_collapseAll->setText(m_catalogue.t(u"cluster.collapseAll"_s));
    m_indexFilterInput->setPlaceholderText(m_catalogue.t(u"cluster.indexFilterPlaceholder"_s));
    m_indexFilterInput->setClearText(m_catalogue.t(u"common.clearField"_s));
    m_noNodes->setText(m_catalogue.t(u"cluster.noNodes"_s));
    rebuildParamPanel();
    refreshMonitoring();
    refreshState();
}

// Message priority: blank host, then not connected, then loading with nothing visible, then error.
// A reload while nodes are already visible shows no message and keeps the old content. The content
// shows only when there is neither a message nor an error.
void ClusterView::refreshState()
{
    const bool blankHost = m_connection.host().trimmed().isEmpty();
    const bool connected = m_connection.status() == ConnectionStatus::Connected;
    const QList<const ClusterNode *> visible = m_store.visibleNodes();
    QString message;
    bool error = false;
    if (blankHost) {
        message = m_catalogue.t(u"cluster.noHost"_s);
    } else if (!connected) {
        message = m_catalogue.t(u"cluster.notConnected"_s);
    } else if (m_store.loading() && visible.isEmpty()) {
        message = m_catalogue.t(u"cluster.loading"_s);
    } else if (m_store.errorKey()) {
        error = true;
    }
    // Italic only for the blank-host message.
    setStyleClass(m_message, blankHost ? u"cluster-muted cluster-italic"_s : u"cluster-muted"_s);
    m_message->setText(message);
    m_message->setVisible(!message.isEmpty());
    m_errorPanel->setVisible(error);
    if (error) {
        m_errorText->setText(m_catalogue.t(*m_store.errorKey()));
        m_errorDetail->setText(m_store.errorDetail().value_or(QString()));
        m_errorDetail->setVisible(m_store.errorDetail().has_value());
    }
    m_content->setVisible(message.isEmpty() && !error);
    // "No nodes" also covers a filter that hides every node, since visibleNodes keeps only nodes
    // with an index passing the filter.
    m_noNodes->setVisible(visible.isEmpty());
    m_nodeList->setVisible(!visible.isEmpty());
    refreshHeader();
    refreshNodesToolbar();
}

// Cluster name: from nodesInfo, else the connection's name, else a dash. The pill is hidden when
// the last load got no health answer. Its colour comes from a style sheet keyed on its object
// name.
void ClusterView::refreshHeader()
{
    const NodesInfo &info = m_store.nodesInfo();
    m_clusterName->setText(info.clusterName.value_or(m_connection.clusterName().value_or(u"—"_s)));
    const std::optional<QString> health = m_store.healthStatus();
    m_healthPill->setVisible(health.has_value());
    if (health) {
        m_healthPill->setText(u"● "_s + m_catalogue.t(healthMessageKey(*health)));
        m_healthPill->setStyleSheet(u"QPushButton#cluster-health { color: %1; border-color: %1; }"_s.arg(healthColor(*health)));
        m_healthPill->setProperty("status", *health);
    }
    setEnabledKeepingFocus(m_refreshButton, !m_store.loading());
    QStringList counts;
    if (info.nodesTotal) {
        // Counts are passed as JSON numbers into the message parameters.
        const auto number = [](double n) { return boost::json::value(n); };
        counts.append(m_catalogue.t(u"cluster.nodesTotal"_s, MessageParams { { "total", number(*info.nodesTotal) } }));
        // The successful and failed parts appear only alongside a total. Example: total 3 with no
        // failed count gives "total" and "successful" only, joined by four spaces.
        if (info.nodesSuccessful)
            counts.append(m_catalogue.t(u"cluster.nodesSuccessful"_s, MessageParams { { "count", number(*info.nodesSuccessful) } }));
        if (info.nodesFailed)
            counts.append(m_catalogue.t(u"cluster.nodesFailed"_s, MessageParams { { "count", number(*info.nodesFailed) } }));
    }
    m_counts->setText(counts.join(u"    "_s));
    m_counts->setVisible(!counts.isEmpty());
}

// The dot and the status text share one colour: green when monitoring is on, red when it is off.
void ClusterView::refreshMonitoring()
{
    const bool on = m_store.monitoringEnabled();
    m_monitoringDot->setStyleSheet(u"background: %1; border-radius: 5px;"_s.arg(on ? u"#3ecf8e"_s : u"#e74c3c"_s));
    m_monitoringStatus->setText(m_catalogue.t(on ? u"cluster.monitoringStatusOn"_s : u"cluster.monitoringStatusOff"_s));
    m_monitoringStatus->setStyleSheet(u"color: %1;"_s.arg(on ? u"#3ecf8e"_s : u"#e74c3c"_s));
    m_monitoringButton->setText(m_catalogue.t(on ? u"cluster.monitoringStop"_s : u"cluster.monitoringStart"_s));
    // The interval is not overwritten while the user is typing in it.
    if (!m_interval->hasFocus()) {
        const double seconds = m_store.monitoringIntervalSec();
        // Floor, then clamp to the spin box range. For example, 2.7 shows as 2, 0.5 as 1 and 5000
        // as 3600.
        m_interval->setValue(int(std::clamp(std::floor(seconds), 1.0, 3600.0)));
    }
    // The toggle's text is set here because refreshParamPanel calls this method after showParams
    // changes.
    m_paramsToggle->setText(m_catalogue.t(m_store.showParams() ? u"cluster.hideParams"_s : u"cluster.showParams"_s));
}

// Deletes every item after the fixed ones, then adds one checkable button per template from
// allTemplates. The template whose id matches the active one is checked and gets the "active"
// class. Each button keeps its own copy of the template for the click.
void ClusterView::refreshTemplates()
{
    while (QLayoutItem *item = m_monitoringRow->takeAt(m_fixedMonitoringItems)) {
        delete item->widget();
        delete item;
    }
    const std::optional<StatTemplate> &active = m_store.activeTemplate();
    for (const StatTemplate &t : m_store.allTemplates()) {
        // Parented to the bar widget. show() is needed because a child added to a parent that is
        // already visible stays hidden until shown.
        auto *button = new QPushButton(t.name, m_monitoringRow->parentWidget());
        button->setObjectName(u"cluster-template-button"_s);
        button->setCheckable(true);
        button->setChecked(active && active->id == t.id);
        setStyleClass(button, active && active->id == t.id ? u"cluster-template active"_s : u"cluster-template"_s);
        connect(button, &QPushButton::clicked, this, [this, t] { m_store.selectTemplate(t); });
        m_monitoringRow->addWidget(button);
        button->show();
    }
    // Save and delete apply only to a user template. Save-as is always offered.
    const bool user = m_store.isUserTemplateActive();
    m_paramTemplateName->setText(active ? active->name : QString());
    m_saveTemplate->setVisible(user);
    m_deleteTemplate->setVisible(user);
    m_saveForm->setVisible(m_store.showTemplateSaveForm());
    if (m_saveName->text() != m_store.saveTemplateName())
        m_saveName->setText(m_store.saveTemplateName());
    m_saveConfirm->setEnabled(!m_store.saveTemplateName().trimmed().isEmpty());
    // Opening the save form moves focus into the name field.
    if (m_store.showTemplateSaveForm() && !m_saveName->hasFocus())
        m_saveName->setFocus();
}

// Compares the row ids with the store's parameter ids. A rebuild happens only when a parameter was
// added, removed or reordered. Otherwise the rows stay, with their texts and caret, and only the
// min, max and colour fields follow the type. Example: ids [1, 2] on both sides, with parameter 2
// switched to graphic, keeps both rows and shows the three fields of the second.
void ClusterView::refreshParamPanel()
{
    QList<double> ids;
    for (const StatParam &p : m_store.statParams())
        ids.append(p.id);
    if (ids != m_rowIds)
        rebuildParamPanel();
    else {
        // Same rows: only what the user is not typing into follows the store.
        const QList<StatParam> &params = m_store.statParams();
        for (qsizetype i = 0; i < params.size(); ++i) {
            // Row i matches parameter i because rows are built in parameter order and the id lists
            // are equal.
            QWidget *row = m_paramRows->itemAt(int(i))->widget();
            const bool chart = params[i].isGraphic();
            for (const char *name : { "cluster-param-min", "cluster-param-max", "cluster-param-color" }) {
                if (auto *field = row->findChild<QLineEdit *>(QString::fromLatin1(name)))
                    field->setVisible(chart);
            }
        }
    }
    m_paramPanel->setVisible(m_store.showParams());
    // The completer popup is a separate window, so it is hidden explicitly when the panel goes
    // away.
    if (!m_store.showParams())
        m_pathCompleter->popup()->hide();
    refreshMonitoring();
}

// Deletes all rows and builds one per parameter: enabled box, path, type, min, max, colour and a
// remove button. m_rowIds records the ids in row order for refreshParamPanel.
void ClusterView::rebuildParamPanel()
{
    while (QLayoutItem *item = m_paramRows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_rowIds.clear();
    const QList<StatParam> &params = m_store.statParams();
    for (const StatParam &param : params) {
        const double id = param.id;
        m_rowIds.append(id);
        auto *row = new QWidget(m_paramPanel);
        row->setObjectName(u"cluster-param-row"_s);
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(6);
        // Edits find their parameter by id: rows may be rebuilt between two keystrokes.
        const auto edit = [this, id](const std::function<void(StatParam &)> &change) {
            const QList<StatParam> &current = m_store.statParams();
            for (qsizetype i = 0; i < current.size(); ++i) {
                if (current[i].id == id) {
                    StatParam changed = current[i];
                    change(changed);
                    m_store.setStatParam(i, changed);
                    return;
                }
            }
        };
        auto *enabled = new QCheckBox(row);
        enabled->setObjectName(u"cluster-param-enabled"_s);
        enabled->setChecked(param.enabled);
        connect(enabled, &QCheckBox::toggled, this, [edit](bool on) { edit([on](StatParam &p) { p.enabled = on; }); });
        auto *path = new QLineEdit(param.name, row);
        path->setObjectName(u"cluster-param-name"_s);
        path->setPlaceholderText(m_catalogue.t(u"cluster.paramNamePlaceholder"_s));
        path->setMinimumWidth(260);
        // The suggestions open on focus too, before anything is typed.
        path->installEventFilter(this);
        // When the completer writes a chosen path it emits textEdited. The flag stops that from
        // reopening the list.
        connect(path, &QLineEdit::textEdited, this, [this, edit, path](const QString &text) {
            edit([text](StatParam &p) { p.name = text; });
            if (!m_takingPathSuggestion)
                updatePathSuggestions(path, text);
        });
        auto *type = new QComboBox(row);
        type->setObjectName(u"cluster-param-type"_s);
        // Item data holds the stored type value. activated fires only on a user's choice, not on
        // setCurrentIndex, so building the row writes nothing back.
        type->addItem(m_catalogue.t(u"cluster.paramTypeLastValue"_s), statTypeLastValue);
        type->addItem(m_catalogue.t(u"cluster.paramTypeGraphic"_s), statTypeGraphic);
        type->setCurrentIndex(param.isGraphic() ? 1 : 0);
        connect(type, &QComboBox::activated, this, [edit, type](int) {
            const QString chosen = type->currentData().toString();
            edit([chosen](StatParam &p) { p.type = chosen; });
        });
        layout->addWidget(enabled);
        layout->addWidget(path, 1);
        layout->addWidget(type);
        // which selects the field: 0 for min, 1 for max, 2 for colour.
        const struct
        {
            const char *objectName;
            const char *placeholder;
            int which;
        } bounds[] = { { "cluster-param-min", "cluster.graphicMin", 0 }, { "cluster-param-max", "cluster.graphicMax", 1 },
            { "cluster-param-color", "cluster.graphicColor", 2 } };
        for (const auto &bound : bounds) {
            const QString text = bound.which == 0 ? jsonText(param.min)
                : bound.which == 1                ? jsonText(param.max)
                                                  : param.color.value_or(QString());
            auto *field = new QLineEdit(text, row);
            field->setObjectName(QString::fromLatin1(bound.objectName));
            field->setPlaceholderText(m_catalogue.t(QString::fromLatin1(bound.placeholder)));
            field->setFixedWidth(bound.which == 2 ? 84 : 64);
            field->setVisible(param.isGraphic());
            const int which = bound.which;
            // An emptied field clears its value: null for min and max, nothing for colour.
            connect(field, &QLineEdit::textEdited, this, [edit, which](const QString &value) {
                edit([which, value](StatParam &p) {
                    if (which == 0)
                        p.min = value.isEmpty() ? boost::json::value() : typedValue(value);
                    else if (which == 1)
                        p.max = value.isEmpty() ? boost::json::value() : typedValue(value);
                    else
                        p.color = value.isEmpty() ? std::nullopt : std::optional(value);
                });
            });
            layout->addWidget(field);
        }
        auto *remove = new IconRemoveButton(row);
        remove->setObjectName(u"cluster-param-remove"_s);
        remove->setTitle(m_catalogue.t(u"cluster.removeParam"_s));
        // Looks up the parameter's position by id at click time, because positions shift as other
        // rows are removed.
        connect(remove, &IconRemoveButton::clicked, this, [this, id] {
            const QList<StatParam> &current = m_store.statParams();
            for (qsizetype i = 0; i < current.size(); ++i) {
                if (current[i].id == id) {
                    m_store.removeStatParam(i);
                    return;
                }
            }
        });
        layout->addWidget(remove);
        m_paramRows->addWidget(row);
    }
    m_paramPanel->setVisible(m_store.showParams());
}

// Acts only on focus-in for path fields, matched by object name. It never consumes the event and
// always returns the base result.
bool ClusterView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn && watched->objectName() == u"cluster-param-name") {
        // Focus coming back from the list itself or from another window does not reopen it.
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason)
            return QWidget::eventFilter(watched, event);
        auto *field = static_cast<QLineEdit *>(watched);
        // Deferred: the completer's own focus handling runs after this filter.
        QMetaObject::invokeMethod(this, [this, field = QPointer<QLineEdit>(field)] {
            if (field && field->hasFocus())
                updatePathSuggestions(field, field->text());
        }, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

// Fills the shared model with hints for the text. On first use in a field, moves the completer
// there. disconnect(this) drops the previous field's activated handler, so a choice edits only the
// current field.
void ClusterView::updatePathSuggestions(QLineEdit *field, const QString &text)
{
    const QStringList hints = m_store.fieldHintsFor(text);
    m_pathHints->setStringList(hints);
    if (field->completer() != m_pathCompleter) {
        m_pathCompleter->disconnect(this);
        field->setCompleter(m_pathCompleter);
        connect(m_pathCompleter, qOverload<const QString &>(&QCompleter::activated), this,
            [field, this](const QString &chosen) {
                // The chosen path edits the parameter like typing, but the list stays closed.
                m_takingPathSuggestion = true;
                field->setText(chosen);
                // setText does not emit textEdited, so it is emitted by hand. That runs the row's
                // handler, which stores the new path in the parameter.
                Q_EMIT field->textEdited(chosen);
                m_takingPathSuggestion = false;
            });
    }
    if (hints.isEmpty())
        m_pathCompleter->popup()->hide();
    else
        m_pathCompleter->complete();
}

// The cached index names are rebuilt only when the layout changed or the catalogue's names differ
// from the last ones used.
void ClusterView::updateIndexSuggestions(const QString &text)
{
    const QStringList further = m_services.catalogueIndexNames ? m_services.catalogueIndexNames() : QStringList();
    if (m_indexNamesStale || further != m_indexNamesCatalogue) {
        m_indexNames = collectIndexNames(m_store.nodes(), m_store.indexesMetadata(), further);
        m_indexNamesCatalogue = further;
        m_indexNamesStale = false;
    }
    const QStringList suggestions = suggestIndexNames(m_indexNames, text);
    m_indexSuggestions->setStringList(suggestions);
    // The list stays closed when nothing matches or the only match is the text itself. For
    // example, typing "logs" when only "logs" matches.
    if (suggestions.isEmpty() || (suggestions.size() == 1 && suggestions.front() == text))
        m_indexCompleter->popup()->hide();
    else
        m_indexCompleter->complete();
}

void ClusterView::refreshNodesToolbar()
{
    m_catHint->setVisible(m_store.routingSource() == u"cat_shards"_s);
}

// The old modal is dropped on every popup change and a new one is built from the store's title and
// data. Its close request goes to the store, whose jsonPopupChanged signal brings control back
// here to remove it.
void ClusterView::refreshModal()
{
    // Closing comes from inside the modal's own buttons: it goes away once they are done.
    if (m_modal) {
        m_modal->hide();
        m_modal->deleteLater();
        m_modal = nullptr;
    }
    const std::optional<ClusterStore::JsonPopup> &popup = m_store.jsonPopup();
    if (!popup)
        return;
    QWidget *host = window();
    m_modal = new ClusterJsonModal(host, m_catalogue, m_desktop, m_services.jsonViewer, popup->title, popup->data);
    connect(m_modal, &ClusterJsonModal::closeRequested, this, [this] { m_store.closeJsonPopup(); });
}

} // namespace kvn
