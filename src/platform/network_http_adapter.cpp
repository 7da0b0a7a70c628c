#include "platform/network_http_adapter.h"

#include <algorithm>
#include <string_view>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <qcoro/qcoronetworkreply.h>

#include "json/json.h"

using namespace Qt::StringLiterals;

namespace kvn {

namespace {

struct DeleteLater
{
    void operator()(QObject *object) const { object->deleteLater(); }
};
using ReplyPtr = std::unique_ptr<QNetworkReply, DeleteLater>;

// RFC 9110 token characters: what a method or a header name may consist of.
bool isTokenChar(QChar c)
{
    if (c.unicode() > 0x7e)
        return false;
    const char ch = char(c.unicode());
    if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9'))
        return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(ch) != std::string_view::npos;
}

bool isToken(const QString &text)
{
    return !text.isEmpty() && std::all_of(text.cbegin(), text.cend(), isTokenChar);
}

bool isSafeHeaderValue(const QString &value)
{
    return std::none_of(
        value.cbegin(), value.cend(), [](QChar c) { return c == u'\r' || c == u'\n' || c == QChar(u'\0'); });
}

bool methodCarriesBody(const QByteArray &verb)
{
    return verb == "POST" || verb == "PUT" || verb == "PATCH";
}

// The error Qt reports for a complete answer with this status (see statusCodeFromHttp in
// qhttpthreaddelegate.cpp). Any other error means the answer did not arrive whole.
QNetworkReply::NetworkError errorForStatus(int status)
{
    switch (status) {
    case 400:
        return QNetworkReply::ProtocolInvalidOperationError;
    case 401:
        return QNetworkReply::AuthenticationRequiredError;
    case 403:
        return QNetworkReply::ContentAccessDenied;
    case 404:
        return QNetworkReply::ContentNotFoundError;
    case 405:
        return QNetworkReply::ContentOperationNotPermittedError;
    case 407:
        return QNetworkReply::ProxyAuthenticationRequiredError;
    case 409:
        return QNetworkReply::ContentConflictError;
    case 410:
        return QNetworkReply::ContentGoneError;
    case 418:
        return QNetworkReply::ProtocolInvalidOperationError;
    case 500:
        return QNetworkReply::InternalServerError;
    case 501:
        return QNetworkReply::OperationNotImplementedError;
    case 503:
        return QNetworkReply::ServiceUnavailableError;
    default:
        if (status >= 400 && status < 500)
            return QNetworkReply::UnknownContentError;
        if (status >= 500 && status < 600)
            return QNetworkReply::UnknownServerError;
        return QNetworkReply::NoError;
    }
}

// A URL as it may appear in an error message: without a password someone put into it.
QString urlForMessage(const QString &url)
{
    const QUrl parsed(url);
    return parsed.password().isEmpty() ? url : parsed.toString(QUrl::RemovePassword);
}

QString secondsText(std::chrono::milliseconds duration)
{
    return QString::number(double(duration.count()) / 1000.0);
}

} // namespace

std::optional<QString> rejectedRequestReason(const HttpRequest &request)
{
    const QUrl url(request.url);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.isRelative() || (scheme != u"http"_s && scheme != u"https"_s)
        || url.host().isEmpty())
        return u"Only absolute http:// and https:// addresses can be requested: "_s
            + urlForMessage(request.url);
    if (!isToken(request.method))
        return u"Not a valid HTTP method: "_s + request.method;
    for (const auto &[name, value] : request.headers) {
        // The value is left out of the message: it may be a credential.
        if (!isToken(name) || !isSafeHeaderValue(value))
            return u"Not a valid HTTP header: "_s + name;
    }
    return std::nullopt;
}

NetworkHttpAdapter::NetworkHttpAdapter(std::chrono::milliseconds idleTimeout)
    : m_manager(std::make_unique<QNetworkAccessManager>())
    , m_idleTimeout(idleTimeout)
{
    m_manager->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
}

NetworkHttpAdapter::~NetworkHttpAdapter() = default;

void NetworkHttpAdapter::setIdleTimeout(std::chrono::milliseconds timeout)
{
    m_idleTimeout = timeout;
}

void NetworkHttpAdapter::addCaCertificates(const QList<QSslCertificate> &certificates)
{
    // Setting CAs explicitly turns off Qt's on-demand loading of the system's, so both go in.
    m_extraCaCertificates += certificates;
    m_sslConfiguration = QSslConfiguration::defaultConfiguration();
    m_sslConfiguration.setCaCertificates(QSslConfiguration::systemCaCertificates() + m_extraCaCertificates);
    // Open connections keep the TLS settings they were made with; new CAs need new connections.
    m_manager->clearConnectionCache();
}

QCoro::Task<HttpResponse> NetworkHttpAdapter::request(HttpRequest request)
{
    if (const auto reason = rejectedRequestReason(request))
        throw TransportError(*reason);

    QNetworkRequest netRequest { QUrl(request.url) };
    netRequest.setAttribute(
        QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    netRequest.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    netRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    netRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // Cluster state must not depend on cookies or credentials Qt remembered from other requests.
    netRequest.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    netRequest.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    netRequest.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    // Qt refuses highly compressed answers above 10 MiB as a decompression bomb; cluster state and
    // large searches are repetitive JSON that compresses that well, so the check starts at 1 GiB.
    netRequest.setDecompressedSafetyCheckThreshold(qint64(1) << 30);
    if (!m_extraCaCertificates.isEmpty())
        netRequest.setSslConfiguration(m_sslConfiguration);
    for (const auto &[name, value] : request.headers)
        netRequest.setRawHeader(name.toLatin1(), value.toUtf8());

    // A custom request keeps the method exactly as given and lets GET carry a body; HEAD goes
    // through head() because only then does Qt know that no body follows.
    const QByteArray verb = request.method.toLatin1();
    ReplyPtr reply;
    if (verb.compare("HEAD", Qt::CaseInsensitive) == 0)
        reply.reset(m_manager->head(netRequest));
    else if (request.body || methodCarriesBody(verb))
        reply.reset(
            m_manager->sendCustomRequest(netRequest, verb, request.body.value_or(QString()).toUtf8()));
    else
        reply.reset(m_manager->sendCustomRequest(netRequest, verb));
    QNetworkReply *const raw = reply.get();

    bool timedOut = false;
    QTimer idle;
    idle.setSingleShot(true);
    idle.setInterval(m_idleTimeout);
    QObject::connect(&idle, &QTimer::timeout, raw, [&timedOut, raw] {
        timedOut = true;
        raw->abort();
    });
    // Bytes going out count too: sending a large body is not a stall.
    const auto restartIdle = [&idle] { idle.start(); };
    QObject::connect(raw, &QNetworkReply::metaDataChanged, &idle, restartIdle);
    QObject::connect(raw, &QNetworkReply::readyRead, &idle, restartIdle);
    QObject::connect(raw, &QNetworkReply::downloadProgress, &idle, restartIdle);
    QObject::connect(raw, &QNetworkReply::uploadProgress, &idle, restartIdle);
    idle.start();

    co_await qCoro(raw).waitForFinished();
    idle.stop();

    const QNetworkReply::NetworkError error = raw->error();
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (timedOut) {
        throw TransportError(u"The request timed out: nothing was received for %1 s (%2 %3)"_s.arg(
            secondsText(m_idleTimeout), request.method, urlForMessage(request.url)));
    }
    if (error == QNetworkReply::InsecureRedirectError) {
        QUrl target = raw->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
        if (target.isEmpty())
            target = QUrl(QString::fromLatin1(raw->rawHeader("Location")));
        throw TransportError(u"The server redirected to another address, which is not followed: "_s
            + raw->url().resolved(target).toString());
    }
    if (!status.isValid() || (error != QNetworkReply::NoError && error != errorForStatus(status.toInt()))) {
        const QString message = raw->errorString();
        throw TransportError(message.isEmpty()
                ? u"Request failed: "_s + request.method + u' ' + urlForMessage(request.url)
                : message);
    }

    HttpResponse response;
    response.status = status.toInt();
    response.ok = response.status >= 200 && response.status <= 299;
    response.rawBody = raw->readAll();
    // Qt reports a cut-short body of an error status as that status, depending on timing, so
    // check the length ourselves; compressed bodies are checked by the decoder.
    if (const QByteArray declared = raw->rawHeader("Content-Length");
        !declared.isEmpty() && !raw->hasRawHeader("Content-Encoding")
        && request.method.compare(u"HEAD", Qt::CaseInsensitive) != 0 && response.status != 204
        && response.status != 304) {
        bool numeric = false;
        const qint64 expected = declared.trimmed().toLongLong(&numeric);
        if (numeric && response.rawBody.size() < expected) {
            throw TransportError(u"The connection closed before the whole answer arrived (%1 of %2 bytes): %3 %4"_s
                    .arg(response.rawBody.size())
                    .arg(expected)
                    .arg(request.method, urlForMessage(request.url)));
        }
    }
    std::string_view body(response.rawBody.constData(), std::size_t(response.rawBody.size()));
    // Decoding drops a leading byte-order mark, so a body of just the mark is empty text.
    if (body.starts_with("\xEF\xBB\xBF"))
        body.remove_prefix(3);
    if (!body.empty()) {
        JsonParseResult parsed = parseJson(body);
        if (parsed.ok()) {
            response.data = std::move(*parsed.value);
            response.dataIsJson = true;
        } else {
            response.data = toJsonString(response.rawText());
        }
    }
    co_return response;
}

} // namespace kvn
