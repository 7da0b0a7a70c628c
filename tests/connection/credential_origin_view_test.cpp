/*
 * Drives the server bar against live test servers and checks, from nginx's access log, which Basic
 * user each port was sent. Each data row gives a starting front, a list of steps and the expected
 * final front, status and user. sequences() saves credentials for the secured front and all three
 * servers, selects the start and notes the log's size. It then plays the steps, waits for the
 * connection store to settle and reads only the log lines written after that offset. Last, it
 * checks that the saved user name showed up on no port but the secured one.
 */
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QToolButton>
#include <QtTest>

#include "connection_view_fixture.h"
#include "support/test_env.h"
#include "wait_for.h"

using namespace Qt::StringLiterals;
using namespace kvn;
using kvn::test::ServerBarSession;

namespace {

// Shared by the wait for the connection state and the wait for the log line.
constexpr int kSettleTimeoutMs = 15000;

// One line of nginx's access log: the listener's port and the user of the Basic header.
struct LoggedRequest
{
    QString port;
    QString request;
    QString user;
};

// Parses each line from `offset` on. The port is the second space-separated word before the first
// quote, the request is the first quoted field, and the user is the last quoted field. For
// example, `h 9201 [t] "GET / HTTP/1.1" 200 "-"` gives port 9201, request GET / HTTP/1.1 and user
// "-".
QList<LoggedRequest> loggedSince(qint64 offset)
{
    QList<LoggedRequest> lines;
    QFile log(qEnvironmentVariable("KORVANE_TEST_NGINX_ACCESS_LOG"));
    // A missing log or a failed seek gives an empty list; the QTRY macros that call this simply
    // try again.
    if (!log.open(QIODevice::ReadOnly) || !log.seek(offset))
        return lines;
    while (!log.atEnd()) {
        const QString line = QString::fromUtf8(log.readLine()).trimmed();
        const qsizetype requestStart = line.indexOf(u'"');
        const qsizetype requestEnd = line.indexOf(u'"', requestStart + 1);
        // Starting the search at size()-2 skips the line's closing quote, so this finds the quote
        // that opens the last field.
        const qsizetype userStart = line.lastIndexOf(u'"', line.size() - 2);
        const QStringList head = line.left(requestStart).split(u' ', Qt::SkipEmptyParts);
        // Skips lines with fewer than two words before the first quote, with no closing quote on
        // the request, or whose last quoted field is the request itself.
        if (head.size() < 2 || requestEnd < 0 || userStart <= requestEnd)
            continue;
        lines.append({ head.at(1), line.mid(requestStart + 1, requestEnd - requestStart - 1),
            line.mid(userStart + 1, line.size() - userStart - 2) });
    }
    return lines;
}

// Taken as an offset, so lines from earlier rows and earlier runs are ignored.
qint64 logSize()
{
    return QFile(qEnvironmentVariable("KORVANE_TEST_NGINX_ACCESS_LOG")).size();
}

QString portOf(const QString &url)
{
    // QUrl::port() gives -1 when the URL has no explicit port, which turns into "-1" here.
    return QString::number(QUrl(url).port());
}

} // namespace

// Sequences a user goes through with two fronts, one of them with saved credentials, checked
// in what nginx recorded: the saved user name never reaches another port, and the end state is
// the last address chosen, with its own credentials.
class CredentialOriginViewTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { KVN_REQUIRE_KEYRING_SESSION(); }

    void init()
    {
        // Each row gets a new empty data folder; cleanup() resets it, which deletes the folder.
        m_dataDir.emplace();
        QVERIFY(m_dataDir->isValid());
        qputenv("KORVANE_DATA_DIR", m_dataDir->path().toUtf8());
    }

    void cleanup() { m_dataDir.reset(); }

    void sequences_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("finalFront");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QString>("finalUser");
        // Rows whose final front is the secured one expect this stored user; "-" is what nginx
        // logs when the request carried no user.
        const QString stored = qEnvironmentVariable("KORVANE_TEST_BASIC_USER");

        QTest::newRow("typed host + Enter")
            << u"secured"_s << QStringList { u"type:keys"_s, u"enter"_s } << u"keys"_s << false << u"-"_s;
        QTest::newRow("typed host with saved credentials + Enter")
            << u"open"_s << QStringList { u"type:secured"_s, u"enter"_s } << u"secured"_s << true << stored;
        QTest::newRow("Tab then Enter") << u"secured"_s
                                        << QStringList { u"type:keys"_s, u"tab"_s, u"enter"_s } << u"keys"_s
                                        << false << u"-"_s;
        QTest::newRow("picking a saved server without credentials")
            << u"secured"_s << QStringList { u"pick:keys"_s } << u"keys"_s << false << u"-"_s;
        QTest::newRow("picking while an attempt runs")
            << u"open"_s << QStringList { u"type:secured"_s, u"enter"_s, u"pick:keys"_s } << u"keys"_s << false
            << u"-"_s;
        QTest::newRow("picking the saved server while an attempt runs")
            << u"open"_s << QStringList { u"type:keys"_s, u"enter"_s, u"pick:secured"_s } << u"secured"_s
            << true << stored;
        QTest::newRow("two picks in a row")
            << u"open"_s << QStringList { u"pick:secured"_s, u"pick:keys"_s } << u"keys"_s << false << u"-"_s;
        QTest::newRow("two picks in a row, the saved one last")
            << u"open"_s << QStringList { u"pick:keys"_s, u"pick:secured"_s } << u"secured"_s << true << stored;
        // Typing a password and then the address is a normal way to work.
        QTest::newRow("typed credentials move with the typed address")
            << u"open"_s << QStringList { u"credentials:typist"_s, u"type:keys"_s, u"enter"_s } << u"keys"_s
            << false << u"typist"_s;
    }

    void sequences()
    {
        QFETCH(QString, start);
        QFETCH(QStringList, steps);
        QFETCH(QString, finalFront);
        QFETCH(bool, connected);
        QFETCH(QString, finalUser);
        KVN_REQUIRE_ENV(securedUrl, "KORVANE_TEST_BASIC_URL");
        KVN_REQUIRE_ENV(user, "KORVANE_TEST_BASIC_USER");
        KVN_REQUIRE_ENV(password, "KORVANE_TEST_BASIC_PASSWORD");
        KVN_REQUIRE_ENV(keysUrl, "KORVANE_TEST_APIKEY_URL");
        KVN_REQUIRE_ENV(openUrl, "KORVANE_TEST_ES_URL");
        // Hosts are normalized once, so the typed text and the expected connection.host() values
        // are the same strings.
        const QMap<QString, QString> urls { { u"secured"_s, normalizeHost(securedUrl) },
            { u"keys"_s, normalizeHost(keysUrl) }, { u"open"_s, normalizeHost(openUrl) } };
        const QMap<QString, SavedEntry> entries {
            { u"secured"_s, SavedEntry { u"1"_s, u"Secured"_s, urls[u"secured"_s], false, {}, {} } },
            { u"keys"_s, SavedEntry { u"2"_s, u"Keys"_s, urls[u"keys"_s], false, {}, {} } },
            { u"open"_s, SavedEntry { u"3"_s, u"Open"_s, urls[u"open"_s], false, {}, {} } },
        };

        ServerBarSession session(m_dataDir->path());
        ConnectionStore &connection = session.connection;
        // Saved under the raw URL; the credential store normalizes the host, so lookups by the
        // normalized secured URL find it.
        test::waitFor(session.credentials.saveHostCredentials(
            securedUrl, AuthRecord { AuthType::Basic, user, password, {}, {} }));
        test::waitFor(session.servers.save(entries.values()));
        QVERIFY(session.start());
        QApplication::setActiveWindow(&session.window);
        QVERIFY(QTest::qWaitForWindowActive(&session.window));
        auto *host = session.find<QLineEdit>(u"host-input"_s);

        // Selecting the start is expected to succeed for every front except keys, which has no
        // saved credentials here.
        QVERIFY(test::waitFor(session.servers.selectHost(entries[start])) == (start != u"keys"_s));
        // Taken after the start has been selected, so the log checks below see only requests
        // caused by the steps.
        const qint64 logStart = logSize();

        // Picks are started but not awaited here, so later steps run while a pick's attempt is
        // still in flight; the loop after the steps awaits them.
        std::vector<QCoro::Task<bool>> picks;
        for (const QString &step : std::as_const(steps)) {
            const QString argument = step.section(u':', 1);
            if (step.startsWith(u"type:"_s)) {
                // Focuses the input and selects everything, so the typed address replaces the
                // current text instead of being appended to it.
                host->setFocus(Qt::MouseFocusReason);
                QTRY_VERIFY(host->hasFocus());
                host->selectAll();
                QTest::keyClicks(host, urls[argument]);
            } else if (step == u"enter"_s) {
                QTest::keyClick(host, Qt::Key_Return);
            } else if (step == u"tab"_s) {
                QTest::keyClick(host, Qt::Key_Tab);
                // Waits until focus has really left the input before the next step runs.
                QTRY_VERIFY(!host->hasFocus());
            } else if (step.startsWith(u"pick:"_s)) {
                picks.push_back(session.servers.selectHost(entries[argument]));
            } else if (step.startsWith(u"credentials:"_s)) {
                // Fills the connection store's auth fields directly, as if the user had typed them
                // into the panel before typing an address.
                connection.setAuthType(AuthType::Basic);
                connection.setAuthUsername(argument);
                connection.setAuthPassword(u"typed-secret"_s);
            } else {
                QFAIL(qPrintable(u"unknown step "_s + step));
            }
        }
        for (QCoro::Task<bool> &pick : picks)
            test::waitFor(std::move(pick));
        // Enter first looks the address's credentials up, so the attempt starts a little later.
        const ConnectionStatus finalStatus = connected ? ConnectionStatus::Connected : ConnectionStatus::Error;
        const std::optional<QString> finalConnection
            = connected ? std::optional(urls[finalFront]) : std::nullopt;
        // All four must hold at once; for a failed front connectedHost() must be nullopt, not the
        // address that was attempted.
        QTRY_VERIFY_WITH_TIMEOUT(!connection.isConnecting() && connection.status() == finalStatus
                && connection.host() == urls[finalFront] && connection.connectedHost() == finalConnection,
            kSettleTimeoutMs);
        // With no expected user, the store must keep no auth record at all, so the secured front's
        // saved credentials have not followed the user to another front.
        if (finalUser == u"-"_s)
            QCOMPARE(connection.authRecord(), AuthRecord {});

        // nginx writes a line after answering; the last root request of the final front is the
        // final attempt's.
        const QString finalPort = portOf(urls[finalFront]);
        // Reads the log again on each retry and keeps the last root request on the final port,
        // because later lines overwrite `found`.
        const auto lastRootUser = [&] {
            QString found;
            for (const LoggedRequest &line : loggedSince(logStart)) {
                if (line.port == finalPort && line.request.startsWith(u"GET / "_s))
                    found = line.user;
            }
            return found;
        };
        QTRY_COMPARE_WITH_TIMEOUT(lastRootUser(), finalUser, kSettleTimeoutMs);
        // Dropped attempts may still be answered; whatever nginx saw, the saved user name only
        // ever went to the port it was saved for.
        QTest::qWait(100);
        for (const LoggedRequest &line : loggedSince(logStart)) {
            if (line.user == user)
                QCOMPARE(line.port, portOf(securedUrl));
        }
        // The keychain secret outlives the data folder, so the saved credentials are removed at
        // the end of each row.
        test::waitFor(session.credentials.removeHostCredentials(securedUrl));
    }

private:
    std::optional<QTemporaryDir> m_dataDir;
};

QTEST_MAIN(CredentialOriginViewTest)
#include "credential_origin_view_test.moc"
