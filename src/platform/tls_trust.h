#pragma once

#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

class QSslCertificate;
class QUrl;

// Trusting one cluster's certificate without trusting anything else: a pinned fingerprint or a
// file of authorities, each for one origin only. Host names are always checked.
namespace kvn {

// A certificate as the user sees it before trusting it.
struct CertificateSummary
{
    QString subject;
    QString issuer;
    QDateTime notBefore;
    QDateTime notAfter;
    QString sha256; // "AB:CD:…", of the DER form
};

enum class TlsProblem {
    UntrustedIssuer, // unknown, private or self-signed authority: trusting it is the user's call
    CertificateChanged, // the origin's pinned certificate is not the one presented
    Other, // host name, expiry, revocation, handshake: nothing to trust
};

// Why a TLS handshake failed, with what the server presented.
struct TlsFailure
{
    TlsProblem problem = TlsProblem::Other;
    QString origin;
    CertificateSummary certificate; // the server's own certificate (empty when none came)
    QString pinnedSha256; // the fingerprint trusted before, for CertificateChanged
    QString libraryText; // the TLS library's own words
};

// What one origin's certificates are trusted by, besides the system's authorities.
struct OriginTrust
{
    QString pinnedSha256; // the server certificate's fingerprint, as CertificateSummary::sha256
    QByteArray caPem; // authorities in PEM form
    QString caFile; // where caPem was read from, to show it

    bool isEmpty() const { return pinnedSha256.isEmpty() && caPem.isEmpty(); }
};

// "https://host:port" of a URL, lower case with the default port filled in; "" without a host.
QString originOfUrl(const QUrl &url);
QString sha256Fingerprint(const QSslCertificate &certificate);
CertificateSummary summarizeCertificate(const QSslCertificate &certificate);
// The certificates of a PEM text; empty when it holds none.
QList<CertificateSummary> certificatesInPem(const QByteArray &pem);
// Reads a file of authorities (at most 1 MiB). Throws PlatformError when it cannot be read.
QByteArray readCertificateFile(const QString &path);

} // namespace kvn
