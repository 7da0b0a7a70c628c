/*
 * Exercises NetworkHttpAdapter against a live search engine behind an nginx front. Each test reads
 * its endpoint and credentials from the environment through KVN_REQUIRE_ENV and builds its own
 * adapter, so nothing carries over between tests. The helpers build Authorization values and
 * finish a request synchronously by handing the adapter's task to waitFor, which makes each test
 * straight-line code. The tests check status codes, the ok and dataIsJson flags and the parsed
 * JSON. They cover anonymous, Basic and ApiKey access, bodies on POST and GET, error documents,
 * the number of proxied requests, and TLS with and without the test CA.
 */
#include <QtTest>

#include <QFile>
#include <QSslCertificate>

#include <qcoro/qcorotask.h>

#include "wait_for.h"

#include "platform/network_http_adapter.h"
#include "support/test_env.h"
#include "json/json.h"

using namespace Qt::StringLiterals;

namespace {

// Builds a Basic header value: user and password are joined by a colon, encoded as UTF-8, then as
// Base64. For example, user a and password b give Basic YTpi.
QString basic(const QString &user, const QString &password)
{
    return u"Basic "_s + QString::fromLatin1((user + u':' + password).toUtf8().toBase64());
}

// Same encoding as basic(), under the ApiKey scheme, with id and secret in place of user and
// password.
QString apiKey(const QString &id, const QString &secret)
{
    return u"ApiKey "_s + QString::fromLatin1((id + u':' + secret).toUtf8().toBase64());
}

// Sets only url and headers and leaves the method at HttpRequest's default. It blocks in waitFor,
// so the caller gets either the finished response or the exception the request raised.
kvn::HttpResponse get(kvn::HttpAdapter &http, const QString &url, const kvn::HttpHeaders &headers = {})
{
    kvn::HttpRequest request;
    request.url = url;
    request.headers = headers;
    return kvn::test::waitFor(http.request(std::move(request)));
}

// Reads version.number from the parsed body and yields an empty QString when there is no version
// member. The tests use a non-empty result to recognise the cluster root answer.
QString versionNumber(const kvn::HttpResponse &response)
{
    const boost::json::value *version = kvn::jsonMember(response.data, "version");
    return version ? kvn::jsonStringMember(*version, "number") : QString();
}

} // namespace

// The adapter against the real engine and its nginx front of testenv/.
class HttpClusterTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void clusterRoot();
    void basicAuthentication();
    void apiKeyAuthentication();
    void searchWithBody_data();
    void searchWithBody();
    void missingIndexIsRecord();
    void unauthorizedIsAskedOnce();
    void httpsWithTheTestCa();
    void httpsWithoutTheTestCaFails();
};

void HttpClusterTest::clusterRoot()
{
    KVN_REQUIRE_ENV(url, "KORVANE_TEST_ES_URL");
    kvn::NetworkHttpAdapter http;
    const kvn::HttpResponse response = get(http, url);
    QCOMPARE(response.status, 200);
    QVERIFY(response.ok);
    QVERIFY(response.dataIsJson);
    // The raw text goes into the failure message, so a non-JSON answer or a proxy page can be
    // seen.
    QVERIFY2(!versionNumber(response).isEmpty(), qPrintable(response.rawText()));

    // The root answer is the engine's own: only OpenSearch names its distribution.
    KVN_REQUIRE_ENV(engine, "KORVANE_TEST_ENGINE");
    const boost::json::value *version = kvn::jsonMember(response.data, "version");
    // For any other engine the expected distribution is an empty string.
    QCOMPARE(kvn::jsonStringMember(*version, "distribution"),
        engine == u"opensearch"_s ? engine : QString());
}

void HttpClusterTest::basicAuthentication()
{
    KVN_REQUIRE_ENV(url, "KORVANE_TEST_BASIC_URL");
    KVN_REQUIRE_ENV(user, "KORVANE_TEST_BASIC_USER");
    KVN_REQUIRE_ENV(password, "KORVANE_TEST_BASIC_PASSWORD");
    kvn::NetworkHttpAdapter http;

    // Without credentials the protected front answers 401, and ok is false for it.
    const kvn::HttpResponse anonymous = get(http, url);
    QCOMPARE(anonymous.status, 401);
    QVERIFY(!anonymous.ok);

    // A password with one extra character must also be refused. That shows the later 200 comes
    // from the right secret, not from any Authorization header being present.
    const kvn::HttpResponse wrong
        = get(http, url, { { u"Authorization"_s, basic(user, password + u"x"_s) } });
    QCOMPARE(wrong.status, 401);

    const kvn::HttpResponse authorized = get(http, url, { { u"Authorization"_s, basic(user, password) } });
    QCOMPARE(authorized.status, 200);
    QVERIFY(!versionNumber(authorized).isEmpty());

    // Nothing of the previous request's credentials is reused.
    QCOMPARE(get(http, url).status, 401);
}

void HttpClusterTest::apiKeyAuthentication()
{
    KVN_REQUIRE_ENV(url, "KORVANE_TEST_APIKEY_URL");
    KVN_REQUIRE_ENV(id, "KORVANE_TEST_APIKEY_ID");
    KVN_REQUIRE_ENV(secret, "KORVANE_TEST_APIKEY_SECRET");
    kvn::NetworkHttpAdapter http;

    // The anonymous 401 first shows that the key below is what grants access.
    QCOMPARE(get(http, url).status, 401);
    const kvn::HttpResponse authorized = get(http, url, { { u"Authorization"_s, apiKey(id, secret) } });
    QCOMPARE(authorized.status, 200);
    QVERIFY(!versionNumber(authorized).isEmpty());
}

void HttpClusterTest::searchWithBody_data()
{
    QTest::addColumn<QString>("method");
    // Each row runs searchWithBody once; the GET row checks that the adapter still sends a body
    // with a GET.
    QTest::newRow("POST") << u"POST"_s;
    QTest::newRow("GET with a body") << u"GET"_s;
}

void HttpClusterTest::searchWithBody()
{
    QFETCH(QString, method);
    KVN_REQUIRE_ENV(url, "KORVANE_TEST_ES_URL");
    kvn::NetworkHttpAdapter http;
    kvn::HttpRequest request;
    request.url = url + u"/logs/_search"_s;
    request.method = method;
    request.headers = { { u"Content-Type"_s, u"application/json"_s } };
    // track_total_hits asks for an exact total, and size 1 limits the returned documents to one.
    request.body = uR"({"size":1,"track_total_hits":true,"query":{"match_all":{}}})"_s;

    const kvn::HttpResponse response = kvn::test::waitFor(http.request(std::move(request)));
    QCOMPARE(response.status, 200);
    const boost::json::value *hits = kvn::jsonMember(response.data, "hits");
    QVERIFY2(hits, qPrintable(response.rawText()));
    // The total must equal 360, the number of documents the logs index holds in the test data,
    // while only one hit comes back because of size 1.
    QCOMPARE(hits->at("total").at("value").to_number<int>(), 360);
    QCOMPARE(hits->at("hits").as_array().size(), std::size_t(1));
}

void HttpClusterTest::missingIndexIsRecord()
{
    KVN_REQUIRE_ENV(url, "KORVANE_TEST_ES_URL");
    kvn::NetworkHttpAdapter http;
    // A missing index gives a 404 whose body is still parsed as JSON, and the error document
    // repeats the status in its status member.
    const kvn::HttpResponse response = get(http, url + u"/no-such-index/_mapping"_s);
    QCOMPARE(response.status, 404);
    QVERIFY(!response.ok);
    QVERIFY(response.dataIsJson);
    QCOMPARE(kvn::jsonMember(response.data, "status")->to_number<int>(), 404);
}

void HttpClusterTest::unauthorizedIsAskedOnce()
{
    KVN_REQUIRE_ENV(url, "KORVANE_TEST_BASIC_URL");
    KVN_REQUIRE_ENV(log, "KORVANE_TEST_NGINX_ACCESS_LOG");
    // Counts newline characters in the proxy's access log, one per logged request. It returns -1
    // when the file cannot be opened, so the comparison below fails instead of passing.
    const auto lines = [&] {
        QFile file(log);
        return file.open(QIODevice::ReadOnly) ? file.readAll().count('\n') : -1;
    };
    kvn::NetworkHttpAdapter http;
    // The count is taken before the request, so only the lines added by it are measured.
    const qsizetype before = lines();
    // The 401 must come back as a response, not as a thrown error.
    QCOMPARE(get(http, url + u"/_cluster/health"_s).status, 401);
    // A 401 with WWW-Authenticate is answered as it is: Qt asks no one and sends nothing again.
    QTRY_COMPARE(lines(), before + 1);
}

void HttpClusterTest::httpsWithTheTestCa()
{
    KVN_REQUIRE_ENV(url, "KORVANE_TEST_HTTPS_URL");
    KVN_REQUIRE_ENV(caFile, "KORVANE_TEST_CA_FILE");
    // fromPath reads every certificate in the file; an empty list means a wrong path or format,
    // and the path is shown in the failure.
    const QList<QSslCertificate> ca = QSslCertificate::fromPath(caFile);
    QVERIFY2(!ca.isEmpty(), qPrintable(caFile));
    kvn::NetworkHttpAdapter http;
    // The CA is added before the first request so that the handshake can verify the server.
    http.addCaCertificates(ca);

    const kvn::HttpResponse response = get(http, url);
    QCOMPARE(response.status, 200);
    QVERIFY(!versionNumber(response).isEmpty());
}

void HttpClusterTest::httpsWithoutTheTestCaFails()
{
    KVN_REQUIRE_ENV(url, "KORVANE_TEST_HTTPS_URL");
    kvn::NetworkHttpAdapter http;
    try {
        get(http, url);
        // Reaching QFAIL means the request returned instead of throwing, so the unknown CA was
        // accepted.
        QFAIL("a certificate from an unknown CA must not be accepted");
    } catch (const kvn::TransportError &error) {
        // The message only has to mention SSL or certificate in any case, which leaves the exact
        // wording to the TLS backend.
        QVERIFY2(error.message().contains(u"SSL"_s, Qt::CaseInsensitive)
                || error.message().contains(u"certificate"_s, Qt::CaseInsensitive),
            qPrintable(error.message()));
    }
}

// Runs the slots with a QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(HttpClusterTest)
#include "http_cluster_test.moc"
