#pragma once

#include <optional>

#include <QFrame>
#include <QList>
#include <QPointer>
#include <QToolButton>

#include "connection/server_menu_controller.h"
#include "connection/servers_store.h"

class QScrollArea;
class QTimer;

namespace kvn {

class GroupFlyoutContent;

// A floating panel beside a group row holding the group's content; closes 120 ms after the
// pointer has left both.
class GroupFlyout final : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GroupFlyout)

public:
    GroupFlyout(ServerMenuController &controller, QString groupId, int level, QWidget *window);

    QString groupId() const { return m_groupId; }
    int level() const { return m_level; }
    void setAnchor(QWidget *row);
    void rebuild();
    void place();
    void stopCloseTimer();
    void startCloseTimer();
    QTimer *closeTimer() const { return m_closeTimer; }

Q_SIGNALS:
    void closeRequested(int level);

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    ServerMenuController &m_controller;
    QString m_groupId;
    int m_level;
    QPointer<QWidget> m_anchor;
    QRect m_anchorRect;
    QScrollArea *m_scroll;
    QTimer *m_closeTimer;
};

// The saved-servers menu button on the host input and the floating menu it opens: the tree of
// saved hosts and groups, with adding, renaming, deleting and reordering by drag and drop.
class ServerDropdown final : public QToolButton, private ServerMenuController
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ServerDropdown)

public:
    ServerDropdown(ServersStore &servers, const Catalogue &catalogue, QWidget *parent = nullptr);
    ~ServerDropdown() override;

    bool isMenuOpen() const;
    void openMenu();
    // Ends renaming, cancels the add form and collapses any expanded group.
    void closeMenu();
    // The floating menu ("kvn-servers-menu") while it exists, and the open group flyouts.
    QFrame *menuPanel() const { return m_menu; }
    QList<GroupFlyout *> openFlyouts() const { return m_flyouts; }
    ServerMenuState &menuState() { return *m_state; }

    void retranslate();
    // The widest its label (the saved name, or what stands for none) is drawn before it is cut;
    // 0 leaves only the arrow (the label stays its tooltip and accessible name).
    void setLabelMaxWidth(int width);

Q_SIGNALS:
    void menuOpenChanged(bool open);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // ServerMenuController
    ServersStore &servers() override { return m_servers; }
    const Catalogue &catalogue() const override { return m_catalogue; }
    ServerMenuState &state() override { return *m_state; }
    bool expandsGroupsInline() const override { return m_inlineGroups; }
    void openGroupFlyout(const QString &groupId, QWidget *row, int level) override;
    void closeGroupFlyoutSoon(int level) override;
    void keepGroupFlyout(int level) override;
    void chooseHost(const SavedEntry &entry) override;

    void updateLabel();
    void scheduleRebuild();
    void rebuild();
    void placeMenu();
    void closeFlyoutsFrom(int level);
    bool isInsideMenu(const QWidget *widget) const;
    void onAddModeChanged();
    void onCurrentAliasChanged();

    ServersStore &m_servers;
    const Catalogue &m_catalogue;
    ServerMenuState *m_state;
    QPointer<QFrame> m_menu;
    QScrollArea *m_menuScroll = nullptr;
    QPointer<QWidget> m_window;
    QList<GroupFlyout *> m_flyouts; // index i holds the flyout of level i + 1
    bool m_inlineGroups = false;
    int m_labelMaxWidth = 140;
    bool m_rebuildPending = false;
    // What the open menu was built from, so typing in a form does not rebuild it.
    std::optional<AddMode> m_builtAddMode;
    bool m_builtHostIsUnsaved = false;
    bool m_focusAddFormNext = false;
    bool m_focusRenameNext = false;
    std::optional<QString> m_builtAlias;
};

// True when a mouse or touchpad is attached; without one, groups expand inside the menu.
bool hasFinePointer();

} // namespace kvn
