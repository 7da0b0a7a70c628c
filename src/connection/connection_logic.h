#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <QString>

#include <qcoro/qcorotask.h>

#include "platform/platform_context.h"

// Addresses, authentication and the cluster check: pure functions and the request facade that
// every cluster request goes through.
namespace kvn {

enum class AuthType { None, Basic, ApiKey };

// "none", "basic", "apiKey".
QString authTypeName(AuthType type);
// The type named by its stored/form text; anything unknown is None.
AuthType authTypeFromName(const QString &name);

// The authentication record the rest of the code works with. Only the fields of `type` matter;
// normalizeAuth() empties the others.
struct AuthRecord
{
    AuthType type = AuthType::None;
    QString username;
    QString password;
    QString apiKeyId;
    QString apiKey;

    friend bool operator==(const AuthRecord &, const AuthRecord &) = default;
};

struct ClusterIdentity
{
    QString host; // the normalised address that answered
    QString version; // `version.number` of the answer
    std::optional<QString> clusterName;
    boost::json::object raw; // the whole answer
};

// A cluster check that failed with an HTTP answer or a malformed one ("HTTP 403 Forbidden",
// "Invalid Elasticsearch response", "Please set host"). Transport failures stay TransportError.
class ClusterCheckError final : public std::runtime_error
{
public:
    explicit ClusterCheckError(const QString &message, int status = 0);
    QString message() const { return m_message; }
    // The HTTP status of the answer; 0 when the failure had none.
    int status() const { return m_status; }

private:
    QString m_message;
    int m_status = 0;
};

enum class ConnectionStatus { Idle, Connecting, Connected, Error };
// "idle", "connecting", "connected", "error".
QString connectionStatusName(ConnectionStatus status);

enum class StatusClass { None, Success, Error };

// Trimmed, "http://" added when there is no scheme, trailing slashes removed, a "localhost"
// host after http:// or https:// replaced by 127.0.0.1, any user info dropped (a password never
// reaches storage or an error text through an address). Blank input gives "".
QString normalizeHost(const QString &address);
// An address with the user info (`user:password@`) taken out of its authority, and that user
// info percent-decoded; no user name when the address has none.
struct AddressUserInfo
{
    QString address;
    std::optional<QString> username;
    QString password;
};
AddressUserInfo splitUserInfo(const QString &address);
// "scheme://host:port" of an address or URL (lower case, the scheme's default port filled in,
// user info and path dropped); "" when it names no host. Credentials belong to one origin.
QString originOf(const QString &address);
// normalizeHost(address) + "/" + path without one leading "/".
QString joinUrl(const QString &address, const QString &path);
// "HTTP 401 Unauthorized", "HTTP 403 Forbidden", "HTTP <status>: <first 120 chars of body>"
// or "HTTP <status>".
QString httpErrorText(int status, const QString &body);

// GET of the cluster root through `http`. Throws ClusterCheckError for an empty address, a
// non-2xx answer or an answer without `version.number`; TransportError passes through.
QCoro::Task<ClusterIdentity> verifyCluster(HttpAdapter &http, QString address);

AuthRecord normalizeAuth(const AuthRecord &record);
// In-memory only: tells whether two attempts used the same credentials.
QString credentialSignature(const AuthRecord &record);
// Empty, or one "Authorization" header (Basic or ApiKey, Base64 of the UTF-8 bytes).
HttpHeaders authHeaders(const AuthRecord &record);
// True when the record would send an Authorization header (the form's "usable credentials").
bool hasUsableCredentials(const AuthRecord &record);

// Credentials together with the one origin they may be sent to ("" sends them nowhere).
struct BoundAuth
{
    AuthRecord auth;
    QString origin;
};

// The adapter with the Authorization header of the current credentials added to every request
// to their origin; requests to any other origin go without it. The source is read at each call,
// so edits in the form apply to the next request at once. Headers of the request itself win
// over the added one (names compared case-insensitively).
class AuthenticatedHttp final : public HttpAdapter
{
public:
    using AuthSource = std::function<BoundAuth()>;

    AuthenticatedHttp(HttpAdapter &adapter, AuthSource source);
    QCoro::Task<HttpResponse> request(HttpRequest request) override;

private:
    HttpAdapter &m_adapter;
    AuthSource m_source;
};

std::unique_ptr<AuthenticatedHttp> createAuthenticatedHttp(
    HttpAdapter &adapter, AuthenticatedHttp::AuthSource source);

// True when the message holds "401" as a whole word or "unauthorized" in any case.
bool isAuthFailure(const std::optional<QString> &message);
// Whether a failed connect was refused for its credentials: an answer decides by its status
// (401); a transport failure never is one (a host may be named "es-401"); the text rule above
// only for failures that carry neither.
bool isAuthFailure(const std::exception_ptr &failure);

// The message of a failure, or nothing when it carries none: an exception's message as is when
// not empty; a text trimmed; a JSON string trimmed, or an object's `message` string trimmed.
std::optional<QString> errorMessageOf(const std::exception_ptr &error);
std::optional<QString> errorMessageOf(const std::exception &error);
std::optional<QString> errorMessageOf(const QString &text);
std::optional<QString> errorMessageOf(const boost::json::value &value);

// Status classification and texts of the server bar, from the connection state.
StatusClass statusClassOf(ConnectionStatus status, const std::optional<QString> &version);
// Empty when nothing is to be shown (idle).
QString statusText(ConnectionStatus status, const std::optional<QString> &version,
    const std::optional<QString> &errorKey, const std::optional<QString> &errorDetail);
// The bare version when connected with one, else statusText().
QString shortStatusText(ConnectionStatus status, const std::optional<QString> &version,
    const std::optional<QString> &errorKey, const std::optional<QString> &errorDetail);

} // namespace kvn
