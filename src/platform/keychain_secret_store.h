#pragma once

#include <QString>

#include "platform/platform_context.h"

namespace kvn {

// Secrets in the desktop keychain through QtKeychain (the Secret Service on Linux, the
// Credential Manager on Windows, the Keychain on macOS), never in a plain-text fallback.
class KeychainSecretStore final : public SecretStore
{
public:
    // `service` groups the app's entries in the keychain; the app uses its application id.
    explicit KeychainSecretStore(QString service);

    QString service() const { return m_service; }

    QCoro::Task<std::optional<QString>> readSecret(QString name) override;
    QCoro::Task<> writeSecret(QString name, QString secret) override;
    QCoro::Task<> removeSecret(QString name) override;

private:
    QString m_service;
};

} // namespace kvn
