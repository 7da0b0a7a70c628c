#pragma once

#include <optional>

#include <QObject>
#include <QString>

class QMimeData;

namespace kvn {

// Where a drop would land: a sibling list (none: the top level) and an index in it; index -1
// hides the marker.
struct DropTarget
{
    std::optional<QString> parent;
    int index = -1;

    friend bool operator==(const DropTarget &, const DropTarget &) = default;
};

// The saved-servers menu's transient state, shared by every row inside it and by the flyouts.
class ServerMenuState final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ServerMenuState)

public:
    explicit ServerMenuState(QObject *parent = nullptr);

    std::optional<QString> editingId() const { return m_editingId; }
    QString editingName() const { return m_editingName; }
    void startEditing(const QString &id, const QString &name);
    void setEditingName(const QString &name) { m_editingName = name; }
    void endEditing();

    std::optional<QString> draggingId() const { return m_draggingId; }
    DropTarget dropTarget() const { return m_dropTarget; }
    bool isDragging() const { return m_draggingId.has_value(); }
    void startDrag(const QString &id);
    void setDropTarget(const DropTarget &target);
    void clearDrag();
    // True from the moment a handle starts a drag until that drag has ended; the menu keeps its
    // rows meanwhile, since the drag runs inside the handle's own event handler.
    bool isDragSourceActive() const { return m_dragSourceActive; }
    void setDragSourceActive(bool active);

    std::optional<QString> expandedGroupId() const { return m_expandedGroupId; }
    void toggleExpanded(const QString &groupId);
    void collapse();

Q_SIGNALS:
    void editingChanged();
    // The dragged entry or the drop target changed.
    void dragChanged();
    void expandedChanged();

private:
    std::optional<QString> m_editingId;
    QString m_editingName;
    std::optional<QString> m_draggingId;
    DropTarget m_dropTarget;
    bool m_dragSourceActive = false;
    std::optional<QString> m_expandedGroupId;
};

// Drag payload of a saved entry: its id as plain text, and an app-private format that carries a
// per-process token, so drops only ever come from this window's own handles.
QMimeData *createEntryDragData(const QString &id);
// The entry id carried by our own drag, or nothing for anything else (files, text from other apps).
std::optional<QString> entryIdFromDragData(const QMimeData *data);

} // namespace kvn
