#include <QtTest>

#include <qcoro/qcorotask.h>

#include "wait_for.h"

#include "local_http_server.h"
#include "platform/http_transfer.h"
#include "platform/network_http_adapter.h"
#include "json/json.h"
#include "json/json_background.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using kvn::test::CannedResponse;
using kvn::test::LocalHttpServer;
using kvn::test::ReceivedRequest;
using kvn::test::reply;
using kvn::test::stalled;

Q_DECLARE_METATYPE(kvn::test::CannedResponse)

namespace {

boost::json::value json(const char *text)
{
    auto parsed = kvn::parseJson(std::string_view(text));
    if (!parsed.ok())
        qFatal("bad JSON in test: %s", text);
    return *parsed.value;
}

kvn::HttpRequest request(const QString &url, const QString &method, kvn::HttpHeaders headers = {},
    std::optional<QString> body = std::nullopt)
{
    kvn::HttpRequest request;
    request.url = url;
    request.method = method;
    request.headers = std::move(headers);
    request.body = std::move(body);
    return request;
}

kvn::HttpRequest get(const QString &url)
{
    return request(url, u"GET"_s);
}

// Runs the request and returns the transport error's message, or nothing when it succeeded.
std::optional<QString> transportError(kvn::HttpAdapter &http, kvn::HttpRequest request)
{
    try {
        kvn::test::waitFor(http.request(std::move(request)));
    } catch (const kvn::TransportError &error) {
        return error.message();
    }
    return std::nullopt;
}

// About `bytes` of a search answer with what a cut may fall into: escapes, characters of every
// length, exact large integers.
QByteArray searchAnswer(qsizetype bytes)
{
    QByteArray text = "{\"took\":3,\"hits\":{\"hits\":[";
    for (int i = 0; text.size() < bytes; ++i)
        text += (i ? ","_ba : ""_ba) + "{\"_id\":\"" + QByteArray::number(i)
            + "\",\"_source\":{\"n\":9007199254740993,\"s\":\"caf\\u00e9 \\\"q\\\" \\ud83d\\ude00 \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\",\"f\":"
            + QByteArray::number(i) + ".25e-3,\"t\":true}}";
    return text + "]}}";
}

// `body` in the chunked transfer encoding, in pieces of `piece` bytes.
QByteArray chunked(const QByteArray &body, qsizetype piece, const QByteArray &end = "0\r\n\r\n")
{
    QByteArray out = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (qsizetype at = 0; at < body.size(); at += piece) {
        const QByteArray part = body.mid(at, piece);
        out += QByteArray::number(part.size(), 16) + "\r\n" + part + "\r\n";
    }
    return out + end;
}

QByteArray insertedLate(QByteArray body, const QByteArray &what)
{
    // Into the text of the last hit's string.
    return body.insert(body.lastIndexOf("caf") + 3, what);
}

} // namespace

class HttpAdapterTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void responseRecord_data();
    void responseRecord();
    void methodsHeadersAndBodies_data();
    void methodsHeadersAndBodies();
    void refusedConnectionIsTransportError();
    void refusedRequestsSendNothing_data();
    void refusedRequestsSendNothing();
    void silentServerTimesOut();
    void slowSteadyBodyDoesNotTimeOut();
    void brokenAnswerIsTransportError_data();
    void brokenAnswerIsTransportError();
    void sameOriginRedirectIsFollowed();
    void redirectToAnotherOriginIsNotFollowed_data();
    void redirectToAnotherOriginIsNotFollowed();
    void cookiesAreNeitherKeptNorSent();
    void bodyReaderTakesThePlaceOfTheParse_data();
    void bodyReaderTakesThePlaceOfTheParse();
    void largeBodyArrivesWhole();
    void largeCompressedBodyArrivesWhole();
    void bodyBeyondTheLimitIsRefused_data();
    void bodyBeyondTheLimitIsRefused();
    void transferFollowsTheDownload();
    void abortStopsTheRequest_data();
    void abortStopsTheRequest();
    void largeJsonGoesIntoAnArenaWhenAsked_data();
    void largeJsonGoesIntoAnArenaWhenAsked();
    void largeJsonIsParsedAsItArrives_data();
    void largeJsonIsParsedAsItArrives();
};

void HttpAdapterTest::responseRecord_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("expectedData"); // JSON text of `data`
    QTest::addColumn<bool>("dataIsJson");

    QTest::newRow("JSON object")
        << 200 << QByteArray(R"({"name":"node-1","version":{"number":"7.17.29"},"n":[1,2.5]})") << true
        << QByteArray(R"({"name":"node-1","version":{"number":"7.17.29"},"n":[1,2.5]})") << true;
    QTest::newRow("plain words") << 200 << QByteArray("Just some plain words") << true
                                 << QByteArray(R"("Just some plain words")") << false;
    QTest::newRow("empty body") << 200 << QByteArray() << true << QByteArray("null") << false;
    QTest::newRow("no content") << 204 << QByteArray() << true << QByteArray("null") << false;
    QTest::newRow("created") << 201 << QByteArray(R"({"result":"created"})") << true
                             << QByteArray(R"({"result":"created"})") << true;
    QTest::newRow("404 is a record") << 404
                                     << QByteArray(R"({"error":"index_not_found_exception","status":404})")
                                     << false
                                     << QByteArray(R"({"error":"index_not_found_exception","status":404})")
                                     << true;
    QTest::newRow("500 with text") << 500 << QByteArray("Internal failure <html>") << false
                                   << QByteArray(R"("Internal failure <html>")") << false;
    QTest::newRow("JSON scalar") << 200 << QByteArray("42") << true << QByteArray("42") << true;
    QTest::newRow("invalid UTF-8") << 200 << QByteArray("caf\xC3 au lait") << true
                                   << QByteArray("\"caf\xEF\xBF\xBD au lait\"") << false;
    QTest::newRow("JSON after a byte-order mark")
        << 200 << QByteArray("\xEF\xBB\xBF{\"a\":1}") << true << QByteArray(R"({"a":1})") << true;
    QTest::newRow("text after a byte-order mark")
        << 200 << QByteArray("\xEF\xBB\xBFplain") << true << QByteArray(R"("plain")") << false;
    // The mark alone decodes to empty text.
    QTest::newRow("byte-order mark only") << 200 << QByteArray("\xEF\xBB\xBF") << true << QByteArray("null")
                                          << false;
}

void HttpAdapterTest::responseRecord()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, ok);
    QFETCH(QByteArray, expectedData);
    QFETCH(bool, dataIsJson);

    LocalHttpServer server([&](const ReceivedRequest &) {
        return reply(status, body, { { "Content-Type", "application/json" } });
    });
    QVERIFY(server.listen());
    kvn::NetworkHttpAdapter http;

    const kvn::HttpResponse response
        = kvn::test::waitFor(http.request(get(server.url(u"/_cluster/health"_s))));
    QCOMPARE(response.status, status);
    QCOMPARE(response.ok, ok);
    QCOMPARE(response.rawBody, body);
    QCOMPARE(response.rawText(), QString::fromUtf8(body));
    QCOMPARE(response.dataIsJson, dataIsJson);
    QCOMPARE(kvn::canonicalJson(response.data), kvn::canonicalJson(json(expectedData.constData())));
    if (body.contains('\xC3'))
        QVERIFY(response.rawText().contains(QChar::ReplacementCharacter));
}

void HttpAdapterTest::methodsHeadersAndBodies_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("body"); // null: no body
    QTest::addColumn<QByteArray>("sentBody");

    const QString search = uR"({"query":{"match":{"title":"größe ✓"}}})"_s;
    QTest::newRow("GET with a body") << u"GET"_s << search << search.toUtf8();
    QTest::newRow("POST") << u"POST"_s << search << search.toUtf8();
    QTest::newRow("POST without body") << u"POST"_s << QString() << QByteArray();
    QTest::newRow("PUT") << u"PUT"_s << u"{}"_s << QByteArray("{}");
    QTest::newRow("DELETE") << u"DELETE"_s << QString() << QByteArray();
    QTest::newRow("custom verb") << u"PURGE"_s << QString() << QByteArray();
    QTest::newRow("HEAD") << u"HEAD"_s << QString() << QByteArray();
}

void HttpAdapterTest::methodsHeadersAndBodies()
{
    QFETCH(QString, method);
    QFETCH(QString, body);
    QFETCH(QByteArray, sentBody);

    LocalHttpServer server([](const ReceivedRequest &) { return reply(200, R"({"acknowledged":true})"); });
    QVERIFY(server.listen());
    kvn::NetworkHttpAdapter http;

    const kvn::HttpResponse response
        = kvn::test::waitFor(http.request(request(server.url(u"/logs/_search?size=5"_s), method,
            { { u"Content-Type"_s, u"application/json"_s }, { u"X-Opaque-Id"_s, u"korvane test"_s } },
            body.isNull() ? std::nullopt : std::optional(body))));
    QCOMPARE(response.status, 200);
    QCOMPARE(server.requests().size(), 1);
    const ReceivedRequest &seen = server.requests().constFirst();
    QCOMPARE(seen.method, method.toLatin1());
    QCOMPARE(seen.target, QByteArray("/logs/_search?size=5"));
    QCOMPARE(seen.body, sentBody);
    QCOMPARE(seen.header("X-Opaque-Id"), QByteArray("korvane test"));
    QCOMPARE(seen.header("Content-Type"), QByteArray("application/json"));
    // Nothing of the adapter's own: no credentials, no cookies.
    QVERIFY(!seen.hasHeader("Authorization"));
    QVERIFY(!seen.hasHeader("Cookie"));
    if (method == u"HEAD"_s)
        QVERIFY(response.data.is_null());
    else
        QVERIFY(response.dataIsJson);
}

void HttpAdapterTest::refusedConnectionIsTransportError()
{
    const quint16 port = kvn::test::closedPort();
    QVERIFY(port != 0);
    kvn::NetworkHttpAdapter http;
    const auto message = transportError(http, get(u"http://127.0.0.1:%1/"_s.arg(port)));
    QVERIFY(message);
    QVERIFY2(message->contains(u"refused"_s, Qt::CaseInsensitive), qPrintable(*message));
}

void HttpAdapterTest::refusedRequestsSendNothing_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("headerValue");
    QTest::addColumn<QString>("expectedMessage");

    const QString addressOnly = u"Only absolute http:// and https:// addresses"_s;
    QTest::newRow("file URL") << u"file:///etc/passwd"_s << u"GET"_s << u"x"_s << addressOnly;
    QTest::newRow("ftp URL") << u"ftp://127.0.0.1:{port}/"_s << u"GET"_s << u"x"_s << addressOnly;
    QTest::newRow("ftp URL with password")
        << u"ftp://user:hunter2@127.0.0.1:{port}/"_s << u"GET"_s << u"x"_s << addressOnly;
    QTest::newRow("no scheme") << u"localhost:{port}"_s << u"GET"_s << u"x"_s << addressOnly;
    QTest::newRow("relative") << u"/_search"_s << u"GET"_s << u"x"_s << addressOnly;
    QTest::newRow("no host") << u"http:///_search"_s << u"GET"_s << u"x"_s << addressOnly;
    QTest::newRow("method with spaces") << u"http://127.0.0.1:{port}/"_s << u"GET / HTTP/1.0\r\nX:"_s
                                        << u"x"_s << u"Not a valid HTTP method"_s;
    QTest::newRow("empty method") << u"http://127.0.0.1:{port}/"_s << QString() << u"x"_s
                                  << u"Not a valid HTTP method"_s;
    QTest::newRow("header line break") << u"http://127.0.0.1:{port}/"_s << u"GET"_s << u"a\r\nX-Injected: 1"_s
                                       << u"Not a valid HTTP header: X-Test"_s;
}

void HttpAdapterTest::refusedRequestsSendNothing()
{
    QFETCH(QString, url);
    QFETCH(QString, method);
    QFETCH(QString, headerValue);
    QFETCH(QString, expectedMessage);

    LocalHttpServer server([](const ReceivedRequest &) { return reply(200); });
    QVERIFY(server.listen());
    url.replace(u"{port}"_s, QString::number(server.port()));
    kvn::NetworkHttpAdapter http;

    const auto message = transportError(http, request(url, method, { { u"X-Test"_s, headerValue } }));
    QVERIFY(message);
    QVERIFY2(message->startsWith(expectedMessage), qPrintable(*message));
    QVERIFY2(!message->contains(u"X-Injected"_s), "header values stay out of messages");
    QVERIFY2(!message->contains(u"hunter2"_s), "passwords stay out of messages");
    // Give a connection that should not exist the chance to arrive.
    QTest::qWait(100);
    QCOMPARE(server.connectionCount(), 0);
}

void HttpAdapterTest::silentServerTimesOut()
{
    LocalHttpServer server([](const ReceivedRequest &) { return stalled(); });
    QVERIFY(server.listen());
    kvn::NetworkHttpAdapter http(1s);

    QString url = server.url(u"/_nodes/stats"_s);
    url.replace(u"http://"_s, u"http://user:hunter2@"_s);
    const auto message = transportError(http, get(url));
    QVERIFY(message);
    QVERIFY2(message->contains(u"timed out"_s), qPrintable(*message));
    QVERIFY2(message->contains(u"1 s"_s), qPrintable(*message));
    QVERIFY2(message->contains(u"user@127.0.0.1:%1/_nodes/stats"_s.arg(server.port())), qPrintable(*message));
    QVERIFY2(!message->contains(u"hunter2"_s), qPrintable(*message));
    QCOMPARE(server.requests().size(), 1);
}

void HttpAdapterTest::slowSteadyBodyDoesNotTimeOut()
{
    // Ten pieces 200 ms apart take longer than the 1 s idle limit, but data keeps arriving.
    const QByteArray body = R"({"padding":")" + QByteArray(80, 'x') + R"("})";
    LocalHttpServer server([&](const ReceivedRequest &) {
        CannedResponse response = reply(200, body);
        response.chunkInterval = 200ms;
        response.chunkSize = body.size() / 10 + 1;
        return response;
    });
    QVERIFY(server.listen());
    kvn::NetworkHttpAdapter http(1s);

    const kvn::HttpResponse response = kvn::test::waitFor(http.request(get(server.url())));
    QCOMPARE(response.rawBody, body);
    QVERIFY(response.dataIsJson);
}

void HttpAdapterTest::brokenAnswerIsTransportError_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("deflate");
    QTest::addColumn<qsizetype>("declaredLength");

    QTest::newRow("cut short") << 200 << QByteArray(R"({"hits":[)") << false << qsizetype(1000);
    QTest::newRow("cut short error page") << 500 << QByteArray(R"({"error":)") << false << qsizetype(1000);
    QTest::newRow("corrupt compression")
        << 200 << QByteArray("\x78\x9c not deflate at all") << true << qsizetype(-1);
}

void HttpAdapterTest::brokenAnswerIsTransportError()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, deflate);
    QFETCH(qsizetype, declaredLength);

    LocalHttpServer server([&](const ReceivedRequest &) {
        CannedResponse response = reply(status, body);
        if (deflate)
            response.headers.append(std::pair<QByteArray, QByteArray>("Content-Encoding", "deflate"));
        if (declaredLength >= 0)
            response.contentLength = declaredLength;
        return response;
    });
    QVERIFY(server.listen());
    kvn::NetworkHttpAdapter http;

    const auto message = transportError(http, get(server.url()));
    QVERIFY2(message, "a broken answer must not come back as a response");
    QVERIFY(!message->isEmpty());
}

void HttpAdapterTest::sameOriginRedirectIsFollowed()
{
    LocalHttpServer server([](const ReceivedRequest &request) {
        if (request.target == "/old")
            return reply(302, {}, { { "Location", "/new?x=1" } });
        return reply(200, R"({"moved":true})");
    });
    QVERIFY(server.listen());
    kvn::NetworkHttpAdapter http;

    const kvn::HttpResponse response = kvn::test::waitFor(
        http.request(request(server.url(u"/old"_s), u"GET"_s, { { u"Authorization"_s, u"Basic dTpw"_s } })));
    QCOMPARE(response.status, 200);
    QCOMPARE(kvn::compactJson(response.data), u"{\"moved\":true}"_s);
    QCOMPARE(server.requests().size(), 2);
    QCOMPARE(server.requests().at(1).target, QByteArray("/new?x=1"));
    // The same server may see the credentials again.
    QCOMPARE(server.requests().at(1).header("Authorization"), QByteArray("Basic dTpw"));
}

void HttpAdapterTest::redirectToAnotherOriginIsNotFollowed_data()
{
    QTest::addColumn<QString>("location"); // {a}: the first server's port, {b}: the other server's

    QTest::newRow("another port") << u"http://127.0.0.1:{b}/collect"_s;
    QTest::newRow("another host name, same port") << u"http://localhost:{a}/collect"_s;
    QTest::newRow("another scheme") << u"https://127.0.0.1:{a}/collect"_s;
}

void HttpAdapterTest::redirectToAnotherOriginIsNotFollowed()
{
    QFETCH(QString, location);

    LocalHttpServer other([](const ReceivedRequest &) { return reply(200, "{}"); });
    QVERIFY(other.listen());
    QByteArray target;
    LocalHttpServer server([&](const ReceivedRequest &request) {
        if (request.target == "/start")
            return reply(302, {}, { { "Location", target } });
        return reply(200, "{}");
    });
    QVERIFY(server.listen());
    location.replace(u"{a}"_s, QString::number(server.port()))
        .replace(u"{b}"_s, QString::number(other.port()));
    target = location.toUtf8();
    kvn::NetworkHttpAdapter http;

    const auto message = transportError(
        http, request(server.url(u"/start"_s), u"GET"_s, { { u"Authorization"_s, u"ApiKey c2VjcmV0"_s } }));
    QVERIFY(message);
    QVERIFY2(message->contains(u"redirected to another address"_s), qPrintable(*message));
    QVERIFY2(!message->contains(u"c2VjcmV0"_s), qPrintable(*message));
    QTest::qWait(100);
    QCOMPARE(other.connectionCount(), 0);
    QCOMPARE(server.requests().size(), 1);
}

void HttpAdapterTest::cookiesAreNeitherKeptNorSent()
{
    LocalHttpServer server([](const ReceivedRequest &) {
        return reply(200, "{}", { { "Set-Cookie", "session=abc; Path=/" } });
    });
    QVERIFY(server.listen());
    kvn::NetworkHttpAdapter http;

    kvn::test::waitFor(http.request(get(server.url())));
    kvn::test::waitFor(http.request(get(server.url())));
    QCOMPARE(server.requests().size(), 2);
    QVERIFY(!server.requests().at(1).hasHeader("Cookie"));
}

void HttpAdapterTest::bodyReaderTakesThePlaceOfTheParse_data()
{
    QTest::addColumn<kvn::test::CannedResponse>("answer");
    QTest::addColumn<bool>("read"); // the reader gets the body
    QTest::addColumn<bool>("dataIsJson");
    QTest::addColumn<QByteArray>("expectedData"); // JSON text of `data`
    QTest::addColumn<bool>("broken"); // a transport error

    QTest::newRow("read") << reply(200, R"({"a":[1,2]})") << true << true << QByteArray("null") << false;
    QTest::newRow("not JSON: the text") << reply(200, "plain words") << true << false
                                        << QByteArray(R"("plain words")") << false;
    QTest::newRow("error answers are parsed") << reply(404, R"({"error":"x"})") << false << true
                                              << QByteArray(R"({"error":"x"})") << false;
    QByteArray large = R"({"list":[)";
    for (int i = 0; large.size() < 400 * 1024; ++i)
        large += (i ? "," : "") + QByteArray::number(i);
    large += "]}";
    QTest::newRow("large: on the worker") << reply(200, large) << true << true << QByteArray("null") << false;
    CannedResponse cut;
    cut.raw = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"
              "f\r\n{\"version\":{\"nu\r\n";
    QTest::newRow("chunked body cut off") << cut << true << false << QByteArray() << true;
}

void HttpAdapterTest::bodyReaderTakesThePlaceOfTheParse()
{
    QFETCH(kvn::test::CannedResponse, answer);
    QFETCH(bool, read);
    QFETCH(bool, dataIsJson);
    QFETCH(QByteArray, expectedData);
    QFETCH(bool, broken);

    LocalHttpServer server([&](const ReceivedRequest &) { return answer; });
    QVERIFY(server.listen());
    kvn::NetworkHttpAdapter http;
    struct Seen
    {
        int calls = 0;
        QByteArray body;
        QThread *thread = nullptr;
    };
    auto seen = std::make_shared<Seen>();
    kvn::HttpRequest withReader = get(server.url(u"/_cluster/state"_s));
    withReader.bodyReader = [seen](const QByteArray &body) -> std::optional<kvn::JsonParseError> {
        ++seen->calls;
        seen->body = body;
        seen->thread = QThread::currentThread();
        kvn::JsonParseResult parsed = kvn::parseJson(body);
        return parsed.ok() ? std::nullopt : std::optional(parsed.error);
    };
    if (broken) {
        const auto message = transportError(http, std::move(withReader));
        QVERIFY2(message, "a broken answer must not come back as a response");
        QVERIFY(message->contains(u"chunked"_s));
        return;
    }
    const kvn::HttpResponse response = kvn::test::waitFor(http.request(std::move(withReader)));
    QCOMPARE(seen->calls, read ? 1 : 0);
    QCOMPARE(response.dataIsJson, dataIsJson);
    QCOMPARE(kvn::canonicalJson(response.data), kvn::canonicalJson(json(expectedData.constData())));
    if (read) {
        QCOMPARE(seen->body, response.rawBody);
        // Where the adapter would parse it: large bodies off the UI thread.
        QCOMPARE(seen->thread != QThread::currentThread(), response.rawBody.size() >= kvn::backgroundJsonBytes);
    }
}

void HttpAdapterTest::largeBodyArrivesWhole()
{
    // About 20 MB of hits, as a big search answer would be.
    QByteArray body = R"({"took":3,"hits":{"hits":[)";
    body.reserve(21 * 1024 * 1024);
    const QByteArray text(180, 'w');
    int count = 0;
    while (body.size() < 20 * 1024 * 1024) {
        if (count)
            body += ',';
        body += R"({"_id":")" + QByteArray::number(count) + R"(","_source":{"n":)" + QByteArray::number(count)
            + R"(,"text":")" + text + R"("}})";
        ++count;
    }
    body += "]}}";
    LocalHttpServer server([&](const ReceivedRequest &) { return reply(200, body); });
    QVERIFY(server.listen());
    kvn::NetworkHttpAdapter http;

    const kvn::HttpResponse response = kvn::test::waitFor(http.request(get(server.url(u"/big/_search"_s))));
    // Parsed as it arrived: its size is known, its text was not kept.
    QCOMPARE(response.bodyBytes(), body.size());
    QVERIFY(response.rawBody.isEmpty());
    QVERIFY(response.dataIsJson);
    const auto &hits = response.data.at("hits").at("hits").as_array();
    QCOMPARE(qsizetype(hits.size()), qsizetype(count));
    QCOMPARE(hits.back().at("_source").at("n").to_number<int>(), count - 1);
}

void HttpAdapterTest::largeCompressedBodyArrivesWhole()
{
    // Cluster state and big searches are repetitive JSON: compressed far beyond 40:1.
    QByteArray body = R"({"routing_table":{"indices":[)";
    const QByteArray shard
        = R"({"state":"STARTED","primary":true,"node":"n1","relocating_node":null,"shard":0})";
    for (int i = 0; i < 150000; ++i)
        body += (i ? "," : "") + shard;
    body += "]}}";
    const QByteArray deflated = qCompress(body, 9).mid(4); // the zlib stream without Qt's length prefix
    QVERIFY(deflated.size() * 40 < body.size());
    LocalHttpServer server([&](const ReceivedRequest &) {
        return reply(
            200, deflated, { { "Content-Encoding", "deflate" }, { "Content-Type", "application/json" } });
    });
    QVERIFY(server.listen());
    kvn::NetworkHttpAdapter http;

    const kvn::HttpResponse response
        = kvn::test::waitFor(http.request(get(server.url(u"/_cluster/state"_s))));
    QCOMPARE(response.bodyBytes(), body.size());
    QVERIFY(response.dataIsJson);
    QCOMPARE(response.data.at("routing_table").at("indices").as_array().size(), std::size_t(150000));
}

void HttpAdapterTest::bodyBeyondTheLimitIsRefused_data()
{
    QTest::addColumn<CannedResponse>("answer");
    QTest::addColumn<qint64>("requestLimit"); // 0: the adapter's limit of 4 MiB
    QTest::addColumn<QString>("key"); // empty: the answer arrives whole
    QTest::addColumn<QString>("limitText");

    constexpr qint64 mib = qint64(1) << 20;
    const QByteArray piece(mib, 'x');
    CannedResponse atLimit = reply(200, piece);
    atLimit.repeat = 4;
    QTest::newRow("exactly the limit") << atLimit << qint64(0) << QString() << QString();
    CannedResponse beyond = reply(200, piece);
    beyond.repeat = 5;
    QTest::newRow("declared beyond the limit") << beyond << qint64(0) << u"http.tooLarge"_s << u"4 MiB"_s;
    QTest::newRow("the request's own limit") << beyond << qint64(mib) << u"http.tooLarge"_s << u"1 MiB"_s;
    // No length declared: the body is counted as it arrives, slice by slice.
    CannedResponse undeclared;
    undeclared.raw = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n" + QByteArray(9 * mib, 'x');
    QTest::newRow("undeclared beyond the limit") << undeclared << qint64(0) << u"http.tooLarge"_s << u"4 MiB"_s;
    const QByteArray zeros = qCompress(QByteArray(16 * mib, '\0'), 9).mid(4);
    QTest::newRow("unpacks beyond the limit")
        << reply(200, zeros, { { "Content-Encoding", "deflate" } }) << qint64(0) << u"http.unpackFailed"_s
        << u"4 MiB"_s;
}

void HttpAdapterTest::bodyBeyondTheLimitIsRefused()
{
    QFETCH(CannedResponse, answer);
    QFETCH(qint64, requestLimit);
    QFETCH(QString, key);
    QFETCH(QString, limitText);

    LocalHttpServer server([&](const ReceivedRequest &) { return answer; });
    QVERIFY(server.listen());
    kvn::NetworkHttpAdapter http;
    http.setMaxBodyBytes(qint64(4) << 20);
    kvn::HttpRequest search = get(server.url(u"/big/_search"_s));
    if (requestLimit > 0)
        search.maxBodyBytes = requestLimit;

    try {
        const kvn::HttpResponse response = kvn::test::waitFor(http.request(search));
        QVERIFY2(key.isEmpty(), "a body beyond the limit must be refused");
        QCOMPARE(response.bodyBytes(), answer.body.size() * answer.repeat);
    } catch (const kvn::TransportError &error) {
        QVERIFY2(!key.isEmpty(), qPrintable(error.message()));
        QCOMPARE(error.key(), key);
        QCOMPARE(kvn::toQString(error.params().at("limit").as_string()), limitText);
        QVERIFY2(error.message().contains(limitText), qPrintable(error.message()));
    }
}

void HttpAdapterTest::transferFollowsTheDownload()
{
    // Large enough to be parsed on the worker thread, sent in pieces.
    const QByteArray body = R"({"padding":")" + QByteArray(300 * 1024, 'x') + R"(","n":9007199254740993})";
    LocalHttpServer server([&](const ReceivedRequest &) {
        CannedResponse response = reply(200, body);
        // Qt reports progress at most every 100 ms.
        response.chunkInterval = 80ms;
        response.chunkSize = 40 * 1024;
        return response;
    });
    QVERIFY(server.listen());
    kvn::NetworkHttpAdapter http;
    kvn::HttpTransfer transfer;
    QList<bool> active;
    QList<qint64> received;
    std::optional<qint64> lastTotal;
    connect(&transfer, &kvn::HttpTransfer::activeChanged, this, [&](bool on) { active.append(on); });
    connect(&transfer, &kvn::HttpTransfer::progressChanged, this,
        [&](qint64 bytes, std::optional<qint64> total) {
            received.append(bytes);
            lastTotal = total;
        });

    kvn::HttpRequest plain = get(server.url());
    plain.transfer = &transfer;
    const kvn::HttpResponse response = kvn::test::waitFor(http.request(plain));
    QVERIFY(response.dataIsJson);
    QCOMPARE(response.data.at("n").as_int64(), 9007199254740993);
    QCOMPARE(active, (QList<bool> { true, false }));
    QVERIFY2(received.size() >= 3, "the pieces are reported as they arrive");
    QVERIFY(std::is_sorted(received.cbegin(), received.cend()));
    QCOMPARE(received.last(), qint64(body.size()));
    QCOMPARE(lastTotal, std::optional<qint64>(body.size()));
    QVERIFY(!transfer.wasAborted());
    // Once the request is over there is nothing to stop.
    transfer.abort();
    QVERIFY(!transfer.wasAborted());
    QVERIFY(!transfer.isActive());
}

void HttpAdapterTest::abortStopsTheRequest_data()
{
    QTest::addColumn<bool>("atLastByte");
    QTest::newRow("while the answer arrives") << false;
    // The body is complete, its parsing may still run: the answer is dropped all the same.
    QTest::newRow("at the last byte") << true;
}

void HttpAdapterTest::abortStopsTheRequest()
{
    QFETCH(bool, atLastByte);
    // Slow to arrive in full: 100 pieces 100 ms apart, or all at once for the last-byte case.
    const QByteArray body = R"({"padding":")" + QByteArray(400 * 1024, 'y') + R"("})";
    LocalHttpServer server([&](const ReceivedRequest &) {
        CannedResponse response = reply(200, body);
        if (!atLastByte) {
            response.chunkInterval = 100ms;
            response.chunkSize = body.size() / 100 + 1;
        }
        return response;
    });
    QVERIFY(server.listen());
    kvn::NetworkHttpAdapter http;
    kvn::HttpTransfer transfer;
    connect(&transfer, &kvn::HttpTransfer::progressChanged, this, [&](qint64 bytes, std::optional<qint64>) {
        if (bytes > 0 && (!atLastByte || bytes == body.size()))
            transfer.abort();
    });

    kvn::HttpRequest plain = get(server.url());
    plain.transfer = &transfer;
    QElapsedTimer clock;
    clock.start();
    const auto message = transportError(http, plain);
    QVERIFY(message);
    QVERIFY2(message->contains(u"cancelled"_s), qPrintable(*message));
    QVERIFY(transfer.wasAborted());
    QVERIFY(!transfer.isActive());
    QVERIFY2(clock.elapsed() < 6000, "the request stops without waiting for the ten seconds of the rest");
}

void HttpAdapterTest::largeJsonGoesIntoAnArenaWhenAsked_data()
{
    QTest::addColumn<qsizetype>("bytes");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("inArena");
    const qsizetype large = kvn::backgroundJsonBytes * 2;
    QTest::newRow("large, asked") << large << true << true;
    QTest::newRow("large, not asked") << large << false << false;
    QTest::newRow("small, asked") << qsizetype(1000) << true << false;
}

void HttpAdapterTest::largeJsonGoesIntoAnArenaWhenAsked()
{
    QFETCH(qsizetype, bytes);
    QFETCH(bool, asked);
    QFETCH(bool, inArena);
    QByteArray body = R"({"hits":{"hits":[)";
    for (int i = 0; body.size() < bytes; ++i)
        body += (i ? ","_ba : ""_ba) + R"({"_id":"a)" + QByteArray::number(i) + R"(","n":9007199254740993})";
    body += "]}}";
    LocalHttpServer server([&](const ReceivedRequest &) { return reply(200, body); });
    QVERIFY(server.listen());
    kvn::NetworkHttpAdapter http;
    kvn::HttpRequest asking = get(server.url());
    asking.jsonInArena = asked;

    const kvn::HttpResponse response = kvn::test::waitFor(http.request(asking));
    QVERIFY(response.dataIsJson);
    // Not copied into the heap on its way out: the DOM is still where it was built.
    QCOMPARE(response.data.storage().get() != boost::json::storage_ptr().get(), inArena);
    QCOMPARE(response.data.storage().is_deallocate_trivial(), inArena);
    const auto &hits = response.data.at("hits").at("hits").as_array();
    QCOMPARE(hits.back().at("n").as_int64(), std::int64_t(9007199254740993));
    QCOMPARE(kvn::compactJsonUtf8(response.data), kvn::compactJsonUtf8(*kvn::parseJson(body).value));
}

void HttpAdapterTest::largeJsonIsParsedAsItArrives_data()
{
    QTest::addColumn<CannedResponse>("answer");
    QTest::addColumn<QByteArray>("body"); // as it arrives, unpacked
    QTest::addColumn<bool>("kept"); // the text is kept: not parsed as it arrived
    QTest::addColumn<QString>("error"); // part of the transport error; empty: a response

    const QByteArray big = searchAnswer(1 << 20);
    QTest::newRow("declared length") << reply(200, big) << big << false << QString();
    CannedResponse pieces = reply(200, big);
    pieces.chunkSize = 100'003;
    pieces.chunkInterval = std::chrono::milliseconds(2);
    QTest::newRow("in pieces") << pieces << big << false << QString();
    CannedResponse chunks;
    chunks.raw = chunked(big, 70'001);
    QTest::newRow("chunked transfer") << chunks << big << false << QString();
    const QByteArray marked = "\xEF\xBB\xBF" + big;
    QTest::newRow("byte order mark") << reply(200, marked) << marked << false << QString();
    QTest::newRow("compressed") << reply(200, qCompress(big, 9).mid(4), { { "Content-Encoding", "deflate" } }) << big
                                << false << QString();
    const QByteArray invalid = insertedLate(big, "\xC3");
    QTest::newRow("invalid UTF-8 late") << reply(200, invalid) << invalid << false << QString();
    const QByteArray lone = insertedLate(big, "\\ud800");
    QTest::newRow("lone surrogate late") << reply(200, lone) << lone << false << QString();
    const QByteArray words = "plain words " + QByteArray(400 * 1024, 'w');
    QTest::newRow("not JSON") << reply(200, words) << words << true << QString();
    QTest::newRow("error status") << reply(500, big) << big << true << QString();
    const QByteArray broken = insertedLate(big, "\"]");
    QTest::newRow("broken JSON") << reply(200, broken) << broken << false << kvn::parseJson(broken).error.message;
    // Qt reads an unreadable chunk size as the last chunk: the JSON stops mid-way.
    CannedResponse damaged;
    damaged.raw = chunked(big.left(600'000), 70'001, "zz\r\n\r\n");
    QTest::newRow("damaged chunks") << damaged << big.left(600'000) << false << u"chunked"_s;
    // Cut inside a string: whether Qt reports the cut or ends the body there, the JSON stops
    // mid-way.
    const QByteArray beforeCut = big.left(big.indexOf("\"s\":\"caf", 590'000) + 8);
    CannedResponse chunkCut;
    chunkCut.raw = chunked(beforeCut, 70'001, "ffff\r\nabc");
    QTest::newRow("chunk cut off") << chunkCut << beforeCut << false << u"chunked"_s;
    CannedResponse cut = reply(200, big.left(600'000));
    cut.contentLength = big.size();
    QTest::newRow("cut short") << cut << big.left(600'000) << false << u"closed before the whole answer"_s;
}

void HttpAdapterTest::largeJsonIsParsedAsItArrives()
{
    QFETCH(CannedResponse, answer);
    QFETCH(QByteArray, body);
    QFETCH(bool, kept);
    QFETCH(QString, error);
    LocalHttpServer server([&](const ReceivedRequest &) { return answer; });
    QVERIFY(server.listen());
    kvn::NetworkHttpAdapter http;
    if (!error.isEmpty()) {
        const auto message = transportError(http, get(server.url()));
        QVERIFY2(message, "a broken answer must not come back as a response");
        QVERIFY2(message->contains(error), qPrintable(*message));
        return;
    }

    const kvn::HttpResponse response = kvn::test::waitFor(http.request(get(server.url())));
    QCOMPARE(response.bodyBytes(), body.size());
    QCOMPARE(response.rawBody, kept ? body : QByteArray());
    const kvn::JsonParseResult expected = kvn::parseJson(body);
    QCOMPARE(response.dataIsJson, expected.ok());
    if (expected.ok())
        QVERIFY(response.data == *expected.value);
    else
        QCOMPARE(kvn::toQString(response.data.as_string()), QString::fromUtf8(body));
}

QTEST_GUILESS_MAIN(HttpAdapterTest)
#include "http_adapter_test.moc"
