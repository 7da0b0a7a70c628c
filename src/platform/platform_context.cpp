/*
 * Wires the platform services together. PlatformAdapter passes URL opening, confirmations and file
 * saving to the injected dialog and desktop services. ServersPersistence reads and writes the
 * server list under a single storage key. PlatformContext owns the services and builds both
 * helpers from them. A process-wide shared pointer holds the registered context that getContext()
 * returns, and ensureDeviceId() returns the stored device id or creates and stores a new one.
 */
#include "platform/platform_context.h"

#include <QSaveFile>
#include <QUuid>

#include "platform/storage_keys.h"
#include "json/json.h"

using namespace Qt::StringLiterals;

namespace kvn {

namespace {

std::shared_ptr<PlatformContext> &registeredContext()
{
    // A function-local static is initialised on first use, so there is one slot for the whole
    // process; registerContext() replaces whatever it held.
    static std::shared_ptr<PlatformContext> context;
    return context;
}

} // namespace

PlatformAdapter::PlatformAdapter(QString appVersion, DialogService &dialogs, DesktopServices &desktop,
    std::function<QString()> confirmTitle)
    : m_appVersion(std::move(appVersion))
    , m_dialogs(dialogs)
    , m_desktop(desktop)
    , m_confirmTitle(std::move(confirmTitle))
{ }

void PlatformAdapter::openExternalUrl(const QString &url)
{
    m_desktop.openExternalUrl(url);
}

QCoro::Task<bool> PlatformAdapter::confirm(QString message, std::optional<QString> title)
{
    if (!title)
        title = m_confirmTitle ? m_confirmTitle() : u"Confirm"_s;
    co_return co_await m_dialogs.confirm(std::move(message), std::move(*title));
}

QCoro::Task<bool> PlatformAdapter::saveTextFile(SaveTextFileRequest request)
{
    const std::optional<QString> path = co_await m_dialogs.chooseSaveFile(
        request.defaultFileName, saveFileFilterFor(request.defaultFileName));
    // A cancelled dialog or an empty path returns false without touching any file.
    if (!path || path->isEmpty())
        co_return false;

    // QSaveFile replaces the old file only once the new contents are completely on disk.
    QSaveFile file(*path);
    const QByteArray bytes = request.contents.toUtf8();
    // The checks short-circuit, and a short write counts as a failure just as a failed open or
    // commit does; the reason is read before cancelWriting() drops the temporary file, so the
    // target keeps its old contents.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        throw PlatformError(u"Could not write %1: %2"_s.arg(*path, reason));
    }
    co_return true;
}

std::optional<FileFilter> saveFileFilterFor(const QString &defaultFileName)
{
    const qsizetype dot = defaultFileName.lastIndexOf(u'.');
    // A dot at index 0 (".env"), a trailing dot ("name.") and no dot at all (index -1) all give no
    // filter; "a.tar.gz" gives GZ/gz because only the last dot counts.
    if (dot <= 0 || dot == defaultFileName.size() - 1)
        return std::nullopt;
    const QString extension = defaultFileName.mid(dot + 1);
    return FileFilter { extension.toUpper(), extension };
}

ServersPersistence::ServersPersistence(StorageAdapter &storage)
    : m_storage(storage)
{ }

QCoro::Task<boost::json::value> ServersPersistence::load()
{
    co_return co_await m_storage.get(StorageKeys::serversPref);
}

QCoro::Task<> ServersPersistence::save(boost::json::value list)
{
    co_await m_storage.set(StorageKeys::serversPref, std::move(list));
}

// m_services is declared first, so it is already moved in when the helpers dereference its
// dialogs, desktop and storage pointers; all three must be non-null.
PlatformContext::PlatformContext(PlatformServices services)
    : m_services(std::move(services))
    , m_platform(std::make_unique<PlatformAdapter>(
          m_services.appVersion, *m_services.dialogs, *m_services.desktop, m_services.confirmTitle))
    , m_servers(std::make_unique<ServersPersistence>(*m_services.storage))
{ }

PlatformContext::~PlatformContext() = default;

void registerContext(std::shared_ptr<PlatformContext> context)
{
    // Registering null clears the slot, and getContext() then aborts.
    registeredContext() = std::move(context);
}

PlatformContext &getContext()
{
    const auto &context = registeredContext();
    Q_ASSERT_X(context, "kvn::getContext", "no platform context registered");
    // The assert only stops debug builds; qFatal also ends release builds, so a missing context is
    // never dereferenced.
    if (!context)
        qFatal("kvn::getContext: no platform context registered");
    return *context;
}

void openExternalLink(const QString &url)
{
    getContext().platform().openExternalUrl(url);
}

QCoro::Task<QString> ensureDeviceId(StorageAdapter &storage)
{
    const boost::json::value stored = co_await storage.get(StorageKeys::desktopDeviceId);
    // A stored value that is not a string, or is an empty string, counts as absent and is
    // replaced; a PlatformError from get() or set() reaches the caller.
    if (stored.is_string() && !stored.get_string().empty())
        co_return toQString(stored.get_string());
    // The form is lower-case and hyphenated, without braces.
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    co_await storage.set(StorageKeys::desktopDeviceId, boost::json::value(toJsonString(id)));
    co_return id;
}

} // namespace kvn
