#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include <QHash>
#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>

#include "platform/platform_context.h"
#include "platform/tls_trust.h"

class QNetworkAccessManager;

namespace kvn {

// The HTTP adapter of the desktop: one QNetworkAccessManager on the thread that creates it.
// Only http and https URLs are sent; redirects are followed within the same origin only, so
// an Authorization header never reaches another server; a request that receives nothing for
// the idle timeout fails. TLS certificates are checked against the system CAs plus any added;
// an origin may also trust its own authorities or one pinned server certificate, never more.
class NetworkHttpAdapter final : public HttpAdapter
{
public:
    static constexpr std::chrono::milliseconds defaultIdleTimeout { std::chrono::seconds(60) };
    // Large searches are legitimate; a body beyond this is a fault, not an answer.
    static constexpr qint64 defaultMaxBodyBytes = qint64(512) << 20;

    explicit NetworkHttpAdapter(std::chrono::milliseconds idleTimeout = defaultIdleTimeout);
    ~NetworkHttpAdapter() override;
    NetworkHttpAdapter(const NetworkHttpAdapter &) = delete;
    NetworkHttpAdapter &operator=(const NetworkHttpAdapter &) = delete;

    std::chrono::milliseconds idleTimeout() const { return m_idleTimeout; }
    void setIdleTimeout(std::chrono::milliseconds timeout);
    // The largest body read (once unpacked) of a request that sets no limit of its own.
    qint64 maxBodyBytes() const { return m_maxBodyBytes; }
    void setMaxBodyBytes(qint64 bytes) override;
    // Trusts these certificate authorities in addition to the system's.
    void addCaCertificates(const QList<QSslCertificate> &certificates);

    QCoro::Task<HttpResponse> request(HttpRequest request) override;
    void setOriginTrust(const QString &origin, const OriginTrust &trust) override;

private:
    std::unique_ptr<QNetworkAccessManager> m_manager;
    std::chrono::milliseconds m_idleTimeout;
    qint64 m_maxBodyBytes = defaultMaxBodyBytes;
    QList<QSslCertificate> m_extraCaCertificates;
    // Built only once CAs are added: a QSslConfiguration loads the TLS backend, which costs
    // start-up time an app that has not sent a request yet does not need to pay.
    std::optional<QSslConfiguration> m_sslConfiguration;
    QHash<QString, OriginTrust> m_originTrust;
};

// Nothing when the request may be sent, else the reason it is refused. Refused are URLs that
// are not absolute http or https URLs with a host, methods that are not HTTP tokens, and
// header names or values that would break the request line structure.
std::optional<QString> rejectedRequestReason(const HttpRequest &request);

} // namespace kvn
