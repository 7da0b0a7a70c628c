/*
 * Implements the saved-servers button and the floating menu it opens. The menu is a QFrame
 * parented to the button's top-level window, with a GroupFlyoutContent inside a padded scroll
 * area. With a fine pointer, group rows open GroupFlyout panels, one per nesting level, kept in
 * m_flyouts. Store signals and menu-state signals schedule one deferred rebuild. The rebuild
 * replaces the content, rebuilds or closes the flyouts, gives focus back to an inline input, and
 * places everything again. While the menu is open, an application-wide event filter closes it on
 * outside presses in its window and places it again when the window is resized.
 */
#include "connection/server_dropdown.h"

#include <QApplication>
#include <QEvent>
#include <QInputDevice>
#include <QLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

#include "connection/server_menu_rows.h"
#include "connection/server_menu_state.h"
#include "connection/server_view_layout.h"
#include "i18n/catalogue.h"
#include "widgets/plain_text.h"
#include "widgets/style_class.h"
#include "widgets/view_task.h"

using namespace Qt::StringLiterals;

namespace kvn {

namespace {

// The same padding goes on all four sides of both the menu and the flyouts, around their scroll
// area.
constexpr int kPanelPadding = 6;
// Entering either the group row or the flyout stops the timer, so the pointer has this long to
// cross between them.
constexpr int kFlyoutCloseDelayMs = 120;

// Gives the panel a vertical layout holding one frameless scroll area. The scroll area is owned by
// the panel. Horizontal scrolling is off and the content is resized to the viewport, so the
// panel's fixed width decides the content's width.
QScrollArea *panelScrollArea(QFrame *panel)
{
    auto *scroll = new QScrollArea(panel);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The viewport leaves its background unpainted, so the panel's styled background shows
    // through.
    scroll->viewport()->setAutoFillBackground(false);
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(kPanelPadding, kPanelPadding, kPanelPadding, kPanelPadding);
    layout->addWidget(scroll);
    return scroll;
}

// Height and width the panel needs around its content.
QSize panelChrome(const QFrame *panel)
{
    // Needs a layout on the panel, as panelScrollArea gives it. The frame is counted twice, once
    // for each side. Example: margins of 6 and a frame width of 1 give 6+6+2 = 14 both ways.
    const QMargins margins = panel->layout()->contentsMargins();
    const int frame = 2 * panel->frameWidth();
    return { margins.left() + margins.right() + frame, margins.top() + margins.bottom() + frame };
}

// The old content is hidden at once but deleted later, because the change that led here can come
// from a handler still running inside one of its rows.
void replaceContent(QScrollArea *scroll, QWidget *content)
{
    if (QWidget *old = scroll->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    scroll->setWidget(content);
}

// The menu and flyouts are children of the window, so anchors are measured in the window's
// coordinates.
QRect rectInWindow(const QWidget *widget, const QWidget *window)
{
    return { widget->mapTo(window, QPoint(0, 0)), widget->size() };
}

// The widget a press lands on; a press reported to the window itself is resolved to the child
// under the pointer.
const QWidget *pressTarget(QObject *receiver, const QMouseEvent *event)
{
    // A receiver that is not a widget gives null, so the press is ignored. An ordinary child
    // widget is returned as it is.
    const auto *widget = qobject_cast<const QWidget *>(receiver);
    if (!widget || !widget->isWindow())
        return widget;
    // If the pointer is over the window's own background, the window itself is the target.
    const QWidget *child = widget->childAt(event->position().toPoint());
    return child ? child : widget;
}

void focusAtEnd(QLineEdit *input)
{
    input->setFocus(Qt::OtherFocusReason);
    // Places the cursor after the last character, so typing goes on from the existing text.
    input->setCursorPosition(int(input->text().size()));
}

} // namespace

// Returns true at the first mouse or touchpad found. Otherwise it returns false only if a
// touchscreen was seen. Example: a touchscreen followed by a mouse gives true, because the loop
// goes on past the touchscreen.
bool hasFinePointer()
{
    bool touchScreen = false;
    for (const QInputDevice *device : QInputDevice::devices()) {
        if (device->type() == QInputDevice::DeviceType::Mouse
            || device->type() == QInputDevice::DeviceType::TouchPad)
            return true;
        touchScreen = touchScreen || device->type() == QInputDevice::DeviceType::TouchScreen;
    }
    // Platforms that report no devices at all (offscreen, some remote sessions) are driven by a mouse.
    return !touchScreen;
}

// ---- GroupFlyout -----------------------------------------------------------------------------

GroupFlyout::GroupFlyout(ServerMenuController &controller, QString groupId, int level, QWidget *window)
    : QFrame(window)
    , m_controller(controller)
    , m_groupId(std::move(groupId))
    , m_level(level)
    , m_scroll(nullptr)
    , m_closeTimer(new QTimer(this))
{
    setObjectName(u"kvn-group-flyout"_s);
    setProperty("groupId", m_groupId);
    setStyleClass(this, u"floating-panel"_s);
    setFrameShape(QFrame::StyledPanel);
    // The scroll area stays empty until rebuild() fills it.
    m_scroll = panelScrollArea(this);
    m_closeTimer->setSingleShot(true);
    m_closeTimer->setInterval(kFlyoutCloseDelayMs);
    // ServerDropdown connects this signal to closeFlyoutsFrom, so a timeout closes this flyout and
    // every deeper one.
    connect(m_closeTimer, &QTimer::timeout, this, [this] { Q_EMIT closeRequested(m_level); });
}

void GroupFlyout::setAnchor(QWidget *row)
{
    // Held in a QPointer, so a row deleted by a rebuild reads as null instead of dangling.
    m_anchor = row;
}

void GroupFlyout::rebuild()
{
    // The new content gets this flyout's level, so its group rows open flyouts one level deeper.
    replaceContent(m_scroll, new GroupFlyoutContent(m_controller, m_groupId, m_level, this));
    place();
}

void GroupFlyout::place()
{
    // The parent is the window given to the constructor.
    QWidget *window = parentWidget();
    if (!window)
        return;
    // A row that a rebuild has taken out keeps its last place.
    if (m_anchor && window->isAncestorOf(m_anchor))
        m_anchorRect = rectInWindow(m_anchor, window);
    // Width takes the content hint, the chrome and a scroll bar's width. The height is the content
    // plus chrome, capped by the window. Example: hint 200×300, chrome 14×14 and a bar of 12 ask
    // for width 226 and height min(314, cap).
    const QSize chrome = panelChrome(this);
    const QSize hint = m_scroll->widget() ? m_scroll->widget()->sizeHint() : QSize();
    const int scrollBar = m_scroll->verticalScrollBar()->sizeHint().width();
    const int width = groupFlyoutWidth(hint.width() + chrome.width() + scrollBar, window->width());
    const int height = std::min(hint.height() + chrome.height(), groupFlyoutMaxHeight(window->height()));
    // A fixed size keeps the panel from being resized by its own layout.
    setFixedSize(width, height);
    move(groupFlyoutPosition(m_anchorRect, window->size(), size()));
    // Raised above the menu and any shallower flyouts.
    raise();
}

void GroupFlyout::stopCloseTimer()
{
    m_closeTimer->stop();
}

void GroupFlyout::startCloseTimer()
{
    m_closeTimer->start();
}

void GroupFlyout::enterEvent(QEnterEvent *event)
{
    QFrame::enterEvent(event);
    // Stops the close timers of this level and every shallower one, so moving deeper keeps the
    // whole chain open.
    m_controller.keepGroupFlyout(m_level);
}

void GroupFlyout::leaveEvent(QEvent *event)
{
    QFrame::leaveEvent(event);
    // Starts only this flyout's timer. Coming back within the delay stops it again.
    m_controller.closeGroupFlyoutSoon(m_level);
}

// ---- ServerDropdown --------------------------------------------------------------------------

ServerDropdown::ServerDropdown(ServersStore &servers, const Catalogue &catalogue, QWidget *parent)
    : QToolButton(parent)
    , m_servers(servers)
    , m_catalogue(catalogue)
    , m_state(new ServerMenuState(this))
{
    setObjectName(u"servers-menu-button"_s);
    setStyleClass(this, u"servers-menu-button"_s);
    setCursor(Qt::PointingHandCursor);
    setToolButtonStyle(Qt::ToolButtonTextOnly);

    // The same button opens and closes the menu.
    connect(this, &QToolButton::clicked, this, [this] {
        if (isMenuOpen())
            closeMenu();
        else
            openMenu();
    });
    // These store changes rebuild only while the menu is open, because scheduleRebuild ignores a
    // closed menu.
    connect(&servers, &ServersStore::listChanged, this, &ServerDropdown::scheduleRebuild);
    connect(&servers, &ServersStore::addModeChanged, this, &ServerDropdown::onAddModeChanged);
    connect(&servers, &ServersStore::currentAliasChanged, this, &ServerDropdown::onCurrentAliasChanged);
    connect(m_state, &ServerMenuState::editingChanged, this, [this] {
        // When editing starts, the next rebuild focuses the rename input. When editing ends, the
        // flag is cleared.
        m_focusRenameNext = m_state->editingId().has_value();
        scheduleRebuild();
    });
    connect(m_state, &ServerMenuState::expandedChanged, this, &ServerDropdown::scheduleRebuild);
    connect(m_state, &ServerMenuState::dragChanged, this, [this] {
        // Runs a rebuild that was postponed during a drag from a row, once the drag source is no
        // longer active.
        if (m_rebuildPending && !m_state->isDragSourceActive())
            QTimer::singleShot(0, this, &ServerDropdown::rebuild);
    });
    connect(&catalogue, &Catalogue::languageChanged, this, &ServerDropdown::retranslate);
    retranslate();
}

ServerDropdown::~ServerDropdown()
{
    // The event filter is removed in case the menu is still open. qApp is checked because this can
    // run after the application object is gone.
    if (qApp)
        qApp->removeEventFilter(this);
    // The flyouts and the menu are children of the window, not of this button, so they are deleted
    // here.
    qDeleteAll(m_flyouts);
    m_flyouts.clear();
    delete m_menu.data();
}

bool ServerDropdown::isMenuOpen() const
{
    return m_menu && m_menu->isVisible();
}

void ServerDropdown::openMenu()
{
    if (isMenuOpen())
        return;
    QWidget *host = window();
    // A menu built for another window (the button was moved to a new window) is deleted and
    // created again under the current one.
    if (m_menu && m_window != host) {
        delete m_menu.data();
        // The scroll area was a child of the deleted menu.
        m_menuScroll = nullptr;
    }
    m_window = host;
    if (!m_menu) {
        m_menu = new QFrame(host);
        m_menu->setObjectName(u"kvn-servers-menu"_s);
        setStyleClass(m_menu, u"floating-panel"_s);
        m_menu->setFrameShape(QFrame::StyledPanel);
        m_menuScroll = panelScrollArea(m_menu);
    }
    // Checked again on each opening, since input devices can be added or removed.
    m_inlineGroups = !hasFinePointer();
    // Called directly because scheduleRebuild does nothing while the menu is still hidden.
    rebuild();
    m_menu->show();
    placeMenu();
    // Measured once the content has been laid out and polished.
    QTimer::singleShot(0, this, &ServerDropdown::placeMenu);
    // Installed only while the menu is open. closeMenu removes it.
    qApp->installEventFilter(this);
    setStyleClassEnabled(this, u"open"_s, true);
    Q_EMIT menuOpenChanged(true);
}

void ServerDropdown::closeMenu()
{
    if (!isMenuOpen())
        return;
    qApp->removeEventFilter(this);
    m_state->endEditing();
    m_state->collapse();
    m_state->clearDrag();
    if (m_servers.addMode())
        m_servers.cancelAdd();
    // Level 1 and deeper means all flyouts.
    closeFlyoutsFrom(1);
    m_menu->hide();
    setStyleClassEnabled(this, u"open"_s, false);
    Q_EMIT menuOpenChanged(false);
}

void ServerDropdown::retranslate()
{
    updateLabel();
    if (isMenuOpen())
        scheduleRebuild();
}

void ServerDropdown::setLabelMaxWidth(int width)
{
    // Avoids cutting the label again when the width has not changed.
    if (width == m_labelMaxWidth)
        return;
    m_labelMaxWidth = width;
    updateLabel();
}

void ServerDropdown::updateLabel()
{
    QString label;
    bool muted = false;
    // Order of the label: the saved alias, else the muted unsaved-host text, else the generic menu
    // label.
    if (const auto alias = m_servers.currentAlias()) {
        label = *alias;
    } else if (m_servers.hostIsUnsaved()) {
        label = m_catalogue.t(u"servers.unsavedHost"_s);
        muted = true;
    } else {
        label = m_catalogue.t(u"servers.menuLabel"_s);
    }
    // Example: with width 140 a long alias is cut with an ellipsis and " ▾" is added. With 0 or
    // less only the arrow is shown.
    setText(m_labelMaxWidth > 0 ? fontMetrics().elidedText(label, Qt::ElideRight, m_labelMaxWidth) + u" ▾"_s
                                : u"▾"_s);
    setToolTip(plainToolTip(label));
    setAccessibleName(label);
    setStyleClassEnabled(this, u"muted"_s, muted);
}

void ServerDropdown::onAddModeChanged()
{
    const auto mode = m_servers.addMode();
    if (mode == m_builtAddMode)
        return; // only the form's text changed; its input already shows it
    // Opening the form makes the next rebuild focus its input. Closing it clears the flag.
    m_focusAddFormNext = mode.has_value();
    scheduleRebuild();
}

void ServerDropdown::onCurrentAliasChanged()
{
    updateLabel();
    // Rebuilds only when the rows would differ: the unsaved state shows or hides the save-host
    // button, and the alias is compared as well.
    if (m_servers.hostIsUnsaved() != m_builtHostIsUnsaved || m_servers.currentAlias() != m_builtAlias)
        scheduleRebuild();
}

void ServerDropdown::scheduleRebuild()
{
    // Several changes within one turn of the event loop lead to a single rebuild.
    if (!isMenuOpen() || m_rebuildPending)
        return;
    m_rebuildPending = true;
    // Deferred: the change usually comes from a handler of a row that the rebuild replaces.
    QTimer::singleShot(0, this, &ServerDropdown::rebuild);
}

void ServerDropdown::rebuild()
{
    if (!m_menu || !m_menuScroll)
        return;
    // While a row's handle runs the drag, replacing the content would delete it. The rebuild is
    // marked pending and the dragChanged handler starts it again later.
    if (m_state->isDragSourceActive()) {
        m_rebuildPending = true;
        return;
    }
    m_rebuildPending = false;

    // Focus is captured before the old widgets go away, so a focused add input or rename input
    // gets focus back in the new content.
    const QWidget *focused = QApplication::focusWidget();
    const bool keepFocus = focused && isInsideMenu(focused);
    const bool focusAddForm
        = m_focusAddFormNext || (keepFocus && focused->objectName() == u"add-inline-input"_s);
    const bool focusRename = m_focusRenameNext || (keepFocus && focused->objectName() == u"rename-input"_s);
    m_focusAddFormNext = false;
    m_focusRenameNext = false;

    // Recorded so onAddModeChanged and onCurrentAliasChanged can tell whether the rows need
    // rebuilding.
    m_builtAddMode = m_servers.addMode();
    m_builtHostIsUnsaved = m_servers.hostIsUnsaved();
    m_builtAlias = m_servers.currentAlias();

    // No group id and level 0 make the root content.
    replaceContent(m_menuScroll, new GroupFlyoutContent(*this, std::nullopt, 0, m_menu));
    // Flyouts are checked in level order. At the first one whose group is gone, closeFlyoutsFrom(i
    // + 1) closes it (level i + 1 is index i) and every deeper one.
    for (qsizetype i = 0; i < m_flyouts.size(); ++i) {
        GroupFlyout *flyout = m_flyouts.at(i);
        const bool exists = std::any_of(m_servers.list().cbegin(), m_servers.list().cend(),
            [flyout](const SavedEntry &entry) { return entry.isGroup && entry.id == flyout->groupId(); });
        if (!exists) {
            closeFlyoutsFrom(int(i) + 1);
            break;
        }
        // The anchor is looked for in the panel one level up: the menu for level 1, otherwise the
        // previous flyout. That panel was just rebuilt, which is why the loop goes in order. If no
        // visible row matches, place() keeps the last rectangle.
        QWidget *container = i == 0 ? static_cast<QWidget *>(m_menu.data()) : m_flyouts.at(i - 1);
        const auto rows = container->findChildren<ServerMenuGroup *>();
        for (ServerMenuGroup *row : rows) {
            if (row->entryId() == flyout->groupId() && !row->isHidden())
                flyout->setAnchor(row);
        }
        flyout->rebuild();
    }

    // Searches the menu first, then the flyouts from shallow to deep.
    const auto findInput = [this](const QString &name) -> QLineEdit * {
        if (auto *input = m_menu->findChild<QLineEdit *>(name))
            return input;
        for (GroupFlyout *flyout : std::as_const(m_flyouts)) {
            if (auto *input = flyout->findChild<QLineEdit *>(name))
                return input;
        }
        return nullptr;
    };
    // Renaming takes precedence over the add form when both want focus.
    if (QLineEdit *input = focusRename ? findInput(u"rename-input"_s) : nullptr)
        focusAtEnd(input);
    else if (QLineEdit *form = focusAddForm ? findInput(u"add-inline-input"_s) : nullptr)
        focusAtEnd(form);
    placeMenu();
}

// Example: content 400 high, chrome 14, window 300 and margin m give height min(414, 300 − 2m),
// never below 0. The width is always kServersMenuWidth.
void ServerDropdown::placeMenu()
{
    if (!isMenuOpen() || !m_window)
        return;
    const QSize chrome = panelChrome(m_menu);
    const QWidget *content = m_menuScroll->widget();
    const int contentHeight = content ? content->sizeHint().height() : 0;
    const int height = std::min(contentHeight + chrome.height(), m_window->height() - 2 * kWindowMargin);
    m_menu->setFixedSize(kServersMenuWidth, std::max(height, 0));
    m_menu->move(serversMenuPosition(rectInWindow(this, m_window), m_window->size(), m_menu->size()));
    m_menu->raise();
    // Flyouts follow, since their anchor rows may have moved.
    for (GroupFlyout *flyout : std::as_const(m_flyouts))
        flyout->place();
}

void ServerDropdown::openGroupFlyout(const QString &groupId, QWidget *row, int level)
{
    if (!isMenuOpen() || !m_window || level < 1)
        return;
    // If the same group is already open at this level, only the anchor is updated and the timers
    // are stopped.
    const qsizetype index = level - 1;
    if (index < m_flyouts.size() && m_flyouts.at(index)->groupId() == groupId) {
        m_flyouts.at(index)->setAnchor(row);
        keepGroupFlyout(level);
        return;
    }
    closeFlyoutsFrom(level);
    // Opens a new flyout only directly after the open chain. Example: one flyout open and level 3
    // asked gives index 2, not 1, so nothing opens.
    if (index != m_flyouts.size())
        return;
    // Parented to the window, so it can float outside the menu's bounds.
    auto *flyout = new GroupFlyout(*this, groupId, level, m_window);
    connect(flyout, &GroupFlyout::closeRequested, this, &ServerDropdown::closeFlyoutsFrom);
    m_flyouts.append(flyout);
    flyout->setAnchor(row);
    flyout->rebuild();
    flyout->show();
    flyout->place();
    // Placed again after layout and polish, as the menu is.
    QTimer::singleShot(0, flyout, &GroupFlyout::place);
    keepGroupFlyout(level);
}

void ServerDropdown::closeGroupFlyoutSoon(int level)
{
    // Levels without a flyout are ignored.
    if (level >= 1 && level <= m_flyouts.size())
        m_flyouts.at(level - 1)->startCloseTimer();
}

void ServerDropdown::keepGroupFlyout(int level)
{
    for (qsizetype i = 0; i < std::min<qsizetype>(level, m_flyouts.size()); ++i)
        m_flyouts.at(i)->stopCloseTimer();
}

void ServerDropdown::closeFlyoutsFrom(int level)
{
    // Removes from the deepest flyout until fewer than `level` remain. A level past the count
    // closes nothing. Deletion is deferred because this can run from a flyout's own timer signal.
    while (!m_flyouts.isEmpty() && m_flyouts.size() >= level) {
        GroupFlyout *flyout = m_flyouts.takeLast();
        flyout->hide();
        flyout->deleteLater();
    }
}

void ServerDropdown::chooseHost(const SavedEntry &entry)
{
    // The menu closes before the selection task starts, with the button as the task's owner.
    closeMenu();
    startViewTask(this, m_servers.selectHost(entry));
}

bool ServerDropdown::isInsideMenu(const QWidget *widget) const
{
    // Walks up the parent chain. The button, the menu and each flyout count as inside, and so do
    // their descendants.
    for (const QWidget *part = widget; part; part = part->parentWidget()) {
        if (part == this || part == m_menu.data())
            return true;
        if (std::any_of(m_flyouts.cbegin(), m_flyouts.cend(),
                [part](const GroupFlyout *flyout) { return flyout == part; }))
            return true;
    }
    return false;
}

bool ServerDropdown::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        // Only presses in our own window: a message dialog of the stores must not close the menu.
        const QWidget *target = pressTarget(watched, static_cast<QMouseEvent *>(event));
        // A press on the button counts as inside, so its clicked handler does the toggling instead
        // of a close followed by a reopen.
        if (target && m_window && target->window() == m_window && !isInsideMenu(target))
            closeMenu();
        break;
    }
    case QEvent::Resize:
        if (watched == m_window)
            placeMenu();
        break;
    default:
        break;
    }
    // Events are only watched, never consumed.
    return QToolButton::eventFilter(watched, event);
}

} // namespace kvn
