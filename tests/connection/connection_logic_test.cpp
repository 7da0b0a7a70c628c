#include <boost/json/value.hpp>

#include <QtTest>

#include "connection/connection_logic.h"
#include "connection/credential_store.h"
#include "json/json.h"

using namespace Qt::StringLiterals;
using namespace kvn;

Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(kvn::AuthRecord)
Q_DECLARE_METATYPE(kvn::ConnectionStatus)
Q_DECLARE_METATYPE(kvn::StatusClass)
Q_DECLARE_METATYPE(std::exception_ptr)

namespace {

std::optional<QString> opt(const char16_t *text)
{
    return QString::fromUtf16(text);
}

AuthRecord basic(const QString &user, const QString &password)
{
    return AuthRecord { AuthType::Basic, user, password, {}, {} };
}

AuthRecord apiKey(const QString &id, const QString &key)
{
    return AuthRecord { AuthType::ApiKey, {}, {}, id, key };
}

QString headerValue(const HttpHeaders &headers)
{
    if (headers.isEmpty())
        return {};
    return headers.first().first + u'=' + headers.first().second;
}

} // namespace

class ConnectionLogicTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void normalizeHost_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("expected");
        QTest::newRow("localhost with port") << u"localhost:9200"_s << u"http://127.0.0.1:9200"_s;
        QTest::newRow("https, slashes and spaces")
            << u"  https://es.example.org:9243///  "_s << u"https://es.example.org:9243"_s;
        QTest::newRow("upper-case localhost") << u"LOCALHOST"_s << u"http://127.0.0.1"_s;
        QTest::newRow("localhost prefix of a longer name")
            << u"localhostx:9200"_s << u"http://localhostx:9200"_s;
        QTest::newRow("localhost inside a name")
            << u"http://my-localhost:9200"_s << u"http://my-localhost:9200"_s;
        QTest::newRow("blanks only") << u" \t "_s << QString();
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("scheme case kept") << u"HTTPS://LocalHost/"_s << u"HTTPS://127.0.0.1"_s;
        QTest::newRow("localhost followed by a path")
            << u"http://localhost/es/"_s << u"http://127.0.0.1/es"_s;
        QTest::newRow("other scheme untouched") << u"ftp://localhost:21"_s << u"ftp://localhost:21"_s;
        QTest::newRow("scheme with plus and dot") << u"git+ssh.x://host"_s << u"git+ssh.x://host"_s;
        QTest::newRow("no scheme, plain name") << u"es.local:9200"_s << u"http://es.local:9200"_s;
        QTest::newRow("ip address") << u"127.0.0.1:9200/"_s << u"http://127.0.0.1:9200"_s;
        QTest::newRow("user info dropped") << u"https://u:p%40ss@es:9243/"_s << u"https://es:9243"_s;
        QTest::newRow("user info without scheme") << u"elastic:pw@localhost:9200"_s << u"http://127.0.0.1:9200"_s;
    }

    void normalizeHost()
    {
        QFETCH(QString, address);
        QFETCH(QString, expected);
        QCOMPARE(kvn::normalizeHost(address), expected);
    }

    void originOf_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("origin");
        QTest::newRow("default http port") << u"es.example.org"_s << u"http://es.example.org:80"_s;
        QTest::newRow("default https port") << u"HTTPS://ES.Example.org/"_s << u"https://es.example.org:443"_s;
        QTest::newRow("path and user dropped")
            << u"http://u:pw@127.0.0.1:9200/_search?q=1"_s << u"http://127.0.0.1:9200"_s;
        QTest::newRow("localhost") << u"localhost:9200"_s << u"http://127.0.0.1:9200"_s;
        QTest::newRow("ipv6") << u"http://[::1]:9200"_s << u"http://[::1]:9200"_s;
        QTest::newRow("other port, other origin") << u"127.0.0.1:9201"_s << u"http://127.0.0.1:9201"_s;
        QTest::newRow("blank") << u"  "_s << QString();
        QTest::newRow("no host") << u"http://"_s << QString();
    }

    void originOf()
    {
        QFETCH(QString, address);
        QFETCH(QString, origin);
        QCOMPARE(kvn::originOf(address), origin);
    }

    void joinUrl_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("leading slash")
            << u"localhost:9200/"_s << u"/_cat/indices"_s << u"http://127.0.0.1:9200/_cat/indices"_s;
        QTest::newRow("no leading slash")
            << u"localhost:9200/"_s << u"_cat/indices"_s << u"http://127.0.0.1:9200/_cat/indices"_s;
        QTest::newRow("only one slash removed") << u"https://h"_s << u"//x"_s << u"https://h//x"_s;
        QTest::newRow("empty path") << u"h:1"_s << QString() << u"http://h:1/"_s;
    }

    void joinUrl()
    {
        QFETCH(QString, address);
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(kvn::joinUrl(address, path), expected);
    }

    void httpErrorText_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("expected");
        QTest::newRow("401 ignores the body") << 401 << u"{\"error\":1}"_s << u"HTTP 401 Unauthorized"_s;
        QTest::newRow("403 ignores the body") << 403 << u"nope"_s << u"HTTP 403 Forbidden"_s;
        QTest::newRow("500 with blanks") << 500 << u"   \n "_s << u"HTTP 500"_s;
        QTest::newRow("404 with text trimmed") << 404 << u"  not found \n"_s << u"HTTP 404: not found"_s;
        QTest::newRow("300 characters cut to 120")
            << 502 << QString(300, u'x') << (u"HTTP 502: "_s + QString(120, u'x'));
        QTest::newRow("empty body") << 418 << QString() << u"HTTP 418"_s;
    }

    void httpErrorText()
    {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, expected);
        QCOMPARE(kvn::httpErrorText(status, body), expected);
    }

    void authHeaders_data()
    {
        QTest::addColumn<AuthRecord>("record");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none") << AuthRecord {} << QString();
        QTest::newRow("basic") << basic(u"elastic"_s, u"changeme"_s)
                               << u"Authorization=Basic ZWxhc3RpYzpjaGFuZ2VtZQ=="_s;
        QTest::newRow("basic user trimmed")
            << basic(u"  elastic "_s, u"changeme"_s) << u"Authorization=Basic ZWxhc3RpYzpjaGFuZ2VtZQ=="_s;
        QTest::newRow("basic empty password") << basic(u"a"_s, QString()) << u"Authorization=Basic YTo="_s;
        QTest::newRow("basic umlaut user, UTF-8 bytes")
            << basic(u"jürgen"_s, u"pä"_s) << u"Authorization=Basic asO8cmdlbjpww6Q="_s;
        QTest::newRow("basic CJK user, UTF-8 bytes")
            << basic(u"用户"_s, u"密码"_s) << u"Authorization=Basic 55So5oi3OuWvhueggQ=="_s;
        QTest::newRow("empty user with password") << basic(QString(), u"secret"_s) << QString();
        QTest::newRow("blank user with password") << basic(u"  "_s, u"secret"_s) << QString();
        QTest::newRow("api key") << apiKey(u"id1"_s, u"sec"_s) << u"Authorization=ApiKey aWQxOnNlYw=="_s;
        QTest::newRow("api key trimmed")
            << apiKey(u" id1 "_s, u" sec "_s) << u"Authorization=ApiKey aWQxOnNlYw=="_s;
        QTest::newRow("api key with empty id") << apiKey(QString(), u"sec"_s) << QString();
        QTest::newRow("api key with empty key") << apiKey(u"id"_s, u"  "_s) << QString();
        QTest::newRow("basic fields ignored for api key")
            << AuthRecord { AuthType::ApiKey, u"u"_s, u"p"_s, {}, {} } << QString();
    }

    void authHeaders()
    {
        QFETCH(AuthRecord, record);
        QFETCH(QString, expected);
        QCOMPARE(headerValue(kvn::authHeaders(record)), expected);
        QCOMPARE(kvn::hasUsableCredentials(record), !expected.isEmpty());
    }

    void credentialSignature_data()
    {
        QTest::addColumn<AuthRecord>("record");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none") << AuthRecord { AuthType::None, u"u"_s, u"p"_s, u"i"_s, u"k"_s } << u"none"_s;
        QTest::newRow("basic") << basic(u" u "_s, u" p "_s) << u"basic:u: p "_s;
        QTest::newRow("api key") << apiKey(u" i"_s, u"k "_s) << u"apiKey:i:k"_s;
    }

    void credentialSignature()
    {
        QFETCH(AuthRecord, record);
        QFETCH(QString, expected);
        QCOMPARE(kvn::credentialSignature(record), expected);
    }

    void splitUserInfo_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<std::optional<QString>>("username");
        QTest::addColumn<QString>("password");
        QTest::newRow("none") << u"http://es:9200/x@y"_s << u"http://es:9200/x@y"_s << std::optional<QString>() << QString();
        QTest::newRow("user and password")
            << u"http://elastic:changeme@es:9200"_s << u"http://es:9200"_s << opt(u"elastic") << u"changeme"_s;
        QTest::newRow("percent-encoded, @ and : in the password")
            << u" https://me%40corp:p%40ss:w@es:9243/path "_s << u" https://es:9243/path "_s << opt(u"me@corp")
            << u"p@ss:w"_s;
        QTest::newRow("last @ of the authority") << u"http://a@b:c@es"_s << u"http://es"_s << opt(u"a@b") << u"c"_s;
        QTest::newRow("no scheme") << u"elastic:pw@es:9200"_s << u"es:9200"_s << opt(u"elastic") << u"pw"_s;
        QTest::newRow("user only") << u"http://elastic@es"_s << u"http://es"_s << opt(u"elastic") << QString();
        QTest::newRow("while typing, no host yet") << u"http://elastic:pw@"_s << u"http://"_s << opt(u"elastic")
                                                   << u"pw"_s;
        QTest::newRow("scheme only") << u"http://"_s << u"http://"_s << std::optional<QString>() << QString();
        QTest::newRow("empty") << QString() << QString() << std::optional<QString>() << QString();
    }

    void splitUserInfo()
    {
        QFETCH(QString, address);
        QFETCH(QString, expected);
        QFETCH(std::optional<QString>, username);
        QFETCH(QString, password);
        const kvn::AddressUserInfo split = kvn::splitUserInfo(address);
        QCOMPARE(split.address, expected);
        QCOMPARE(split.username, username);
        QCOMPARE(split.password, password);
    }

    void authFailureOfAFailure_data()
    {
        QTest::addColumn<std::exception_ptr>("failure");
        QTest::addColumn<bool>("expected");
        QTest::newRow("answer 401")
            << std::make_exception_ptr(kvn::ClusterCheckError(u"HTTP 401 Unauthorized"_s, 401)) << true;
        QTest::newRow("answer 502 whose body says unauthorized")
            << std::make_exception_ptr(kvn::ClusterCheckError(u"HTTP 502: upstream unauthorized"_s, 502)) << false;
        QTest::newRow("answer 500 naming 401")
            << std::make_exception_ptr(kvn::ClusterCheckError(u"HTTP 500: error 401 in plugin"_s, 500)) << false;
        QTest::newRow("timeout to a host named es-401")
            << std::make_exception_ptr(kvn::TransportError(u"Operation timed out: http://es-401.example:9200"_s))
            << false;
        QTest::newRow("malformed answer")
            << std::make_exception_ptr(kvn::ClusterCheckError(u"Invalid Elasticsearch response"_s)) << false;
        QTest::newRow("other failure saying unauthorized")
            << std::make_exception_ptr(std::runtime_error("Unauthorized")) << true;
        QTest::newRow("none") << std::exception_ptr() << false;
    }

    void authFailureOfAFailure()
    {
        QFETCH(std::exception_ptr, failure);
        QFETCH(bool, expected);
        QCOMPARE(kvn::isAuthFailure(failure), expected);
    }

    void isAuthFailure_data()
    {
        QTest::addColumn<std::optional<QString>>("message");
        QTest::addColumn<bool>("expected");
        QTest::newRow("null") << std::optional<QString>() << false;
        QTest::newRow("401 text") << opt(u"HTTP 401 Unauthorized") << true;
        QTest::newRow("401 alone") << opt(u"status 401") << true;
        QTest::newRow("401 inside a number") << opt(u"port 14010 refused") << false;
        QTest::newRow("401 after a letter") << opt(u"E401") << false;
        QTest::newRow("401 between punctuation") << opt(u"(401)") << true;
        QTest::newRow("unauthorized any case") << opt(u"UnAuthorized access") << true;
        QTest::newRow("403") << opt(u"HTTP 403 Forbidden") << false;
        QTest::newRow("empty") << opt(u"") << false;
    }

    void isAuthFailure()
    {
        QFETCH(std::optional<QString>, message);
        QFETCH(bool, expected);
        QCOMPARE(kvn::isAuthFailure(message), expected);
    }

    void errorMessageOf_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("input");
        QTest::addColumn<std::optional<QString>>("expected");
        QTest::newRow("transport error")
            << u"transport"_s << u"Connection refused"_s << opt(u"Connection refused");
        QTest::newRow("error message untrimmed") << u"transport"_s << u" x "_s << opt(u" x ");
        QTest::newRow("error with empty message") << u"transport"_s << QString() << std::optional<QString>();
        QTest::newRow("platform error") << u"platform"_s << u"No keychain"_s << opt(u"No keychain");
        QTest::newRow("cluster check error")
            << u"check"_s << u"HTTP 403 Forbidden"_s << opt(u"HTTP 403 Forbidden");
        QTest::newRow("std exception") << u"std"_s << u"boom"_s << opt(u"boom");
        QTest::newRow("non-standard exception") << u"int"_s << QString() << std::optional<QString>();
        QTest::newRow("no exception") << u"nullptr"_s << QString() << std::optional<QString>();
        QTest::newRow("text trimmed") << u"text"_s << u"  hi  "_s << opt(u"hi");
        QTest::newRow("blank text") << u"text"_s << u"   "_s << std::optional<QString>();
        QTest::newRow("json string") << u"json"_s << u"\" hey \""_s << opt(u"hey");
        QTest::newRow("json object message") << u"json"_s << u"{\"message\":\" m \"}"_s << opt(u"m");
        QTest::newRow("json object blank message")
            << u"json"_s << u"{\"message\":\"  \"}"_s << std::optional<QString>();
        QTest::newRow("json object numeric message")
            << u"json"_s << u"{\"message\":5}"_s << std::optional<QString>();
        QTest::newRow("json number") << u"json"_s << u"401"_s << std::optional<QString>();
        QTest::newRow("json null") << u"json"_s << u"null"_s << std::optional<QString>();
    }

    void errorMessageOf()
    {
        QFETCH(QString, kind);
        QFETCH(QString, input);
        QFETCH(std::optional<QString>, expected);
        std::optional<QString> actual;
        if (kind == u"text") {
            actual = kvn::errorMessageOf(input);
        } else if (kind == u"json") {
            actual = kvn::errorMessageOf(*parseJson(input).value);
        } else {
            std::exception_ptr error;
            if (kind == u"transport")
                error = std::make_exception_ptr(TransportError(input));
            else if (kind == u"platform")
                error = std::make_exception_ptr(PlatformError(input));
            else if (kind == u"check")
                error = std::make_exception_ptr(ClusterCheckError(input));
            else if (kind == u"std")
                error = std::make_exception_ptr(std::runtime_error(input.toStdString()));
            else if (kind == u"int")
                error = std::make_exception_ptr(42);
            actual = kvn::errorMessageOf(error);
        }
        QCOMPARE(actual, expected);
    }

    void readHostCredentials_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected"); // host=type:first:second; ...
        QTest::newRow("basic and api key, trimmed")
            << u"{\"h1\":{\"authType\":\"basic\",\"username\":\" u \",\"password\":\" p \"},"
               "\"h2\":{\"authType\":\"apiKey\",\"apiKeyId\":\" i \",\"apiKey\":\" k \"}}"_s
            << u"h1=basic:u: p ;h2=apiKey:i:k"_s;
        QTest::newRow("blank user name ignored")
            << u"{\"h\":{\"authType\":\"basic\",\"username\":\"  \",\"password\":\"p\"}}"_s << QString();
        QTest::newRow("unknown type read as basic, password not a string")
            << u"{\"h\":{\"authType\":\"digest\",\"username\":\"u\",\"password\":5}}"_s << u"h=basic:u:"_s;
        QTest::newRow("api key with blank secret ignored")
            << u"{\"h\":{\"authType\":\"apiKey\",\"apiKeyId\":\"i\",\"apiKey\":\" \"}}"_s << QString();
        QTest::newRow("api key id not a string")
            << u"{\"h\":{\"authType\":\"apiKey\",\"apiKeyId\":1,\"apiKey\":\"k\"}}"_s << QString();
        QTest::newRow("entry not an object") << u"{\"h\":\"u:p\"}"_s << QString();
        QTest::newRow("not a map") << u"[1,2]"_s << QString();
    }

    void readHostCredentials()
    {
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        QStringList actual;
        const HostCredentials credentials = kvn::readHostCredentials(*parseJson(stored).value);
        for (auto it = credentials.cbegin(); it != credentials.cend(); ++it) {
            const bool isKey = it->type == AuthType::ApiKey;
            actual.append(it.key() + u'=' + authTypeName(it->type) + u':'
                + (isKey ? it->apiKeyId : it->username) + u':' + (isKey ? it->apiKey : it->password));
        }
        QCOMPARE(actual.join(u';'), expected);
    }

    void statusText_data()
    {
        QTest::addColumn<ConnectionStatus>("status");
        QTest::addColumn<std::optional<QString>>("version");
        QTest::addColumn<std::optional<QString>>("errorKey");
        QTest::addColumn<std::optional<QString>>("errorDetail");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shortText");
        QTest::addColumn<StatusClass>("statusClass");
        const std::optional<QString> none;
        QTest::newRow("idle") << ConnectionStatus::Idle << none << none << none << QString() << QString()
                              << StatusClass::None;
        QTest::newRow("connecting") << ConnectionStatus::Connecting << none << none << none
                                    << u"Connecting..."_s << u"Connecting..."_s << StatusClass::None;
        QTest::newRow("switching clusters")
            << ConnectionStatus::Connecting << opt(u"7.17.29") << none << none << u"Version: 7.17.29"_s
            << u"Version: 7.17.29"_s << StatusClass::Success;
        QTest::newRow("connected") << ConnectionStatus::Connected << opt(u"8.1.0") << none << none
                                   << u"Version: 8.1.0"_s << u"8.1.0"_s << StatusClass::Success;
        QTest::newRow("auth failed beats the detail")
            << ConnectionStatus::Error << none << opt(u"connection.authFailed")
            << opt(u"HTTP 401 Unauthorized") << u"Authentication failed"_s << u"Authentication failed"_s
            << StatusClass::Error;
        QTest::newRow("detail") << ConnectionStatus::Error << none << opt(u"connection.notConnected")
                                << opt(u"HTTP 403 Forbidden") << u"HTTP 403 Forbidden"_s
                                << u"HTTP 403 Forbidden"_s << StatusClass::Error;
        QTest::newRow("key text") << ConnectionStatus::Error << none << opt(u"connection.pleaseSetHost")
                                  << none << u"Please set host"_s << u"Please set host"_s
                                  << StatusClass::Error;
        QTest::newRow("nothing known") << ConnectionStatus::Error << none << none << none
                                       << u"Not connected"_s << u"Not connected"_s << StatusClass::Error;
    }

    void statusText()
    {
        QFETCH(ConnectionStatus, status);
        QFETCH(std::optional<QString>, version);
        QFETCH(std::optional<QString>, errorKey);
        QFETCH(std::optional<QString>, errorDetail);
        QFETCH(QString, text);
        QFETCH(QString, shortText);
        QFETCH(StatusClass, statusClass);
        QCOMPARE(kvn::statusText(status, version, errorKey, errorDetail), text);
        QCOMPARE(kvn::shortStatusText(status, version, errorKey, errorDetail), shortText);
        QCOMPARE(kvn::statusClassOf(status, version), statusClass);
    }
};

QTEST_APPLESS_MAIN(ConnectionLogicTest)
#include "connection_logic_test.moc"
