/*
 * Keeps each host's history as one JSON array in the storage adapter, and builds the title and
 * summary text shown for an entry. addHistoryEntry and clearHostHistory first wait for a
 * process-wide lock on the (storage, key) pair and hold it through a Holder until they finish, so
 * their reads and writes never interleave; loadHistory reads without the lock. Stored elements
 * pass through HistoryEntry::fromJson. Constructor entries are normalised before comparison, so
 * equal queries collapse into one.
 */
#include "history/history_store.h"

#include <coroutine>
#include <deque>
#include <map>
#include <utility>

#include <boost/json/array.hpp>

#include <QCoreApplication>
#include <QTimer>

#include "platform/platform_context.h"
#include "platform/storage_keys.h"
#include "json/json.h"

using namespace Qt::StringLiterals;

namespace kvn {

namespace {

// One read-modify-write of a history key at a time. All callers run on the UI thread, so a
// plain map of waiting coroutines is enough; a released key wakes the next one from the event
// loop, never inside the releasing coroutine.
class KeyLocks final
{
public:
    using Key = std::pair<const StorageAdapter *, QString>;

    struct Awaiter
    {
        KeyLocks &locks;
        Key key;

        bool await_ready()
        {
            // operator[] creates the key's state on first use. A free key is claimed at once, so
            // an uncontended acquire never suspends.
            State &state = locks.m_states[key];
            if (state.busy)
                return false;
            state.busy = true;
            return true;
        }
        // The waiter is queued while the key stays busy; release later resumes it already owning
        // the key.
        void await_suspend(std::coroutine_handle<> waiter) { locks.m_states[key].waiting.push_back(waiter); }
        void await_resume() { }
    };

    // Releases the key when it goes out of scope, also when the operation throws.
    class Holder
    {
    public:
        Holder(KeyLocks &locks, Key key)
            : m_locks(locks)
            , m_key(std::move(key))
        { }
        ~Holder() { m_locks.release(m_key); }
        Holder(const Holder &) = delete;
        Holder &operator=(const Holder &) = delete;

    private:
        KeyLocks &m_locks;
        Key m_key;
    };

    // The result must be awaited and followed at once by a Holder for the same key; without the
    // Holder the key stays busy and every later waiter waits for good.
    Awaiter acquire(const Key &key) { return Awaiter { *this, key }; }

private:
    struct State
    {
        bool busy = false;
        std::deque<std::coroutine_handle<>> waiting;
    };

    void release(const Key &key)
    {
        const auto found = m_states.find(key);
        if (found == m_states.end())
            return;
        State &state = found->second;
        if (state.waiting.empty()) {
            // With nobody waiting, the state is erased, so the map holds only keys in use.
            m_states.erase(found);
            return;
        }
        // The key stays busy and passes to the next waiter.
        const std::coroutine_handle<> next = state.waiting.front();
        // Waiters are served first in, first out.
        state.waiting.pop_front();
        QTimer::singleShot(0, QCoreApplication::instance(), [next] { next.resume(); });
    }

    std::map<Key, State> m_states;
};

KeyLocks &historyLocks()
{
    // A function-local static gives one lock table for the whole process, created on first use.
    static KeyLocks locks;
    return locks;
}

QList<HistoryEntry> entriesOf(const boost::json::value &stored)
{
    QList<HistoryEntry> entries;
    if (!stored.is_array())
        return entries;
    for (const boost::json::value &element : stored.get_array()) {
        if (std::optional<HistoryEntry> entry = HistoryEntry::fromJson(element))
            entries.append(std::move(*entry));
    }
    return entries;
}

// A constructor entry is compared and stored with its source fields normalised.
HistoryEntry normalisedEntry(const HistoryEntry &entry)
{
    if (!entry.isConstructor())
        return entry;
    // Only "sourceFields" is replaced. Assigning an existing key of a boost::json::object keeps
    // its position, so the other members and their order stay as stored.
    boost::json::object json = entry.json();
    ConstructorQuery query = entry.constructorQuery();
    boost::json::array fields;
    for (const QString &name : normaliseFieldList(query.sourceFields))
        fields.emplace_back(toJsonString(name));
    json["sourceFields"] = std::move(fields);
    // If the rebuilt object fails to read, the entry is used without normalising.
    return HistoryEntry::fromJson(boost::json::value(std::move(json))).value_or(entry);
}

} // namespace

QString historyStorageKey(const QString &host)
{
    return StorageKeys::history(host);
}

QCoro::Task<> addHistoryEntry(StorageAdapter &storage, QString host, HistoryEntry entry, int limit)
{
    const QString key = historyStorageKey(host);
    // Normalised before waiting for the lock, since this step touches no shared state.
    const HistoryEntry added = normalisedEntry(entry);
    const KeyLocks::Key lockKey { &storage, key };
    co_await historyLocks().acquire(lockKey);
    KeyLocks::Holder holder(historyLocks(), lockKey);

    // The read comes after the lock is acquired, so a concurrent add's write is always seen.
    QList<HistoryEntry> entries = entriesOf(co_await storage.get(key));
    const QString identity = added.identity();
    // Every stored entry with the same identity is removed, not only the first.
    entries.removeIf([&identity](const HistoryEntry &stored) { return stored.identity() == identity; });
    entries.prepend(added);
    // A negative limit keeps everything. With the default 20 and 20 stored entries, a new distinct
    // entry makes 21, and remove(20, 1) drops the oldest.
    if (limit >= 0 && entries.size() > limit)
        entries.remove(limit, entries.size() - limit);

    boost::json::array list;
    list.reserve(std::size_t(entries.size()));
    for (const HistoryEntry &stored : std::as_const(entries))
        list.emplace_back(stored.json());
    co_await storage.set(key, boost::json::value(std::move(list)));
}

QCoro::Task<QList<HistoryEntry>> loadHistory(StorageAdapter &storage, QString host)
{
    // Reads without the lock, so during an add it sees the list either before or after that add's
    // write.
    if (host.trimmed().isEmpty())
        co_return QList<HistoryEntry>();
    co_return entriesOf(co_await storage.get(historyStorageKey(host)));
}

QCoro::Task<> clearHostHistory(StorageAdapter &storage, QString host)
{
    if (host.trimmed().isEmpty())
        co_return;
    const QString key = historyStorageKey(host);
    const KeyLocks::Key lockKey { &storage, key };
    co_await historyLocks().acquire(lockKey);
    KeyLocks::Holder holder(historyLocks(), lockKey);
    co_await storage.remove(key);
}

QString historyEntryLabel(const HistoryEntry &entry)
{
    if (entry.isConstructor())
        return entry.constructorQuery().index.trimmed();
    const DirectEntryFields fields = entry.directFields();
    const QString index = fields.index.trimmed();
    return index.isEmpty() ? fields.url.trimmed() : index;
}

QString constructorEntrySummary(const HistoryEntry &entry, const HistorySummaryTexts &texts)
{
    const ConstructorQuery query = entry.constructorQuery();
    QStringList lines;
    const QStringList fields = normaliseFieldList(query.sourceFields);
    // When the selectedFields callback is empty, the all-fields line is shown even for a non-empty
    // field list. With fields a and b, the callback receives "a, b".
    if (!fields.isEmpty() && texts.selectedFields)
        lines.append(texts.selectedFields(fields.join(u", "_s)));
    else
        lines.append(texts.selectedFieldsAll);
    lines.append(texts.filtersHeading);
    if (query.parts.isEmpty())
        lines.append(texts.noFilters);
    for (const FilterPart &part : std::as_const(query.parts))
        lines.append(u"- "_s + filterPartSummary(part));
    return lines.join(u'\n');
}

} // namespace kvn
