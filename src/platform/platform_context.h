#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include "platform/http_transfer.h"
#include "json/json.h"

// Everything that reaches the operating system goes through one PlatformContext, built once at
// start-up and handed to stores through their constructors. Each service is an interface so
// tests can put a scripted dialog service in place of the real one.
namespace kvn {

using HttpHeaders = QList<std::pair<QString, QString>>;

struct OriginTrust; // platform/tls_trust.h
struct TlsFailure; // platform/tls_trust.h

// Reads a successful answer's body in place of its DOM parse, where the parse would run (on the
// JSON worker for a large body), and keeps what it reads itself. Gives nothing when the body is
// JSON, else the error parseJson would give for it.
using HttpBodyReader = std::function<std::optional<JsonParseError>(const QByteArray &body)>;

struct HttpRequest
{
    QString url;
    QString method = QStringLiteral("GET");
    HttpHeaders headers;
    std::optional<QString> body; // sent as UTF-8
    // Largest body read (once unpacked); the adapter's own limit when unset.
    std::optional<qint64> maxBodyBytes;
    // Optional: receives the download progress and can abort the request.
    QPointer<HttpTransfer> transfer;
    // Optional: reads a 2xx body instead of the parse; `data` of the response then stays null.
    HttpBodyReader bodyReader;
    // A large JSON body is parsed into an arena of its own (responseArena): faster to build and
    // free, smaller. For answers only ever held whole by construction: json.h's storage rules
    // apply to the response's `data`.
    bool jsonInArena = false;
};

struct HttpResponse
{
    bool ok = false; // status in 200..299
    int status = 0;
    // The body parsed as JSON; the body's text as a JSON string when it is not JSON; null when empty.
    boost::json::value data;
    // The body exactly as received; rawText() decodes it (invalid UTF-8 becomes U+FFFD). Empty
    // for a large JSON body parsed while it arrived: only its DOM is kept, see bodyBytes().
    QByteArray rawBody;
    // The size of a body parsed while it arrived and not kept as text.
    qint64 parsedBodyBytes = 0;

    QString rawText() const { return QString::fromUtf8(rawBody); }
    // The body's size in bytes, kept as text or not.
    qint64 bodyBytes() const { return rawBody.isEmpty() ? parsedBodyBytes : rawBody.size(); }
    bool dataIsJson = false; // false when `data` holds the unparsable body text or is null for an empty body
};

// A transport failure: nothing usable came back (refused, DNS, TLS, timeout, bad scheme).
// `message` is English; when the failure is one the app words itself, `key` names the message
// and `params` fill its placeholders, so it can be shown in the user's language.
class TransportError final : public std::runtime_error
{
public:
    explicit TransportError(const QString &message)
        : std::runtime_error(message.toStdString())
        , m_message(message)
    { }
    TransportError(const QString &message, QString key, boost::json::object params,
        std::shared_ptr<const TlsFailure> tls = {})
        : std::runtime_error(message.toStdString())
        , m_message(message)
        , m_key(std::move(key))
        , m_params(std::move(params))
        , m_tls(std::move(tls))
    { }
    QString message() const { return m_message; }
    QString key() const { return m_key; }
    const boost::json::object &params() const { return m_params; }
    // The certificate problem when the TLS handshake failed, else null.
    const TlsFailure *tlsFailure() const { return m_tls.get(); }

private:
    QString m_message;
    QString m_key;
    boost::json::object m_params;
    std::shared_ptr<const TlsFailure> m_tls;
};

// A failure of the protected credential storage or of writing a chosen file.
class PlatformError final : public std::runtime_error
{
public:
    explicit PlatformError(const QString &message)
        : std::runtime_error(message.toStdString())
        , m_message(message)
    { }
    QString message() const { return m_message; }

private:
    QString m_message;
};

class HttpAdapter
{
public:
    virtual ~HttpAdapter() = default;
    // Throws TransportError; any HTTP status is a response.
    virtual QCoro::Task<HttpResponse> request(HttpRequest request) = 0;
    // What the certificates of one origin ("https://host:port") are trusted by besides the
    // system's authorities; an empty trust removes it. Adapters without TLS ignore it.
    virtual void setOriginTrust(const QString & /*origin*/, const OriginTrust & /*trust*/) { }
    // The largest body (once unpacked) read for a request that sets no limit of its own; a
    // larger answer fails with a clear message. Adapters without such a limit ignore it.
    virtual void setMaxBodyBytes(qint64 /*bytes*/) { }
};

// What went wrong with the key-value store's file when it was opened at start.
struct StorageProblem
{
    enum class Kind {
        Damaged, // not a database, or a damaged one: moved aside, a fresh file is used
        Unreadable, // cannot be opened or read: left alone, defaults in memory for this run
        Unwritable, // can be read but not written: its values in memory for this run
    };
    Kind kind = Kind::Damaged;
    QString filePath;
    QString detail; // the storage engine's own words
    QString movedTo; // where a damaged file now lies; empty when it was not moved
};

// The keys whose last read failed, in the order they first failed, and the storage engine's
// words for the latest such failure.
struct UnreadKeys
{
    QStringList keys;
    QString detail;
};

class StorageAdapter
{
public:
    virtual ~StorageAdapter() = default;
    // Null when the key is absent or its stored text is damaged. Throws PlatformError when the
    // store cannot be read (locked past the busy timeout, I/O error): that is not "no value".
    // Until a later read of the key succeeds, set() of that key throws rather than replacing a
    // value nobody could read.
    virtual QCoro::Task<boost::json::value> get(QString key) = 0;
    virtual QCoro::Task<> set(QString key, boost::json::value value) = 0;
    virtual QCoro::Task<> remove(QString key) = 0;
    // Set once at start when the store's file could not be used as it was.
    virtual std::optional<StorageProblem> startupProblem() const { return std::nullopt; }
    // What could not be read so far and has not been read since; empty when every read succeeded.
    virtual UnreadKeys unreadKeys() const { return {}; }
};

// The operating system's protected storage for secrets (the desktop keychain). Throws
// PlatformError when no keychain service can be reached; there is no plain-text fallback.
class SecretStore
{
public:
    virtual ~SecretStore() = default;
    virtual QCoro::Task<std::optional<QString>> readSecret(QString name) = 0;
    virtual QCoro::Task<> writeSecret(QString name, QString secret) = 0;
    virtual QCoro::Task<> removeSecret(QString name) = 0;
};

struct FileFilter
{
    QString name; // "JSON"
    QString extension; // "json"
};

// Modal dialogs. Views and stores ask here, so tests can answer as a user would.
class DialogService
{
public:
    virtual ~DialogService() = default;
    // Warning-kind Yes/No dialog with a title; true only for Yes.
    virtual QCoro::Task<bool> confirm(QString message, QString title) = 0;
    // Plain yes/no question without a title.
    virtual QCoro::Task<bool> askYesNo(QString message) = 0;
    // Information-kind Yes/No dialog with a title (an offer rather than a warning); true only for Yes.
    virtual QCoro::Task<bool> offerYesNo(QString message, QString title) { return confirm(message, title); }
    virtual QCoro::Task<> showMessage(QString message) = 0;
    // One-line text prompt; nothing when cancelled.
    virtual QCoro::Task<std::optional<QString>> prompt(QString message, QString initialText) = 0;
    // Save-as dialog; nothing (or empty) when cancelled.
    virtual QCoro::Task<std::optional<QString>> chooseSaveFile(
        QString defaultFileName, std::optional<FileFilter> filter)
        = 0;
    // Open-file dialog; `nameFilter` as Qt writes it ("PEM (*.pem *.crt)"). Nothing when cancelled.
    virtual QCoro::Task<std::optional<QString>> chooseOpenFile(QString title, QString nameFilter) = 0;
};

// Desktop services that do not wait for an answer.
class DesktopServices
{
public:
    virtual ~DesktopServices() = default;
    virtual void openExternalUrl(const QString &url) = 0;
    virtual bool writeClipboardText(const QString &text) = 0;
};

struct SaveTextFileRequest
{
    QString contents;
    QString defaultFileName;
};

// Identity and the desktop services the views use.
class PlatformAdapter
{
public:
    // `confirmTitle` gives the title of confirm() when none is passed ("Confirm" when unset);
    // the desktop context takes it from the message catalogue.
    PlatformAdapter(QString appVersion, DialogService &dialogs, DesktopServices &desktop,
        std::function<QString()> confirmTitle = {});

    QString id() const { return QStringLiteral("native"); }
    QString appVersion() const { return m_appVersion; }
    void openExternalUrl(const QString &url);
    QCoro::Task<bool> confirm(QString message, std::optional<QString> title = std::nullopt);
    // False when cancelled; throws PlatformError when the file cannot be written.
    QCoro::Task<bool> saveTextFile(SaveTextFileRequest request);

private:
    QString m_appVersion;
    DialogService &m_dialogs;
    DesktopServices &m_desktop;
    std::function<QString()> m_confirmTitle;
};

// The filter offered for a default file name: its extension after the last dot, unless that
// dot is the first or the last character ("results.json" → JSON/json; ".env", "README" → none).
std::optional<FileFilter> saveFileFilterFor(const QString &defaultFileName);

// Load and save of the saved-server list under "serversPref"; the connection subsystem owns
// the record format.
class ServersPersistence
{
public:
    explicit ServersPersistence(StorageAdapter &storage);
    QCoro::Task<boost::json::value> load();
    QCoro::Task<> save(boost::json::value list);

private:
    StorageAdapter &m_storage;
};

// A newer release found by UpdateService::check().
struct UpdateOffer
{
    QString currentVersion;
    QString version;
    QString date;
    QString notes;
    boost::json::value manifest;
};

// The host's update service: finds, fetches, verifies and installs signed releases.
class UpdateService
{
public:
    virtual ~UpdateService() = default;
    // Nothing when the endpoint offers no newer version. Throws on any failure.
    virtual QCoro::Task<std::optional<UpdateOffer>> check() = 0;
    // Downloads the running target's installer, verifies its signature and hands it to the
    // installer; throws without installing anything when any of that fails.
    virtual QCoro::Task<> downloadAndInstall(UpdateOffer offer) = 0;
    // Starts the application anew and ends this process.
    virtual void restart() = 0;
};

struct PlatformServices
{
    std::unique_ptr<HttpAdapter> http;
    std::unique_ptr<StorageAdapter> storage;
    std::unique_ptr<SecretStore> secrets;
    std::unique_ptr<DialogService> dialogs;
    std::unique_ptr<DesktopServices> desktop;
    QString appVersion;
    std::function<QString()> confirmTitle; // default title of confirm(); "Confirm" when unset
    // https://<website host>/api/desktop-active; empty when the build has no website host.
    QString usageEndpoint;
    // Null when the build carries no update public key: no update check then.
    std::unique_ptr<UpdateService> updater;
};

class PlatformContext final
{
public:
    explicit PlatformContext(PlatformServices services);
    ~PlatformContext();
    PlatformContext(const PlatformContext &) = delete;
    PlatformContext &operator=(const PlatformContext &) = delete;

    PlatformAdapter &platform() { return *m_platform; }
    HttpAdapter &http() { return *m_services.http; }
    StorageAdapter &storage() { return *m_services.storage; }
    ServersPersistence &servers() { return *m_servers; }
    SecretStore &secrets() { return *m_services.secrets; }
    DialogService &dialogs() { return *m_services.dialogs; }
    DesktopServices &desktop() { return *m_services.desktop; }
    QString usageEndpoint() const { return m_services.usageEndpoint; }
    UpdateService *updater() { return m_services.updater.get(); }

private:
    PlatformServices m_services;
    std::unique_ptr<PlatformAdapter> m_platform;
    std::unique_ptr<ServersPersistence> m_servers;
};

// The single registered context. getContext() before registerContext() is a programming error.
void registerContext(std::shared_ptr<PlatformContext> context);
PlatformContext &getContext();

// Opens a URL in the system browser through the registered context, without waiting.
void openExternalLink(const QString &url);

// The installation's device id, created and stored under "desktop_device_id" on first use.
QCoro::Task<QString> ensureDeviceId(StorageAdapter &storage);

} // namespace kvn
