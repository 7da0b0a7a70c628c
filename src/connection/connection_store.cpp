/*
 * Keeps the app's connection state: the host input, the authentication form, the outcome of
 * connect attempts and the extra TLS trust of each origin, and reports each change through a Qt
 * signal. connect() settles a target and fills the form from the credential store when the origin
 * changes. It then joins a running attempt with the same target and credential signature, returns
 * early for an unchanged connection, or starts runAttempt(). Three counters (m_connectTicket,
 * m_credentialTicket, m_attemptId) let later calls supersede earlier ones: a coroutine that
 * resumes with a stale number drops its own result. The form's credentials carry the origin they
 * may be sent to, which the authenticated HTTP wrapper reads through a lambda. Trust is read from
 * storage once, pushed into the HTTP adapter, and rewritten one origin at a time by storeTrust().
 */
#include "connection/connection_store.h"

#include <boost/json/value.hpp>

#include <QPointer>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include "connection/connection_hooks.h"
#include "connection/credential_store.h"
#include "i18n/translate.h"
#include "platform/platform_context.h"
#include "platform/storage_keys.h"
#include "json/json.h"

using namespace Qt::StringLiterals;

namespace kvn {

namespace {

// statusHost() treats this key as "no address to show", and useCaFile() throws its translation
// when the address has no origin.
const QString pleaseSetHostKey = u"connection.pleaseSetHost"_s;
const QString authFailedKey = u"connection.authFailed"_s;
const QString notConnectedKey = u"connection.notConnected"_s;

// {"https://host:port": {"sha256": "AB:…", "caFile": "/path", "caPem": "-----BEGIN …"}}
QHash<QString, OriginTrust> trustFromJson(const boost::json::value &stored)
{
    // Anything but a JSON object gives an empty map, so a missing or malformed stored value adds
    // no trust; only string members are read, and entries for which OriginTrust::isEmpty() holds
    // are left out.
    QHash<QString, OriginTrust> trust;
    if (!stored.is_object())
        return trust;
    for (const auto &[origin, entry] : stored.get_object()) {
        OriginTrust item;
        if (const auto *pin = jsonMember(entry, "sha256"); pin && pin->is_string())
            item.pinnedSha256 = toQString(pin->get_string());
        // The PEM is stored as JSON text and turned back into UTF-8 bytes for the adapter.
        if (const auto *pem = jsonMember(entry, "caPem"); pem && pem->is_string())
            item.caPem = toQString(pem->get_string()).toUtf8();
        if (const auto *file = jsonMember(entry, "caFile"); file && file->is_string())
            item.caFile = toQString(file->get_string());
        if (!item.isEmpty())
            trust.insert(toQString(origin), item);
    }
    return trust;
}

// caFile is written only together with caPem, so {pin "X", no PEM, caFile "/a"} is stored as
// {"sha256": "X"} alone.
boost::json::value trustEntry(const OriginTrust &trust)
{
    boost::json::object entry;
    if (!trust.pinnedSha256.isEmpty())
        entry["sha256"] = toJsonString(trust.pinnedSha256);
    if (!trust.caPem.isEmpty()) {
        entry["caFile"] = toJsonString(trust.caFile);
        entry["caPem"] = toJsonString(QString::fromUtf8(trust.caPem));
    }
    return entry;
}

} // namespace

// The lambda captures this, so the wrapper gets the form and m_authOrigin as they are each time it
// calls it, not as they were at construction.
ConnectionStore::ConnectionStore(HttpAdapter &http, StorageAdapter &storage, CredentialStore &credentials,
    IndexCatalogueHook *indexCatalogue, HostConnectedHook *hostConnected, QObject *parent)
    : QObject(parent)
    , m_http(http)
    , m_storage(storage)
    , m_credentials(credentials)
    , m_indexCatalogue(indexCatalogue)
    , m_hostConnected(hostConnected)
    , m_authenticatedHttp(createAuthenticatedHttp(
          m_http, [this] { return BoundAuth { authRecord(), m_authOrigin }; }))
{ }

ConnectionStore::~ConnectionStore() = default;

void ConnectionStore::setIndexCatalogueHook(IndexCatalogueHook *hook)
{
    m_indexCatalogue = hook;
}

void ConnectionStore::setHostConnectedHook(HostConnectedHook *hook)
{
    m_hostConnected = hook;
}

// User info in the text becomes Basic credentials typed for the bare address's origin, and only
// the bare address reaches m_host; hostChanged fires only when that text really changes.
void ConnectionStore::setHost(const QString &host)
{
    QString address = host;
    if (AddressUserInfo split = splitUserInfo(host); split.username) {
        // Typed credentials for this address: the form holds them, the address goes on without.
        AuthRecord auth = m_auth;
        auth.type = AuthType::Basic;
        auth.username = *split.username;
        auth.password = split.password;
        setAuth(auth, originOf(split.address), false);
        address = split.address;
    }
    if (address == m_host)
        return;
    m_host = address;
    Q_EMIT hostChanged(m_host);
}

StatusClass ConnectionStore::statusClass() const
{
    return statusClassOf(m_status, m_version);
}

QString ConnectionStore::statusText() const
{
    return kvn::statusText(m_status, m_version, m_errorKey, m_errorDetail);
}

QString ConnectionStore::shortStatusText() const
{
    return kvn::shortStatusText(m_status, m_version, m_errorKey, m_errorDetail);
}

std::optional<QString> ConnectionStore::statusHost() const
{
    switch (m_status) {
    case ConnectionStatus::Connected:
        return m_connectedHost;
    case ConnectionStatus::Connecting:
        // During a cluster switch runAttempt keeps the old version shown, so the pill still speaks
        // of the cluster that is connected.
        if (m_version && m_connectedHost)
            return m_connectedHost;
        return m_attemptTarget;
    case ConnectionStatus::Error:
        // A missing host error has no target worth naming.
        if (m_errorKey == pleaseSetHostKey || m_attemptTarget.isEmpty())
            return std::nullopt;
        return m_attemptTarget;
    case ConnectionStatus::Idle:
        break;
    }
    return std::nullopt;
}

void ConnectionStore::setAuthType(AuthType type)
{
    // Each setter copies the form, changes one field and goes through setTypedAuth, which ignores
    // a value equal to the current one, so that leaves the origin and the from-storage flag
    // untouched.
    AuthRecord auth = m_auth;
    auth.type = type;
    setTypedAuth(auth);
}

void ConnectionStore::setAuthUsername(const QString &value)
{
    AuthRecord auth = m_auth;
    auth.username = value;
    setTypedAuth(auth);
}

void ConnectionStore::setAuthPassword(const QString &value)
{
    AuthRecord auth = m_auth;
    auth.password = value;
    setTypedAuth(auth);
}

void ConnectionStore::setAuthApiKeyId(const QString &value)
{
    AuthRecord auth = m_auth;
    auth.apiKeyId = value;
    setTypedAuth(auth);
}

void ConnectionStore::setAuthApiKey(const QString &value)
{
    AuthRecord auth = m_auth;
    auth.apiKey = value;
    setTypedAuth(auth);
}

// Fields of the other type are left empty, and type None gives a record holding only its type, so
// leftover hidden fields never reach a request or a signature.
AuthRecord ConnectionStore::authRecord() const
{
    AuthRecord record;
    record.type = m_auth.type;
    if (m_auth.type == AuthType::Basic) {
        record.username = m_auth.username;
        record.password = m_auth.password;
    } else if (m_auth.type == AuthType::ApiKey) {
        record.apiKeyId = m_auth.apiKeyId;
        record.apiKey = m_auth.apiKey;
    }
    return record;
}

bool ConnectionStore::hasUsableCredentials() const
{
    return kvn::hasUsableCredentials(authRecord());
}

QCoro::Task<bool> ConnectionStore::connect(std::optional<QString> address, bool force, CredentialFill fill)
{
    // setHost strips the user info into the form; the connect then continues with the stripped
    // m_host.
    if (address && splitUserInfo(*address).username) {
        // The address goes into the host input without its user info, which fills the form.
        setHost(*address);
        address = m_host;
    }
    const QString target = normalizeHost(address.value_or(m_host));
    // Marks this call as the latest; compared again once the credential look-up has resumed.
    const quint64 ticket = ++m_connectTicket;
    if (target.isEmpty()) {
        // Any running attempt is dropped and its joiners get false before the error is shown.
        abandonAttempt();
        m_connectedHost.reset();
        m_connectedSignature.reset();
        // The cluster name stays: only the version belongs to the connection that is gone.
        setConnectionState(
            ConnectionStatus::Error, std::nullopt, m_clusterName, pleaseSetHostKey, std::nullopt);
        co_return false;
    }

    // A running attempt to another address no longer counts.
    if (m_attemptRunning && m_attemptTarget != target)
        abandonAttempt();

    const QString origin = originOf(target);
    const bool clearIfMissing = fill == CredentialFill::ClearIfMissing;
    // The keychain is asked only when the target's origin differs from the form's, or when the
    // caller wants the form replaced; a second connect to the same origin skips the look-up.
    if (origin != m_authOrigin || clearIfMissing) {
        QPointer<ConnectionStore> self(this);
        // Counted so isConnecting() stays true during the keychain round trip; if the object is
        // gone, nothing is left to decrement.
        changePreparing(1);
        co_await applyCredentialsForHost(target, clearIfMissing);
        if (!self)
            co_return false;
        changePreparing(-1);
        // A newer connect started meanwhile; this call reports whatever counts now instead of
        // starting its own attempt.
        if (ticket != m_connectTicket)
            co_return co_await latestOutcome();
        // Typed credentials are meant for the address the user connects to next.
        if (!m_authFromStorage)
            m_authOrigin = origin;
    }

    // The signature stands for the credentials: the same target with other credentials needs a new
    // attempt.
    const QString signature = credentialSignature(authRecord());
    // Joins the running attempt and returns its result.
    if (m_attemptRunning && m_attemptTarget == target && m_attemptSignature == signature)
        co_return co_await qCoro(this, &ConnectionStore::connectAttemptFinished);

    // Reused only when status is Connected to the same normalised host with the same credential
    // signature.
    if (!force && m_status == ConnectionStatus::Connected && m_connectedHost
        && normalizeHost(*m_connectedHost) == target && m_connectedSignature == signature) {
        if (m_indexCatalogue)
            m_indexCatalogue->loadIndexes();
        co_return true;
    }

    co_return co_await runAttempt(target, signature);
}

QCoro::Task<bool> ConnectionStore::latestOutcome()
{
    if (m_attemptRunning)
        co_return co_await qCoro(this, &ConnectionStore::connectAttemptFinished);
    co_return m_status == ConnectionStatus::Connected;
}

void ConnectionStore::abandonAttempt()
{
    if (!m_attemptRunning)
        return;
    ++m_attemptId;
    setAttemptRunning(false);
    Q_EMIT connectAttemptFinished(false);
}

void ConnectionStore::setAttemptRunning(bool running)
{
    const bool before = isConnecting();
    m_attemptRunning = running;
    if (isConnecting() != before)
        Q_EMIT connectingChanged();
}

void ConnectionStore::changePreparing(int delta)
{
    const bool before = isConnecting();
    m_connectsPreparing += delta;
    if (isConnecting() != before)
        Q_EMIT connectingChanged();
}

QCoro::Task<bool> ConnectionStore::runAttempt(QString target, QString signature)
{
    // Any attempt still running is superseded first, so at most one attempt counts.
    abandonAttempt();
    const quint64 id = ++m_attemptId;
    setAttemptRunning(true);
    m_attemptTarget = target;
    m_attemptSignature = signature;
    // Taken before setHost and the state change, for the hook call and the switch decision below.
    const std::optional<QString> previousHost = m_connectedHost;
    const bool hostChanges = normalizeHost(previousHost.value_or(QString())) != target;
    // True only when a connected cluster is being left for another host; then its version and name
    // stay visible while connecting.
    const bool switchesCluster
        = m_status == ConnectionStatus::Connected && hostChanges && previousHost.has_value();

    // The input shows the normalised target.
    setHost(target);
    if (switchesCluster)
        setConnectionState(
            ConnectionStatus::Connecting, m_version, m_clusterName, std::nullopt, std::nullopt);
    else
        setConnectionState(
            ConnectionStatus::Connecting, std::nullopt, std::nullopt, std::nullopt, std::nullopt);

    // A TLS failure of an earlier attempt must not be offered for this one.
    m_tlsFailure.reset();
    QPointer<ConnectionStore> self(this);
    // Trust is loaded before the first check, so pinned certificates and CA files are already in
    // the adapter.
    if (!m_trustLoaded) {
        co_await loadTrust();
        if (!self)
            co_return false;
    }
    std::optional<ClusterIdentity> identity;
    std::exception_ptr failure;
    // The exception is kept and only classified below, after the object and staleness checks.
    try {
        identity = co_await verifyCluster(*m_authenticatedHttp, target);
    } catch (...) {
        failure = std::current_exception();
    }
    // Destroyed meanwhile: only the result is reported; no member is touched.
    if (!self)
        co_return identity.has_value();
    // A newer target was chosen meanwhile: this answer no longer says anything.
    if (id != m_attemptId)
        co_return co_await latestOutcome();

    if (identity) {
        // The host the cluster check returns replaces the typed target in the input and in
        // connectedHost.
        setHost(identity->host);
        m_connectedHost = identity->host;
        m_connectedSignature = signature;
        setConnectionState(ConnectionStatus::Connected, identity->version, identity->clusterName,
            std::nullopt, std::nullopt);
        try {
            co_await m_storage.set(StorageKeys::lastHost, boost::json::value(toJsonString(identity->host)));
        } catch (const std::exception &) {
            // Only the next start's reconnect needs it; the connection itself stands.
        }
        // Storage writing suspends, so the object and the attempt number are checked again.
        if (!self)
            co_return true;
        if (id != m_attemptId)
            co_return co_await latestOutcome();
        if (m_indexCatalogue)
            m_indexCatalogue->loadIndexes();
        // Only a change of host reaches the hook, with the previous host or nullopt for the first
        // connection.
        if (hostChanges && m_hostConnected)
            m_hostConnected->onHostConnected(previousHost);
        // Only now has the attempt ended: a connect meanwhile joins it instead of starting another.
        setAttemptRunning(false);
        Q_EMIT connectAttemptFinished(true);
        co_return true;
    }

    // Taken before the rethrow, which only serves to inspect the exception's type.
    const std::optional<QString> detail = errorMessageOf(failure);
    try {
        std::rethrow_exception(failure);
    } catch (const TransportError &error) {
        // Only TLS problems other than Other are recorded; the full target is kept so
        // trustCertificate() reconnects to it rather than to the bare origin.
        if (const TlsFailure *tls = error.tlsFailure(); tls && tls->problem != TlsProblem::Other) {
            m_tlsFailure = *tls;
            m_tlsFailureTarget = target;
        }
    } catch (...) { }
    m_connectedHost.reset();
    m_connectedSignature.reset();
    // An authentication failure and any other failure get different keys; both clear the connected
    // host and signature above.
    setConnectionState(ConnectionStatus::Error, std::nullopt, std::nullopt,
        isAuthFailure(failure) ? authFailedKey : notConnectedKey, detail);
    // Without a connection the index list is reset.
    if (m_indexCatalogue)
        m_indexCatalogue->reset();
    setAttemptRunning(false);
    Q_EMIT connectAttemptFinished(false);
    co_return false;
}

QCoro::Task<> ConnectionStore::whenReady()
{
    QPointer<ConnectionStore> self(this);
    // Loops because another connect may start while one finishes; it waits on
    // connectAttemptFinished while an attempt runs, and polls every 10 ms while only a look-up is
    // pending.
    while (self && isConnecting()) {
        if (m_attemptRunning)
            co_await qCoro(this, &ConnectionStore::connectAttemptFinished);
        else
            // A connect is still looking its credentials up; that takes a keychain round trip.
            co_await QCoro::sleepFor(std::chrono::milliseconds(10));
    }
}

QCoro::Task<> ConnectionStore::restoreLastHost(std::function<void()> afterRead)
{
    QPointer<ConnectionStore> self(this);
    // Reconnects only when an address came back and the object still exists.
    const std::optional<QString> lastHost = co_await restoreLastHostAddress(std::move(afterRead));
    if (lastHost && self)
        co_await reconnect(*lastHost);
}

QCoro::Task<std::optional<QString>> ConnectionStore::restoreLastHostAddress(std::function<void()> afterRead)
{
    QPointer<ConnectionStore> self(this);
    boost::json::value stored;
    bool read = true;
    try {
        // Only PlatformError is caught here; other exceptions reach the caller.
        stored = co_await m_storage.get(StorageKeys::lastHost);
    } catch (const PlatformError &) {
        // The start-up report names it; no reconnect, and nothing written over it.
        read = false;
    }
    // Runs whether or not the read succeeded, before the object check.
    if (afterRead)
        afterRead();
    if (!read || !self || !stored.is_string())
        co_return std::nullopt;
    const QString lastHost = toQString(stored.get_string());
    // A blank or whitespace-only stored address counts as none.
    if (lastHost.trimmed().isEmpty())
        co_return std::nullopt;
    setHost(lastHost);
    co_return lastHost;
}

QCoro::Task<> ConnectionStore::reconnect(QString address)
{
    QPointer<ConnectionStore> self(this);
    // The keychain look-up happens first; connect() asks again only if the form's origin still
    // differs.
    co_await applyCredentialsForHost(address, false);
    if (!self)
        co_return;
    co_await connect(address);
}

QCoro::Task<> ConnectionStore::applyCredentialsForHost(QString address, bool clearIfMissing)
{
    // Only the latest look-up may change the form or the storage error; an earlier one that
    // resumes later returns without effect.
    const quint64 ticket = ++m_credentialTicket;
    const QString origin = originOf(address);
    QPointer<ConnectionStore> self(this);
    std::optional<AuthRecord> stored;
    std::optional<QString> storageError;
    try {
        stored = co_await m_credentials.getHostCredentials(address);
    } catch (const PlatformError &error) {
        storageError = error.message();
    }
    if (!self || ticket != m_credentialTicket)
        co_return;
    // A successful read clears a previous error message.
    setStorageError(storageError);

    if (stored && !storageError) {
        AuthRecord auth;
        auth.type = stored->type;
        // Any stored type other than ApiKey is filled in as Basic.
        if (stored->type == AuthType::ApiKey) {
            auth.apiKeyId = stored->apiKeyId;
            auth.apiKey = stored->apiKey;
        } else {
            auth.type = AuthType::Basic;
            auth.username = stored->username;
            auth.password = stored->password;
        }
        setAuth(auth, origin, true);
        co_return;
    }
    // Stored credentials never move to another origin, not even into the form.
    if (clearIfMissing || (m_authFromStorage && m_authOrigin != origin))
        setAuth(AuthRecord {}, origin, false);
    else if (!kvn::hasUsableCredentials(authRecord()))
        m_authOrigin = origin; // nothing to send; spares the connect a second look-up
}

QCoro::Task<bool> ConnectionStore::saveAuthCredentials(std::optional<QString> address)
{
    const QString target = normalizeHost(address.value_or(m_host));
    // Nothing is saved without a target or with type None.
    if (target.isEmpty() || m_auth.type == AuthType::None)
        co_return false;
    // The normalised record is checked and saved, so the check matches what is stored.
    const AuthRecord auth = normalizeAuth(authRecord());
    if (!kvn::hasUsableCredentials(auth))
        co_return false;

    QPointer<ConnectionStore> self(this);
    std::optional<QString> storageError;
    try {
        co_await m_credentials.saveHostCredentials(target, auth);
    } catch (const PlatformError &error) {
        storageError = error.message();
    }
    if (!self)
        co_return !storageError.has_value();
    setStorageError(storageError);
    // Saved, they belong to that address from now on.
    if (!storageError && normalizeAuth(authRecord()) == auth)
        setAuth(m_auth, originOf(target), true);
    co_return !storageError.has_value();
}

QCoro::Task<> ConnectionStore::clearAuthCredentials(std::optional<QString> address)
{
    const QString target = normalizeHost(address.value_or(m_host));
    QPointer<ConnectionStore> self(this);
    // Without a target the keychain is left alone; the form and connection state are reset either
    // way, even after a failed removal.
    if (!target.isEmpty()) {
        std::optional<QString> storageError;
        try {
            co_await m_credentials.removeHostCredentials(target);
        } catch (const PlatformError &error) {
            storageError = error.message();
        }
        if (!self)
            co_return;
        setStorageError(storageError);
    }
    resetAuthFields();
    resetConnectionState();
}

void ConnectionStore::resetAuthFields()
{
    // An empty origin also clears the from-storage flag.
    setAuth(AuthRecord {}, QString(), false);
}

void ConnectionStore::resetConnectionState()
{
    // The TLS failure, connected host and signature go with the state, so statusHost() and
    // connect()'s shortcut see nothing left over.
    m_tlsFailure.reset();
    m_connectedHost.reset();
    m_connectedSignature.reset();
    setConnectionState(ConnectionStatus::Idle, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}

void ConnectionStore::setConnectionState(ConnectionStatus status, std::optional<QString> version,
    std::optional<QString> clusterName, std::optional<QString> errorKey, std::optional<QString> errorDetail)
{
    // All five parts are compared, so one change emits one signal and an identical call emits
    // none.
    if (status == m_status && version == m_version && clusterName == m_clusterName && errorKey == m_errorKey
        && errorDetail == m_errorDetail)
        return;
    m_status = status;
    m_version = std::move(version);
    m_clusterName = std::move(clusterName);
    m_errorKey = std::move(errorKey);
    m_errorDetail = std::move(errorDetail);
    Q_EMIT connectionStateChanged();
}

void ConnectionStore::setTypedAuth(const AuthRecord &auth)
{
    // Without this, retyping the same value would move stored credentials to the typed origin.
    if (auth == m_auth)
        return;
    // Typed for the address in the host input; a connect moves them to its target.
    setAuth(auth, originOf(m_host), false);
}

void ConnectionStore::setAuth(const AuthRecord &auth, QString origin, bool fromStorage)
{
    // Origin and flag change even when the record is equal, without a signal;
    // saveAuthCredentials() passes m_auth itself to change only these two.
    m_authOrigin = std::move(origin);
    m_authFromStorage = fromStorage;
    if (auth == m_auth)
        return;
    m_auth = auth;
    Q_EMIT authChanged();
}

OriginTrust ConnectionStore::originTrust(const QString &address) const
{
    // Empty until loadTrust() has run, or for an origin without extra trust.
    return m_trust.value(originOf(address));
}

QCoro::Task<> ConnectionStore::loadTrust()
{
    QPointer<ConnectionStore> self(this);
    boost::json::value stored;
    try {
        stored = co_await m_storage.get(StorageKeys::tlsTrust);
    } catch (const std::exception &) {
        // Without it the system's authorities still decide; nothing is trusted by mistake.
    }
    // Two overlapping loads both read, but only the first to resume fills the map and the adapter.
    if (!self || m_trustLoaded)
        co_return;
    m_trustLoaded = true;
    m_trust = trustFromJson(stored);
    // The entries go to the plain HTTP adapter, which the authenticated wrapper is built on.
    for (auto it = m_trust.cbegin(); it != m_trust.cend(); ++it)
        m_http.setOriginTrust(it.key(), it.value());
    Q_EMIT trustChanged();
}

QCoro::Task<> ConnectionStore::storeTrust(QString origin, OriginTrust trust)
{
    QPointer<ConnectionStore> self(this);
    if (!m_trustLoaded) {
        co_await loadTrust();
        if (!self)
            co_return;
    }
    // Read again, so the entries of other origins stay as stored.
    boost::json::value stored = co_await m_storage.get(StorageKeys::tlsTrust);
    if (!self)
        co_return;
    // A missing or malformed stored value starts a fresh object.
    boost::json::object all = stored.is_object() ? stored.get_object() : boost::json::object {};
    if (trust.isEmpty())
        all.erase(origin.toStdString());
    else
        all[origin.toStdString()] = trustEntry(trust);
    co_await m_storage.set(StorageKeys::tlsTrust, boost::json::value(std::move(all)));
    if (!self)
        co_return;
    if (trust.isEmpty())
        m_trust.remove(origin);
    else
        m_trust.insert(origin, trust);
    // An empty trust is pushed too, so the adapter drops what it held for that origin.
    m_http.setOriginTrust(origin, trust);
    Q_EMIT trustChanged();
}

QCoro::Task<bool> ConnectionStore::trustCertificate(TlsFailure failure)
{
    const QString origin = failure.origin;
    if (origin.isEmpty() || failure.certificate.sha256.isEmpty())
        co_return false;
    QPointer<ConnectionStore> self(this);
    // Only the pin is replaced; a CA file already chosen for the origin stays.
    OriginTrust trust = m_trust.value(origin);
    trust.pinnedSha256 = failure.certificate.sha256;
    co_await storeTrust(origin, trust);
    if (!self)
        co_return false;
    // Reconnects with force to the address that failed when it has this origin, else to the bare
    // origin.
    const QString target = originOf(m_tlsFailureTarget) == origin ? m_tlsFailureTarget : origin;
    co_return co_await connect(target, true);
}

QCoro::Task<bool> ConnectionStore::useCaFile(QString address, QString path)
{
    const QString target = normalizeHost(address);
    const QString origin = originOf(target);
    // Errors thrown before the first suspension still reach the awaiting caller through the task.
    if (origin.isEmpty())
        throw PlatformError(translate(pleaseSetHostKey));
    const QByteArray pem = readCertificateFile(path);
    if (certificatesInPem(pem).isEmpty())
        throw PlatformError(translate(u"tls.caFileInvalid"_s, { { u"file", path } }));
    QPointer<ConnectionStore> self(this);
    // The authorities decide from now on, in place of a pinned certificate.
    OriginTrust trust;
    trust.caPem = pem;
    trust.caFile = path;
    co_await storeTrust(origin, trust);
    if (!self)
        co_return false;
    co_return co_await connect(target, true);
}

QCoro::Task<bool> ConnectionStore::forgetTrust(QString address)
{
    const QString target = normalizeHost(address);
    const QString origin = originOf(target);
    if (origin.isEmpty())
        co_return false;
    QPointer<ConnectionStore> self(this);
    // An empty record erases the stored entry and the adapter's trust for the origin.
    co_await storeTrust(origin, OriginTrust {});
    if (!self)
        co_return false;
    co_return co_await connect(target, true);
}

void ConnectionStore::setStorageError(std::optional<QString> message)
{
    // lastStorageErrorChanged fires only on a change, but credentialStorageFailed fires for every
    // failure, even a repeat of the same message.
    const bool changed = message != m_lastStorageError;
    m_lastStorageError = std::move(message);
    if (changed)
        Q_EMIT lastStorageErrorChanged();
    if (m_lastStorageError)
        Q_EMIT credentialStorageFailed(*m_lastStorageError);
}

} // namespace kvn
