#pragma once

#include <optional>

#include <boost/json/value.hpp>

#include <QMap>
#include <QString>

#include <qcoro/qcorotask.h>

#include "connection/connection_logic.h"

namespace kvn {

class SecretStore;
class StorageAdapter;

// Normalised host address → stored credentials (type Basic or ApiKey only).
using HostCredentials = QMap<QString, AuthRecord>;

// The valid entries of a stored credentials map: apiKey entries with a non-blank id and key
// (both trimmed), everything else read as basic with a non-blank user name (trimmed; password as
// is, "" when not a string). A value that is not an object gives an empty map.
HostCredentials readHostCredentials(const boost::json::value &stored);

// Per-host credentials, kept as one compact JSON map under "host_credentials" in the OS
// keychain. Every operation throws PlatformError when the keychain cannot be reached; nothing is
// ever written to the plain store.
class CredentialStore final
{
public:
    // `plainStorage` is only read for a map left by older versions, moved on the first read.
    CredentialStore(SecretStore &secrets, StorageAdapter &plainStorage);

    QCoro::Task<HostCredentials> loadHostCredentials();
    // Nothing for a blank host or one without a valid entry.
    QCoro::Task<std::optional<AuthRecord>> getHostCredentials(QString host);
    // Does nothing for a blank host; a record of type None is stored as basic.
    QCoro::Task<> saveHostCredentials(QString host, AuthRecord record);
    // Writes only when the host had an entry.
    QCoro::Task<> removeHostCredentials(QString host);

private:
    // The whole stored map, invalid entries included (they are dropped when read, not when
    // written back). Runs the move from the plain store until it has succeeded once.
    QCoro::Task<boost::json::object> readStoredMap();
    QCoro::Task<> writeStoredMap(boost::json::object map);

    SecretStore &m_secrets;
    StorageAdapter &m_plainStorage;
    bool m_plainMoveDone = false;
};

} // namespace kvn
