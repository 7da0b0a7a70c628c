/*
 * Holds the saved-servers menu's shared transient state (which entry is being renamed, which is
 * being dragged and where it would land, whether a handle's drag is still running, which group is
 * expanded inline) and emits one signal per area when it changes. Most setters return early
 * without a signal when nothing would change; startEditing, startDrag and toggleExpanded always
 * emit. The two free functions encode and decode a drag payload tagged with a token made once per
 * process, so only drags started in this process decode to an entry id.
 */
#include "connection/server_menu_state.h"

#include <QMimeData>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace kvn {

namespace {

const QString kEntryMimeType = u"application/x-korvane-saved-entry"_s;

const QByteArray &processToken()
{
    // A function-local static, so the token is built on the first call and stays the same for the
    // life of the process.
    static const QByteArray token = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    return token;
}

} // namespace

ServerMenuState::ServerMenuState(QObject *parent)
    : QObject(parent)
{ }

void ServerMenuState::startEditing(const QString &id, const QString &name)
{
    m_editingId = id;
    m_editingName = name;
    Q_EMIT editingChanged();
}

void ServerMenuState::endEditing()
{
    if (!m_editingId)
        return;
    m_editingId.reset();
    m_editingName.clear();
    Q_EMIT editingChanged();
}

void ServerMenuState::startDrag(const QString &id)
{
    m_draggingId = id;
    // Starting a drag resets the target to index -1, so no marker shows until a list reports a
    // position.
    m_dropTarget = {};
    Q_EMIT dragChanged();
}

void ServerMenuState::setDropTarget(const DropTarget &target)
{
    if (m_dropTarget == target)
        return;
    m_dropTarget = target;
    Q_EMIT dragChanged();
}

void ServerMenuState::clearDrag()
{
    // Already idle means no signal, so repeated calls at drag end cause no redraws.
    if (!m_draggingId && m_dropTarget == DropTarget {})
        return;
    m_draggingId.reset();
    m_dropTarget = {};
    Q_EMIT dragChanged();
}

void ServerMenuState::setDragSourceActive(bool active)
{
    if (m_dragSourceActive == active)
        return;
    m_dragSourceActive = active;
    Q_EMIT dragChanged();
}

void ServerMenuState::toggleExpanded(const QString &groupId)
{
    // Toggling the open group collapses it and toggling another replaces it, so at most one group
    // is expanded at a time.
    if (m_expandedGroupId == groupId)
        m_expandedGroupId.reset();
    else
        m_expandedGroupId = groupId;
    Q_EMIT expandedChanged();
}

void ServerMenuState::collapse()
{
    if (!m_expandedGroupId)
        return;
    m_expandedGroupId.reset();
    Q_EMIT expandedChanged();
}

QMimeData *createEntryDragData(const QString &id)
{
    auto *data = new QMimeData;
    data->setText(id);
    // Payload is the token, a newline, then the UTF-8 id; the data is returned without a parent,
    // so the caller owns it.
    data->setData(kEntryMimeType, processToken() + '\n' + id.toUtf8());
    return data;
}

std::optional<QString> entryIdFromDragData(const QMimeData *data)
{
    if (!data || !data->hasFormat(kEntryMimeType))
        return std::nullopt;
    const QByteArray payload = data->data(kEntryMimeType);
    // A UUID string contains no newline, so the first newline ends the token and everything after
    // it is the id.
    const qsizetype newline = payload.indexOf('\n');
    if (newline < 0 || payload.left(newline) != processToken())
        return std::nullopt;
    const QString id = QString::fromUtf8(payload.mid(newline + 1));
    if (id.isEmpty())
        return std::nullopt;
    return id;
}

} // namespace kvn
