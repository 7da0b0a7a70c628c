/*
 * Builds the direct-query screen, a query panel with template bar, variable rows, index picker,
 * editor or command-line preview and run button, beside a templates panel and above the response,
 * and keeps it in step with DirectQueryStore. Widgets only forward user edits to the store; each
 * store signal then runs a sync method that rewrites the widgets from the store's state, so the
 * store is the single source of truth. Sync methods compare before setting text, so an edit that
 * comes back from the store does not move the caret or drop the focus. Long work (execution,
 * template saves, dialogs) runs as coroutines handed to startViewTask.
 */
#include "direct/direct_query_view.h"

#include <algorithm>

#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QShortcut>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "connection/connection_store.h"
#include "constructor/cluster_data_store.h"
#include "direct/direct_highlighter.h"
#include "direct/direct_insert_menu.h"
#include "direct/direct_query_store.h"
#include "direct/direct_variable_field.h"
#include "i18n/catalogue.h"
#include "platform/platform_context.h"
#include "widgets/copied_mark.h"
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

// A heading with a link beside it. The link moves under the heading when the two do not fit on
// one line (a long language in a narrow panel), instead of being cut.
class HeadingRowWrap final : public QObject
{
public:
    // The filter is parented to the panel, so it is deleted together with the panel and needs no
    // other owner.
    HeadingRowWrap(QWidget *panel, QBoxLayout *row, QWidget *heading, QWidget *link)
        : QObject(panel)
        , m_panel(panel)
        , m_row(row)
        , m_heading(heading)
        , m_link(link)
    {
        panel->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A resize changes the width on offer, and a layout request follows a change of text (a
        // new language) or of the link's visibility; both can change the outcome.
        if (watched == m_panel && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
            update();
        // Returning false lets the panel handle the event as usual; the filter only watches.
        return false;
    }

private:
    void update()
    {
        const QMargins margins = m_panel->layout()->contentsMargins();
        // The width the row really has: the panel's content width minus its layout's side margins.
        const int available = m_panel->contentsRect().width() - margins.left() - margins.right();
        // spacing() can be negative (no spacing set), hence the clamp at 0. A hidden link, as
        // while the save form is open, takes no room. Example: available 200, heading 120, spacing
        // 6, link 90 gives needed 216, so the row stacks; with the link hidden needed is 126 and
        // the row stays side by side.
        const int needed = m_heading->sizeHint().width() + std::max(0, m_row->spacing())
            + (m_link->isVisibleTo(m_panel) ? m_link->sizeHint().width() : 0);
        const auto direction = available >= needed ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
        // Setting the direction invalidates the layout and brings another layout request to the
        // filter; changing it only when it differs keeps that from repeating.
        if (m_row->direction() != direction)
            m_row->setDirection(direction);
    }

    QWidget *m_panel;
    QBoxLayout *m_row;
    QWidget *m_heading;
    QWidget *m_link;
};

// Below this view width the query and templates panels stack top to bottom instead of sitting side
// by side.
constexpr int sideBySideMinWidth = 1100;
// Enough rows to pick from while typing narrows the list; the rest is reached by typing.
constexpr int pickerMaxRows = 300;

// A variable with this name, after trimming, is not a plain variable: its value field edits and
// shows the query's direct_index and drives the index picker.
const QString indexVariable = u"index"_s;

QString templateDisplayName(const Catalogue &catalogue, const DirectTemplate &tmpl)
{
    // The order follows the default templates' ids: id 0 is the search template, id 4 the alias
    // delete.
    static const QStringList keys { u"direct.templateBuiltin.search"_s, u"direct.templateBuiltin.createIndex"_s,
        u"direct.templateBuiltin.deleteIndex"_s, u"direct.templateBuiltin.addAlias"_s,
        u"direct.templateBuiltin.deleteAlias"_s };
    const int id = int(tmpl.id);
    // The id is a double, so int(id) == id admits only whole numbers. Example: a default template
    // with id 2 gets the translated delete-index name; id 2.5 or id 7, or any user template, keeps
    // its stored name.
    if (tmpl.group == u"default" && id == tmpl.id && id >= 0 && id < keys.size())
        return catalogue.t(keys.at(id));
    return tmpl.name;
}

bool isActive(const std::optional<DirectTemplate> &active, const DirectTemplate &tmpl)
{
    // Templates are matched by id and group, not by name, so a default and a user template that
    // share an id are still told apart.
    return active && active->id == tmpl.id && active->group == tmpl.group;
}

} // namespace

// The view keeps references to the stores, catalogue and services; they must outlive it.
DirectQueryView::DirectQueryView(DirectQueryStore &store, ConnectionStore &connection,
    ClusterDataStore &clusterData, const Catalogue &catalogue, DialogService &dialogs, DesktopServices &desktop,
    QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_connection(connection)
    , m_clusterData(clusterData)
    , m_catalogue(catalogue)
    , m_dialogs(dialogs)
    , m_desktop(desktop)
{
    setObjectName(u"direct-view"_s);
    setAttribute(Qt::WA_StyledBackground);

    auto *content = new QWidget;
    content->setObjectName(u"direct-content"_s);
    content->setAttribute(Qt::WA_StyledBackground);
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(16, 12, 16, 16);
    contentLayout->setSpacing(12);
    // Query panel gets twice the templates panel's stretch; updateLayoutDirection later flips this
    // layout to stacked on narrow views.
    m_panels = new QBoxLayout(QBoxLayout::LeftToRight);
    m_panels->setSpacing(16);
    QWidget *query = buildQueryPanel();
    QWidget *templates = buildTemplatesPanel();
    m_panels->addWidget(query, 2, Qt::AlignTop);
    m_panels->addWidget(templates, 1, Qt::AlignTop);
    contentLayout->addLayout(m_panels);
    // The response takes the extra vertical room; the trailing zero stretch adds nothing when the
    // response is visible.
    contentLayout->addWidget(buildResponse(), 1);
    contentLayout->addStretch(0);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(u"direct-scroll"_s);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);

    m_insertMenu = new DirectInsertMenu(m_catalogue, this);
    connect(m_insertMenu, &DirectInsertMenu::variableChosen, this, &DirectQueryView::chooseVariable);
    connect(m_insertMenu, &DirectInsertMenu::newVariableRequested, this, &DirectQueryView::askNewVariable);

    // Return and the keypad's Enter are separate keys, so both chords are bound.
    for (const QKeySequence &keys : { QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter) }) {
        auto *shortcut = new QShortcut(keys, this);
        // Only active while the focus is inside this view, so the chord does not run a query from
        // another screen.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, &DirectQueryView::execute);
    }

    // Each store signal is routed to the one sync method that rewrites the widgets it affects.
    connect(&m_store, &DirectQueryStore::queryChanged, this, &DirectQueryView::syncQuery);
    connect(&m_store, &DirectQueryStore::variablesChanged, this, &DirectQueryView::syncVariables);
    connect(&m_store, &DirectQueryStore::templatesChanged, this, &DirectQueryView::syncTemplates);
    connect(&m_store, &DirectQueryStore::editorTabChanged, this, &DirectQueryView::syncEditorTab);
    connect(&m_store, &DirectQueryStore::chooserChanged, this, &DirectQueryView::syncPicker);
    connect(&m_store, &DirectQueryStore::executingChanged, this, &DirectQueryView::syncResults);
    connect(&m_store, &DirectQueryStore::resultsChanged, this, &DirectQueryView::syncResults);
    connect(&m_clusterData, &ClusterDataStore::catalogueChanged, this, &DirectQueryView::syncPicker);
    // A new host changes the command-line preview, which syncQuery rebuilds; the lambda drops any
    // signal arguments.
    connect(&m_connection, &ConnectionStore::hostChanged, this, [this] { syncQuery(); });
    connect(&m_catalogue, &Catalogue::languageChanged, this, &DirectQueryView::retranslate);

    // retranslate also runs syncVariables, syncTemplates, syncResults and syncBodyError, so every
    // widget must already exist here.
    retranslate();
    syncVariables();
    syncQuery();
    syncTemplates();
    syncEditorTab();
    syncResults();

    // Creation: after a connect under way, the user's templates, then the catalogue if missing.
    auto prepare = [](QPointer<DirectQueryView> self, DirectQueryStore &store, ConnectionStore &connection,
                       ClusterDataStore &data) -> QCoro::Task<> {
        // The lambda has no captures and takes all it needs as parameters, which a coroutine keeps
        // in its own frame; self is a QPointer because the view may be destroyed while a step is
        // awaited.
        co_await connection.whenReady();
        co_await store.loadUserTemplates();
        // The index catalogue is fetched only when a host is set and it is not loaded yet, and
        // only if the view still exists after the two awaits.
        if (self && !connection.host().trimmed().isEmpty() && !data.catalogLoaded())
            co_await data.loadIndexes();
    };
    startViewTask(this, prepare(this, m_store, m_connection, m_clusterData));
}

DirectQueryView::~DirectQueryView() = default;

// ---- Building ----

QWidget *DirectQueryView::buildQueryPanel()
{
    auto *panel = new QWidget;
    panel->setObjectName(u"direct-query-panel"_s);
    // Keeps the variable rows and editor usable when the panels stack or the window is narrow.
    panel->setMinimumWidth(320);
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    m_templateRow = new QWidget(panel);
    m_templateRow->setObjectName(u"direct-template-row"_s);
    auto *templateRow = new QHBoxLayout(m_templateRow);
    templateRow->setContentsMargins(0, 0, 0, 0);
    m_templatePrefix = new QLabel(m_templateRow);
    m_templateName = new QLabel(m_templateRow);
    m_templateName->setObjectName(u"direct-template-name"_s);
    QFont bold = m_templateName->font();
    bold.setBold(true);
    m_templateName->setFont(bold);
    // An Ignored horizontal policy lets a long template name be cut instead of widening the whole
    // panel.
    m_templateName->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_templateSave = new QPushButton(m_templateRow);
    m_templateSave->setObjectName(u"direct-template-save"_s);
    m_templateSave->setIcon(icons::iconFromSvg(icons::diskSymbol(), palette::text, 16));
    m_templateDelete = new QPushButton(m_templateRow);
    m_templateDelete->setObjectName(u"direct-template-delete"_s);
    m_templateDelete->setIcon(icons::iconFromSvg(icons::crossSymbol(), palette::error, 16));
    for (QPushButton *button : { m_templateSave, m_templateDelete }) {
        button->setFixedSize(28, 28);
        button->setIconSize(QSize(16, 16));
        setStyleClass(button, u"kvn-small-button"_s);
    }
    templateRow->addWidget(m_templatePrefix);
    templateRow->addWidget(m_templateName, 1);
    templateRow->addWidget(m_templateSave);
    templateRow->addWidget(m_templateDelete);
    connect(m_templateSave, &QPushButton::clicked, this, &DirectQueryView::saveActiveInPlace);
    connect(m_templateDelete, &QPushButton::clicked, this, &DirectQueryView::deleteActive);
    layout->addWidget(m_templateRow);

    m_addVariable = linkButton(u"direct-add-variable"_s, panel, u"link success"_s);
    // Connected straight to the store: the new row appears through variablesChanged and
    // syncVariables.
    connect(m_addVariable, &QPushButton::clicked, &m_store, &DirectQueryStore::addVariable);
    layout->addWidget(m_addVariable, 0, Qt::AlignLeft);

    m_variableRows = new QVBoxLayout;
    m_variableRows->setSpacing(6);
    layout->addLayout(m_variableRows);

    m_picker = new QWidget(panel);
    m_picker->setObjectName(u"direct-index-picker"_s);
    auto *picker = new QVBoxLayout(m_picker);
    picker->setContentsMargins(0, 0, 0, 0);
    auto *pickerTabs = new QHBoxLayout;
    m_pickerGroupByAlias = linkButton(u"direct-picker-group-by-alias"_s, m_picker, u"link tab-link"_s);
    m_pickerIndexList = linkButton(u"direct-picker-index-list"_s, m_picker, u"link tab-link"_s);
    connect(m_pickerGroupByAlias, &QPushButton::clicked, this, [this] { m_store.setIndexesShowMode(u"groupByAlias"_s); });
    connect(m_pickerIndexList, &QPushButton::clicked, this, [this] { m_store.setIndexesShowMode(u"indexList"_s); });
    pickerTabs->addWidget(m_pickerGroupByAlias);
    pickerTabs->addWidget(m_pickerIndexList);
    pickerTabs->addStretch(1);
    picker->addLayout(pickerTabs);
    m_pickerTable = new QTreeWidget(m_picker);
    m_pickerTable->setObjectName(u"direct-picker-table"_s);
    m_pickerTable->setColumnCount(2);
    m_pickerTable->setRootIsDecorated(false);
    // NoFocus keeps the index value field focused while the user picks, so its blur does not close
    // the picker before the choice lands.
    m_pickerTable->setFocusPolicy(Qt::NoFocus);
    m_pickerTable->setMaximumHeight(220);
    m_pickerTable->header()->setSectionResizeMode(QHeaderView::Stretch);
    // A press, not a click: the choice lands before the value field loses the focus.
    connect(m_pickerTable, &QTreeWidget::itemPressed, this, [this](QTreeWidgetItem *item, int column) {
        const QString name = item->data(column, Qt::UserRole).toString();
        // Only cells given a name under UserRole are links; the muted "no alias" cell and empty
        // cells carry none and are ignored.
        if (!name.isEmpty())
            m_store.setDirectIndex(name);
    });
    picker->addWidget(m_pickerTable);
    layout->addWidget(m_picker);

    auto *tabs = new QHBoxLayout;
    m_tabEditor = linkButton(u"direct-tab-editor"_s, panel, u"link tab-link"_s);
    m_tabViewer = linkButton(u"direct-tab-viewer"_s, panel, u"link tab-link"_s);
    m_tabHide = linkButton(u"direct-tab-hide"_s, panel, u"link tab-link"_s);
    connect(m_tabEditor, &QPushButton::clicked, this, [this] { m_store.setEditorTab(u"editor"_s); });
    connect(m_tabViewer, &QPushButton::clicked, this, [this] { m_store.setEditorTab(u"viewer"_s); });
    connect(m_tabHide, &QPushButton::clicked, this, [this] { m_store.setEditorTab(u"hide"_s); });
    tabs->addWidget(m_tabEditor);
    tabs->addWidget(m_tabViewer);
    tabs->addWidget(m_tabHide);
    tabs->addStretch(1);
    layout->addLayout(tabs);

    m_editorPane = new QWidget(panel);
    m_editorPane->setObjectName(u"direct-editor"_s);
    auto *editor = new QVBoxLayout(m_editorPane);
    editor->setContentsMargins(0, 0, 0, 0);
    editor->setSpacing(6);
    m_hint = new QLabel(m_editorPane);
    m_hint->setWordWrap(true);
    setStyleClass(m_hint, u"muted"_s);
    editor->addWidget(m_hint);
    auto *line = new QHBoxLayout;
    m_method = new QComboBox(m_editorPane);
    m_method->setObjectName(u"direct-method"_s);
    m_method->addItems(directMethods());
    m_method->setFixedWidth(88);
    // activated fires for user choices only, so syncQuery setting the index does not echo back
    // into setMethod.
    connect(m_method, &QComboBox::activated, this, [this](int) { m_store.setMethod(m_method->currentText()); });
    m_url = new DirectVariableField(false, false, m_editorPane);
    m_url->setObjectName(u"direct-url"_s);
    line->addWidget(m_method);
    line->addWidget(m_url, 1);
    editor->addLayout(line);
    m_body = new DirectVariableField(true, true, m_editorPane);
    m_body->setObjectName(u"direct-body"_s);
    editor->addWidget(m_body, 1);
    m_bodyError = new QLabel(m_editorPane);
    m_bodyError->setObjectName(u"direct-body-error"_s);
    m_bodyError->setTextFormat(Qt::PlainText);
    m_bodyError->setWordWrap(true);
    setStyleClass(m_bodyError, u"error"_s);
    editor->addWidget(m_bodyError);
    layout->addWidget(m_editorPane);

    // Restarted on every query change by syncQuery; the parse check and its error mark run once
    // the timer expires after the last change.
    m_bodyCheck = new QTimer(this);
    m_bodyCheck->setSingleShot(true);
    m_bodyCheck->setInterval(250); // a large body is parsed once typing pauses
    connect(m_bodyCheck, &QTimer::timeout, this, &DirectQueryView::syncBodyError);

    connect(m_url, &DirectVariableField::fieldEdited, &m_store, &DirectQueryStore::setUrl);
    connect(m_body, &DirectVariableField::fieldEdited, &m_store, &DirectQueryStore::setBody);
    // When the body loses the focus the store re-indents it if it parses; a body that does not
    // parse is left as typed.
    connect(m_body, &DirectVariableField::focusLost, &m_store, &DirectQueryStore::prettyBodyIfValid);
    // The field names "url" and "body" are the ones insertVariableToken expects, and are kept in
    // m_insertTarget until a variable is chosen.
    connect(m_url, &DirectVariableField::insertMenuRequested, this,
        [this](const QPoint &at) { openInsertMenu(u"url"_s, at); });
    connect(m_body, &DirectVariableField::insertMenuRequested, this,
        [this](const QPoint &at) { openInsertMenu(u"body"_s, at); });

    m_viewerPane = new QWidget(panel);
    m_viewerPane->setObjectName(u"direct-viewer"_s);
    auto *viewer = new QVBoxLayout(m_viewerPane);
    viewer->setContentsMargins(0, 0, 0, 0);
    m_copy = new QPushButton(m_viewerPane);
    m_copy->setObjectName(u"direct-copy-curl"_s);
    m_copied = new CopiedMark(this);
    connect(m_copy, &QPushButton::clicked, this, &DirectQueryView::copyPreview);
    // CopiedMark changes state on start and again later; retranslate flips the copy button between
    // the copy and copied texts.
    connect(m_copied, &CopiedMark::changed, this, &DirectQueryView::retranslate);
    m_curl = new QPlainTextEdit(m_viewerPane);
    m_curl->setObjectName(u"direct-curl"_s);
    m_curl->setReadOnly(true);
    // The command line is shown in a small fixed-width font so long curl lines stay aligned.
    QFont small = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    small.setPixelSize(11);
    m_curl->setFont(small);
    m_curl->setMinimumHeight(140);
    setStyleClass(m_curl, u"preformatted"_s);
    viewer->addWidget(m_copy, 0, Qt::AlignLeft);
    viewer->addWidget(m_curl);
    layout->addWidget(m_viewerPane);

    m_exec = new QPushButton(panel);
    m_exec->setObjectName(u"direct-exec"_s);
    setStyleClass(m_exec, u"primary"_s);
    connect(m_exec, &QPushButton::clicked, this, &DirectQueryView::execute);
    layout->addWidget(m_exec, 0, Qt::AlignLeft);
    layout->addStretch(1);
    return panel;
}

QWidget *DirectQueryView::buildTemplatesPanel()
{
    auto *panel = new QWidget;
    panel->setObjectName(u"direct-templates"_s);
    panel->setAttribute(Qt::WA_StyledBackground);
    setStyleClass(panel, u"panel"_s);
    panel->setMinimumWidth(180);
    panel->setMaximumWidth(360);
    auto *layout = new QVBoxLayout(panel);
    layout->setSpacing(6);
    m_builtInHeading = new QLabel(panel);
    setStyleClass(m_builtInHeading, u"heading"_s);
    layout->addWidget(m_builtInHeading);
    // The default templates are read once here, one checkable button each; syncTemplates later
    // only updates their texts and checked states by position.
    for (const DirectTemplate &tmpl : m_store.defaultTemplates()) {
        auto *button = new QPushButton(panel);
        button->setObjectName(u"direct-template-builtin-"_s + QString::number(int(tmpl.id)));
        button->setCheckable(true);
        setStyleClass(button, u"template-button"_s);
        // A checkable button toggles itself on click; syncTemplates right after puts every checked
        // state back in line with the active template.
        connect(button, &QPushButton::clicked, this, [this, tmpl] {
            m_store.applyTemplate(tmpl);
            syncTemplates();
        });
        m_builtInButtons.append(button);
        layout->addWidget(button);
    }
    auto *myRow = new QBoxLayout(QBoxLayout::LeftToRight);
    m_myHeading = new QLabel(panel);
    m_myHeading->setObjectName(u"direct-templates-my-heading"_s);
    setStyleClass(m_myHeading, u"heading"_s);
    m_saveCurrent = linkButton(u"direct-template-save-current"_s, panel, u"link success"_s);
    connect(m_saveCurrent, &QPushButton::clicked, this, &DirectQueryView::openSaveForm);
    myRow->addWidget(m_myHeading);
    myRow->addStretch(1);
    myRow->addWidget(m_saveCurrent, 0, Qt::AlignLeft);
    layout->addLayout(myRow);
    // Parented to the panel, so it lives as long as the panel; the link is watched while hidden
    // too, since its width then counts as zero.
    new HeadingRowWrap(panel, myRow, m_myHeading, m_saveCurrent);

    m_saveForm = new QWidget(panel);
    m_saveForm->setObjectName(u"direct-template-form"_s);
    auto *form = new QHBoxLayout(m_saveForm);
    form->setContentsMargins(0, 0, 0, 0);
    m_saveName = new QLineEdit(m_saveForm);
    m_saveName->setObjectName(u"direct-template-name-input"_s);
    m_saveButton = new QPushButton(m_saveForm);
    m_saveButton->setObjectName(u"direct-template-form-save"_s);
    m_saveCancel = linkButton(u"direct-template-form-cancel"_s, m_saveForm, u"link"_s);
    form->addWidget(m_saveName, 1);
    form->addWidget(m_saveButton);
    form->addWidget(m_saveCancel);
    connect(m_saveName, &QLineEdit::returnPressed, this, &DirectQueryView::submitSaveForm);
    connect(m_saveButton, &QPushButton::clicked, this, &DirectQueryView::submitSaveForm);
    connect(m_saveCancel, &QPushButton::clicked, this, &DirectQueryView::closeSaveForm);
    // Hidden until "save current" is clicked; syncTemplates shows that link only while the form is
    // hidden.
    m_saveForm->hide();
    layout->addWidget(m_saveForm);

    m_userTemplateButtons = new QVBoxLayout;
    m_userTemplateButtons->setSpacing(6);
    layout->addLayout(m_userTemplateButtons);
    layout->addStretch(1);
    return panel;
}

QWidget *DirectQueryView::buildResponse()
{
    // The whole response block; syncResults hides it while there is neither an error nor data.
    m_response = new QWidget;
    m_response->setObjectName(u"direct-response"_s);
    auto *layout = new QVBoxLayout(m_response);
    layout->setContentsMargins(0, 0, 0, 0);
    m_responseTitle = new QLabel(m_response);
    setStyleClass(m_responseTitle, u"heading"_s);
    m_responseError = new QLabel(m_response);
    m_responseError->setObjectName(u"direct-response-error"_s);
    m_responseError->setWordWrap(true);
    // A cluster's error text is shown as text, never as HTML.
    m_responseError->setTextFormat(Qt::PlainText);
    // The error can be selected and copied but not edited.
    m_responseError->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setStyleClass(m_responseError, u"error"_s);
    m_responseText = new QPlainTextEdit(m_response);
    m_responseText->setObjectName(u"direct-response-text"_s);
    m_responseText->setReadOnly(true);
    m_responseText->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(12);
    m_responseText->setFont(mono);
    m_responseText->setMinimumHeight(320);
    layout->addWidget(m_responseTitle);
    layout->addWidget(m_responseError);
    layout->addWidget(m_responseText, 1);
    return m_response;
}

// ---- Texts ----

void DirectQueryView::retranslate()
{
    m_templatePrefix->setText(m_catalogue.t(u"direct.templateActivePrefix"_s));
    m_templateSave->setToolTip(m_catalogue.t(u"direct.templateSave"_s));
    m_templateSave->setAccessibleName(m_catalogue.t(u"direct.templateSave"_s));
    m_templateDelete->setToolTip(m_catalogue.t(u"direct.templateDelete"_s));
    m_templateDelete->setAccessibleName(m_catalogue.t(u"direct.templateDelete"_s));
    m_addVariable->setText(m_catalogue.t(u"direct.addVariable"_s));
    m_pickerGroupByAlias->setText(m_catalogue.t(u"constructor.groupByAlias"_s));
    m_pickerIndexList->setText(m_catalogue.t(u"constructor.indexList"_s));
    m_tabEditor->setText(m_catalogue.t(u"direct.tabEditor"_s));
    m_tabViewer->setText(m_catalogue.t(u"direct.tabViewer"_s));
    m_tabHide->setText(m_catalogue.t(u"direct.tabHide"_s));
    m_hint->setText(m_catalogue.t(u"direct.variablesHint"_s));
    m_url->setPlaceholderText(m_catalogue.t(u"direct.urlPlaceholder"_s));
    m_body->setPlaceholderText(m_catalogue.t(u"direct.bodyPlaceholder"_s));
    // Reads the copied mark's state, so this call is also how the button text changes back after a
    // copy.
    m_copy->setText(m_catalogue.t(m_copied->isActive() ? u"common.copied"_s : u"common.copy"_s));
    m_builtInHeading->setText(m_catalogue.t(u"direct.templatesDefault"_s));
    m_myHeading->setText(m_catalogue.t(u"direct.templatesMy"_s));
    m_saveCurrent->setText(m_catalogue.t(u"direct.templateSaveCurrent"_s));
    m_saveName->setPlaceholderText(m_catalogue.t(u"direct.templateNamePlaceholder"_s));
    m_saveButton->setText(m_catalogue.t(u"direct.templateSave"_s));
    m_saveCancel->setText(m_catalogue.t(u"direct.templateCancel"_s));
    m_responseTitle->setText(m_catalogue.t(u"direct.response"_s));
    m_insertMenu->retranslate();
    // The shown count is never -1, so the next syncVariables rebuilds all rows with the new
    // language's placeholders and titles.
    m_shownVariableCount = -1; // rows rebuilt with the new placeholders
    syncVariables();
    syncTemplates();
    syncResults();
    syncBodyError();
}

// ---- Store to view ----

void DirectQueryView::syncQuery()
{
    const DirectQuery &query = m_store.query();
    if (m_method->currentText() != query.direct_query_type) {
        // An unknown method finds -1 and leaves the combo box as it was.
        const int found = m_method->findText(query.direct_query_type);
        if (found >= 0)
            m_method->setCurrentIndex(found);
    }
    m_url->setFieldText(query.direct_url);
    m_body->setFieldText(query.direct_query);
    syncCurl();
    // The body's parse check is deferred to the timer rather than run on each keystroke.
    m_bodyCheck->start();
    const bool changes = m_store.hasUserTemplateChanges();
    // The save icon of the active user template is enabled only while the query differs from it.
    m_templateSave->setEnabled(changes);
}

void DirectQueryView::syncVariables()
{
    const DirectQuery &query = m_store.query();
    // The same name list feeds both fields and the insert menu, so all three agree on which
    // variables exist.
    const QStringList known = knownVariableNames(query);
    m_url->setKnownVariables(known);
    m_body->setKnownVariables(known);
    m_insertMenu->setVariables(known);

    const int count = int(query.direct_query_variables.size());
    if (count != m_shownVariableCount) {
        // Rows are rebuilt only when their number changes, so typing keeps the focus.
        m_shownVariableCount = count;
        // takeAt(0) empties the layout front to back; each row widget is deleted together with its
        // layout item.
        while (QLayoutItem *item = m_variableRows->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        for (int i = 0; i < count; ++i) {
            auto *row = new QWidget;
            row->setObjectName(u"direct-variable-row"_s);
            auto *rowLayout = new QHBoxLayout(row);
            rowLayout->setContentsMargins(0, 0, 0, 0);
            auto *name = new QLineEdit(row);
            name->setObjectName(u"direct-variable-name"_s);
            name->setPlaceholderText(m_catalogue.t(u"direct.varName"_s));
            name->setMaximumWidth(180);
            auto *value = new InputWithClear(row);
            value->lineEdit()->setObjectName(u"direct-variable-value"_s);
            value->setClearText(m_catalogue.t(u"common.clearField"_s));
            auto *remove = new IconRemoveButton(row);
            remove->setObjectName(u"direct-variable-remove"_s);
            remove->setTitle(m_catalogue.t(u"direct.removeVariable"_s));
            rowLayout->addWidget(name);
            rowLayout->addWidget(value, 1);
            rowLayout->addWidget(remove);
            // Each row's lambdas capture the row's position and look up the variable's name at
            // event time, so a row renamed to or from "index" changes its routing without a
            // rebuild.
            connect(name, &QLineEdit::textEdited, this, [this, i](const QString &text) { m_store.setVariableName(i, text); });
            connect(value, &InputWithClear::textEdited, this, [this, i](const QString &text) {
                // QList::value gives a default variable with an empty name for a position that no
                // longer exists, so a late event for a removed row goes to setVariableValue rather
                // than setDirectIndex.
                if (m_store.query().direct_query_variables.value(i).name.trimmed() == indexVariable)
                    m_store.setDirectIndex(text);
                else
                    m_store.setVariableValue(i, text);
            });
            connect(value, &InputWithClear::focusGained, this, [this, i, value] {
                // Selecting the whole value on focus lets typing replace it at once.
                value->lineEdit()->selectAll();
                if (m_store.query().direct_query_variables.value(i).name.trimmed() == indexVariable)
                    m_store.onIndexFocus();
            });
            connect(value, &InputWithClear::focusLost, this, [this, i] {
                if (m_store.query().direct_query_variables.value(i).name.trimmed() == indexVariable)
                    m_store.onIndexBlur();
            });
            // Removing changes the count, so the next syncVariables rebuilds the rows and their
            // positions.
            connect(remove, &IconRemoveButton::clicked, this, [this, i] { m_store.removeVariable(i); });
            m_variableRows->addWidget(row);
        }
    }
    for (int i = 0; i < count; ++i) {
        // After a rebuild or a same-count update, row i of the layout matches variable i of the
        // query.
        QWidget *row = m_variableRows->itemAt(i)->widget();
        const DirectVariable &variable = query.direct_query_variables.at(i);
        // Looked up by object name because the InputWithClear in the same row holds a QLineEdit of
        // its own.
        auto *name = row->findChild<QLineEdit *>(u"direct-variable-name"_s);
        auto *value = row->findChild<InputWithClear *>();
        // Set only on a difference, so the field being typed in keeps its caret and selection.
        if (name->text() != variable.name)
            name->setText(variable.name);
        const bool isIndex = variable.name.trimmed() == indexVariable;
        // The index row shows the query's index, not the variable's own value, matching where its
        // edits go.
        const QString shown = isIndex ? query.direct_index : variable.value;
        if (value->text() != shown)
            value->setText(shown);
        value->setPlaceholderText(
            m_catalogue.t(isIndex ? u"constructor.indexPlaceholder"_s : u"direct.varValue"_s));
    }
    // A new, renamed or removed index variable changes whether the picker is shown.
    syncPicker();
}

void DirectQueryView::syncPicker()
{
    // Shown only when the store allows it, the catalogue is loaded and an index variable exists; a
    // hidden picker is not rebuilt at all.
    const bool shown = m_store.canShowIndexes() && m_clusterData.catalogLoaded() && m_store.hasIndexVariable();
    m_picker->setVisible(shown);
    if (!shown)
        return;
    const bool byAlias = m_store.indexesShowMode() == u"groupByAlias";
    setStyleClassEnabled(m_pickerGroupByAlias, u"active"_s, byAlias);
    setStyleClassEnabled(m_pickerIndexList, u"active"_s, !byAlias);
    m_pickerTable->clear();
    const QString colIndex = m_catalogue.t(u"constructor.colIndex"_s);
    const QString colAlias = m_catalogue.t(u"constructor.colAlias"_s);
    // The grouping column comes first: aliases first in the by-alias view, indexes first in the
    // index list.
    m_pickerTable->setHeaderLabels(byAlias ? QStringList { colAlias, colIndex } : QStringList { colIndex, colAlias });
    // One line per name of the second column, so that each name is a link of its own.
    auto addRow = [this](const QString &first, bool firstIsLink, const QStringList &second) {
        // At least one line even with an empty second list. Example: first "logs", second ["a",
        // "b", "c"] gives three lines, with "logs" on the first only and each of a, b, c a link of
        // its own.
        for (qsizetype line = 0; line < std::max<qsizetype>(1, second.size()); ++line) {
            auto *item = new QTreeWidgetItem(m_pickerTable);
            if (line == 0) {
                item->setText(0, first);
                if (firstIsLink) {
                    item->setData(0, Qt::UserRole, first);
                    // A linked first cell is accent-coloured; a cell without a name, the "no
                    // alias" group, is muted italic and cannot be picked.
                    item->setForeground(0, palette::accent);
                } else {
                    QFont italic = item->font(0);
                    italic.setItalic(true);
                    item->setFont(0, italic);
                    item->setForeground(0, palette::mutedText);
                }
            }
            if (line < second.size()) {
                item->setText(1, second.at(line));
                item->setData(1, Qt::UserRole, second.at(line));
                item->setForeground(1, palette::accent);
            }
        }
    };
    int rows = 0;
    if (byAlias) {
        for (const AliasGroup &group : m_store.filteredAliases()) {
            // The limit counts groups or entries, not table lines, so a group with many indexes
            // can add more than one line per count.
            if (++rows > pickerMaxRows)
                break;
            // "no alias" is the store's group name for indexes without an alias; it is shown
            // translated and is not a pickable name.
            const bool none = group.name == u"no alias";
            addRow(none ? m_catalogue.t(u"constructor.noAlias"_s) : group.name, !none, group.indexes);
        }
    } else {
        for (const IndexEntry &entry : m_store.filteredIndexes()) {
            if (++rows > pickerMaxRows)
                break;
            addRow(entry.name, true, entry.aliases);
        }
    }
}

void DirectQueryView::syncTemplates()
{
    const std::optional<DirectTemplate> &active = m_store.activeTemplate();
    // The "active template" row shows only when some template is active.
    m_templateRow->setVisible(active.has_value());
    if (active)
        m_templateName->setText(templateDisplayName(m_catalogue, *active));
    const bool user = m_store.isUserTemplateActive();
    // Save and delete act only on user templates; a default template shows just its name.
    m_templateSave->setVisible(user);
    m_templateDelete->setVisible(user);
    m_templateSave->setEnabled(m_store.hasUserTemplateChanges());

    const QList<DirectTemplate> &defaults = m_store.defaultTemplates();
    // Bounded by both lists, matching buttons to templates by position.
    for (int i = 0; i < m_builtInButtons.size() && i < defaults.size(); ++i) {
        m_builtInButtons.at(i)->setText(templateDisplayName(m_catalogue, defaults.at(i)));
        m_builtInButtons.at(i)->setChecked(isActive(active, defaults.at(i)));
    }
    // The user template buttons are rebuilt each time, since templates can be added, renamed or
    // removed.
    while (QLayoutItem *item = m_userTemplateButtons->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const DirectTemplate &tmpl : m_store.userTemplates()) {
        auto *button = new QPushButton(tmpl.name);
        button->setObjectName(u"direct-template-user"_s);
        button->setCheckable(true);
        button->setChecked(isActive(active, tmpl));
        setStyleClass(button, u"template-button"_s);
        connect(button, &QPushButton::clicked, this, [this, tmpl] {
            m_store.applyTemplate(tmpl);
            syncTemplates();
        });
        m_userTemplateButtons->addWidget(button);
    }
    // Keeps the "save current" link hidden while the save form is open.
    m_saveCurrent->setVisible(!m_saveForm->isVisible());
}

void DirectQueryView::syncEditorTab()
{
    const QString tab = m_store.editorTab();
    setStyleClassEnabled(m_tabEditor, u"active"_s, tab == u"editor");
    setStyleClassEnabled(m_tabViewer, u"active"_s, tab == u"viewer");
    setStyleClassEnabled(m_tabHide, u"active"_s, tab == u"hide");
    // With "hide" both panes are hidden; only the tab links and the run button remain.
    m_editorPane->setVisible(tab == u"editor");
    m_viewerPane->setVisible(tab == u"viewer");
    // The preview is refreshed on switching, since syncCurl skips it while the viewer is not
    // shown.
    syncCurl();
}

void DirectQueryView::syncCurl()
{
    // The command line re-reads the whole body; a keystroke in a large body must not pay for it
    // while the command line is not on screen.
    if (m_store.editorTab() == u"viewer")
        m_curl->setPlainText(m_store.queryPreviewCurl());
}

void DirectQueryView::syncResults()
{
    const bool executing = m_store.executing();
    // The button is disabled during a request; execute also returns early then, which covers the
    // keyboard chord.
    setEnabledKeepingFocus(m_exec, !executing);
    m_exec->setText(m_catalogue.t(executing ? u"direct.executing"_s : u"direct.exec"_s));
    const QString error = m_store.resultErrorText();
    const DirectQueryStore::JsonPointer data = m_store.resultData();
    // The response block is shown for an error or for data; a success without a body has null data
    // and shows nothing.
    m_response->setVisible(!error.isEmpty() || data);
    // With an outside results widget, it shows errors and JSON; only a text answer without error
    // falls back to the plain-text area with its title.
    if (m_results) {
        // A text answer (the `_cat` APIs, for one) reads as the text it is, line by line, not as
        // one JSON string.
        const bool text = error.isEmpty() && data && data->is_string();
        // The outside widget hides for a text answer, so the two never show at the same time.
        m_results->setVisible(!text);
        m_responseTitle->setVisible(text);
        m_responseText->setVisible(text);
        if (text)
            m_responseText->setPlainText(toQString(data->get_string()));
        else
            m_responseText->clear();
        return;
    }
    m_responseError->setVisible(!error.isEmpty());
    m_responseError->setText(error);
    m_responseText->setVisible(error.isEmpty() && data);
    if (error.isEmpty() && data)
        m_responseText->setPlainText(data->is_string() ? toQString(data->get_string()) : prettyJson(*data));
    else
        m_responseText->clear();
}

void DirectQueryView::syncBodyError()
{
    const std::optional<QString> detail = m_store.bodyJsonErrorDetail();
    m_bodyError->setVisible(detail.has_value());
    // The parser's detail follows a translated "invalid JSON" prefix.
    if (detail)
        m_bodyError->setText(m_catalogue.t(u"direct.invalidJson"_s) + u": "_s + *detail);
    // The highlighter gets the failed parse position, or none when the body parses or is blank.
    m_body->highlighter()->setErrorAt(m_store.bodyJsonErrorPosition());
}

// ---- Actions ----

void DirectQueryView::execute()
{
    // Guards the keyboard chord, which does not look at the run button's state.
    if (m_store.executing())
        return;
    // The question is translated now; the dialogs are captured by reference and must outlive the
    // request, while exec takes the confirmation by value and keeps it in its own frame.
    DialogService &dialogs = m_dialogs;
    const QString question = m_catalogue.t(u"direct.confirmDelete"_s);
    startViewTask(this, m_store.exec([&dialogs, question]() -> QCoro::Task<bool> {
        co_return co_await dialogs.askYesNo(question);
    }));
}

void DirectQueryView::setResultsWidget(QWidget *results)
{
    // From here on, syncResults leaves error and JSON display to this widget.
    m_results = results;
    m_responseTitle->hide();
    m_responseError->hide();
    m_responseText->hide();
    // The widget is appended to the response block, after the built-in title, error and text.
    m_response->layout()->addWidget(results);
    syncResults();
}

void DirectQueryView::openInsertMenu(const QString &field, const QPoint &globalPosition)
{
    DirectVariableField *target = field == u"url" ? m_url : m_body;
    InsertTarget remembered;
    remembered.field = field;
    // The selection is read before the menu opens and takes the focus. Example: with "logs"
    // selected in "/logs/_search", start 1 and end 5 are kept.
    remembered.start = target->selectionStart();
    remembered.end = target->selectionEnd();
    remembered.position = globalPosition;
    m_insertTarget = remembered;
    // Refreshed here so variables added since the last sync are listed.
    m_insertMenu->setVariables(knownVariableNames(m_store.query()));
    m_insertMenu->popup(globalPosition);
}

void DirectQueryView::chooseVariable(const QString &name)
{
    const QString trimmed = name.trimmed();
    // Nothing happens without a remembered target (the menu was closed) or for an invalid name.
    if (!m_insertTarget || !isValidVariableName(trimmed))
        return;
    const InsertTarget target = *m_insertTarget;
    // The target is cleared before the store edits the field, so the query change that follows
    // cannot reuse it.
    m_insertMenu->hide();
    m_insertTarget.reset();
    m_store.insertVariableToken(target.field, trimmed, target.start, target.end);
    DirectVariableField *field = target.field == u"url" ? m_url : m_body;
    // The caret goes after the inserted "<name>": start plus name length plus the two angle
    // brackets. Example: start 1 and name "idx" put the caret at 7.
    field->placeCaret(target.start + int(trimmed.size()) + 2);
}

void DirectQueryView::askNewVariable()
{
    if (!m_insertTarget)
        return;
    // The menu's position is kept so it can reopen in the same place after an invalid name.
    const QPoint reopenAt = m_insertTarget->position;
    // No captures: the coroutine keeps its parameters in its own frame. The pair holds the
    // accepted name, and whether to reopen the menu when there is no name.
    auto ask = [](DialogService &dialogs, QString prompt, QString invalid) -> QCoro::Task<std::pair<std::optional<QString>, bool>> {
        const std::optional<QString> answer = co_await dialogs.prompt(prompt, QString());
        if (!answer || answer->trimmed().isEmpty())
            co_return std::pair { std::optional<QString>(), false };
        if (!isValidVariableName(answer->trimmed())) {
            co_await dialogs.showMessage(invalid);
            co_return std::pair { std::optional<QString>(), true };
        }
        // The answer is returned as typed; chooseVariable trims it again.
        co_return std::pair { answer, false };
    };
    startViewTask(this,
        ask(m_dialogs, m_catalogue.t(u"direct.newVariableNamePrompt"_s),
            m_catalogue.t(u"direct.newVariableNameInvalid"_s)),
        [this, reopenAt](const std::pair<std::optional<QString>, bool> &outcome) {
            // The handler checks m_insertTarget again, since it may have been cleared while the
            // dialog was open.
            if (outcome.first)
                chooseVariable(*outcome.first);
            else if (outcome.second && m_insertTarget)
                m_insertMenu->popup(reopenAt); // an invalid name keeps the menu
            else
                m_insertTarget.reset();
        });
}

void DirectQueryView::openSaveForm()
{
    // Prefilled with the active user template's name, so saving under the same name edits that
    // template.
    m_saveName->setText(m_store.isUserTemplateActive() ? m_store.activeTemplate()->name : QString());
    m_saveForm->show();
    m_saveCurrent->hide();
    m_saveName->setFocus(Qt::OtherFocusReason);
    // Selecting the prefilled name lets typing replace it with a new one.
    m_saveName->selectAll();
}

void DirectQueryView::closeSaveForm()
{
    m_saveForm->hide();
    // Cleared so the next opening starts from openSaveForm's prefill, not from stale text.
    m_saveName->clear();
    m_saveCurrent->show();
}

void DirectQueryView::submitSaveForm()
{
    const QString name = m_saveName->text().trimmed();
    // Only the active user template's own name means an edit; any other name, even another user
    // template's, saves a new one. Example: active "logs" and typed "logs" edit it; typed "logs2"
    // adds a new template.
    const bool edit = m_store.isUserTemplateActive() && m_store.activeTemplate()->name == name;
    startViewTask(this, m_store.saveUserTemplate(name, edit ? u"edit"_s : u"new"_s), [this](bool saved) {
        if (saved) {
            closeSaveForm();
            return;
        }
        // A failed save is reported as a missing name, the store's stated reason for returning
        // false.
        startViewTask(this, m_dialogs.showMessage(m_catalogue.t(u"direct.templateNameRequired"_s)));
    });
}

void DirectQueryView::saveActiveInPlace()
{
    // The save icon is disabled without changes, but the check is repeated here before writing.
    if (!m_store.isUserTemplateActive() || !m_store.hasUserTemplateChanges())
        return;
    startViewTask(this, m_store.saveUserTemplate(m_store.activeTemplate()->name, u"edit"_s),
        [this](bool) { closeSaveForm(); });
}

void DirectQueryView::deleteActive()
{
    // Takes a QPointer so the store is left untouched when the view is gone by the time the
    // question is answered.
    auto confirmAndDelete = [](QPointer<DirectQueryView> self, DialogService &dialogs, DirectQueryStore &store,
                                QString question) -> QCoro::Task<bool> {
        const bool yes = co_await dialogs.askYesNo(question);
        if (!self || !yes)
            co_return false;
        // The store's result decides whether the save form is closed.
        co_return co_await store.deleteActiveUserTemplate();
    };
    startViewTask(this,
        confirmAndDelete(this, m_dialogs, m_store, m_catalogue.t(u"direct.confirmDeleteTemplate"_s)),
        [this](bool deleted) {
            if (deleted)
                closeSaveForm();
        });
}

void DirectQueryView::copyPreview()
{
    // The copied mark starts only when the clipboard write reports success.
    if (m_desktop.writeClipboardText(m_store.queryPreviewCurl()))
        m_copied->start();
}

// ---- Layout ----

void DirectQueryView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Re-checked on every resize so the panels stack or sit side by side as soon as the width
    // crosses the limit.
    updateLayoutDirection();
}

void DirectQueryView::updateLayoutDirection()
{
    // Example: a width of 1100 puts the panels side by side, a width of 1099 stacks them.
    const QBoxLayout::Direction direction
        = width() >= sideBySideMinWidth ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (m_panels->direction() != direction)
        m_panels->setDirection(direction);
}

} // namespace kvn
