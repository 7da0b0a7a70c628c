/*
 * Implements the rules for addresses, credentials, error texts and connection status, and the
 * request wrapper built on them. Every address passes through splitUserInfo first, so
 * normalizeHost, originOf and joinUrl never carry user info. verifyCluster builds on normalizeHost
 * and httpErrorText, while AuthenticatedHttp uses originOf and authHeaders to add credentials only
 * to their own origin. The errorMessageOf overloads and isAuthFailure turn failures into texts and
 * decisions, and statusText picks what the server bar shows.
 */
#include "connection/connection_logic.h"

#include <algorithm>

#include <boost/json/string.hpp>

#include <QByteArray>
#include <QRegularExpression>
#include <QUrl>

#include "i18n/translate.h"
#include "json/json.h"
#include "platform/tls_trust.h"

using namespace Qt::StringLiterals;

namespace kvn {

namespace {

// Only this many characters of a trimmed error body reach httpErrorText's message.
constexpr qsizetype errorBodyLimit = 120;
// 1 MiB; verifyCluster caps the root answer's body at this size.
constexpr qint64 rootAnswerLimit = qint64(1) << 20;

QString basicValue(const QString &user, const QString &password)
{
    // The pair is joined with a colon, UTF-8 encoded, then Base64 encoded; for example, user "a"
    // with password "b" gives "Basic YTpi".
    return u"Basic "_s + QString::fromLatin1((user + u':' + password).toUtf8().toBase64());
}

QString apiKeyValue(const QString &id, const QString &key)
{
    // Same encoding under the ApiKey scheme, with the id before the colon.
    return u"ApiKey "_s + QString::fromLatin1((id + u':' + key).toUtf8().toBase64());
}

std::optional<QString> nonEmpty(const QString &text)
{
    // Lets every errorMessageOf overload treat an empty text as no message.
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

} // namespace

ClusterCheckError::ClusterCheckError(const QString &message, int status)
    : std::runtime_error(message.toStdString())
    , m_message(message)
    , m_status(status)
{ }

QString authTypeName(AuthType type)
{
    switch (type) {
    case AuthType::Basic:
        return u"basic"_s;
    case AuthType::ApiKey:
        return u"apiKey"_s;
    case AuthType::None:
        break;
    }
    return u"none"_s;
}

AuthType authTypeFromName(const QString &name)
{
    if (name == u"basic")
        return AuthType::Basic;
    if (name == u"apiKey")
        return AuthType::ApiKey;
    return AuthType::None;
}

QString connectionStatusName(ConnectionStatus status)
{
    switch (status) {
    case ConnectionStatus::Connecting:
        return u"connecting"_s;
    case ConnectionStatus::Connected:
        return u"connected"_s;
    case ConnectionStatus::Error:
        return u"error"_s;
    case ConnectionStatus::Idle:
        break;
    }
    return u"idle"_s;
}

AddressUserInfo splitUserInfo(const QString &address)
{
    // Unlike normalizeHost's pattern, this one allows leading blanks, because it runs on untrimmed
    // input.
    static const QRegularExpression scheme(u"^\\s*[A-Za-z][A-Za-z0-9+.-]*://"_s);
    AddressUserInfo result;
    result.address = address;
    const QRegularExpressionMatch match = scheme.match(address);
    // The authority starts after the scheme and any blanks, and ends at the first /, ? or #.
    qsizetype start = match.hasMatch() ? match.capturedEnd(0) : 0;
    while (start < address.size() && address.at(start).isSpace())
        ++start;
    qsizetype end = start;
    while (end < address.size() && address.at(end) != u'/' && address.at(end) != u'?' && address.at(end) != u'#')
        ++end;
    if (end <= start)
        return result;
    const qsizetype at = address.lastIndexOf(u'@', end - 1);
    // With no @ in the authority, the address stays as given and the user name stays empty; an @
    // in the path lies beyond end and is never found.
    if (at < start)
        return result;
    const QString userInfo = address.mid(start, at - start);
    const qsizetype colon = userInfo.indexOf(u':');
    const auto decoded = [](const QString &text) { return QUrl::fromPercentEncoding(text.toUtf8()); };
    // Without a colon, the whole user info is the user name and the password stays empty.
    result.username = decoded(colon < 0 ? userInfo : userInfo.left(colon));
    if (colon >= 0)
        result.password = decoded(userInfo.mid(colon + 1));
    result.address = address.left(start) + address.mid(at + 1);
    return result;
}

QString normalizeHost(const QString &address)
{
    static const QRegularExpression scheme(u"^[A-Za-z][A-Za-z0-9+.-]*://"_s);
    static const QRegularExpression localhost(
        u"^(https?://)localhost(?=[:/]|$)"_s, QRegularExpression::CaseInsensitiveOption);

    // User info is removed before trimming, so a password never survives into the normalised host.
    QString text = splitUserInfo(address).address.trimmed();
    if (text.isEmpty())
        return {};
    if (!scheme.match(text).hasMatch())
        text.prepend(u"http://"_s);
    while (text.endsWith(u'/'))
        text.chop(1);
    const QRegularExpressionMatch match = localhost.match(text);
    if (match.hasMatch())
        text = match.captured(1) + u"127.0.0.1"_s + text.mid(match.capturedEnd(0));
    return text;
}

QString originOf(const QString &address)
{
    const QString normalized = normalizeHost(address);
    if (normalized.isEmpty())
        return {};
    // Parsed strictly from the normalised form, so neither user info nor a missing scheme reaches
    // originOfUrl.
    return originOfUrl(QUrl(normalized, QUrl::StrictMode));
}

QString joinUrl(const QString &address, const QString &path)
{
    const QString rest = path.startsWith(u'/') ? path.mid(1) : path;
    return normalizeHost(address) + u'/' + rest;
}

QString httpErrorText(int status, const QString &body)
{
    // For 401 and 403 the body is dropped and the text is fixed; the fixed 401 text matches
    // isAuthFailure's text rule.
    if (status == 401)
        return u"HTTP 401 Unauthorized"_s;
    if (status == 403)
        return u"HTTP 403 Forbidden"_s;
    // For example, status 500 with body "  oops " gives "HTTP 500: oops".
    const QString excerpt = body.trimmed().left(errorBodyLimit);
    if (excerpt.isEmpty())
        return u"HTTP "_s + QString::number(status);
    return u"HTTP "_s + QString::number(status) + u": "_s + excerpt;
}

QCoro::Task<ClusterIdentity> verifyCluster(HttpAdapter &http, QString address)
{
    const QString host = normalizeHost(address);
    // Thrown before any request is made, with status 0.
    if (host.isEmpty())
        throw ClusterCheckError(u"Please set host"_s);

    HttpRequest request;
    request.url = host;
    // A cluster's root answer is a few hundred bytes; a huge one is not a cluster.
    request.maxBodyBytes = rootAnswerLimit;
    const HttpResponse response = co_await http.request(std::move(request));
    // The status travels with the error, so isAuthFailure can decide by it instead of by the text.
    if (!response.ok)
        throw ClusterCheckError(httpErrorText(response.status, response.rawText()), response.status);

    QString version;
    if (const boost::json::value *versionObject = jsonMember(response.data, "version")) {
        if (const boost::json::value *number = jsonMember(*versionObject, "number")) {
            // A number (7.10 read as 7.1) is not how a cluster states its version.
            if (number->is_string())
                version = toQString(number->get_string());
        }
    }
    // A 2xx answer without a string version.number is rejected here.
    if (version.isEmpty())
        throw ClusterCheckError(u"Invalid Elasticsearch response"_s);

    ClusterIdentity identity;
    identity.host = host;
    identity.version = version;
    if (const boost::json::value *name = jsonMember(response.data, "cluster_name"); name && name->is_string())
        identity.clusterName = toQString(name->get_string());
    identity.raw = response.data.get_object();
    co_return identity;
}

AuthRecord normalizeAuth(const AuthRecord &record)
{
    // Starting from a default record clears every field the type does not use, so two records that
    // differ only in unused fields normalise alike.
    AuthRecord normalized;
    switch (record.type) {
    case AuthType::Basic:
        normalized.type = AuthType::Basic;
        normalized.username = record.username.trimmed();
        // Unlike the user name, the password keeps the spaces at its ends.
        normalized.password = record.password;
        break;
    case AuthType::ApiKey:
        normalized.type = AuthType::ApiKey;
        normalized.apiKeyId = record.apiKeyId.trimmed();
        normalized.apiKey = record.apiKey.trimmed();
        break;
    case AuthType::None:
        break;
    }
    return normalized;
}

QString credentialSignature(const AuthRecord &record)
{
    const AuthRecord auth = normalizeAuth(record);
    switch (auth.type) {
    case AuthType::Basic:
        // For example, user " ann " with password "x" gives "basic:ann:x"; the signature holds the
        // password as plain text.
        return u"basic:"_s + auth.username + u':' + auth.password;
    case AuthType::ApiKey:
        return u"apiKey:"_s + auth.apiKeyId + u':' + auth.apiKey;
    case AuthType::None:
        break;
    }
    return u"none"_s;
}

HttpHeaders authHeaders(const AuthRecord &record)
{
    const AuthRecord auth = normalizeAuth(record);
    // Basic needs a user name but accepts an empty password; ApiKey needs both parts; anything
    // else sends no header.
    if (auth.type == AuthType::Basic && !auth.username.isEmpty())
        return { { u"Authorization"_s, basicValue(auth.username, auth.password) } };
    if (auth.type == AuthType::ApiKey && !auth.apiKeyId.isEmpty() && !auth.apiKey.isEmpty())
        return { { u"Authorization"_s, apiKeyValue(auth.apiKeyId, auth.apiKey) } };
    return {};
}

bool hasUsableCredentials(const AuthRecord &record)
{
    return !authHeaders(record).isEmpty();
}

AuthenticatedHttp::AuthenticatedHttp(HttpAdapter &adapter, AuthSource source)
    : m_adapter(adapter)
    , m_source(std::move(source))
{ }

QCoro::Task<HttpResponse> AuthenticatedHttp::request(HttpRequest request)
{
    // The source is read at every request; with no source, the default BoundAuth has an empty
    // origin and nothing is added.
    const BoundAuth bound = m_source ? m_source() : BoundAuth {};
    // Headers are added only when the request's origin equals the bound one exactly, so a request
    // to another port or scheme goes without them.
    const HttpHeaders added = !bound.origin.isEmpty() && originOf(request.url) == bound.origin
        ? authHeaders(bound.auth)
        : HttpHeaders {};
    for (const auto &[name, value] : added) {
        // If the caller already set a header of the same name, in any letter case, the caller's
        // value is kept.
        const bool overridden = std::any_of(request.headers.cbegin(), request.headers.cend(),
            [&name](const auto &header) { return header.first.compare(name, Qt::CaseInsensitive) == 0; });
        if (!overridden)
            request.headers.append({ name, value });
    }
    co_return co_await m_adapter.request(std::move(request));
}

std::unique_ptr<AuthenticatedHttp> createAuthenticatedHttp(
    HttpAdapter &adapter, AuthenticatedHttp::AuthSource source)
{
    return std::make_unique<AuthenticatedHttp>(adapter, std::move(source));
}

bool isAuthFailure(const std::optional<QString> &message)
{
    // Word boundaries keep "4010" or "1401" from counting, but "es-401" still matches.
    static const QRegularExpression word401(u"\\b401\\b"_s);
    if (!message)
        return false;
    return word401.match(*message).hasMatch() || message->contains(u"unauthorized"_s, Qt::CaseInsensitive);
}

bool isAuthFailure(const std::exception_ptr &failure)
{
    if (!failure)
        return false;
    try {
        std::rethrow_exception(failure);
    } catch (const ClusterCheckError &error) {
        // A status decides alone: 403 is no auth failure even when the text says unauthorized.
        // Status 0 (no answer, as for "Please set host") falls back to the text.
        return error.status() != 0 ? error.status() == 401 : isAuthFailure(errorMessageOf(error));
    } catch (const TransportError &) {
        // A transport failure's text can contain the host name, so it never counts.
        return false;
    } catch (...) {
        // Other exceptions go by their text; one without a message gives false.
        return isAuthFailure(errorMessageOf(failure));
    }
}

std::optional<QString> errorMessageOf(const std::exception_ptr &error)
{
    if (!error)
        return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return errorMessageOf(e);
    } catch (...) { }
    return std::nullopt;
}

std::optional<QString> errorMessageOf(const std::exception &error)
{
    // The typed errors keep their text as QString; what() is only for other exceptions.
    if (const auto *transport = dynamic_cast<const TransportError *>(&error)) {
        // A key wins and is translated with its parameters; the plain message is used only when
        // the key is empty.
        if (!transport->key().isEmpty())
            return translate(transport->key(), transport->params());
        return nonEmpty(transport->message());
    }
    if (const auto *platform = dynamic_cast<const PlatformError *>(&error))
        return nonEmpty(platform->message());
    if (const auto *check = dynamic_cast<const ClusterCheckError *>(&error))
        return nonEmpty(check->message());
    // what() is read as UTF-8.
    return nonEmpty(QString::fromUtf8(error.what()));
}

std::optional<QString> errorMessageOf(const QString &text)
{
    return nonEmpty(text.trimmed());
}

std::optional<QString> errorMessageOf(const boost::json::value &value)
{
    if (value.is_string())
        return errorMessageOf(toQString(value.get_string()));
    // A JSON string is itself the message; otherwise an object's message string is used; any other
    // JSON gives nothing.
    if (const boost::json::value *message = jsonMember(value, "message"); message && message->is_string())
        return errorMessageOf(toQString(message->get_string()));
    return std::nullopt;
}

StatusClass statusClassOf(ConnectionStatus status, const std::optional<QString> &version)
{
    // A version already known while connecting counts as success before the connect finishes.
    if (status == ConnectionStatus::Connected || (status == ConnectionStatus::Connecting && version))
        return StatusClass::Success;
    if (status == ConnectionStatus::Error)
        return StatusClass::Error;
    return StatusClass::None;
}

QString statusText(ConnectionStatus status, const std::optional<QString> &version,
    const std::optional<QString> &errorKey, const std::optional<QString> &errorDetail)
{
    const auto versionText = [&version] {
        return translate(u"connection.version"_s, { { u"version"_s, *version } });
    };
    switch (status) {
    case ConnectionStatus::Connecting:
        return version ? versionText() : translate(u"connection.connecting"_s);
    case ConnectionStatus::Connected:
        // Connected without a version shows nothing.
        return version ? versionText() : QString();
    case ConnectionStatus::Error:
        // An auth failure always shows its fixed text, even when a detail exists. Otherwise the
        // detail comes first, then the translated key, then the generic not-connected text.
        if (errorKey == u"connection.authFailed"_s)
            return translate(u"connection.authFailed"_s);
        if (errorDetail && !errorDetail->isEmpty())
            return *errorDetail;
        if (errorKey && !errorKey->isEmpty())
            return translate(*errorKey);
        return translate(u"connection.notConnected"_s);
    case ConnectionStatus::Idle:
        break;
    }
    return {};
}

QString shortStatusText(ConnectionStatus status, const std::optional<QString> &version,
    const std::optional<QString> &errorKey, const std::optional<QString> &errorDetail)
{
    // Only the connected case is shortened; for example, Connected with "8.11.1" gives "8.11.1"
    // instead of the translated version text.
    if (status == ConnectionStatus::Connected && version)
        return *version;
    return statusText(status, version, errorKey, errorDetail);
}

} // namespace kvn
