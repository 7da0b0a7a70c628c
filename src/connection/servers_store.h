#pragma once

#include <optional>

#include <boost/json/value.hpp>

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

namespace kvn {

class ConnectionStore;
class DialogService;
class PlatformAdapter;
class ServersPersistence;

// One saved host or group; the tree is expressed by `groupId`.
struct SavedEntry
{
    QString id;
    QString name;
    QString host; // normalised; empty for groups
    bool isGroup = false;
    // Groups read from storage carry a value (false unless stored true); groups created since
    // the last load carry none, and it is then left out when written.
    std::optional<bool> fixed;
    std::optional<QString> groupId; // absent at the top level

    bool isFixedGroup() const { return isGroup && fixed.value_or(false); }
    friend bool operator==(const SavedEntry &, const SavedEntry &) = default;
};

using SavedList = QList<SavedEntry>;

struct AddMode
{
    enum class Type { Host, Group };
    Type type = Type::Host;
    std::optional<QString> parentGroupId; // none: the top level

    friend bool operator==(const AddMode &, const AddMode &) = default;
};

// The stored array, element by element: bad elements are dropped, hosts are normalised.
SavedList readStoredServers(const boost::json::value &stored);
boost::json::value writeStoredServers(const SavedList &list);

// Entries without a parent (absent or empty group id), in list order.
SavedList rootEntriesOf(const SavedList &list);
// Entries whose parent is `groupId`, in list order.
SavedList childrenOf(const SavedList &list, const QString &groupId);
// The group itself and every group nested in it, at any depth.
QSet<QString> descendantGroupIds(const SavedList &list, const QString &groupId);
// The saved label of an address: "Group / Host" inside an existing group, "Host" at the top
// level; nothing when unsaved or when the host's name is empty.
std::optional<QString> aliasForAddress(const SavedList &list, const QString &address);
// The group's name, or "" when there is no such group.
QString groupNameOf(const SavedList &list, const QString &groupId);
// Whether the entry may move under `targetParent` (none: the top level).
bool canMoveEntry(const SavedList &list, const QString &id, const std::optional<QString> &targetParent);
// The list after the move, written out in tree order; the list unchanged when the move is not
// allowed. `index` counts in the target's sibling list before the entry is taken out.
SavedList moveEntry(
    const SavedList &list, const QString &id, const std::optional<QString> &targetParent, int index);
// The list without the entry and, for a group, without everything nested in it.
SavedList removeEntryFromList(const SavedList &list, const QString &id);
// The stored list with the entries of `memory` over it: an entry of the same id takes the
// memory version, new ones go to the end. Nothing stored is dropped.
SavedList mergedOver(const SavedList &stored, const SavedList &memory);
// The current time in ms as a decimal id, bumped by one while the list already holds it (two
// entries created within the same millisecond).
QString newEntryId(const SavedList &list, qint64 nowMs);

// The saved servers and groups of the server bar's menu, persisted under "serversPref".
class ServersStore final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ServersStore)

public:
    static inline const QString storeId = QStringLiteral("servers");

    ServersStore(ServersPersistence &persistence, DialogService &dialogs, PlatformAdapter &platform,
        ConnectionStore &connection, QObject *parent = nullptr);

    const SavedList &list() const { return m_list; }
    bool loaded() const { return m_loaded; }
    std::optional<AddMode> addMode() const { return m_addMode; }
    QString newAlias() const { return m_newAlias; }
    void setNewAlias(const QString &alias);
    // Label of the connection's current host; follows every change of host or list.
    std::optional<QString> currentAlias() const { return m_currentAlias; }
    bool hostIsUnsaved() const;
    SavedList rootEntries() const;
    SavedList childrenOf(const QString &groupId) const;
    QString groupName(const QString &groupId) const;
    bool isAddingInGroup(const QString &groupId) const;
    // Whether the entry may be dragged at all (not a fixed group).
    bool canMoveEntry(const QString &id, const std::optional<QString> &targetParent) const;

    // A failed read is shown once and leaves the stored list alone: until a read succeeds,
    // changes live in memory, and the next save reads again and writes them over what it read.
    QCoro::Task<> load();
    // Whether load() shows a failed read itself; off while the start-up report names every
    // setting that could not be read in one message.
    void setShowsReadFailure(bool shows) { m_showsReadFailure = shows; }
    // A failed write is shown in a message dialog; the list keeps the change.
    QCoro::Task<> save(SavedList list);
    void startAdd(AddMode::Type type, std::optional<QString> parentGroupId = std::nullopt);
    void cancelAdd();
    // True when an entry was added; refusals are shown in a message dialog and keep the form.
    QCoro::Task<bool> saveNew();
    // True when the name changed; refusals are shown in a message dialog.
    QCoro::Task<bool> rename(SavedEntry entry, QString name);
    // True when the user confirmed and the entry (with its subtree) was deleted.
    QCoro::Task<bool> remove(SavedEntry entry);
    // Makes the host the connection's address, with its stored credentials or none, and connects.
    QCoro::Task<bool> selectHost(SavedEntry entry);
    // Ignored when the move is not allowed; otherwise the new order is saved.
    QCoro::Task<> moveEntry(QString id, std::optional<QString> targetParent, int index);

Q_SIGNALS:
    void listChanged();
    void loadedChanged();
    // addMode or newAlias changed.
    void addModeChanged();
    // currentAlias or hostIsUnsaved changed.
    void currentAliasChanged();

private:
    void setList(SavedList list);
    void markLoaded();
    void updateCurrentAlias();
    QCoro::Task<> showError(QString key);

    ServersPersistence &m_persistence;
    DialogService &m_dialogs;
    PlatformAdapter &m_platform;
    ConnectionStore &m_connection;
    SavedList m_list;
    bool m_loaded = false;
    bool m_readFailed = false;
    bool m_readFailureShown = false;
    bool m_showsReadFailure = true;
    std::optional<AddMode> m_addMode;
    QString m_newAlias;
    std::optional<QString> m_currentAlias;
    bool m_hostIsUnsaved = false;
};

} // namespace kvn
