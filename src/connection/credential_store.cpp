/*
 * Keeps per-host credentials as one JSON object in the secret store, keyed by normalised host.
 * Each public operation first waits for its turn in a per-store queue (Turns), then reads the
 * whole map through readStoredMap. Save and remove write the whole map back. On its first
 * successful run, readStoredMap also merges in an older copy from plain storage and removes it.
 * Entries are checked only when read (readEntry), so invalid ones survive a write back.
 */
#include "connection/credential_store.h"

#include <coroutine>
#include <deque>
#include <map>

#include <boost/json/object.hpp>

#include <QCoreApplication>
#include <QTimer>

#include "platform/platform_context.h"
#include "platform/storage_keys.h"
#include "json/json.h"

using namespace Qt::StringLiterals;

namespace kvn {

namespace {

// Any type other than ApiKey, None included, is stored as basic. The id and user name are trimmed
// here, but the key and password are kept exactly as given.
boost::json::object storedRecord(const AuthRecord &record)
{
    boost::json::object stored;
    if (record.type == AuthType::ApiKey) {
        stored["authType"] = "apiKey";
        stored["apiKeyId"] = toJsonString(record.apiKeyId.trimmed());
        stored["apiKey"] = toJsonString(record.apiKey);
    } else {
        stored["authType"] = "basic";
        stored["username"] = toJsonString(record.username.trimmed());
        stored["password"] = toJsonString(record.password);
    }
    return stored;
}

// Any authType other than "apiKey", a missing one included, is read as a basic entry.
std::optional<AuthRecord> readEntry(const boost::json::value &entry)
{
    AuthRecord record;
    if (jsonStringMember(entry, "authType") == u"apiKey") {
        record.type = AuthType::ApiKey;
        record.apiKeyId = jsonStringMember(entry, "apiKeyId").trimmed();
        // The API key is trimmed on reading, unlike the password, so a key saved with surrounding
        // spaces comes back without them.
        record.apiKey = jsonStringMember(entry, "apiKey").trimmed();
        if (record.apiKeyId.isEmpty() || record.apiKey.isEmpty())
            return std::nullopt;
        return record;
    }
    record.type = AuthType::Basic;
    record.username = jsonStringMember(entry, "username").trimmed();
    // The password is neither trimmed nor required, so an entry with an empty password is still
    // valid.
    record.password = jsonStringMember(entry, "password");
    if (record.username.isEmpty())
        return std::nullopt;
    return record;
}

// One operation of a credential store at a time: a save reads, changes and writes the whole map,
// and two saves side by side would each drop the other's entry. All callers run on the UI
// thread; the turn passes on from the event loop, never inside the ending operation.
class Turns final
{
public:
    // Taking a turn: await_ready claims it at once when the owner is idle; otherwise await_suspend
    // queues the coroutine in arrival order.
    struct Awaiter
    {
        Turns &turns;
        const void *owner;

        bool await_ready()
        {
            // operator[] creates the owner's state on first use; release erases it again once
            // nobody waits, so only owners with a running operation stay in the map.
            State &state = turns.m_states[owner];
            if (state.busy)
                return false;
            state.busy = true;
            return true;
        }
        void await_suspend(std::coroutine_handle<> waiter) { turns.m_states[owner].waiting.push_back(waiter); }
        void await_resume() { }
    };

    // Ends the turn when the operation ends, also when it throws.
    class Holder
    {
    public:
        Holder(Turns &turns, const void *owner)
            : m_turns(turns)
            , m_owner(owner)
        { }
        ~Holder() { m_turns.release(m_owner); }
        Holder(const Holder &) = delete;
        Holder &operator=(const Holder &) = delete;

    private:
        Turns &m_turns;
        const void *m_owner;
    };

    // The owner pointer is only a key, so each CredentialStore gets its own queue, and two stores
    // never wait for each other.
    Awaiter take(const void *owner) { return Awaiter { *this, owner }; }

private:
    struct State
    {
        bool busy = false;
        std::deque<std::coroutine_handle<>> waiting;
    };

    // Handing the turn on leaves busy set, so the resumed waiter already owns it and no third
    // caller can slip in between.
    void release(const void *owner)
    {
        const auto found = m_states.find(owner);
        if (found == m_states.end())
            return;
        // With no waiter, erasing the state both clears busy and keeps the map from growing.
        if (found->second.waiting.empty()) {
            m_states.erase(found);
            return;
        }
        const std::coroutine_handle<> next = found->second.waiting.front();
        found->second.waiting.pop_front();
        // The zero-delay timer resumes the waiter from the event loop after the ending coroutine
        // has fully unwound, not nested inside its Holder's destructor.
        QTimer::singleShot(0, QCoreApplication::instance(), [next] { next.resume(); });
    }

    std::map<const void *, State> m_states;
};

Turns &credentialTurns()
{
    // One process-wide Turns is shared by every store; the owner pointer keeps their queues apart.
    static Turns turns;
    return turns;
}

} // namespace

HostCredentials readHostCredentials(const boost::json::value &stored)
{
    HostCredentials credentials;
    if (!stored.is_object())
        return credentials;
    // Invalid entries are skipped one by one; keys are used as stored, without being normalised
    // again.
    for (const auto &entry : stored.get_object()) {
        if (std::optional<AuthRecord> record = readEntry(entry.value()))
            credentials.insert(toQString(entry.key()), *record);
    }
    return credentials;
}

CredentialStore::CredentialStore(SecretStore &secrets, StorageAdapter &plainStorage)
    : m_secrets(secrets)
    , m_plainStorage(plainStorage)
{ }

QCoro::Task<HostCredentials> CredentialStore::loadHostCredentials()
{
    co_await credentialTurns().take(this);
    // The Holder is made only once the turn is held, so its destructor releases exactly this
    // coroutine's turn, on co_return or on an exception.
    const Turns::Holder turn(credentialTurns(), this);
    co_return readHostCredentials(co_await readStoredMap());
}

QCoro::Task<std::optional<AuthRecord>> CredentialStore::getHostCredentials(QString host)
{
    // The lookup key is the normalised host, the same form save and remove use. A host that
    // normalises to empty returns before taking a turn.
    const QString key = normalizeHost(host);
    if (key.isEmpty())
        co_return std::nullopt;
    co_await credentialTurns().take(this);
    const Turns::Holder turn(credentialTurns(), this);
    const HostCredentials credentials = readHostCredentials(co_await readStoredMap());
    const auto found = credentials.constFind(key);
    if (found == credentials.cend())
        co_return std::nullopt;
    co_return *found;
}

QCoro::Task<> CredentialStore::saveHostCredentials(QString host, AuthRecord record)
{
    const QString key = normalizeHost(host);
    if (key.isEmpty())
        co_return;
    co_await credentialTurns().take(this);
    const Turns::Holder turn(credentialTurns(), this);
    boost::json::object map = co_await readStoredMap();
    // Replaces any earlier entry for the host, whatever its type.
    map[toJsonString(key)] = storedRecord(record);
    co_await writeStoredMap(std::move(map));
}

QCoro::Task<> CredentialStore::removeHostCredentials(QString host)
{
    const QString key = normalizeHost(host);
    if (key.isEmpty())
        co_return;
    co_await credentialTurns().take(this);
    const Turns::Holder turn(credentialTurns(), this);
    boost::json::object map = co_await readStoredMap();
    // Removing a host with no entry skips the write, so the keychain is only read.
    if (map.erase(toJsonString(key)) == 0)
        co_return;
    co_await writeStoredMap(std::move(map));
}

QCoro::Task<boost::json::object> CredentialStore::readStoredMap()
{
    boost::json::object map;
    // A missing secret, or text that does not parse to a JSON object, counts as an empty map.
    if (const std::optional<QString> secret = co_await m_secrets.readSecret(StorageKeys::hostCredentials)) {
        JsonParseResult parsed = parseJson(*secret);
        if (parsed.ok() && parsed.value->is_object())
            map = std::move(parsed.value->get_object());
    }
    // Once a move has completed, the plain store is never read again by this object.
    if (m_plainMoveDone)
        co_return map;

    boost::json::value plain;
    try {
        plain = co_await m_plainStorage.get(StorageKeys::hostCredentials);
    } catch (const PlatformError &) {
        // An old plain copy cannot be read now: move it at a later read.
        co_return map;
    }
    if (!plain.is_null()) {
        if (plain.is_object()) {
            // Keychain entries win over plain entries with the same key.
            for (const auto &entry : plain.get_object()) {
                if (!map.contains(entry.key()))
                    map[entry.key()] = entry.value();
            }
            // The plain copy goes only once the keychain holds the merged map.
            co_await writeStoredMap(map);
        }
        // A plain value that is not an object is removed without any keychain write.
        co_await m_plainStorage.remove(StorageKeys::hostCredentials);
    }
    // This is reached only when the read, the write and the remove above did not throw, so a
    // failed move is retried on the next read.
    m_plainMoveDone = true;
    co_return map;
}

QCoro::Task<> CredentialStore::writeStoredMap(boost::json::object map)
{
    // The map is stored compactly under the same key readStoredMap reads.
    co_await m_secrets.writeSecret(
        StorageKeys::hostCredentials, compactJson(boost::json::value(std::move(map))));
}

} // namespace kvn
