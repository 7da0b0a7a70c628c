#pragma once

#include <memory>

#include <QByteArray>
#include <QString>

#include "platform/minisign.h"
#include "platform/platform_context.h"

class QNetworkAccessManager;

namespace kvn {

// Takes a downloaded installer whose signature has been verified.
class UpdateInstaller
{
public:
    virtual ~UpdateInstaller() = default;
    // True when the file went to another program that reads it later, so it must stay; false
    // when the install is done with it. Throws when the installer cannot be handed over.
    virtual QCoro::Task<bool> install(QString verifiedFile) = 0;
    virtual void restart() = 0;
};

struct HttpUpdaterConfig
{
    QString manifestUrl; // https://<update host>/updates/latest.json
    MinisignPublicKey publicKey;
    QString currentVersion;
    QString target; // the manifest's platform key of this build, "linux-x86_64"
    // Where a verified installer is written, in a new owner-only folder; empty: the system's
    // temporary folder. The folder is removed unless the installer hands the file on.
    QString downloadFolder;
    qint64 maxInstallerBytes = qint64(512) * 1024 * 1024;
    qint64 maxManifestBytes = qint64(1) * 1024 * 1024;
};

// The update service over HTTPS (plain HTTP only to the loopback address): the manifest lists
// `version`, `notes`, `pub_date` and per target the installer's `url` and minisign `signature`.
// An installer reaches the installer step only after its signature verifies against the key.
class HttpUpdater final : public UpdateService
{
public:
    HttpUpdater(HttpUpdaterConfig config, std::unique_ptr<UpdateInstaller> installer);
    ~HttpUpdater() override;
    HttpUpdater(const HttpUpdater &) = delete;
    HttpUpdater &operator=(const HttpUpdater &) = delete;

    // Nothing for the same version; throws for an older one (a rollback is never offered) and
    // for a newer one without an installer for this target.
    QCoro::Task<std::optional<UpdateOffer>> check() override;
    QCoro::Task<> downloadAndInstall(UpdateOffer offer) override;
    void restart() override;

private:
    QCoro::Task<QByteArray> fetch(QUrl url, qint64 maxBytes);

    HttpUpdaterConfig m_config;
    std::unique_ptr<UpdateInstaller> m_installer;
    std::unique_ptr<QNetworkAccessManager> m_network;
};

// The manifest key of the running build: "linux-x86_64", "windows-x86_64", "darwin-aarch64", …
QString updateTargetName();

// True for https URLs, and for http URLs to the loopback address.
bool isAllowedUpdateUrl(const QUrl &url);

} // namespace kvn
