#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QHash>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include "connection/connection_logic.h"
#include "platform/tls_trust.h"

namespace kvn {

class CredentialStore;
class HostConnectedHook;
class HttpAdapter;
class IndexCatalogueHook;
class StorageAdapter;

enum class CredentialFill { KeepTyped, ClearIfMissing };

// Which cluster the app talks to, with which credentials, and how that went. Lives for the
// whole run; every cluster request of other stores goes through authenticatedHttp().
class ConnectionStore final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConnectionStore)

public:
    static inline const QString storeId = QStringLiteral("connection");

    // The hooks may be null and set later (their stores need this one's facade to be built).
    ConnectionStore(HttpAdapter &http, StorageAdapter &storage, CredentialStore &credentials,
        IndexCatalogueHook *indexCatalogue = nullptr, HostConnectedHook *hostConnected = nullptr,
        QObject *parent = nullptr);
    ~ConnectionStore() override;

    void setIndexCatalogueHook(IndexCatalogueHook *hook);
    void setHostConnectedHook(HostConnectedHook *hook);

    // The host input's text, bound both ways.
    QString host() const { return m_host; }
    void setHost(const QString &host);

    ConnectionStatus status() const { return m_status; }
    std::optional<QString> version() const { return m_version; }
    std::optional<QString> clusterName() const { return m_clusterName; }
    // "connection.pleaseSetHost", "connection.authFailed" or "connection.notConnected".
    std::optional<QString> errorKey() const { return m_errorKey; }
    std::optional<QString> errorDetail() const { return m_errorDetail; }
    StatusClass statusClass() const;
    // The pill's texts, translated at call time.
    QString statusText() const;
    QString shortStatusText() const;
    // True while a connect looks credentials up or an attempt runs (the connect button is
    // disabled meanwhile).
    bool isConnecting() const { return m_attemptRunning || m_connectsPreparing > 0; }
    // The normalised address of the last successful connect; nothing after a failed attempt or a
    // reset. Changes together with connectionStateChanged(). Other tabs talk to this cluster,
    // whatever is being typed into the host input meanwhile.
    std::optional<QString> connectedHost() const { return m_connectedHost; }
    // The normalised address the status text speaks of: the connected cluster (also while a
    // switch to another one still shows its version), else the target of the last attempt;
    // nothing while idle or without an address.
    std::optional<QString> statusHost() const;

    // The authentication form.
    AuthType authType() const { return m_auth.type; }
    QString authUsername() const { return m_auth.username; }
    QString authPassword() const { return m_auth.password; }
    QString authApiKeyId() const { return m_auth.apiKeyId; }
    QString authApiKey() const { return m_auth.apiKey; }
    void setAuthType(AuthType type);
    void setAuthUsername(const QString &value);
    void setAuthPassword(const QString &value);
    void setAuthApiKeyId(const QString &value);
    void setAuthApiKey(const QString &value);
    // The current authentication record (only the fields of the chosen type).
    AuthRecord authRecord() const;
    // The origin the form's credentials may be sent to: the one they were stored for, or for
    // typed ones the address they were typed for and then connected to. "" sends them nowhere.
    QString authOrigin() const { return m_authOrigin; }
    // True while the form holds what applyCredentialsForHost() filled in, unchanged.
    bool authFromStorage() const { return m_authFromStorage; }
    bool hasUsableCredentials() const;

    // The message of the last failed keychain read or write; cleared by the next success.
    std::optional<QString> lastStorageError() const { return m_lastStorageError; }

    HttpAdapter &authenticatedHttp() { return *m_authenticatedHttp; }

    // Why the last attempt failed its TLS handshake when trusting the certificate could help
    // (an unknown authority, or another certificate than the pinned one); nothing otherwise.
    std::optional<TlsFailure> tlsFailure() const { return m_tlsFailure; }
    // What the origin of `address` trusts besides the system's authorities (once loaded).
    OriginTrust originTrust(const QString &address) const;
    // Pins the failure's certificate for its origin, stores that and connects again.
    QCoro::Task<bool> trustCertificate(TlsFailure failure);
    // Trusts the authorities of a PEM file for the origin of `address` instead of a pinned
    // certificate, stores that and connects again. Throws PlatformError when the file cannot be
    // read or holds no certificate.
    QCoro::Task<bool> useCaFile(QString address, QString path);
    // Stops trusting anything but the system's authorities for the origin of `address` (its
    // pinned certificate or CA file), stores that and connects again.
    QCoro::Task<bool> forgetTrust(QString address);

    // Connects to `address` (default: host()). Stored credentials of the target's origin fill
    // the form first; credentials filled from storage for another origin are emptied, typed
    // ones move with the address. While an attempt to the same target with the same credentials
    // runs, a second call returns that attempt's result; any other target wins over the running
    // attempt, whose result is then dropped. Without `force`, an unchanged connection only
    // reloads the index list.
    // With ClearIfMissing (choosing a saved server) the stored credentials of the target always
    // replace the form, and without any the form is emptied, typed credentials too.
    QCoro::Task<bool> connect(std::optional<QString> address = std::nullopt, bool force = false,
        CredentialFill fill = CredentialFill::KeepTyped);
    // Completes when no connect is under way.
    QCoro::Task<> whenReady();
    // Reconnects to the address stored under "last_host" with its stored credentials:
    // restoreLastHostAddress, then reconnect.
    // `afterRead` runs once the stored address has been read, or could not be, before any connect.
    QCoro::Task<> restoreLastHost(std::function<void()> afterRead = {});
    // Puts the address stored under "last_host" in the host field and returns it; nothing when
    // none is stored or it could not be read.
    QCoro::Task<std::optional<QString>> restoreLastHostAddress(std::function<void()> afterRead = {});
    // Connects to `address` with its stored credentials (a keychain lookup first).
    QCoro::Task<> reconnect(QString address);
    // Fills the form from the stored credentials of `address`. Without any, the form is emptied
    // when `clearIfMissing` is set or when it holds credentials filled from storage for another
    // origin; typed credentials stay. A keychain failure is reported through
    // lastStorageError()/credentialStorageFailed() and empties the form in the same cases.
    // Only the latest call fills the form.
    QCoro::Task<> applyCredentialsForHost(QString address, bool clearIfMissing = false);
    // True when usable credentials were stored for the address (default: host()). False when
    // there was nothing to store or the keychain failed (then lastStorageError() says why).
    QCoro::Task<bool> saveAuthCredentials(std::optional<QString> address = std::nullopt);
    // Removes the address's stored credentials, then resets the form and the connection state.
    QCoro::Task<> clearAuthCredentials(std::optional<QString> address = std::nullopt);
    void resetAuthFields();
    void resetConnectionState();

Q_SIGNALS:
    void hostChanged(const QString &host);
    // status, version, clusterName, errorKey or errorDetail changed.
    void connectionStateChanged();
    // One of the authentication form's fields changed.
    void authChanged();
    void lastStorageErrorChanged();
    void credentialStorageFailed(const QString &message);
    void connectingChanged();
    // Every attempt that reached the cluster check ends with this.
    void connectAttemptFinished(bool connected);
    // What some origin trusts changed (loaded, pinned, a CA file chosen, forgotten).
    void trustChanged();

private:
    QCoro::Task<bool> runAttempt(QString target, QString signature);
    // The result of the attempt that counts now: the running one's, or the last state.
    QCoro::Task<bool> latestOutcome();
    // A newer target (or none) replaces the running attempt: its result will be dropped.
    void abandonAttempt();
    void setAttemptRunning(bool running);
    void changePreparing(int delta);
    void setTypedAuth(const AuthRecord &auth);
    void setAuth(const AuthRecord &auth, QString origin, bool fromStorage);
    void setConnectionState(ConnectionStatus status, std::optional<QString> version,
        std::optional<QString> clusterName, std::optional<QString> errorKey,
        std::optional<QString> errorDetail);
    void setStorageError(std::optional<QString> message);
    QCoro::Task<> loadTrust();
    QCoro::Task<> storeTrust(QString origin, OriginTrust trust);

    HttpAdapter &m_http;
    StorageAdapter &m_storage;
    CredentialStore &m_credentials;
    IndexCatalogueHook *m_indexCatalogue;
    HostConnectedHook *m_hostConnected;
    std::unique_ptr<AuthenticatedHttp> m_authenticatedHttp;

    QString m_host;
    ConnectionStatus m_status = ConnectionStatus::Idle;
    std::optional<QString> m_version;
    std::optional<QString> m_clusterName;
    std::optional<QString> m_errorKey;
    std::optional<QString> m_errorDetail;
    AuthRecord m_auth;
    std::optional<QString> m_connectedHost;
    std::optional<QString> m_connectedSignature;
    QString m_authOrigin;
    bool m_authFromStorage = false;
    bool m_attemptRunning = false;
    int m_connectsPreparing = 0;
    quint64 m_attemptId = 0; // of the attempt that counts
    QString m_attemptTarget;
    QString m_attemptSignature;
    quint64 m_connectTicket = 0; // of the latest connect call
    quint64 m_credentialTicket = 0; // of the latest credential look-up
    std::optional<QString> m_lastStorageError;
    QHash<QString, OriginTrust> m_trust; // by origin
    bool m_trustLoaded = false;
    std::optional<TlsFailure> m_tlsFailure;
    QString m_tlsFailureTarget;
};

} // namespace kvn
