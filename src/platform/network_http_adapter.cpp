#include "platform/network_http_adapter.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QScopeGuard>
#include <QSslError>
#include <QTimer>
#include <QUrl>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorotimer.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "json/json.h"
#include "json/json_background.h"
#include "json/json_stream.h"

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

// glibc keeps the memory of freed small blocks for reuse; after a large body (the JSON tree of a
// big search is millions of them) that keeps the process at its peak size for good. Giving it
// back a moment after a large body arrived covers the body it replaced, freed by then. The trim
// runs on the JSON worker, after the frees queued there: it walks every free block of the heap,
// which takes the UI thread away from its events for up to a tenth of a second.
void trimMemorySoon(qint64 bodyBytes)
{
#if defined(__GLIBC__)
    constexpr qint64 largeBody = qint64(16) << 20;
    if (bodyBytes >= largeBody)
        QTimer::singleShot(std::chrono::seconds(1), [] { runOnJsonWorker([] { malloc_trim(0); }); });
#else
    Q_UNUSED(bodyBytes);
#endif
}

// How much of a body is copied out of the reply per turn of the event loop: a large backlog read
// at once (and the copies of a growing buffer) held up the UI for tens of milliseconds.
constexpr qint64 bodySliceBytes = qint64(4) << 20;
// A body parsed as it arrives goes in smaller slices, and only this much of it may wait for the
// JSON worker: the network is faster than the parse, and text piling up in the queue (and its
// freed slices, which the allocator keeps resident) would take the place of the text the parse
// saves. Beyond that the reply is not read until the worker catches up.
constexpr qint64 streamSliceBytes = qint64(1) << 20;
constexpr qint64 streamBacklogBytes = 2 * streamSliceBytes;
// How often a held-back body looks whether the worker has caught up.
constexpr std::chrono::milliseconds backlogPoll { 2 };

// "1 MiB", "512 MiB", else bytes.
QString sizeText(qint64 bytes)
{
    constexpr qint64 mib = qint64(1) << 20;
    if (bytes >= mib && bytes % mib == 0)
        return u"%1 MiB"_s.arg(bytes / mib);
    return u"%1 bytes"_s.arg(bytes);
}

// What a pinned certificate answers for: not knowing its issuer. Never a wrong host name, an
// expired or revoked certificate, or a broken chain signature.
bool isIssuerError(const QSslError &error)
{
    switch (error.error()) {
    case QSslError::UnableToGetIssuerCertificate:
    case QSslError::UnableToGetLocalIssuerCertificate:
    case QSslError::UnableToVerifyFirstCertificate:
    case QSslError::SelfSignedCertificate:
    case QSslError::SelfSignedCertificateInChain:
    case QSslError::CertificateUntrusted:
        return true;
    default:
        return false;
    }
}

QString errorTexts(const QList<QSslError> &errors)
{
    QStringList texts;
    for (const QSslError &error : errors) {
        if (!texts.contains(error.errorString()))
            texts.append(error.errorString());
    }
    return texts.join(u"; "_s);
}

QSslCertificate serverCertificate(const QNetworkReply &reply, const QList<QSslError> &errors = {})
{
    const QList<QSslCertificate> chain = reply.sslConfiguration().peerCertificateChain();
    if (!chain.isEmpty())
        return chain.constFirst();
    if (const QSslCertificate peer = reply.sslConfiguration().peerCertificate(); !peer.isNull())
        return peer;
    for (const QSslError &error : errors) {
        if (!error.certificate().isNull())
            return error.certificate();
    }
    return QSslCertificate();
}

TransportError tlsError(std::shared_ptr<TlsFailure> failure)
{
    switch (failure->problem) {
    case TlsProblem::UntrustedIssuer: {
        const QString message = u"The certificate of %1 is not trusted: its authority is unknown (SHA-256 %2)"_s.arg(
            failure->origin, failure->certificate.sha256);
        boost::json::object params { { "origin", toJsonString(failure->origin) },
            { "fingerprint", toJsonString(failure->certificate.sha256) } };
        return TransportError(message, u"tls.untrusted"_s, std::move(params), std::move(failure));
    }
    case TlsProblem::CertificateChanged: {
        const QString message = u"The certificate of %1 has changed: trusted %2, presented %3"_s.arg(
            failure->origin, failure->pinnedSha256, failure->certificate.sha256);
        boost::json::object params { { "origin", toJsonString(failure->origin) },
            { "pinned", toJsonString(failure->pinnedSha256) },
            { "fingerprint", toJsonString(failure->certificate.sha256) } };
        return TransportError(message, u"tls.changed"_s, std::move(params), std::move(failure));
    }
    case TlsProblem::Other:
        break;
    }
    const QString message
        = u"The secure connection to %1 failed: %2"_s.arg(failure->origin, failure->libraryText);
    boost::json::object params { { "origin", toJsonString(failure->origin) },
        { "detail", toJsonString(failure->libraryText) } };
    return TransportError(message, u"tls.failed"_s, std::move(params), std::move(failure));
}

bool isChunked(const QNetworkReply &reply)
{
    return reply.rawHeader("Transfer-Encoding").toLower().contains("chunked");
}

// A body reader run where parseJsonInBackground would parse the body.
QCoro::Task<std::optional<JsonParseError>> readBodyInBackground(QByteArray body, HttpBodyReader reader)
{
    if (body.size() < backgroundJsonBytes)
        co_return reader(body);
    auto error = std::make_shared<std::optional<JsonParseError>>();
    // (Made before the co_await: GCC 12 mishandles a lambda's captures inside one.)
    QFuture<void> done = runOnJsonWorker([error, body = std::move(body), reader = std::move(reader)]() mutable {
        *error = reader(body);
    });
    co_await done;
    co_return std::move(*error);
}

bool looksLikeJson(std::string_view body)
{
    const auto first = body.find_first_not_of(" \t\r\n");
    return first != std::string_view::npos && (body[first] == '{' || body[first] == '[');
}

std::string_view withoutByteOrderMark(const QByteArray &text)
{
    std::string_view body(text.constData(), std::size_t(text.size()));
    if (body.starts_with("\xEF\xBB\xBF"))
        body.remove_prefix(3);
    return body;
}

// Qt's refusal of a body that unpacks beyond the safety threshold, or of broken compressed data.
bool isDecompressionFailure(QNetworkReply::NetworkError error, const QString &text)
{
    return (error == QNetworkReply::UnknownContentError || error == QNetworkReply::ProtocolFailure)
        && text.startsWith(u"Decompression failed"_s, Qt::CaseInsensitive);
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

void NetworkHttpAdapter::setMaxBodyBytes(qint64 bytes)
{
    m_maxBodyBytes = bytes;
}

void NetworkHttpAdapter::setOriginTrust(const QString &origin, const OriginTrust &trust)
{
    if (trust.isEmpty())
        m_originTrust.remove(origin);
    else
        m_originTrust.insert(origin, trust);
    // Open connections were checked under the old trust.
    m_manager->clearConnectionCache();
}

void NetworkHttpAdapter::addCaCertificates(const QList<QSslCertificate> &certificates)
{
    // Setting CAs explicitly turns off Qt's on-demand loading of the system's, so both go in.
    m_extraCaCertificates += certificates;
    m_sslConfiguration = QSslConfiguration::defaultConfiguration();
    m_sslConfiguration->setCaCertificates(QSslConfiguration::systemCaCertificates() + m_extraCaCertificates);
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
    // Qt unpacks all that has arrived before handing any of it over, so its own check against highly
    // compressed answers must stop at the body limit, or a small bomb fills memory first.
    // Cluster state and large searches are repetitive JSON that compresses that well, so
    // below the limit it lets any ratio pass.
    const qint64 limit = request.maxBodyBytes.value_or(m_maxBodyBytes);
    netRequest.setDecompressedSafetyCheckThreshold(limit > 0 ? limit : -1);
    const QUrl url(request.url);
    const QString origin = originOfUrl(url);
    const OriginTrust trust
        = url.scheme().compare(u"https", Qt::CaseInsensitive) == 0 ? m_originTrust.value(origin) : OriginTrust {};
    if (!trust.caPem.isEmpty()) {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setCaCertificates(QSslConfiguration::systemCaCertificates() + m_extraCaCertificates
            + QSslCertificate::fromData(trust.caPem, QSsl::Pem));
        netRequest.setSslConfiguration(configuration);
    } else if (m_sslConfiguration) {
        netRequest.setSslConfiguration(*m_sslConfiguration);
    }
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
    // Unbounded, Qt reads a fast peer's whole answer ahead of us into memory (tens of MB while a
    // large answer is parsed); bounded, the peer waits on the connection instead.
    raw->setReadBufferSize(bodySliceBytes);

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

    // The body is taken as it arrives, so one beyond the limit is refused before it fills memory.
    // A declared length is reserved at once, so the buffer never moves while it fills; what
    // has arrived is copied in slices, the rest in the next turn of the event loop.
    QByteArray received;
    qint64 receivedBytes = 0;
    bool tooLarge = false;
    bool slicePosted = false;
    bool heldBack = false; // by the JSON worker's backlog
    // A large JSON answer is parsed on the JSON worker while it arrives, slice by slice, so its
    // whole text and its whole DOM are never held at once. Its text is not kept.
    std::unique_ptr<BackgroundJsonStream> stream;
    bool streamDecided = false;
    qint64 streamedMarkBytes = 0; // a byte order mark in front of it
    const auto declaredLength = [raw]() -> qint64 {
        bool numeric = false;
        const qint64 declared = raw->rawHeader("Content-Length").trimmed().toLongLong(&numeric);
        return numeric && !raw->hasRawHeader("Content-Encoding") ? declared : -1;
    };
    const auto streamable = [&request, raw] {
        const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        return !request.bodyReader && status.isValid() && status.toInt() >= 200 && status.toInt() <= 299;
    };
    // Once enough has arrived to tell: a large answer that starts like JSON goes to the parser.
    const auto decideStreaming = [&] {
        if (streamDecided)
            return;
        const qint64 declared = declaredLength();
        if (received.size() < backgroundJsonBytes && declared < backgroundJsonBytes)
            return;
        const std::string_view body = withoutByteOrderMark(received);
        if (received.size() < backgroundJsonBytes && body.find_first_not_of(" \t\r\n") == std::string_view::npos)
            return;
        streamDecided = true;
        if (!streamable() || !looksLikeJson(body)) {
            if (declared > received.capacity())
                received.reserve(declared);
            return;
        }
        stream = std::make_unique<BackgroundJsonStream>(responseStorage(
            std::max<qint64>(declared, received.size()),
            request.jsonInArena ? JsonStorage::ArenaWhenLarge : JsonStorage::Heap));
        streamedMarkBytes = qint64(received.size()) - qint64(body.size());
        stream->feed(std::exchange(received, QByteArray()));
        // What Qt holds unread for the reply counts against the backlog too.
        raw->setReadBufferSize(streamSliceBytes);
    };
    // Takes one slice; true when more is waiting.
    const auto takeSlice = [&] {
        heldBack = false;
        if (tooLarge)
            return false;
        const qint64 waiting = raw->bytesAvailable();
        if (waiting <= 0)
            return false;
        if (stream && stream->waitingBytes() >= streamBacklogBytes) {
            heldBack = true;
            if (idle.isActive())
                idle.start(); // the worker is busy with it: not a stall
            return true;
        }
        const qint64 wanted = std::min(waiting, stream ? streamSliceBytes : bodySliceBytes);
        qint64 got = 0;
        if (stream) {
            QByteArray slice(wanted, Qt::Uninitialized);
            got = std::max<qint64>(raw->read(slice.data(), wanted), 0);
            slice.truncate(got);
            stream->feed(std::move(slice));
        } else {
            const qsizetype before = received.size();
            if (received.capacity() < before + wanted)
                received.reserve(std::max<qsizetype>(before + wanted, 2 * received.capacity()));
            received.resize(before + wanted);
            got = std::max<qint64>(raw->read(received.data() + before, wanted), 0);
            received.resize(before + got);
        }
        receivedBytes += got;
        if (limit > 0 && receivedBytes > limit) {
            tooLarge = true;
            trimMemorySoon(receivedBytes);
            received.clear();
            received.squeeze();
            stream.reset();
            raw->abort();
            return false;
        }
        if (!stream)
            decideStreaming();
        return got > 0 && raw->bytesAvailable() > 0;
    };
    // `idle` lives as long as this request: a slice still queued when it ends is dropped with it.
    std::function<void()> takeBody;
    takeBody = [&] {
        slicePosted = false;
        if (takeSlice() && !slicePosted) {
            slicePosted = true;
            if (heldBack)
                QTimer::singleShot(backlogPoll, &idle, [&takeBody] { takeBody(); });
            else
                QMetaObject::invokeMethod(&idle, [&takeBody] { takeBody(); }, Qt::QueuedConnection);
        }
    };
    QObject::connect(raw, &QNetworkReply::readyRead, raw, [&takeBody, &slicePosted] {
        if (!slicePosted)
            takeBody();
    });
    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [&, limit, raw] {
        const qint64 declared = declaredLength();
        if (declared < 0)
            return;
        if (limit > 0 && declared > limit) {
            tooLarge = true;
            raw->abort();
        } else if (declared > received.capacity() && (declared < backgroundJsonBytes || !streamable())) {
            // (A body that may be parsed as it arrives is reserved for once it is known not to be.)
            received.reserve(declared);
        }
    });

    std::shared_ptr<TlsFailure> tlsFailure;
    const auto failTls = [&tlsFailure, &origin](TlsProblem problem, const QSslCertificate &certificate,
                             const QString &libraryText) {
        auto failure = std::make_shared<TlsFailure>();
        failure->problem = problem;
        failure->origin = origin;
        failure->certificate = summarizeCertificate(certificate);
        failure->libraryText = libraryText;
        tlsFailure = std::move(failure);
    };
    QObject::connect(raw, &QNetworkReply::sslErrors, raw, [&, raw](const QList<QSslError> &errors) {
        const QSslCertificate certificate = serverCertificate(*raw, errors);
        const bool onlyIssuer = !errors.isEmpty() && std::all_of(errors.cbegin(), errors.cend(), isIssuerError);
        if (!trust.pinnedSha256.isEmpty()) {
            if (sha256Fingerprint(certificate) != trust.pinnedSha256) {
                failTls(TlsProblem::CertificateChanged, certificate, errorTexts(errors));
                tlsFailure->pinnedSha256 = trust.pinnedSha256;
                return;
            }
            // Exactly the errors the pin answers for, and only these.
            if (onlyIssuer) {
                raw->ignoreSslErrors(errors);
                return;
            }
        }
        failTls(onlyIssuer ? TlsProblem::UntrustedIssuer : TlsProblem::Other, certificate, errorTexts(errors));
    });
    // A pinned origin presenting another certificate fails even when an authority vouches for it.
    QObject::connect(raw, &QNetworkReply::encrypted, raw, [&, raw] {
        if (trust.pinnedSha256.isEmpty() || tlsFailure)
            return;
        const QSslCertificate certificate = serverCertificate(*raw);
        if (sha256Fingerprint(certificate) == trust.pinnedSha256)
            return;
        failTls(TlsProblem::CertificateChanged, certificate, QString());
        tlsFailure->pinnedSha256 = trust.pinnedSha256;
        raw->abort();
    });


    // The caller's transfer follows the download and may stop it, until the answer is parsed.
    const QPointer<HttpTransfer> transfer = request.transfer;
    QMetaObject::Connection abortConnection;
    if (transfer) {
        QObject::connect(raw, &QNetworkReply::downloadProgress, transfer,
            [transfer](qint64 received, qint64 total) { transfer->setProgress(received, total); });
        abortConnection = QObject::connect(transfer, &HttpTransfer::abortRequested, raw, [raw, &stream] {
            raw->abort();
            if (stream)
                stream->cancel();
        });
        transfer->started();
    }
    const auto endTransfer = qScopeGuard([&] {
        QObject::disconnect(abortConnection);
        if (transfer)
            transfer->finished();
    });
    const auto throwIfCancelled = [&] {
        if (transfer && transfer->wasAborted())
            throw TransportError(u"The request was cancelled: %1 %2"_s.arg(request.method, urlForMessage(request.url)));
    };


    co_await qCoro(raw).waitForFinished();
    idle.stop();
    throwIfCancelled();
    // What is left of the body, a slice per turn of the event loop.
    while (takeSlice()) {
        co_await QCoro::sleepFor(heldBack ? backlogPoll : std::chrono::milliseconds(0));
        throwIfCancelled();
    }

    const QNetworkReply::NetworkError error = raw->error();
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const bool compressed = raw->hasRawHeader("Content-Encoding");
    if (timedOut) {
        throw TransportError(u"The request timed out: nothing was received for %1 s (%2 %3)"_s.arg(
            secondsText(m_idleTimeout), request.method, urlForMessage(request.url)));
    }
    if (tlsFailure)
        throw tlsError(std::move(tlsFailure));
    if (error == QNetworkReply::SslHandshakeFailedError) {
        auto failure = std::make_shared<TlsFailure>();
        failure->origin = origin;
        failure->libraryText = raw->errorString();
        throw tlsError(std::move(failure));
    }
    if (tooLarge) {
        boost::json::object params { { "limit", toJsonString(sizeText(limit)) } };
        if (compressed)
            throw TransportError(u"The answer is larger than %1 once unpacked and was not read (%2 %3)"_s.arg(
                                     sizeText(limit), request.method, urlForMessage(request.url)),
                u"http.tooLargeUnpacked"_s, std::move(params));
        throw TransportError(u"The answer is larger than %1 and was not read (%2 %3)"_s.arg(
                                 sizeText(limit), request.method, urlForMessage(request.url)),
            u"http.tooLarge"_s, std::move(params));
    }
    if (error == QNetworkReply::InsecureRedirectError) {
        QUrl target = raw->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
        if (target.isEmpty())
            target = QUrl(QString::fromLatin1(raw->rawHeader("Location")));
        throw TransportError(u"The server redirected to another address, which is not followed: "_s
            + raw->url().resolved(target).toString());
    }
    const bool headOnly = request.method.compare(u"HEAD", Qt::CaseInsensitive) == 0;
    const bool bodyExpected = status.isValid() && !headOnly && status.toInt() != 204 && status.toInt() != 304;
    // Qt reports a cut-short body either as an error or, for an error status, as that status,
    // depending on timing; the declared length tells. Compressed bodies are checked by the decoder.
    if (const QByteArray declared = raw->rawHeader("Content-Length");
        bodyExpected && !declared.isEmpty() && !compressed) {
        bool numeric = false;
        const qint64 expected = declared.trimmed().toLongLong(&numeric);
        if (numeric && receivedBytes < expected) {
            throw TransportError(
                u"The connection closed before the whole answer arrived (%1 of %2 bytes): %3 %4"_s
                    .arg(receivedBytes)
                    .arg(expected)
                    .arg(request.method, urlForMessage(request.url)),
                u"http.cutShort"_s,
                { { "received", receivedBytes }, { "expected", expected } });
        }
    }
    if (!status.isValid() || (error != QNetworkReply::NoError && error != errorForStatus(status.toInt()))) {
        if (compressed && isDecompressionFailure(error, raw->errorString())) {
            // Qt words its refusal of a bomb and broken data alike, without a reason.
            throw TransportError(
                u"The answer could not be unpacked: it is larger than %1 once unpacked, or damaged (%2 %3)"_s.arg(
                    sizeText(limit), request.method, urlForMessage(request.url)),
                u"http.unpackFailed"_s, { { "limit", toJsonString(sizeText(limit)) } });
        }
        if (bodyExpected && isChunked(*raw)) {
            throw TransportError(u"The answer arrived broken: its chunked transfer encoding is damaged (%1 %2)"_s
                                     .arg(request.method, urlForMessage(request.url)),
                u"http.brokenChunks"_s, {});
        }
        const QString message = raw->errorString();
        throw TransportError(message.isEmpty()
                ? u"Request failed: "_s + request.method + u' ' + urlForMessage(request.url)
                : message);
    }

    HttpResponse response;
    response.status = status.toInt();
    response.ok = response.status >= 200 && response.status <= 299;
    if (stream) {
        response.parsedBodyBytes = receivedBytes;
        trimMemorySoon(receivedBytes);
        JsonParseResult parsed = co_await stream->finish();
        throwIfCancelled();
        if (parsed.ok()) {
            // Constructed in place: assigning would copy an arena DOM into the heap.
            std::destroy_at(&response.data);
            std::construct_at(&response.data, std::move(*parsed.value));
            response.dataIsJson = true;
            co_return response;
        }
        // The body started like JSON, so what follows is told as the small one's would be.
        if (isChunked(*raw) && parsed.error.offset >= receivedBytes - streamedMarkBytes) {
            throw TransportError(u"The answer arrived broken: its chunked transfer encoding is damaged (%1 %2)"_s
                                     .arg(request.method, urlForMessage(request.url)),
                u"http.brokenChunks"_s, {});
        }
        // Its text is gone: the parser's account of it stands in for it.
        throw TransportError(u"The answer is not valid JSON: %1 (%2 %3)"_s.arg(
            parsed.error.message, request.method, urlForMessage(request.url)));
    }
    response.rawBody = std::move(received);
    trimMemorySoon(response.rawBody.size());
    std::string_view body(response.rawBody.constData(), std::size_t(response.rawBody.size()));
    // Decoding drops a leading byte-order mark, so a body of just the mark is empty text.
    if (body.starts_with("\xEF\xBB\xBF"))
        body.remove_prefix(3);
    if (!body.empty()) {
        // A large body is parsed on a worker thread, so the window keeps painting meanwhile.
        JsonParseResult parsed;
        const bool read = request.bodyReader && response.ok;
        if (read) {
            std::optional<JsonParseError> error = co_await readBodyInBackground(response.rawBody, std::move(request.bodyReader));
            if (error)
                parsed.error = std::move(*error);
            else
                parsed.value.emplace(); // read and kept by the reader; `data` stays null
        } else {
            parsed = co_await parseJsonInBackground(
                response.rawBody, request.jsonInArena ? JsonStorage::ArenaWhenLarge : JsonStorage::Heap);
        }
        throwIfCancelled();
        if (parsed.ok()) {
            // Constructed in place: assigning would copy an arena DOM into the heap.
            std::destroy_at(&response.data);
            std::construct_at(&response.data, std::move(*parsed.value));
            response.dataIsJson = true;
        } else if (isChunked(*raw) && looksLikeJson(body) && parsed.error.offset >= qsizetype(body.size())) {
            // Qt ends a chunked body at an unreadable chunk size without reporting anything, so
            // JSON that stops mid-way is how such a body shows.
            throw TransportError(u"The answer arrived broken: its chunked transfer encoding is damaged (%1 %2)"_s
                                     .arg(request.method, urlForMessage(request.url)),
                u"http.brokenChunks"_s, {});
        } else {
            response.data = toJsonString(response.rawText());
        }
    }
    co_return response;
}

} // namespace kvn
