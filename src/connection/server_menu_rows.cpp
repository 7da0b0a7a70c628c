/*
 * Builds the widgets of the saved-servers menu. GroupFlyoutContent is one panel's body: the add
 * form or an actions row, then a ServerMenuSortable list of the entries under one parent (the root
 * when there is no group id). Host and group rows are built by ServerMenuRow::build, which asks
 * the subclass for its icon, tooltips, draggability and trailing mark. Everything is read and
 * written through a ServerMenuController and its shared ServerMenuState: editing, expansion, the
 * dragged id and the drop target. Rows, groups and lists redraw on dragChanged. Dropping on a list
 * moves the entry to a position in it, and dropping on a group appends it. Both go through
 * ServersStore::moveEntry as a view task.
 */
#include "connection/server_menu_rows.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

#include "connection/add_inline_form.h"
#include "connection/connection_icons.h"
#include "connection/server_menu_controller.h"
#include "connection/server_view_layout.h"
#include "i18n/catalogue.h"
#include "widgets/elided_label.h"
#include "widgets/palette.h"
#include "widgets/plain_text.h"
#include "widgets/style_class.h"
#include "widgets/view_task.h"

using namespace Qt::StringLiterals;

namespace kvn {

namespace {

// Also used as a spacer where no handle is shown, so names stay aligned.
constexpr int kHandleWidth = 16;
constexpr int kRowHeight = 30;

// The "⋮⋮" grip: the only place a drag of an entry can start.
class DragHandle final : public QLabel
{
public:
    // The row is kept to grab its image and to place the drag's hot spot.
    DragHandle(ServerMenuController &controller, QString entryId, QWidget *row)
        : QLabel(u"⋮⋮"_s, row)
        , m_controller(controller)
        , m_entryId(std::move(entryId))
        , m_row(row)
    {
        setObjectName(u"drag-handle"_s);
        setStyleClass(this, u"drag-handle"_s);
        setFixedWidth(kHandleWidth);
        setAlignment(Qt::AlignCenter);
        setCursor(Qt::OpenHandCursor);
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        // Every press is accepted, so it never reaches the row and cannot later count as a click
        // that activates the entry. Only a left press arms a drag.
        if (event->button() == Qt::LeftButton)
            m_pressPosition = event->position().toPoint();
        event->accept();
    }

    void mouseReleaseEvent(QMouseEvent *event) override
    {
        m_pressPosition.reset();
        event->accept();
    }

    void mouseMoveEvent(QMouseEvent *event) override
    {
        // A drag starts only once the left button has moved the start-drag distance. Example: with
        // a distance of 10, a move of (4, 5) has length 9 and waits.
        if (!m_pressPosition || !(event->buttons() & Qt::LeftButton)
            || (event->position().toPoint() - *m_pressPosition).manhattanLength()
                < QApplication::startDragDistance())
            return;
        // Cleared so that one press starts at most one drag.
        m_pressPosition.reset();
        ServerMenuState &state = m_controller.state();
        // drag->exec runs a nested event loop, so the state is guarded in case it is destroyed
        // meanwhile.
        QPointer<ServerMenuState> stateGuard(&state);
        auto *drag = new QDrag(this);
        drag->setMimeData(createEntryDragData(m_entryId));
        drag->setPixmap(m_row->grab());
        // The hot spot keeps the grabbed point of the row under the pointer.
        drag->setHotSpot(mapTo(m_row, event->position().toPoint()));
        // Marked active first, so ServerDropdown::rebuild postpones itself for the whole drag and
        // this handle stays alive.
        state.setDragSourceActive(true);
        state.startDrag(m_entryId);
        drag->exec(Qt::MoveAction, Qt::MoveAction);
        // Cleared whether the drop took place or was cancelled.
        if (stateGuard) {
            stateGuard->clearDrag();
            stateGuard->setDragSourceActive(false);
        }
    }

private:
    ServerMenuController &m_controller;
    QString m_entryId;
    QWidget *m_row;
    std::optional<QPoint> m_pressPosition;
};

QToolButton *rowButton(
    const QString &objectName, const QString &text, const QString &toolTip, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setText(text);
    button->setToolTip(toolTip);
    button->setAccessibleName(toolTip);
    // Without focus, clicking a button leaves focus where it was, for example in the rename input.
    // The tooltip doubles as the accessible name.
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    setStyleClass(button, u"menu-icon-button"_s);
    return button;
}

} // namespace

// ---- ServerMenuRow ---------------------------------------------------------------------------

ServerMenuRow::ServerMenuRow(ServerMenuController &controller, SavedEntry entry, int level, QWidget *parent)
    : QFrame(parent)
    , m_controller(controller)
    , m_entry(std::move(entry))
    , m_level(level)
{
    setProperty("entryId", m_entry.id);
    setAccessibleName(m_entry.name);
    setMinimumHeight(kRowHeight);
    // Each row checks on every drag change whether it is the one to fade.
    connect(&controller.state(), &ServerMenuState::dragChanged, this, &ServerMenuRow::updateDragLook);
}

ServerMenuRow::~ServerMenuRow() = default;

bool ServerMenuRow::isEditing() const
{
    return m_controller.state().editingId() == m_entry.id;
}

// Hosts can always be dragged. Groups override this.
bool ServerMenuRow::isDraggable() const
{
    return true;
}

QWidget *ServerMenuRow::trailingMark()
{
    return nullptr;
}

// Subclass constructors call this, not the base constructor, because the virtual calls here would
// reach only the base versions during base construction.
void ServerMenuRow::build()
{
    const Catalogue &catalogue = m_controller.catalogue();
    setStyleClass(
        this, m_entry.isGroup ? u"kvn-dropdown-item group-row"_s : u"kvn-dropdown-item host-row"_s);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 1, 4, 1);
    layout->setSpacing(4);

    const bool editing = isEditing();
    // No handle while renaming or for an entry that cannot be dragged. The spacer keeps the icon
    // in line.
    if (!editing && isDraggable()) {
        auto *handle = new DragHandle(m_controller, m_entry.id, this);
        handle->setToolTip(catalogue.t(u"servers.dragHandle"_s));
        handle->setAccessibleName(handle->toolTip());
        layout->addWidget(handle);
    } else {
        layout->addSpacing(kHandleWidth);
    }
    // A host inside a non-empty group id gets 8 px of extra indent.
    if (!m_entry.isGroup && m_entry.groupId && !m_entry.groupId->isEmpty())
        layout->addSpacing(8);

    auto *icon = new QLabel(this);
    icon->setObjectName(u"entry-symbol"_s);
    // Drawn at the device pixel ratio, so it stays sharp on high-DPI screens.
    icon->setPixmap(symbol().pixmap(QSize(16, 16), devicePixelRatioF()));
    icon->setToolTip(symbolToolTip());
    layout->addWidget(icon);

    if (editing) {
        // Starts from the state's editing name, not the entry's name, so typed text survives
        // rebuilds. Each edit is written back to the state.
        m_renameInput = new QLineEdit(m_controller.state().editingName(), this);
        m_renameInput->setObjectName(u"rename-input"_s);
        m_renameInput->installEventFilter(this);
        connect(m_renameInput, &QLineEdit::textEdited, this,
            [this](const QString &text) { m_controller.state().setEditingName(text); });
        connect(m_renameInput, &QLineEdit::returnPressed, this, &ServerMenuRow::commitRename);
        layout->addWidget(m_renameInput, 1);
        auto *save = rowButton(u"rename-save"_s, u"✓"_s, catalogue.t(u"common.save"_s), this);
        auto *cancel = rowButton(u"rename-cancel"_s, u"✕"_s, catalogue.t(u"common.cancel"_s), this);
        connect(save, &QToolButton::clicked, this, &ServerMenuRow::commitRename);
        connect(cancel, &QToolButton::clicked, this, [this] { m_controller.state().endEditing(); });
        layout->addWidget(save);
        layout->addWidget(cancel);
        // The editing row has no name, mark or rename and delete buttons.
        return;
    }

    auto *name = new ElidedLabel(m_entry.name, this);
    name->setObjectName(u"entry-name"_s);
    // Host tooltips show "name — host". Groups show only their name.
    name->setToolTip(plainToolTip(m_entry.isGroup ? m_entry.name : m_entry.name + u" — "_s + m_entry.host));
    layout->addWidget(name, 1);
    if (QWidget *mark = trailingMark())
        layout->addWidget(mark);
    auto *rename = rowButton(u"rename-button"_s, u"✎"_s, renameToolTip(), this);
    auto *remove = rowButton(u"delete-button"_s, u"×"_s, deleteToolTip(), this);
    setStyleClassEnabled(remove, u"danger"_s, true);
    connect(rename, &QToolButton::clicked, this,
        [this] { m_controller.state().startEditing(m_entry.id, m_entry.name); });
    connect(remove, &QToolButton::clicked, this,
        [this] { startViewTask(this, m_controller.servers().remove(m_entry)); });
    layout->addWidget(rename);
    layout->addWidget(remove);
    // A row built in the middle of a drag fades at once if its entry is the dragged one.
    updateDragLook();
}

void ServerMenuRow::commitRename()
{
    // Null unless the row was built in editing mode.
    if (!m_renameInput)
        return;
    // The row is rebuilt when the list changes, so the menu's state outlives it here.
    ServerMenuState *state = &m_controller.state();
    const QString id = m_entry.id;
    startViewTask(
        state, m_controller.servers().rename(m_entry, m_renameInput->text()), [state, id](bool renamed) {
            if (renamed && state->editingId() == id)
                state->endEditing();
        });
}

bool ServerMenuRow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_renameInput && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        m_controller.state().endEditing();
        // Escape cancels renaming and is consumed.
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

void ServerMenuRow::updateDragLook()
{
    const bool dragged = m_controller.state().draggingId() == m_entry.id;
    // Does nothing when the fade already matches; any installed effect counts as faded.
    if (dragged == (graphicsEffect() != nullptr))
        return;
    if (dragged) {
        auto *fade = new QGraphicsOpacityEffect(this);
        fade->setOpacity(0.4);
        setGraphicsEffect(fade);
    } else {
        setGraphicsEffect(nullptr);
    }
}

void ServerMenuRow::mousePressEvent(QMouseEvent *event)
{
    // A press is armed only with the left button and when the row is not being renamed.
    m_pressed = event->button() == Qt::LeftButton && !isEditing();
    event->accept();
}

void ServerMenuRow::mouseReleaseEvent(QMouseEvent *event)
{
    // A release outside the row cancels the click, so pressing and then dragging off does nothing.
    const bool clicked
        = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    event->accept();
    if (clicked)
        activate();
}

// ---- ServerMenuHost --------------------------------------------------------------------------

ServerMenuHost::ServerMenuHost(ServerMenuController &controller, SavedEntry entry, int level, QWidget *parent)
    : ServerMenuRow(controller, std::move(entry), level, parent)
{
    setCursor(Qt::PointingHandCursor);
    // Built here, after ServerMenuRow is complete, so the overrides are used.
    build();
}

QIcon ServerMenuHost::symbol() const
{
    return icons::server(palette::mutedText);
}

QString ServerMenuHost::symbolToolTip() const
{
    return m_entry.host;
}

QString ServerMenuHost::renameToolTip() const
{
    return m_controller.catalogue().t(u"servers.renameHost"_s);
}

QString ServerMenuHost::deleteToolTip() const
{
    return m_controller.catalogue().t(u"servers.deleteHost"_s);
}

void ServerMenuHost::activate()
{
    m_controller.chooseHost(m_entry);
}

// ---- ServerMenuGroup -------------------------------------------------------------------------

ServerMenuGroup::ServerMenuGroup(
    ServerMenuController &controller, SavedEntry entry, int level, QWidget *parent)
    : ServerMenuRow(controller, std::move(entry), level, parent)
{
    setAcceptDrops(true);
    build();
    // Repaints the dashed drop highlight whenever the drag changes.
    connect(&controller.state(), &ServerMenuState::dragChanged, this, qOverload<>(&QWidget::update));
}

QIcon ServerMenuGroup::symbol() const
{
    return icons::folder(palette::folder);
}

QString ServerMenuGroup::symbolToolTip() const
{
    return m_controller.catalogue().t(u"servers.group"_s);
}

QString ServerMenuGroup::renameToolTip() const
{
    return m_controller.catalogue().t(u"servers.renameGroup"_s);
}

QString ServerMenuGroup::deleteToolTip() const
{
    return m_controller.catalogue().t(u"servers.deleteGroup"_s);
}

bool ServerMenuGroup::isDraggable() const
{
    // Fixed groups get no drag handle.
    return !m_entry.isFixedGroup();
}

QWidget *ServerMenuGroup::trailingMark()
{
    // Inline mode shows ▾ when expanded and ▸ when collapsed. Otherwise › marks a flyout.
    if (m_controller.expandsGroupsInline()) {
        const bool expanded = m_controller.state().expandedGroupId() == m_entry.id;
        auto *mark = new QLabel(expanded ? u"▾"_s : u"▸"_s, this);
        mark->setObjectName(u"expand-mark"_s);
        return mark;
    }
    auto *mark = new QLabel(u"›"_s, this);
    mark->setObjectName(u"flyout-mark"_s);
    setStyleClass(mark, u"muted"_s);
    return mark;
}

void ServerMenuGroup::activate()
{
    // Toggles inline expansion, or opens the flyout one level below this row's panel.
    if (m_controller.expandsGroupsInline())
        m_controller.state().toggleExpanded(m_entry.id);
    else
        m_controller.openGroupFlyout(m_entry.id, this, m_level + 1);
}

bool ServerMenuGroup::isDropHighlighted() const
{
    const DropTarget target = m_controller.state().dropTarget();
    // The drop target is set to this group with index −1 when the drag leaves, which turns the
    // highlight off while keeping the parent.
    return m_controller.state().isDragging() && target.parent == m_entry.id && target.index >= 0;
}

DropTarget ServerMenuGroup::endTarget() const
{
    // Appends at the end. Example: a group with 3 children gives {id, 3}.
    return { m_entry.id, int(m_controller.servers().childrenOf(m_entry.id).size()) };
}

void ServerMenuGroup::enterEvent(QEnterEvent *event)
{
    QFrame::enterEvent(event);
    // Hovering opens the group's flyout, except while this group is being renamed.
    if (!m_controller.expandsGroupsInline() && !isEditing())
        m_controller.openGroupFlyout(m_entry.id, this, m_level + 1);
}

void ServerMenuGroup::leaveEvent(QEvent *event)
{
    QFrame::leaveEvent(event);
    // Starts the close timer of the flyout this row opened.
    if (!m_controller.expandsGroupsInline())
        m_controller.closeGroupFlyoutSoon(m_level + 1);
}

void ServerMenuGroup::dragEnterEvent(QDragEnterEvent *event)
{
    const auto id = entryIdFromDragData(event->mimeData());
    // Refuses data without an entry id and refuses a group dropped on itself.
    if (!id || *id == m_entry.id) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // Records the dragged id when the state is not yet tracking a drag, so highlights and markers
    // can follow it.
    if (!m_controller.state().isDragging())
        m_controller.state().startDrag(*id);
    m_controller.state().setDropTarget(endTarget());
    // Opening the flyout during the drag lets the entry be dropped at a chosen place inside the
    // group.
    if (!m_controller.expandsGroupsInline())
        m_controller.openGroupFlyout(m_entry.id, this, m_level + 1);
}

void ServerMenuGroup::dragMoveEvent(QDragMoveEvent *event)
{
    event->acceptProposedAction();
    m_controller.state().setDropTarget(endTarget());
}

void ServerMenuGroup::dragLeaveEvent(QDragLeaveEvent *event)
{
    QFrame::dragLeaveEvent(event);
    ServerMenuState &state = m_controller.state();
    // Cleared only if the target still points at this group's end. A neighbouring widget may
    // already have set its own target.
    if (state.dropTarget() == endTarget())
        state.setDropTarget({ m_entry.id, -1 });
}

void ServerMenuGroup::dropEvent(QDropEvent *event)
{
    const auto id = entryIdFromDragData(event->mimeData());
    if (!id) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // The target is computed before clearDrag, and the entry goes to the group's end.
    const DropTarget target = endTarget();
    m_controller.state().clearDrag();
    startViewTask(this, m_controller.servers().moveEntry(*id, target.parent, target.index));
}

void ServerMenuGroup::paintEvent(QPaintEvent *event)
{
    // Base painting comes first. The dashed accent border is drawn over it, inset by 1 px with
    // corners of radius 4.
    QFrame::paintEvent(event);
    if (!isDropHighlighted())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(palette::accent, 1.5, Qt::DashLine);
    painter.setPen(pen);
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
}

// ---- ServerMenuSortable ----------------------------------------------------------------------

ServerMenuSortable::ServerMenuSortable(
    ServerMenuController &controller, std::optional<QString> parentGroupId, int level, QWidget *parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_parent(std::move(parentGroupId))
    , m_marker(new QWidget(this))
{
    setObjectName(u"server-menu-list"_s);
    setAcceptDrops(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 1, 0, 1);
    layout->setSpacing(2);

    const ServersStore &servers = controller.servers();
    // Lists the children of the parent group, or the root entries when there is no parent.
    const SavedList entries = m_parent ? servers.childrenOf(*m_parent) : servers.rootEntries();
    for (const SavedEntry &entry : entries) {
        if (entry.isGroup) {
            auto *row = new ServerMenuGroup(controller, entry, level, this);
            m_rows.append(row);
            layout->addWidget(row);
            if (controller.expandsGroupsInline() && controller.state().expandedGroupId() == entry.id) {
                // An inline expanded group's content sits right below its row, indented by 12. It
                // is not in m_rows, so drop indexes count rows only.
                auto *content = new GroupFlyoutContent(controller, entry.id, level, this);
                content->setContentsMargins(12, 0, 0, 0);
                layout->addWidget(content);
            }
        } else {
            auto *row = new ServerMenuHost(controller, entry, level, this);
            m_rows.append(row);
            layout->addWidget(row);
        }
    }

    m_marker->setObjectName(u"drop-marker"_s);
    // A 2 px accent line that lets mouse events pass through, so drops still reach the list.
    m_marker->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_marker->setAutoFillBackground(true);
    QPalette markerPalette = m_marker->palette();
    markerPalette.setColor(QPalette::Window, palette::accent);
    m_marker->setPalette(markerPalette);
    m_marker->hide();
    connect(&controller.state(), &ServerMenuState::dragChanged, this, &ServerMenuSortable::updateMarker);
}

int ServerMenuSortable::dropIndexAtY(int y) const
{
    QList<int> middles;
    middles.reserve(m_rows.size());
    // Each row's vertical centre goes to dropIndexAt together with the pointer's y.
    for (const ServerMenuRow *row : m_rows)
        middles.append(row->geometry().center().y());
    return dropIndexAt(middles, y);
}

void ServerMenuSortable::dragEnterEvent(QDragEnterEvent *event)
{
    const auto id = entryIdFromDragData(event->mimeData());
    if (!id) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    if (!m_controller.state().isDragging())
        m_controller.state().startDrag(*id);
    // The target's parent is this list's parent, and its index comes from the pointer's height.
    m_controller.state().setDropTarget({ m_parent, dropIndexAtY(event->position().toPoint().y()) });
}

void ServerMenuSortable::dragMoveEvent(QDragMoveEvent *event)
{
    if (!entryIdFromDragData(event->mimeData())) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    m_controller.state().setDropTarget({ m_parent, dropIndexAtY(event->position().toPoint().y()) });
}

void ServerMenuSortable::dragLeaveEvent(QDragLeaveEvent *event)
{
    QWidget::dragLeaveEvent(event);
    ServerMenuState &state = m_controller.state();
    // Only a target in this list is reset. Index −1 hides the marker and keeps the parent.
    if (state.dropTarget().parent == m_parent)
        state.setDropTarget({ m_parent, -1 });
}

void ServerMenuSortable::dropEvent(QDropEvent *event)
{
    const auto id = entryIdFromDragData(event->mimeData());
    if (!id) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    const DropTarget target = m_controller.state().dropTarget();
    // Uses the index the marker showed when the target is this list, otherwise recomputes it from
    // where the drop happened.
    const int index = target.parent == m_parent && target.index >= 0
        ? target.index
        : dropIndexAtY(event->position().toPoint().y());
    // The drag is cleared before the move starts, which removes the marker and the fade.
    m_controller.state().clearDrag();
    startViewTask(this, m_controller.servers().moveEntry(*id, m_parent, index));
}

void ServerMenuSortable::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The marker spans the list's width, so it follows resizes.
    updateMarker();
}

void ServerMenuSortable::updateMarker()
{
    const DropTarget target = m_controller.state().dropTarget();
    // Shown only during a drag whose target is this list with a valid index.
    if (!m_controller.state().isDragging() || target.parent != m_parent || target.index < 0) {
        m_marker->hide();
        return;
    }
    int y = 0;
    // An index within the rows puts the line just above that row. An index past the end puts it
    // below the last layout widget, which can be inline expanded content rather than a row.
    if (target.index < m_rows.size()) {
        y = m_rows.at(target.index)->geometry().top() - 1;
    } else if (auto *last
        = layout()->count() > 0 ? layout()->itemAt(layout()->count() - 1)->widget() : nullptr) {
        y = last->geometry().bottom() + 1;
    }
    // Two pixels high, centred on y and kept at 0 or below. Example: a row top of 1 gives y 0 and
    // the marker at 0.
    m_marker->setGeometry(0, std::max(0, y - 1), width(), 2);
    m_marker->show();
    // Raised above the rows it overlaps.
    m_marker->raise();
}

// ---- GroupFlyoutContent ----------------------------------------------------------------------

GroupFlyoutContent::GroupFlyoutContent(
    ServerMenuController &controller, std::optional<QString> groupId, int level, QWidget *parent)
    : QWidget(parent)
    , m_groupId(std::move(groupId))
{
    // The object name tells the root's content apart from a group's.
    setObjectName(m_groupId ? u"group-flyout-content"_s : u"server-menu-content"_s);
    ServersStore &servers = controller.servers();
    const Catalogue &catalogue = controller.catalogue();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    const auto addMode = servers.addMode();
    // The form shows in the panel whose group equals the add mode's parent. For the root both are
    // empty.
    const bool formHere = addMode && addMode->parentGroupId == m_groupId;
    if (formHere) {
        layout->addWidget(new AddInlineForm(servers, catalogue, this));
    } else {
        auto *actions = new QHBoxLayout;
        actions->setContentsMargins(0, 0, 0, 0);
        actions->setSpacing(4);
        auto *addGroup = new QToolButton(this);
        addGroup->setObjectName(m_groupId ? u"add-group-to-group-button"_s : u"add-group-button"_s);
        addGroup->setText(u"+ "_s + catalogue.t(u"servers.addGroup"_s));
        setStyleClass(addGroup, u"menu-action"_s);
        addGroup->setCursor(Qt::PointingHandCursor);
        connect(addGroup, &QToolButton::clicked, this,
            [&servers, group = m_groupId] { servers.startAdd(AddMode::Type::Group, group); });
        actions->addWidget(addGroup);
        // Saving the current host is offered only while it is unsaved.
        if (servers.hostIsUnsaved()) {
            auto *saveHost = new QToolButton(this);
            saveHost->setObjectName(m_groupId ? u"save-host-to-group-button"_s : u"save-host-button"_s);
            saveHost->setText(u"💾 "_s + catalogue.t(u"servers.saveHost"_s));
            setStyleClass(saveHost, u"menu-action"_s);
            saveHost->setCursor(Qt::PointingHandCursor);
            connect(saveHost, &QToolButton::clicked, this,
                [&servers, group = m_groupId] { servers.startAdd(AddMode::Type::Host, group); });
            actions->addWidget(saveHost);
        }
        actions->addStretch(1);
        layout->addLayout(actions);
    }

    m_list = new ServerMenuSortable(controller, m_groupId, level, this);
    layout->addWidget(m_list);
    // The placeholder appears only in a group, never the root, and not while the add form fills
    // the panel.
    if (m_groupId && m_list->rows().isEmpty() && !formHere) {
        auto *empty = new QLabel(catalogue.t(u"servers.emptyGroup"_s), this);
        empty->setObjectName(u"empty-group"_s);
        setStyleClass(empty, u"muted empty-group"_s);
        empty->setAlignment(Qt::AlignCenter);
        layout->addWidget(empty);
    }
}

} // namespace kvn
