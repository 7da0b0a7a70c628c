/*
 * Start-up helpers: messages about the local store's file and about settings that could not be
 * read, the usage ping, the update check and the store behind the ping switch. startApplication
 * awaits reportStorageProblem, starts sendUsagePing after the first frame and runUpdateCheck on a
 * timer, while the server bar starts reportUnreadKeys once stored state is read. Both background
 * services catch every std::exception and log it, so their tasks never throw. UsagePingStore and
 * sendUsagePing read the same key through usagePingEnabled.
 */
#include "shell/startup_services.h"

#include <exception>

#include <boost/json/object.hpp>

#include <QDir>
#include <QHash>
#include <QStringList>
#include <QDebug>
#include <QSysInfo>

#include "i18n/translate.h"
#include "json/json.h"
#include "platform/platform_context.h"
#include "platform/storage_keys.h"

using namespace Qt::StringLiterals;

namespace kvn {

namespace {

// Transport errors supply their own message; any other exception falls back to what(), read as
// UTF-8.
QString errorText(const std::exception &error)
{
    if (const auto *transport = dynamic_cast<const TransportError *>(&error))
        return transport->message();
    return QString::fromUtf8(error.what());
}

// A plain substring test, so a word also matches inside a longer one; callers lower-case the text
// first.
bool containsAny(const QString &text, std::initializer_list<QStringView> words)
{
    for (QStringView word : words) {
        if (text.contains(word))
            return true;
    }
    return false;
}

// Outside the coroutine: GCC 12 cannot keep an initializer list in a coroutine frame.
QString updatePrompt(const QString &version)
{
    return translate(u"updater.prompt"_s, { { u"version"_s, version } });
}

} // namespace

// Both texts are joined and lower-cased, so matching ignores case; Windows is tested first, so a
// text naming both Windows and Linux gives "windows". Example: "Darwin macOS" with "macos"
// contains "darwin" and gives "macos".
QString platformName(const QString &description, const QString &extra)
{
    const QString text = (description + u' ' + extra).toLower();
    if (containsAny(text, { u"windows", u"win32", u"win64" }))
        return u"windows"_s;
    if (containsAny(text, { u"macintosh", u"mac os", u"darwin" }))
        return u"macos"_s;
    if (containsAny(text, { u"linux", u"x11" }))
        return u"linux"_s;
    return u"unknown"_s;
}

QString platformName()
{
    // "linux" / "darwin" / "winnt" name the kernel; the product name covers the rest.
    return platformName(QSysInfo::kernelType() + u' ' + QSysInfo::prettyProductName(), QSysInfo::productType());
}

QString usageEndpointFor(const QString &websiteHost)
{
    const QString host = websiteHost.trimmed();
    if (host.isEmpty())
        return {};
    return u"https://"_s + host + u"/api/desktop-active"_s;
}

QString storageProblemMessage(const StorageProblem &problem)
{
    const QString file = QDir::toNativeSeparators(problem.filePath);
    // Only a damaged file names where it was moved to; Unwritable, and any value outside the
    // listed kinds, falls through to the unwritable text after the switch.
    switch (problem.kind) {
    case StorageProblem::Kind::Damaged:
        return translate(u"storage.damaged"_s,
            { { u"file"_s, file }, { u"detail"_s, problem.detail },
                { u"movedTo"_s, QDir::toNativeSeparators(problem.movedTo) } });
    case StorageProblem::Kind::Unreadable:
        return translate(u"storage.unreadable"_s, { { u"file"_s, file }, { u"detail"_s, problem.detail } });
    case StorageProblem::Kind::Unwritable:
        break;
    }
    return translate(u"storage.unwritable"_s, { { u"file"_s, file }, { u"detail"_s, problem.detail } });
}

QCoro::Task<> reportStorageProblem(PlatformContext &context)
{
    // The problem is the one the storage recorded when it opened; without one, no dialog is shown.
    const std::optional<StorageProblem> problem = context.storage().startupProblem();
    if (!problem)
        co_return;
    const QString message = storageProblemMessage(*problem);
    co_await context.dialogs().showMessage(message);
}

QString unreadKeysMessage(const UnreadKeys &unread)
{
    if (unread.keys.isEmpty())
        return {};
    // Maps storage keys to the catalogue keys of their user-facing names; a key missing here is
    // shown quoted as it is, so an unknown key foo becomes the line • "foo".
    const QHash<QString, QString> names {
        { StorageKeys::serversPref, u"storage.readServers"_s },
        { StorageKeys::lastHost, u"storage.readLastHost"_s },
        { StorageKeys::locale, u"storage.readLanguage"_s },
        { StorageKeys::usagePing, u"storage.readUsagePing"_s },
        { StorageKeys::maxBodyMib, u"storage.readMaxBody"_s },
        { StorageKeys::tlsTrust, u"storage.readTlsTrust"_s },
    };
    QStringList lines;
    for (const QString &key : unread.keys) {
        const auto name = names.find(key);
        lines.append(u"• "_s + (name != names.end() ? translate(*name) : u'"' + key + u'"'));
    }
    // One bullet per unread key, in the order the storage lists them, joined by newlines into the
    // "what" placeholder.
    return translate(u"storage.readFailed"_s, { { u"detail"_s, unread.detail }, { u"what"_s, lines.join(u'\n') } });
}

QCoro::Task<> reportUnreadKeys(PlatformContext &context)
{
    const QString message = unreadKeysMessage(context.storage().unreadKeys());
    if (message.isEmpty())
        co_return;
    co_await context.dialogs().showMessage(message);
}

QCoro::Task<bool> usagePingEnabled(StorageAdapter &storage)
{
    const boost::json::value stored = co_await storage.get(StorageKeys::usagePing);
    // Only a stored boolean false turns the ping off; a missing value, true or any non-boolean
    // keeps it on.
    co_return !(stored.is_bool() && !stored.as_bool());
}

QCoro::Task<> sendUsagePing(PlatformContext &context)
{
    // Every failure, a non-OK status included, ends as a warning in the catch below.
    try {
        // Only the "native" platform sends the ping.
        if (context.platform().id() != u"native")
            co_return;
        const QString endpoint = context.usageEndpoint();
        // An empty endpoint returns before the store is read, because the || short-circuits.
        if (endpoint.isEmpty() || !co_await usagePingEnabled(context.storage()))
            co_return;

        boost::json::object body;
        body["device_id"] = toJsonString(co_await ensureDeviceId(context.storage()));
        body["platform"] = toJsonString(platformName());
        body["app_version"] = toJsonString(context.platform().appVersion());

        HttpRequest request;
        request.url = endpoint;
        request.method = u"POST"_s;
        request.headers = { { u"content-type"_s, u"application/json"_s } };
        request.body = compactJson(body);
        const HttpResponse response = co_await context.http().request(std::move(request));
        // A response not marked ok becomes an exception so its status code is logged by the catch
        // below.
        if (!response.ok)
            throw std::runtime_error("Unexpected status " + std::to_string(response.status));
    } catch (const std::exception &error) {
        qWarning().noquote() << u"[usage-tracking] ping failed"_s << errorText(error);
    }
}

QCoro::Task<> runUpdateCheck(PlatformContext &context)
{
    // A null updater means this build has no update check; that is logged at info level, not as a
    // failure.
    UpdateService *updater = context.updater();
    if (!updater) {
        qInfo().noquote() << u"[updater] update check off: this build carries no update public key"_s;
        co_return;
    }
    try {
        const std::optional<UpdateOffer> offer = co_await updater->check();
        if (!offer)
            co_return;
        qInfo().noquote() << u"[updater] update available:"_s << offer->version;
        const bool install
            = co_await context.dialogs().offerYesNo(updatePrompt(offer->version), translate(u"updater.title"_s));
        // Declining the dialog ends the check without downloading anything.
        if (!install)
            co_return;
        co_await updater->downloadAndInstall(*offer);
        // restart is reached only when downloadAndInstall completed without throwing.
        updater->restart();
    } catch (const std::exception &error) {
        qWarning().noquote() << u"[updater] check failed"_s << errorText(error);
    }
}

UsagePingStore::UsagePingStore(StorageAdapter &storage, QObject *parent)
    : QObject(parent)
    , m_storage(storage)
{ }

QCoro::Task<> UsagePingStore::load()
{
    const bool enabled = co_await usagePingEnabled(m_storage);
    // The signal fires only when the loaded value differs from the current one, which starts as
    // true.
    if (enabled != m_enabled) {
        m_enabled = enabled;
        Q_EMIT enabledChanged(m_enabled);
    }
}

QCoro::Task<> UsagePingStore::setEnabled(bool enabled)
{
    // The flag and signal change before the write is awaited, so the panel shows the change at
    // once; the value is written even when it is unchanged.
    if (enabled != m_enabled) {
        m_enabled = enabled;
        Q_EMIT enabledChanged(m_enabled);
    }
    co_await m_storage.set(StorageKeys::usagePing, boost::json::value(enabled));
}

} // namespace kvn
