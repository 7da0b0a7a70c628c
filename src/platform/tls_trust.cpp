/*
 * Turns URLs and certificates into what the per-origin trust settings compare and show: an origin
 * string for each URL, an upper-case, colon-separated SHA-256 fingerprint, and a summary with
 * subject, issuer, validity dates and fingerprint. summarizeCertificate builds on the fingerprint
 * and the distinguished-name helper, and certificatesInPem applies it to each non-null certificate
 * of a PEM text. readCertificateFile loads a file of authorities for that and throws PlatformError
 * when it cannot be read or exceeds 1 MiB.
 */
#include "platform/tls_trust.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSslCertificate>
#include <QStringList>
#include <QUrl>

#include "platform/platform_context.h"

using namespace Qt::StringLiterals;

namespace kvn {

namespace {

// 1 MiB, the largest file readCertificateFile accepts.
constexpr qint64 certificateFileLimit = qint64(1) << 20;

QString joined(const QStringList &parts)
{
    return parts.join(u", "_s);
}

// "CN=127.0.0.1, O=Example" from the fields a certificate names its subject or issuer by.
QString distinguishedName(const QSslCertificate &certificate, bool issuer)
{
    // Fixes the order of the parts; a field with several values gives one part per value, so two
    // units read "OU=a, OU=b".
    static const std::pair<QSslCertificate::SubjectInfo, QString> fields[] = {
        { QSslCertificate::CommonName, u"CN"_s },
        { QSslCertificate::Organization, u"O"_s },
        { QSslCertificate::OrganizationalUnitName, u"OU"_s },
        { QSslCertificate::LocalityName, u"L"_s },
        { QSslCertificate::StateOrProvinceName, u"ST"_s },
        { QSslCertificate::CountryName, u"C"_s },
    };
    QStringList parts;
    for (const auto &[field, name] : fields) {
        const QStringList values = issuer ? certificate.issuerInfo(field) : certificate.subjectInfo(field);
        for (const QString &value : values)
            parts.append(name + u'=' + value);
    }
    // A certificate that names none of these fields falls back to Qt's display name.
    if (parts.isEmpty())
        return issuer ? certificate.issuerDisplayName() : certificate.subjectDisplayName();
    return joined(parts);
}

} // namespace

QString originOfUrl(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return {};
    const QString scheme = url.scheme().toLower();
    const int defaultPort = scheme == u"https" ? 443 : scheme == u"http" ? 80 : -1;
    QUrl origin;
    origin.setScheme(scheme);
    origin.setHost(url.host());
    origin.setPort(url.port(defaultPort));
    return origin.toString(QUrl::FullyEncoded);
}

QString sha256Fingerprint(const QSslCertificate &certificate)
{
    if (certificate.isNull())
        return {};
    // Each digest byte becomes two upper-case hex digits, joined by colons, so bytes ab cd read
    // "AB:CD".
    return QString::fromLatin1(certificate.digest(QCryptographicHash::Sha256).toHex(':').toUpper());
}

CertificateSummary summarizeCertificate(const QSslCertificate &certificate)
{
    CertificateSummary summary;
    // A null certificate yields a summary with every field empty.
    if (certificate.isNull())
        return summary;
    summary.subject = distinguishedName(certificate, false);
    summary.issuer = distinguishedName(certificate, true);
    summary.notBefore = certificate.effectiveDate();
    summary.notAfter = certificate.expiryDate();
    summary.sha256 = sha256Fingerprint(certificate);
    return summary;
}

QList<CertificateSummary> certificatesInPem(const QByteArray &pem)
{
    QList<CertificateSummary> summaries;
    for (const QSslCertificate &certificate : QSslCertificate::fromData(pem, QSsl::Pem)) {
        // Null entries are skipped, so every summary in the list has content.
        if (!certificate.isNull())
            summaries.append(summarizeCertificate(certificate));
    }
    return summaries;
}

QByteArray readCertificateFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw PlatformError(path + u": "_s + file.errorString());
    // The size is checked before reading, so a larger file is refused without being loaded.
    if (file.size() > certificateFileLimit)
        throw PlatformError(path + u": larger than 1 MiB, not a file of certificates"_s);
    // Reading at most limit + 1 bytes caps the result even if the file's size changes after the
    // check.
    const QByteArray contents = file.read(certificateFileLimit + 1);
    // A failed read throws with the file's error text instead of returning partial contents.
    if (file.error() != QFileDevice::NoError)
        throw PlatformError(path + u": "_s + file.errorString());
    return contents;
}

} // namespace kvn
