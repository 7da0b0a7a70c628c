#include "connection/credential_store.h"

#include <boost/json/object.hpp>

#include "platform/platform_context.h"
#include "platform/storage_keys.h"
#include "json/json.h"

using namespace Qt::StringLiterals;

namespace kvn {

namespace {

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

std::optional<AuthRecord> readEntry(const boost::json::value &entry)
{
    AuthRecord record;
    if (jsonStringMember(entry, "authType") == u"apiKey") {
        record.type = AuthType::ApiKey;
        record.apiKeyId = jsonStringMember(entry, "apiKeyId").trimmed();
        record.apiKey = jsonStringMember(entry, "apiKey").trimmed();
        if (record.apiKeyId.isEmpty() || record.apiKey.isEmpty())
            return std::nullopt;
        return record;
    }
    record.type = AuthType::Basic;
    record.username = jsonStringMember(entry, "username").trimmed();
    record.password = jsonStringMember(entry, "password");
    if (record.username.isEmpty())
        return std::nullopt;
    return record;
}

} // namespace

HostCredentials readHostCredentials(const boost::json::value &stored)
{
    HostCredentials credentials;
    if (!stored.is_object())
        return credentials;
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
    co_return readHostCredentials(co_await readStoredMap());
}

QCoro::Task<std::optional<AuthRecord>> CredentialStore::getHostCredentials(QString host)
{
    const QString key = normalizeHost(host);
    if (key.isEmpty())
        co_return std::nullopt;
    const HostCredentials credentials = co_await loadHostCredentials();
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
    boost::json::object map = co_await readStoredMap();
    map[toJsonString(key)] = storedRecord(record);
    co_await writeStoredMap(std::move(map));
}

QCoro::Task<> CredentialStore::removeHostCredentials(QString host)
{
    const QString key = normalizeHost(host);
    if (key.isEmpty())
        co_return;
    boost::json::object map = co_await readStoredMap();
    if (map.erase(toJsonString(key)) == 0)
        co_return;
    co_await writeStoredMap(std::move(map));
}

QCoro::Task<boost::json::object> CredentialStore::readStoredMap()
{
    boost::json::object map;
    if (const std::optional<QString> secret = co_await m_secrets.readSecret(StorageKeys::hostCredentials)) {
        JsonParseResult parsed = parseJson(*secret);
        if (parsed.ok() && parsed.value->is_object())
            map = std::move(parsed.value->get_object());
    }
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
            for (const auto &entry : plain.get_object()) {
                if (!map.contains(entry.key()))
                    map[entry.key()] = entry.value();
            }
            // The plain copy goes only once the keychain holds the merged map.
            co_await writeStoredMap(map);
        }
        co_await m_plainStorage.remove(StorageKeys::hostCredentials);
    }
    m_plainMoveDone = true;
    co_return map;
}

QCoro::Task<> CredentialStore::writeStoredMap(boost::json::object map)
{
    co_await m_secrets.writeSecret(
        StorageKeys::hostCredentials, compactJson(boost::json::value(std::move(map))));
}

} // namespace kvn
