/*
 * Sends a connection answers that break the rules of HTTP or of the expected JSON, using a local
 * HTTP server, and checks what the status pill then shows. Each data row pairs a canned answer
 * with text that must appear in the laid-out tooltip. The test then connects, expects the Error
 * status and inspects the pill. Peak resident memory is read around the connect, so the test fails
 * if an oversized or compressed answer is read whole.
 */
#include <sys/resource.h>

#include <QTemporaryDir>
#include <QTextDocument>
#include <QtTest>

#include "connection_view_fixture.h"
#include "local_http_server.h"
#include "wait_for.h"
#include "widgets/status_pill.h"

using namespace Qt::StringLiterals;
using namespace kvn;
using kvn::test::CannedResponse;
using kvn::test::LocalHttpServer;
using kvn::test::ReceivedRequest;
using kvn::test::reply;

// Needed so CannedResponse can be a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(kvn::test::CannedResponse)

namespace {

constexpr qint64 mib = qint64(1) << 20;

qint64 peakResidentBytes()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    // ru_maxrss is taken as kilobytes, as Linux reports it, and scaled to bytes. It is a lifetime
    // peak, so a later reading never falls below an earlier one.
    return qint64(usage.ru_maxrss) * 1024;
}

// What a user reads in a tooltip: rich text is laid out, plain text shown as it is.
QString shownTooltip(const QString &tooltip)
{
    // Only text the heuristic takes for markup is parsed. So the HTML row expects its tags
    // verbatim: the pill must escape them for them to survive layout as visible text.
    if (!Qt::mightBeRichText(tooltip))
        return tooltip;
    QTextDocument document;
    document.setHtml(tooltip);
    return document.toPlainText();
}

QByteArray chunkedAnswer(const QByteArray &chunks)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n"
           "Connection: close\r\n\r\n"
        + chunks;
}

} // namespace

// Servers that answer what no search engine answers: each fault ends as a readable status, with
// the server's text shown as text and the memory it could have taken never taken.
class ServerFaultsViewTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void faultIsShownPlainly_data();
    void faultIsShownPlainly();
};

void ServerFaultsViewTest::faultIsShownPlainly_data()
{
    QTest::addColumn<CannedResponse>("answer");
    QTest::addColumn<QString>("expected"); // part of the pill's full text

    const QByteArray html = "<html><body><h1>Internal Server Error</h1><b>nginx</b></body></html>";
    QTest::newRow("HTML error page")
        << reply(500, html, { { "Content-Type", "text/html" } })
        << u"HTTP 500: <html><body><h1>Internal Server Error</h1><b>nginx</b></body></html>"_s;

    // A 1 MiB body sent 300 times. The test passes only if reading stops long before the whole
    // answer is held.
    CannedResponse huge = reply(200, QByteArray(mib, 'x'));
    huge.repeat = 300;
    QTest::newRow("root answer of 300 MiB")
        << huge << u"The answer is larger than 1 MiB and was not read."_s;

    CannedResponse cut = reply(200, R"({"version":{"number":"7.17.0"}})");
    // The header promises 5000 bytes but the body holds 31, the count the message reports.
    cut.contentLength = 5000;
    QTest::newRow("body cut short")
        << cut
        << u"The connection closed before the whole answer arrived: 31 of 5000 bytes."_s;

    CannedResponse badChunk;
    // The first chunk size, f, is 15: exactly the text up to nu. The next size line, ZZ, is not
    // hexadecimal.
    badChunk.raw = chunkedAnswer("f\r\n{\"version\":{\"nu\r\nZZ\r\nmber\":\"7.17.0\"}}\r\n0\r\n\r\n");
    QTest::newRow("bad chunk size") << badChunk
                                    << u"the server's chunked transfer encoding is damaged"_s;

    CannedResponse endlessChunks;
    // One valid chunk, then the connection closes without the terminating zero-size chunk.
    endlessChunks.raw = chunkedAnswer("f\r\n{\"version\":{\"nu\r\n");
    QTest::newRow("chunked body cut off") << endlessChunks
                                          << u"the server's chunked transfer encoding is damaged"_s;

    // 64 MiB of zeros in about 64 KB.
    CannedResponse bomb = reply(200, qCompress(QByteArray(64 * mib, '\0'), 9).mid(4),
        { { "Content-Encoding", "deflate" }, { "Content-Type", "application/json" } });
    // qCompress puts a 4-byte length in front, so mid(4) leaves the bare zlib stream that the
    // deflate encoding names.
    QTest::newRow("compressed bomb")
        << bomb << u"it is larger than 1 MiB once unpacked, or damaged."_s;

    // Here the version number is a JSON number rather than a string, and that alone makes the
    // answer invalid.
    QTest::newRow("version as a number")
        << reply(200, R"({"name":"n1","cluster_name":"c","version":{"number":7.10}})",
               { { "Content-Type", "application/json" } })
        << u"Invalid Elasticsearch response"_s;
}

void ServerFaultsViewTest::faultIsShownPlainly()
{
    QFETCH(CannedResponse, answer);
    QFETCH(QString, expected);

    // Every request gets the same canned answer.
    LocalHttpServer server([&](const ReceivedRequest &) { return answer; });
    QVERIFY(server.listen());
    QTemporaryDir dataDir;
    QVERIFY(dataDir.isValid());
    kvn::test::ServerBarSession session(dataDir.path());
    QVERIFY(session.start());

    const qint64 peakBefore = peakResidentBytes();
    // peakBefore is read just before connecting, so only the connect attempt and the status
    // display can raise the peak.
    const bool connected = kvn::test::waitFor(session.connection.connect(server.url(u""_s)));
    QVERIFY(!connected);
    QCOMPARE(session.connection.status(), ConnectionStatus::Error);

    auto *pill = session.find<StatusPill>(u"connection-status"_s);
    QVERIFY(pill);
    QTRY_VERIFY(pill->isVisible());
    // Plain text format keeps server-sent markup from being rendered in the pill itself.
    QCOMPARE(pill->textFormat(), Qt::PlainText);
    const QString shown = shownTooltip(pill->toolTip());
    QVERIFY2(shown.contains(expected), qPrintable(shown));
    // The tooltip must open with the status text, so the detail extends the status rather than
    // replacing it.
    QVERIFY2(shown.startsWith(session.connection.statusText()), qPrintable(shown));
    // A fault is never read whole: far less than the 300 MiB or 64 MiB on offer.
    const qint64 grown = peakResidentBytes() - peakBefore;
    // 100 MiB is well under both the 300 MiB and the 64 MiB on offer, yet leaves room for ordinary
    // allocations.
    QVERIFY2(grown < 100 * mib, qPrintable(u"peak memory grew by %1 MiB"_s.arg(grown / mib)));
}

// QTEST_MAIN builds an application object, which the widgets need.
QTEST_MAIN(ServerFaultsViewTest)
#include "server_faults_view_test.moc"
