/*
 * Converts the stored JSON array of saved hosts and groups into a flat SavedList and back, and
 * treats that list as a tree whose parent links are group ids: it lists roots and children, finds
 * nested groups, and moves, removes and labels entries. ServersStore keeps the current list in
 * memory and reads it through the persistence object. Each change (add, rename, remove, move)
 * builds a new list and hands it to save(), which sets it in memory first and then writes it.
 * After a failed read, a flag makes the next save read again and merge memory over what it read
 * rather than overwrite storage. The store follows the connection's host to keep the current alias
 * and the unsaved flag in step with both host and list. Where members are used after an await, a
 * QPointer to the store is checked first.
 */
#include "connection/servers_store.h"

#include <algorithm>
#include <map>
#include <vector>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <QDateTime>
#include <QPointer>

#include "connection/connection_logic.h"
#include "connection/connection_store.h"
#include "i18n/translate.h"
#include "platform/platform_context.h"
#include "json/json.h"

using namespace Qt::StringLiterals;

namespace kvn {

namespace {

// Ids may be stored as strings or numbers; any other kind (missing, null, bool, object) yields
// nothing, so readStoredServers drops an element with such an id and a group_id of such a kind
// leaves the entry at the top level.
std::optional<QString> idText(const boost::json::value *value)
{
    if (!value)
        return std::nullopt;
    if (value->is_string())
        return toQString(value->get_string());
    if (value->is_number())
        return numberQText(*value);
    return std::nullopt;
}

// Accepts boolean true or a number exactly equal to 1: 1 and 1.0 count, while 2 and the string
// "true" do not.
bool storedAsGroup(const boost::json::value *isGroup)
{
    if (!isGroup)
        return false;
    if (isGroup->is_bool())
        return isGroup->get_bool();
    return isGroup->is_number() && isGroup->to_number<double>() == 1.0;
}

// The parent an entry is listed under: its group when that group exists, "" for the top level,
// nothing when its group is gone (such entries are unreachable).
std::optional<QString> siblingKey(const SavedEntry &entry, const QSet<QString> &groupIds)
{
    // An empty group id counts as the top level, just like an absent one, matching isTopLevel.
    if (!entry.groupId || entry.groupId->isEmpty())
        return QString();
    if (groupIds.contains(*entry.groupId))
        return *entry.groupId;
    return std::nullopt;
}

QSet<QString> groupIdsOf(const SavedList &list)
{
    QSet<QString> ids;
    for (const SavedEntry &entry : list) {
        if (entry.isGroup)
            ids.insert(entry.id);
    }
    return ids;
}

// The pointer aims into `list` at the first entry with that id and stays usable only while `list`
// is unchanged.
const SavedEntry *findEntry(const SavedList &list, const QString &id)
{
    const auto found
        = std::find_if(list.cbegin(), list.cend(), [&id](const SavedEntry &entry) { return entry.id == id; });
    return found == list.cend() ? nullptr : &*found;
}

// Both an absent parent and "" mean the top level, so passing "" as a target parent moves an entry
// out of its group.
bool isTopLevel(const std::optional<QString> &parent)
{
    return !parent || parent->isEmpty();
}

} // namespace

SavedList readStoredServers(const boost::json::value &stored)
{
    SavedList list;
    if (!stored.is_array())
        return list;
    // Duplicate ids are not merged here; every such element is kept in its stored order.
    for (const boost::json::value &element : stored.get_array()) {
        if (!element.is_object())
            continue;
        const std::optional<QString> id = idText(jsonMember(element, "id"));
        if (!id)
            continue;
        SavedEntry entry;
        entry.id = *id;
        entry.name = jsonStringMember(element, "name");
        entry.groupId = idText(jsonMember(element, "group_id"));
        if (storedAsGroup(jsonMember(element, "is_group"))) {
            entry.isGroup = true;
            const boost::json::value *fixed = jsonMember(element, "fixed");
            entry.fixed = fixed && fixed->is_bool() && fixed->get_bool();
        } else {
            // A host whose address normalises to empty is skipped, so it is neither listed nor
            // written back by the next save.
            entry.host = normalizeHost(jsonStringMember(element, "host"));
            if (entry.host.isEmpty())
                continue;
        }
        list.append(entry);
    }
    return list;
}

boost::json::value writeStoredServers(const SavedList &list)
{
    boost::json::array array;
    array.reserve(static_cast<std::size_t>(list.size()));
    for (const SavedEntry &entry : list) {
        boost::json::object object;
        // An id read as a number is written back as a string, so its stored JSON type can change
        // after one save.
        object["id"] = toJsonString(entry.id);
        object["name"] = toJsonString(entry.name);
        if (!entry.isGroup)
            object["host"] = toJsonString(entry.host);
        object["is_group"] = entry.isGroup;
        if (entry.isGroup && entry.fixed)
            object["fixed"] = *entry.fixed;
        // An empty group id is written as "", which readStoredServers reads back as the top level.
        if (entry.groupId)
            object["group_id"] = toJsonString(*entry.groupId);
        array.push_back(std::move(object));
    }
    return array;
}

SavedList rootEntriesOf(const SavedList &list)
{
    SavedList roots;
    for (const SavedEntry &entry : list) {
        // An entry whose group id names a missing group is not a root, and childrenOf of an
        // existing group does not return it either.
        if (isTopLevel(entry.groupId))
            roots.append(entry);
    }
    return roots;
}

SavedList childrenOf(const SavedList &list, const QString &groupId)
{
    SavedList children;
    for (const SavedEntry &entry : list) {
        // This compares an optional with a string, so an absent group id never matches; an empty
        // `groupId` finds only entries stored with "", not those with no group id.
        if (entry.groupId == groupId)
            children.append(entry);
    }
    return children;
}

// Repeats full passes until a pass adds nothing, so groups listed before their parent are still
// found. Example: C in B, B in A, listed C, B, A; starting at A, pass one adds B, pass two adds C,
// pass three adds nothing. Ids already in the set are skipped, so a cycle cannot loop forever.
// Hosts are never included.
QSet<QString> descendantGroupIds(const SavedList &list, const QString &groupId)
{
    QSet<QString> ids { groupId };
    bool added = true;
    while (added) {
        added = false;
        for (const SavedEntry &entry : list) {
            if (entry.isGroup && entry.groupId && ids.contains(*entry.groupId) && !ids.contains(entry.id)) {
                ids.insert(entry.id);
                added = true;
            }
        }
    }
    return ids;
}

std::optional<QString> aliasForAddress(const SavedList &list, const QString &address)
{
    const QString target = normalizeHost(address);
    if (target.isEmpty())
        return std::nullopt;
    const auto found = std::find_if(list.cbegin(), list.cend(),
        [&target](const SavedEntry &entry) { return !entry.isGroup && normalizeHost(entry.host) == target; });
    // A saved host with an empty name gives nothing, so updateCurrentAlias then reports the
    // address as unsaved.
    if (found == list.cend() || found->name.isEmpty())
        return std::nullopt;
    // Only the immediate group is named: a host "db" in group C nested in B gives "C / db". A host
    // whose group is gone gives its plain name.
    if (found->groupId) {
        const SavedEntry *group = findEntry(list, *found->groupId);
        if (group && group->isGroup)
            return group->name + u" / "_s + found->name;
    }
    return found->name;
}

QString groupNameOf(const SavedList &list, const QString &groupId)
{
    for (const SavedEntry &entry : list) {
        if (entry.isGroup && entry.id == groupId)
            return entry.name;
    }
    return {};
}

bool canMoveEntry(const SavedList &list, const QString &id, const std::optional<QString> &targetParent)
{
    const SavedEntry *entry = findEntry(list, id);
    // Fixed groups never move. An entry may be moved to its current parent, which is a reorder.
    if (!entry || entry->isFixedGroup())
        return false;
    if (isTopLevel(targetParent))
        return true;
    // A move under a group that does not exist would make the entry unreachable, so lost.
    if (!groupIdsOf(list).contains(*targetParent))
        return false;
    if (!entry->isGroup)
        return true;
    // The set holds the group itself as well as every group nested in it, so dropping a group onto
    // itself or onto any descendant is refused, since either would make a cycle.
    return !descendantGroupIds(list, entry->id).contains(*targetParent);
}

SavedList moveEntry(
    const SavedList &list, const QString &id, const std::optional<QString> &targetParent, int index)
{
    if (!canMoveEntry(list, id, targetParent))
        return list;

    const QSet<QString> groupIds = groupIdsOf(list);
    // Copied into a vector so that the positions held in the sibling lists stay fixed while those
    // lists are edited.
    std::vector<SavedEntry> entries(list.cbegin(), list.cend());
    // Sibling lists hold positions in `entries`.
    std::map<QString, std::vector<std::size_t>> siblings;
    siblings[QString()];
    for (const QString &groupId : groupIds)
        siblings[groupId];
    // entries.size() marks "not yet found"; canMoveEntry has already shown the id exists. With
    // duplicate ids, only the first is moved.
    std::size_t moved = entries.size();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // An entry whose group is gone gets no key and sits in no sibling list, so it is left out
        // of the returned list. The children of such a group are never reached by the walk below
        // either.
        if (const std::optional<QString> key = siblingKey(entries[i], groupIds))
            siblings[*key].push_back(i);
        if (moved == entries.size() && entries[i].id == id)
            moved = i;
    }

    // An entry whose group was deleted may still be moved to the top level; it then has no old
    // key, and there is nothing to take out.
    std::optional<QString> oldKey = siblingKey(entries[moved], groupIds);
    qsizetype oldPosition = -1;
    if (oldKey) {
        std::vector<std::size_t> &oldList = siblings[*oldKey];
        const auto at = std::find(oldList.begin(), oldList.end(), moved);
        oldPosition = at - oldList.begin();
        oldList.erase(at);
    }

    const QString targetKey = isTopLevel(targetParent) ? QString() : *targetParent;
    if (targetKey.isEmpty())
        entries[moved].groupId.reset();
    else
        entries[moved].groupId = targetKey;

    std::vector<std::size_t> &targetList = siblings[targetKey];
    qsizetype position = index;
    // `index` counts positions before the removal. Example: siblings [a,b,c,d]; moving a from
    // position 0 to index 3 (before d) leaves [b,c,d], position 2, giving [b,c,a,d].
    if (oldKey == targetKey && oldPosition >= 0 && oldPosition < position)
        --position;
    // Out-of-range indexes are clamped: -1 puts the entry first, and 99 puts it last.
    position = std::clamp<qsizetype>(position, 0, static_cast<qsizetype>(targetList.size()));
    targetList.insert(targetList.begin() + position, moved);

    SavedList ordered;
    ordered.reserve(list.size());
    QSet<QString> expanded;
    // The lambda passes itself in so it can recurse. Each group is written right after itself
    // followed by its whole subtree (depth first, in sibling order), so rootEntriesOf and
    // childrenOf, which keep list order, show the new order.
    const auto writeSubtree = [&](const auto &self, const QString &parent) -> void {
        for (const std::size_t i : siblings[parent]) {
            ordered.append(entries[i]);
            // Duplicate ids in stored data must not make this recurse forever.
            if (entries[i].isGroup && !expanded.contains(entries[i].id)) {
                expanded.insert(entries[i].id);
                self(self, entries[i].id);
            }
        }
    };
    writeSubtree(writeSubtree, QString());
    return ordered;
}

SavedList removeEntryFromList(const SavedList &list, const QString &id)
{
    const SavedEntry *entry = findEntry(list, id);
    if (!entry)
        return list;
    // For a group, the set holds the group and every group nested in it. A host has no set, so
    // only entries with its id go.
    const QSet<QString> groups = entry->isGroup ? descendantGroupIds(list, id) : QSet<QString> {};
    SavedList kept;
    for (const SavedEntry &candidate : list) {
        // Every entry with this id is dropped, not only the first.
        if (candidate.id == id)
            continue;
        if (candidate.isGroup && groups.contains(candidate.id))
            continue;
        // Hosts go by their parent, groups by their own id, so hosts at any depth below the
        // removed group vanish with it.
        if (!candidate.isGroup && candidate.groupId && groups.contains(*candidate.groupId))
            continue;
        kept.append(candidate);
    }
    return kept;
}

QString newEntryId(const SavedList &list, qint64 nowMs)
{
    qint64 candidate = nowMs;
    // Example: nowMs 1000 with "1000" and "1001" taken gives "1002".
    while (findEntry(list, QString::number(candidate)))
        ++candidate;
    return QString::number(candidate);
}

SavedList mergedOver(const SavedList &stored, const SavedList &memory)
{
    SavedList merged = stored;
    for (const SavedEntry &entry : memory) {
        const auto found
            = std::find_if(merged.begin(), merged.end(), [&entry](const SavedEntry &e) { return e.id == entry.id; });
        if (found != merged.end())
            *found = entry;
        else
            merged.append(entry);
    }
    return merged;
}

ServersStore::ServersStore(ServersPersistence &persistence, DialogService &dialogs, PlatformAdapter &platform,
    ConnectionStore &connection, QObject *parent)
    : QObject(parent)
    , m_persistence(persistence)
    , m_dialogs(dialogs)
    , m_platform(platform)
    , m_connection(connection)
{
    // The initial call sets the alias for a host entered before any list is loaded; with an empty
    // list, a non-blank host counts as unsaved.
    QObject::connect(&m_connection, &ConnectionStore::hostChanged, this, [this] { updateCurrentAlias(); });
    updateCurrentAlias();
}

void ServersStore::setNewAlias(const QString &alias)
{
    if (alias == m_newAlias)
        return;
    m_newAlias = alias;
    Q_EMIT addModeChanged();
}

bool ServersStore::hostIsUnsaved() const
{
    return m_hostIsUnsaved;
}

SavedList ServersStore::rootEntries() const
{
    return rootEntriesOf(m_list);
}

SavedList ServersStore::childrenOf(const QString &groupId) const
{
    return kvn::childrenOf(m_list, groupId);
}

QString ServersStore::groupName(const QString &groupId) const
{
    return groupNameOf(m_list, groupId);
}

bool ServersStore::isAddingInGroup(const QString &groupId) const
{
    // A top-level add (no parent) never matches any group id.
    return m_addMode && m_addMode->parentGroupId == groupId;
}

bool ServersStore::canMoveEntry(const QString &id, const std::optional<QString> &targetParent) const
{
    return kvn::canMoveEntry(m_list, id, targetParent);
}

QCoro::Task<> ServersStore::load()
{
    // The dialog service is copied to a local reference so it can be used after a later await
    // without going through `this`.
    QPointer<ServersStore> self(this);
    DialogService &dialogs = m_dialogs;
    boost::json::value stored;
    std::optional<QString> failure;
    try {
        stored = co_await m_persistence.load();
    } catch (const PlatformError &error) {
        failure = error.message();
    }
    // The store was destroyed during the read, so no member may be touched.
    if (!self)
        co_return;
    if (failure) {
        // Not an empty list: nothing is written over the stored one until it can be read.
        m_readFailed = true;
        // Loaded is set even on failure, so loaded() turns true either way.
        markLoaded();
        if (m_readFailureShown)
            co_return;
        // Set before the check below, so a failure left silent while the start-up report shows it
        // stays silent on later loads too.
        m_readFailureShown = true;
        if (!m_showsReadFailure)
            co_return;
        const QString message = translate(u"servers.errors.readFailed"_s, { { u"detail"_s, *failure } });
        co_await dialogs.showMessage(message);
        co_return;
    }
    m_readFailed = false;
    m_readFailureShown = false;
    setList(readStoredServers(stored));
    markLoaded();
}

void ServersStore::markLoaded()
{
    // loaded only goes from false to true, and the signal fires once.
    if (m_loaded)
        return;
    m_loaded = true;
    Q_EMIT loadedChanged();
}

QCoro::Task<> ServersStore::save(SavedList list)
{
    QPointer<ServersStore> self(this);
    DialogService &dialogs = m_dialogs;
    ServersPersistence &persistence = m_persistence;
    // Memory takes the change before any await, so it is visible at once even if the write below
    // fails or the store is destroyed.
    setList(std::move(list));
    if (m_readFailed) {
        // The list in memory lacks what is stored: read again, and write only over what was read.
        std::optional<boost::json::value> stored;
        try {
            stored = co_await persistence.load();
        } catch (const PlatformError &) {
            // Still unreadable (already shown): the change lives in memory for this run.
        }
        // If the reread fails, nothing is written, so storage keeps what it had; no new message
        // appears, since the failure was already shown.
        if (!self || !stored)
            co_return;
        m_readFailed = false;
        m_readFailureShown = false;
        // Entries deleted in memory while the read was failing come back here, since the merge
        // keeps every stored entry.
        setList(mergedOver(readStoredServers(*stored), m_list));
    }
    std::optional<QString> failure;
    try {
        // Writes m_list rather than the argument, so the merged list is the one stored.
        co_await persistence.save(writeStoredServers(m_list));
    } catch (const PlatformError &error) {
        failure = error.message();
    }
    // The list stays as changed in memory, so nothing typed is lost; the user learns it was
    // not written.
    if (failure)
        co_await dialogs.showMessage(*failure);
}

void ServersStore::startAdd(AddMode::Type type, std::optional<QString> parentGroupId)
{
    // Replaces any add already in progress and clears the typed alias; the signal always fires.
    m_addMode = AddMode { type, std::move(parentGroupId) };
    m_newAlias.clear();
    Q_EMIT addModeChanged();
}

void ServersStore::cancelAdd()
{
    // Returns early only when there is nothing to clear, so no needless signal fires.
    if (!m_addMode && m_newAlias.isEmpty())
        return;
    m_addMode.reset();
    m_newAlias.clear();
    Q_EMIT addModeChanged();
}

QCoro::Task<bool> ServersStore::saveNew()
{
    if (!m_addMode)
        co_return false;
    const QString alias = m_newAlias.trimmed();
    if (alias.isEmpty()) {
        co_await showError(u"servers.errors.aliasRequired"_s);
        co_return false;
    }

    const AddMode mode = *m_addMode;
    SavedEntry entry;
    entry.id = newEntryId(m_list, QDateTime::currentMSecsSinceEpoch());
    entry.name = alias;
    // A group deleted while the form was open: add at the top level rather than out of sight.
    if (mode.parentGroupId && groupIdsOf(m_list).contains(*mode.parentGroupId))
        entry.groupId = mode.parentGroupId;

    const auto hostEntries = [this] {
        SavedList hosts;
        std::copy_if(m_list.cbegin(), m_list.cend(), std::back_inserter(hosts),
            [](const SavedEntry &e) { return !e.isGroup; });
        return hosts;
    };
    const auto nameTaken = [&alias](const SavedList &entries) {
        return std::any_of(
            entries.cbegin(), entries.cend(), [&alias](const SavedEntry &e) { return e.name == alias; });
    };

    if (mode.type == AddMode::Type::Host) {
        // The address comes from the connection's current host, not from the add form.
        const QString typed = m_connection.host().trimmed();
        if (typed.isEmpty()) {
            co_await showError(u"servers.errors.hostRequired"_s);
            co_return false;
        }
        const QString host = normalizeHost(typed);
        const SavedList hosts = hostEntries();
        // A host name is checked only against other hosts, so a host may share a name with a
        // group. Names compare exactly, including case.
        if (nameTaken(hosts)) {
            co_await showError(u"servers.errors.aliasUsed"_s);
            co_return false;
        }
        // Addresses are compared after normalisation on both sides.
        if (std::any_of(hosts.cbegin(), hosts.cend(),
                [&host](const SavedEntry &e) { return normalizeHost(e.host) == host; })) {
            co_await showError(u"servers.errors.hostUsed"_s);
            co_return false;
        }
        entry.host = host;
    } else {
        // A group name must differ from every entry's name, both hosts and groups.
        if (nameTaken(m_list)) {
            co_await showError(u"servers.errors.aliasUsed"_s);
            co_return false;
        }
        entry.isGroup = true;
    }

    SavedList list = m_list;
    list.append(entry);
    QPointer<ServersStore> self(this);
    // Returns true even when the write fails, since save keeps the new entry in memory. The form
    // closes only if the store still exists.
    co_await save(std::move(list));
    if (self)
        cancelAdd();
    co_return true;
}

QCoro::Task<bool> ServersStore::rename(SavedEntry entry, QString name)
{
    const QString alias = name.trimmed();
    if (alias.isEmpty()) {
        co_await showError(u"servers.errors.aliasRequired"_s);
        co_return false;
    }
    // The new name must differ from every other entry's name, hosts and groups alike, while an
    // entry may keep its own name.
    if (std::any_of(m_list.cbegin(), m_list.cend(),
            [&](const SavedEntry &e) { return e.id != entry.id && e.name == alias; })) {
        co_await showError(u"servers.errors.aliasUsed"_s);
        co_return false;
    }
    SavedList list = m_list;
    // Looked up by id in the current list because `entry` is a copy that may be stale; if the
    // entry has gone, the result is false and no message is shown.
    const auto found
        = std::find_if(list.begin(), list.end(), [&entry](const SavedEntry &e) { return e.id == entry.id; });
    if (found == list.end())
        co_return false;
    found->name = alias;
    co_await save(std::move(list));
    co_return true;
}

QCoro::Task<bool> ServersStore::remove(SavedEntry entry)
{
    const QString key = entry.isGroup ? u"servers.confirmDeleteGroup"_s : u"servers.confirmDeleteHost"_s;
    const QString message = translate(key, { { u"name"_s, entry.name } });
    QPointer<ServersStore> self(this);
    const bool confirmed = co_await m_platform.confirm(message, translate(u"common.confirmTitle"_s));
    if (!self || !confirmed)
        co_return false;
    // The list may have changed while the dialog was open.
    co_await save(removeEntryFromList(m_list, entry.id));
    // True once confirmed, whether or not the write succeeded.
    co_return true;
}

QCoro::Task<bool> ServersStore::selectHost(SavedEntry entry)
{
    m_connection.setHost(entry.host);
    // The connect fills the entry's own credentials (or none) in before it sends anything, and
    // gives way to any address chosen after this one.
    return m_connection.connect(entry.host, false, CredentialFill::ClearIfMissing);
}

QCoro::Task<> ServersStore::moveEntry(QString id, std::optional<QString> targetParent, int index)
{
    // Without this check, a refused move would still write the unchanged list to storage, because
    // save writes even when setList sees no change.
    if (!kvn::canMoveEntry(m_list, id, targetParent))
        co_return;
    co_await save(kvn::moveEntry(m_list, id, targetParent, index));
}

void ServersStore::setList(SavedList list)
{
    // Equality compares every field of every entry, so an identical list emits nothing and leaves
    // the alias alone.
    if (list == m_list)
        return;
    m_list = std::move(list);
    Q_EMIT listChanged();
    updateCurrentAlias();
}

void ServersStore::updateCurrentAlias()
{
    const QString host = m_connection.host();
    std::optional<QString> alias = aliasForAddress(m_list, host);
    // A blank host is neither saved nor unsaved: "   " gives unsaved false.
    const bool unsaved = !host.trimmed().isEmpty() && !alias;
    if (alias == m_currentAlias && unsaved == m_hostIsUnsaved)
        return;
    m_currentAlias = std::move(alias);
    m_hostIsUnsaved = unsaved;
    Q_EMIT currentAliasChanged();
}

// The key is taken by value so the coroutine frame owns it across suspension.
QCoro::Task<> ServersStore::showError(QString key)
{
    DialogService &dialogs = m_dialogs;
    co_await dialogs.showMessage(translate(key));
}

} // namespace kvn
