#pragma once

#include <optional>

#include <QFrame>
#include <QList>
#include <QPointer>
#include <QString>

#include "connection/server_menu_state.h"
#include "connection/servers_store.h"

class QLabel;
class QLineEdit;
class QToolButton;

namespace kvn {

class ServerMenuController;

// One saved entry in the menu: drag handle, symbol, name (or the rename input) and its buttons.
class ServerMenuRow : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ServerMenuRow)

public:
    ~ServerMenuRow() override;

    const SavedEntry &entry() const { return m_entry; }
    QString entryId() const { return m_entry.id; }
    bool isEditing() const;

protected:
    ServerMenuRow(ServerMenuController &controller, SavedEntry entry, int level, QWidget *parent);

    // Builds the row's children; called by the subclass once it can answer the virtuals below.
    void build();
    virtual QIcon symbol() const = 0;
    virtual QString symbolToolTip() const = 0;
    virtual QString renameToolTip() const = 0;
    virtual QString deleteToolTip() const = 0;
    virtual bool isDraggable() const;
    virtual QWidget *trailingMark();

    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    virtual void activate() = 0;

    ServerMenuController &m_controller;
    SavedEntry m_entry;
    int m_level;

private:
    void commitRename();
    void updateDragLook();

    bool m_pressed = false;
    QLineEdit *m_renameInput = nullptr;
};

// A host: a click selects it and closes the menu.
class ServerMenuHost final : public ServerMenuRow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ServerMenuHost)

public:
    ServerMenuHost(ServerMenuController &controller, SavedEntry entry, int level, QWidget *parent = nullptr);

protected:
    QIcon symbol() const override;
    QString symbolToolTip() const override;
    QString renameToolTip() const override;
    QString deleteToolTip() const override;
    void activate() override;
};

// A group: opens its flyout on hover (expands inline without a mouse) and takes drops at its end.
class ServerMenuGroup final : public ServerMenuRow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ServerMenuGroup)

public:
    ServerMenuGroup(ServerMenuController &controller, SavedEntry entry, int level, QWidget *parent = nullptr);

    bool isDropHighlighted() const;

protected:
    QIcon symbol() const override;
    QString symbolToolTip() const override;
    QString renameToolTip() const override;
    QString deleteToolTip() const override;
    bool isDraggable() const override;
    QWidget *trailingMark() override;
    void activate() override;

    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    DropTarget endTarget() const;
};

// One sibling list (the top level or a group's children), with the drop marker between rows.
class ServerMenuSortable final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ServerMenuSortable)

public:
    ServerMenuSortable(ServerMenuController &controller, std::optional<QString> parentGroupId, int level,
        QWidget *parent = nullptr);

    std::optional<QString> parentGroupId() const { return m_parent; }
    const QList<ServerMenuRow *> &rows() const { return m_rows; }
    // The index a drop at `y` (in this widget's coordinates) lands on.
    int dropIndexAtY(int y) const;

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateMarker();

    ServerMenuController &m_controller;
    std::optional<QString> m_parent;
    QList<ServerMenuRow *> m_rows;
    QWidget *m_marker;
};

// The content of a group (its add buttons or add form, then its list); the menu's top level is
// the same with no group.
class GroupFlyoutContent final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GroupFlyoutContent)

public:
    GroupFlyoutContent(ServerMenuController &controller, std::optional<QString> groupId, int level,
        QWidget *parent = nullptr);

    std::optional<QString> groupId() const { return m_groupId; }
    ServerMenuSortable *list() const { return m_list; }

private:
    std::optional<QString> m_groupId;
    ServerMenuSortable *m_list = nullptr;
};

} // namespace kvn
