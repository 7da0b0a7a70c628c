/*
 * Fetches the update manifest and installers over the network and hands a verified installer to
 * the installer step. check() downloads the manifest, compares its version with the running one
 * and returns an offer that carries the parsed manifest. downloadAndInstall() takes that offer,
 * finds this target's entry again, downloads the installer, verifies its minisign signature
 * against the configured key, writes it into a private folder and passes it to the
 * UpdateInstaller. Both downloads go through fetch(), which enforces the URL rule, a byte limit,
 * redirects and completeness.
 */
#include "platform/http_updater.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <qcoro/qcoronetworkreply.h>

#include "json/json.h"
#include "platform/semantic_version.h"

using namespace Qt::StringLiterals;

namespace kvn {

namespace {

// Sixty seconds without bytes moving ends a download; at most five redirects are followed, each
// one checked in fetch().
constexpr int transferTimeoutMs = 60000;
constexpr int maxRedirects = 5;

[[noreturn]] void fail(const QString &message)
{
    throw std::runtime_error(message.toStdString());
}

SemanticVersion versionOrFail(const QString &text, const QString &what)
{
    // The error names what was parsed, so a bad manifest and a bad running version read apart.
    const std::optional<SemanticVersion> version = parseSemanticVersion(text);
    if (!version)
        fail(u"%1 \"%2\" is not a semantic version"_s.arg(what, text));
    return *version;
}

// The manifest's entry for `target`: its installer URL and signature text, or nothing.
std::optional<std::pair<QString, QString>> targetEntry(const boost::json::value &manifest, const QString &target)
{
    // A missing platforms object, a missing target key, or an empty url or signature all count as
    // no entry, so check() and downloadAndInstall() refuse such a target alike.
    const boost::json::value *platforms = jsonMember(manifest, "platforms");
    if (!platforms)
        return std::nullopt;
    const boost::json::value *entry = jsonMember(*platforms, target.toStdString());
    if (!entry)
        return std::nullopt;
    const QString url = jsonStringMember(*entry, "url");
    const QString signature = jsonStringMember(*entry, "signature");
    if (url.isEmpty() || signature.isEmpty())
        return std::nullopt;
    return std::pair { url, signature };
}

// Only a plain name of letters, digits, dot, dash and underscore; the rest is replaced.
QString safeFileName(const QUrl &url)
{
    QString name = url.fileName();
    // For example "Korvane Setup 1.2.exe" becomes "Korvane_Setup_1.2.exe".
    name.replace(QRegularExpression(u"[^A-Za-z0-9._-]"_s), u"_"_s);
    // An empty name becomes "korvane-update"; ".deb" becomes "korvane-update.deb", so the file is
    // never hidden.
    if (name.isEmpty() || name.startsWith(u'.'))
        name.prepend(u"korvane-update"_s);
    return name;
}

// Writes the verified bytes into a new owner-only folder under `parent`, which removes itself
// unless it is kept.
std::pair<std::unique_ptr<QTemporaryDir>, QString> writeVerifiedFile(
    const QString &parent, const QUrl &url, const QByteArray &bytes)
{
    // QTemporaryDir replaces the X's with random characters and removes the folder when destroyed,
    // unless autoRemove is turned off.
    auto folder = std::make_unique<QTemporaryDir>(
        (parent.isEmpty() ? QDir::tempPath() : parent) + u"/korvane-update-XXXXXX"_s);
    if (!folder->isValid())
        fail(u"no folder for the update could be made: "_s + folder->errorString());
    QFile::setPermissions(folder->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QString path = folder->filePath(safeFileName(url));
    QSaveFile file(path);
    // QSaveFile writes beside the target and renames on commit, so a failed write leaves no file
    // under `path`.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        fail(u"the update could not be saved: "_s + file.errorString());
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The caller owns the folder and decides whether it outlives the call.
    return { std::move(folder), std::move(path) };
}

} // namespace

QString updateTargetName()
{
    // buildCpuArchitecture() is the architecture this binary was built for, not the machine's; an
    // x86_64 Linux build gives "linux-x86_64".
    QString os = QSysInfo::kernelType(); // "linux", "darwin", "winnt", "freebsd"
    if (os == u"winnt")
        os = u"windows"_s;
    QString cpu = QSysInfo::buildCpuArchitecture(); // "x86_64", "arm64", "i386"
    if (cpu == u"arm64")
        cpu = u"aarch64"_s;
    return os + u'-' + cpu;
}

bool isAllowedUpdateUrl(const QUrl &url)
{
    // A URL without a host, such as a file URL, is refused whatever its scheme.
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == u"https")
        return true;
    if (url.scheme() != u"http")
        return false;
    const QString host = url.host();
    return host == u"localhost" || QHostAddress(host).isLoopback();
}

HttpUpdater::HttpUpdater(HttpUpdaterConfig config, std::unique_ptr<UpdateInstaller> installer)
    : m_config(std::move(config))
    , m_installer(std::move(installer))
    , m_network(std::make_unique<QNetworkAccessManager>())
{ }

HttpUpdater::~HttpUpdater() = default;

QCoro::Task<QByteArray> HttpUpdater::fetch(QUrl url, qint64 maxBytes)
{
    if (!isAllowedUpdateUrl(url))
        fail(u"refusing to download %1: updates come over HTTPS only"_s.arg(url.toDisplayString()));
    QNetworkRequest request(url);
    // With this policy Qt follows a redirect only after redirectAllowed() is emitted, which the
    // redirected handler does for allowed targets only.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(maxRedirects);
    request.setTransferTimeout(transferTimeoutMs);
    QPointer<QNetworkReply> reply = m_network->get(request);
    // The reply is deleted later however the coroutine ends, including by an exception.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owner(reply.data(), [](QNetworkReply *r) {
        r->deleteLater();
    });

    QByteArray body;
    QString refusal;
    // The first reason is kept; abort() ends the reply, so waitForFinished() returns.
    auto refuse = [&](const QString &why) {
        if (refusal.isEmpty())
            refusal = why;
        reply->abort();
    };
    QObject::connect(reply, &QNetworkReply::redirected, reply, [&](const QUrl &to) {
        if (isAllowedUpdateUrl(to))
            Q_EMIT reply->redirectAllowed();
        else
            refuse(u"refusing the redirect to %1: updates come over HTTPS only"_s.arg(to.toDisplayString()));
    });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [&] {
        // The declared length refuses an oversized answer before its body arrives.
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > maxBytes)
            refuse(u"%1 is larger than the limit of %2 bytes"_s.arg(url.toDisplayString()).arg(maxBytes));
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] {
        // Counted on what arrives too, since a chunked answer declares no length.
        body += reply->readAll();
        if (body.size() > maxBytes)
            refuse(u"%1 is larger than the limit of %2 bytes"_s.arg(url.toDisplayString()).arg(maxBytes));
    });
    co_await qCoro(reply.data()).waitForFinished();
    // A refusal is reported before the cancellation error its abort() caused.
    if (!refusal.isEmpty())
        fail(refusal);
    // Bytes still buffered when the reply finished.
    body += reply->readAll();

    // Status 0 means no HTTP answer came, so the network error is reported; with a status, a
    // non-2xx answer is reported by its status; a 2xx answer with an error was broken off.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError && status == 0)
        fail(u"downloading %1 failed: %2"_s.arg(url.toDisplayString(), reply->errorString()));
    if (status < 200 || status > 299)
        fail(u"%1 answered with status %2"_s.arg(url.toDisplayString()).arg(status));
    if (reply->error() != QNetworkReply::NoError)
        fail(u"downloading %1 failed: %2"_s.arg(url.toDisplayString(), reply->errorString()));
    // The final readAll() can push the body past the limit.
    if (body.size() > maxBytes)
        fail(u"%1 is larger than the limit of %2 bytes"_s.arg(url.toDisplayString()).arg(maxBytes));
    // A connection cut short is not always reported as an error.
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    // A declared 1000 bytes with 600 received fails as "600 of 1000 bytes".
    if (length.isValid() && length.toLongLong() != body.size())
        fail(u"the download of %1 is incomplete: %2 of %3 bytes"_s.arg(url.toDisplayString())
                 .arg(body.size())
                 .arg(length.toLongLong()));
    co_return body;
}

QCoro::Task<std::optional<UpdateOffer>> HttpUpdater::check()
{
    // The manifest gets its own smaller limit than an installer.
    const QByteArray text = co_await fetch(QUrl(m_config.manifestUrl), m_config.maxManifestBytes);
    JsonParseResult parsed = parseJson(text);
    if (!parsed.ok() || !parsed.value->is_object())
        fail(u"the update manifest is not a JSON object"_s);
    const boost::json::value &manifest = *parsed.value;

    const QString offered = jsonStringMember(manifest, "version");
    // Offered 1.4.0 against running 1.3.2 gives a positive order and an offer; equal gives
    // nothing; lower throws.
    const int order = compareSemanticVersions(versionOrFail(offered, u"the offered version"_s),
        versionOrFail(m_config.currentVersion, u"the running version"_s));
    if (order == 0)
        co_return std::nullopt;
    if (order < 0)
        fail(u"the offered version %1 is older than the running %2"_s.arg(offered, m_config.currentVersion));
    // Checked here so an offer is made only when downloadAndInstall() can find an installer.
    if (!targetEntry(manifest, m_config.target))
        fail(u"version %1 has no installer for %2"_s.arg(offered, m_config.target));

    UpdateOffer offer;
    offer.currentVersion = m_config.currentVersion;
    offer.version = offered;
    offer.date = jsonStringMember(manifest, "pub_date");
    offer.notes = jsonStringMember(manifest, "notes");
    // The offer keeps the manifest, so the download uses the same entry without fetching again.
    offer.manifest = manifest;
    co_return offer;
}

QCoro::Task<> HttpUpdater::downloadAndInstall(UpdateOffer offer)
{
    // The offer comes from the caller, so its manifest is checked again.
    const auto entry = targetEntry(offer.manifest, m_config.target);
    if (!entry)
        fail(u"version %1 has no installer for %2"_s.arg(offer.version, m_config.target));
    // A relative url such as "korvane-1.4.0.deb" resolves next to the manifest; an absolute one
    // stays, and fetch() checks its scheme.
    const QUrl url = QUrl(m_config.manifestUrl).resolved(QUrl(entry->first));
    const QByteArray installer = co_await fetch(url, m_config.maxInstallerBytes);
    // The signature is checked on the bytes in memory, before anything reaches the disk.
    if (const std::optional<QString> error
        = minisignVerificationError(installer, entry->second.toUtf8(), m_config.publicKey))
        fail(u"the installer of version %1 was refused: %2"_s.arg(offer.version, *error));
    // Should install() throw, `written.first` is destroyed with the frame and removes the folder.
    auto written = writeVerifiedFile(m_config.downloadFolder, url, installer);
    // A failed hand-over, or an install done with the file, leaves nothing behind.
    if (co_await m_installer->install(written.second))
        written.first->setAutoRemove(false);
}

void HttpUpdater::restart()
{
    // The configured installer decides how the app restarts.
    m_installer->restart();
}

} // namespace kvn
