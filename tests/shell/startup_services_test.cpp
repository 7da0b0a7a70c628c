/*
 * Tests two startup side jobs of the shell: the usage ping and the update check. DiagnosticLines
 * swaps in a Qt message handler that keeps only "[updater]" and "[usage-tracking]" lines, tagged
 * by level, so each test can assert exactly what was logged. ScriptedUpdater stands in for the
 * update service and records when and how often it is called. Ping tests point the context's usage
 * endpoint at a local HTTP server and read back the requests it received. Update tests inject the
 * scripted updater into the platform services and answer the confirm dialog through the test
 * context.
 */
#include <memory>

#include <boost/json/value.hpp>

#include <QElapsedTimer>
#include <QMainWindow>
#include <QTest>

#include <qcoro/qcorotask.h>

#include "json/json.h"
#include "local_http_server.h"
#include "platform/storage_keys.h"
#include "platform/wait_for.h"
#include "shell/app_stores.h"
#include "shell/start_application.h"
#include "shell/startup_services.h"
#include "shell_test_context.h"

using namespace kvn;
using namespace Qt::StringLiterals;

namespace {

// The "[updater]" and "[usage-tracking]" lines written while it lives.
class DiagnosticLines final
{
public:
    // The static buffer is cleared before the handler is installed, so lines from an earlier
    // instance never appear here. Only one instance should be alive at a time, because the
    // previous handler is kept in a single static that a second instance would overwrite.
    DiagnosticLines()
    {
        s_lines.clear();
        s_previous = qInstallMessageHandler(&DiagnosticLines::handle);
    }
    ~DiagnosticLines() { qInstallMessageHandler(s_previous); }
    DiagnosticLines(const DiagnosticLines &) = delete;
    DiagnosticLines &operator=(const DiagnosticLines &) = delete;

    const QStringList &lines() const { return s_lines; }

private:
    // Matching lines are kept with "warning " in front for QtWarningMsg and "info " for every
    // other type. Other messages go to the handler that was installed before, or are dropped if
    // there was none.
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (message.startsWith(u"[updater]") || message.startsWith(u"[usage-tracking]"))
            s_lines.append((type == QtWarningMsg ? u"warning "_s : u"info "_s) + message);
        else if (s_previous)
            s_previous(type, context, message);
    }
    // The members are static because qInstallMessageHandler takes a plain function pointer, which
    // cannot carry an instance.
    static inline QStringList s_lines;
    static inline QtMessageHandler s_previous = nullptr;
};

// An update service whose answers the test chooses.
class ScriptedUpdater final : public UpdateService
{
public:
    // The test sets these fields before a run and reads them after it. A non-empty checkError or
    // installError makes the matching call throw.
    std::optional<UpdateOffer> offer;
    QString checkError; // thrown by check() when set
    QString installError; // thrown by downloadAndInstall() when set
    int checks = 0;
    // Milliseconds from sinceStart to the first check(). It stays -1 if the timer was never
    // started or check() never ran.
    qint64 firstCheckAfterMs = -1;
    QElapsedTimer sinceStart;
    QStringList installed;
    int restarts = 0;

    // Every call is counted, but only the first records the elapsed time, and only when sinceStart
    // was started. The count happens before a set checkError is thrown as a TransportError, so
    // failed checks are counted too.
    QCoro::Task<std::optional<UpdateOffer>> check() override
    {
        if (checks++ == 0 && sinceStart.isValid())
            firstCheckAfterMs = sinceStart.elapsed();
        if (!checkError.isEmpty())
            throw TransportError(checkError);
        co_return offer;
    }
    // The offered version is recorded only when installError is empty. Otherwise a
    // std::runtime_error is thrown and nothing is recorded.
    QCoro::Task<> downloadAndInstall(UpdateOffer offered) override
    {
        if (!installError.isEmpty())
            throw std::runtime_error(installError.toStdString());
        installed.append(offered.version);
        co_return;
    }
    void restart() override { ++restarts; }
};

// Builds an offer from running version 2.2.3 to the given version. The prompt text and log lines
// the tests expect are built from offer.version.
UpdateOffer offerOf(const QString &version)
{
    UpdateOffer offer;
    offer.currentVersion = u"2.2.3"_s;
    offer.version = version;
    return offer;
}

} // namespace

class StartupServicesTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row gives the two strings passed to platformName and the name expected back. Windows
    // words win over Linux ones, Mac words also win over Linux, X11 counts as linux, and case is
    // ignored ("WIN64", "darwin").
    void platformNames_data()
    {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("extra");
        QTest::addColumn<QString>("name");
        QTest::newRow("windows first") << u"Mozilla/5.0 (Windows NT 10.0; Linux)"_s << u""_s << u"windows"_s;
        QTest::newRow("win32 in extra") << u"something"_s << u"Win32"_s << u"windows"_s;
        QTest::newRow("win64") << u"WIN64 build"_s << u""_s << u"windows"_s;
        QTest::newRow("macintosh") << u"Mozilla/5.0 (Macintosh; Intel Mac OS X 14_1)"_s << u"MacIntel"_s
                                   << u"macos"_s;
        QTest::newRow("darwin") << u"darwin"_s << u"arm64"_s << u"macos"_s;
        QTest::newRow("mac os before linux") << u"Mac OS"_s << u"Linux"_s << u"macos"_s;
        QTest::newRow("linux") << u"linux Debian GNU/Linux 12 (bookworm)"_s << u"debian"_s << u"linux"_s;
        QTest::newRow("x11") << u"Mozilla/5.0 (X11; FreeBSD amd64)"_s << u""_s << u"linux"_s;
        QTest::newRow("none") << u"Haiku R1"_s << u"BePC"_s << u"unknown"_s;
        // "dar" and "win" must not be matched as "darwin" across the boundary between the two
        // strings, and a bare "win" is not taken as windows.
        QTest::newRow("words split by the join") << u"dar"_s << u"win"_s << u"unknown"_s;
    }

    void platformNames()
    {
        QFETCH(QString, description);
        QFETCH(QString, extra);
        QFETCH(QString, name);
        QCOMPARE(platformName(description, extra), name);
    }

    // This depends on the host, so it passes only when the tests run on Linux.
    void runningSystemIsLinux() { QCOMPARE(platformName(), u"linux"_s); }

    // An empty or whitespace-only host yields an empty endpoint.
    // noPingWhenSwitchedOffOrWithoutEndpoint shows that such an endpoint turns the ping off.
    void usageEndpointFollowsTheWebsiteHost()
    {
        QCOMPARE(usageEndpointFor(u"korvane.app"_s), u"https://korvane.app/api/desktop-active"_s);
        QCOMPARE(usageEndpointFor(u""_s), QString());
        QCOMPARE(usageEndpointFor(u"  "_s), QString());
    }

    // Two starts of one installation: the same device id, the members in their order, no
    // credentials, compact JSON.
    void pingOnEveryStartWithTheSameDeviceId()
    {
        // Every request gets a 204 answer, so each ping succeeds.
        test::LocalHttpServer server([](const test::ReceivedRequest &) { return test::reply(204); });
        QVERIFY(server.listen());
        test::ShellTestContext env(
            [&](PlatformServices &services) { services.usageEndpoint = server.url(u"/api/desktop-active"_s); });
        DiagnosticLines log;

        // Each pass builds a new window and session over the same context, so both starts share
        // one storage and the device id stored at the first start must be reused at the second.
        // QTRY_COMPARE polls until the request count has grown by one.
        for (int start = 0; start < 2; ++start) {
            QMainWindow window;
            std::unique_ptr<AppSession> session = kvn::test::waitFor(startApplication(window, env.context(), {}));
            QTRY_COMPARE(server.requests().size(), start + 1);
            session.reset();
        }

        // The device id is read back from storage after both starts. 36 characters matches the
        // length of a hyphenated UUID.
        const QString deviceId = kvn::toQString(
            kvn::test::waitFor(env.context()->storage().get(StorageKeys::desktopDeviceId)).as_string());
        QCOMPARE(deviceId.size(), 36);
        // The body is compared byte for byte, so member order and compact formatting are part of
        // the contract: device_id, platform, app_version, with no spaces.
        const QByteArray expected = "{\"device_id\":\"" + deviceId.toUtf8()
            + "\",\"platform\":\"linux\",\"app_version\":\"2.2.3\"}";
        for (const test::ReceivedRequest &request : server.requests()) {
            QCOMPARE(request.method, QByteArray("POST"));
            QCOMPARE(request.target, QByteArray("/api/desktop-active"));
            QCOMPARE(request.header("content-type"), QByteArray("application/json"));
            QVERIFY(!request.hasHeader("authorization"));
            QCOMPARE(request.body, expected);
        }
        // A successful ping writes nothing.
        QVERIFY(log.lines().isEmpty());
    }

    // A build without an update key says so once and checks nothing.
    void updateCheckOffWithoutUpdater()
    {
        // A default test context has no updater, so runUpdateCheck must log exactly one info line
        // and show no prompt.
        test::ShellTestContext env;
        QVERIFY(!env.context()->updater());
        DiagnosticLines log;
        test::waitFor(runUpdateCheck(*env.context()));
        QCOMPARE(log.lines(),
            QStringList { u"info [updater] update check off: this build carries no update public key"_s });
        QVERIFY(env.dialogs().offerTitles.isEmpty());
    }

    void pingFailuresAreOneWarningLine_data()
    {
        QTest::addColumn<bool>("listening");
        QTest::addColumn<QString>("line");
        // The 500 row fixes the whole line, including "Unexpected status" and the code. For the
        // refused connection only the prefix is fixed.
        QTest::newRow("status 500") << true << u"warning [usage-tracking] ping failed Unexpected status 500"_s;
        // The transport's own message follows.
        QTest::newRow("nothing listens") << false << u"warning [usage-tracking] ping failed "_s;
    }

    void pingFailuresAreOneWarningLine()
    {
        QFETCH(bool, listening);
        QFETCH(QString, line);
        test::LocalHttpServer server([](const test::ReceivedRequest &) { return test::reply(500, "oops"); });
        QVERIFY(server.listen());
        // When not listening, the URL points at test::closedPort() on loopback, so the connection
        // fails and the server sees no request. When listening, the server answers 500.
        const QString endpoint = listening
            ? server.url(u"/api/desktop-active"_s)
            : u"http://127.0.0.1:%1/api/desktop-active"_s.arg(test::closedPort());
        test::ShellTestContext env([&](PlatformServices &services) { services.usageEndpoint = endpoint; });
        DiagnosticLines log;
        test::waitFor(sendUsagePing(*env.context()));
        // Either way the failure must produce exactly one line.
        QCOMPARE(log.lines().size(), 1);
        if (listening)
            QCOMPARE(log.lines().first(), line);
        else
            QVERIFY2(log.lines().first().startsWith(line), qPrintable(log.lines().first()));
        QCOMPARE(server.requests().size(), listening ? 1 : 0);
    }

    // Switched off in the settings, or a build without a website host: no request at all.
    void noPingWhenSwitchedOffOrWithoutEndpoint()
    {
        // The server would accept a ping, so any request it records below comes from a ping that
        // should not have been sent.
        test::LocalHttpServer server([](const test::ReceivedRequest &) { return test::reply(204); });
        QVERIFY(server.listen());
        test::ShellTestContext env(
            [&](PlatformServices &services) { services.usageEndpoint = server.url(u"/api/desktop-active"_s); });
        // The store starts enabled. The setting is turned off through this store and then read
        // back through a fresh one, which shows it is persisted in storage.
        UsagePingStore store(env.context()->storage());
        kvn::test::waitFor(store.load());
        QVERIFY(store.enabled());
        kvn::test::waitFor(store.setEnabled(false));
        DiagnosticLines log;
        test::waitFor(sendUsagePing(*env.context()));

        UsagePingStore reloaded(env.context()->storage());
        kvn::test::waitFor(reloaded.load());
        QVERIFY(!reloaded.enabled());

        // A context built without a configure callback has an empty usage endpoint, so
        // sendUsagePing must return without a request.
        test::ShellTestContext noHost;
        QVERIFY(noHost.context()->usageEndpoint().isEmpty());
        test::waitFor(sendUsagePing(*noHost.context()));
        // The short wait gives a stray request time to reach the server before the count is
        // asserted to be zero.
        QTest::qWait(100);
        QCOMPARE(server.requests().size(), 0);
        QVERIFY(log.lines().isEmpty());
        // Nor is a device id made for a ping that is not sent.
        QVERIFY(kvn::test::waitFor(env.context()->storage().get(StorageKeys::desktopDeviceId)).is_null());
    }

    // The check starts 2000 ms after the layout is mounted, finds the offer, asks, installs and
    // restarts.
    void updateCheckStartsTwoSecondsAfterStart()
    {
        // Ownership moves into the platform services. The raw pointer is kept only to read the
        // counters afterwards.
        auto *updater = new ScriptedUpdater;
        updater->offer = offerOf(u"2.10.0"_s);
        test::ShellTestContext env(
            [&](PlatformServices &services) { services.updater = std::unique_ptr<UpdateService>(updater); });
        env.dialogs().confirmAnswer = true;
        DiagnosticLines log;
        QMainWindow window;
        // The timer starts just before startApplication, so firstCheckAfterMs spans the whole
        // start plus the delay.
        updater->sinceStart.start();
        std::unique_ptr<AppSession> session = kvn::test::waitFor(startApplication(window, env.context(), {}));
        // Measured from before the start, not by a fixed wait, which a loaded machine stretches.
        QTRY_COMPARE(updater->restarts, 1);
        // Only a lower bound is asserted: the check must not come before 2000 ms.
        QVERIFY2(updater->firstCheckAfterMs >= 2000, qPrintable(QString::number(updater->firstCheckAfterMs)));
        QCOMPARE(updater->checks, 1);
        QCOMPARE(updater->installed, QStringList { u"2.10.0"_s });
        QCOMPARE(env.dialogs().offerTitles, QStringList { u"Update available"_s });
        QCOMPARE(env.dialogs().messages,
            QStringList { u"Version 2.10.0 is available. Download and install now?"_s });
        // The confirm answer is yes, so the offer's info line is the only one logged; the install
        // and restart add no lines.
        QCOMPARE(log.lines(), QStringList { u"info [updater] update available: 2.10.0"_s });
        session.reset();
    }

    // Each row scripts the updater and the dialog answer, then gives the expected log lines,
    // prompt count and install count.
    void updateCheckOutcomes_data()
    {
        QTest::addColumn<bool>("offered");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<QString>("checkError");
        QTest::addColumn<QString>("installError");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("prompts");
        QTest::addColumn<int>("installs");

        const QString available = u"info [updater] update available: 3.0.0"_s;
        QTest::newRow("nothing newer") << false << true << QString() << QString() << QStringList() << 0 << 0;
        QTest::newRow("answered no") << true << false << QString() << QString() << QStringList { available } << 1
                                     << 0;
        QTest::newRow("check fails") << false << true << u"Connection refused"_s << QString()
                                     << QStringList { u"warning [updater] check failed Connection refused"_s } << 0
                                     << 0;
        // An install error is logged under the same "check failed" prefix as a check error, after
        // the info line for the offer. The install count stays 0 because downloadAndInstall throws
        // before recording.
        QTest::newRow("install refused")
            << true << true << QString() << u"the signature does not verify"_s
            << QStringList { available, u"warning [updater] check failed the signature does not verify"_s } << 1 << 0;
    }

    void updateCheckOutcomes()
    {
        QFETCH(bool, offered);
        QFETCH(bool, answer);
        QFETCH(QString, checkError);
        QFETCH(QString, installError);
        QFETCH(QStringList, lines);
        QFETCH(int, prompts);
        QFETCH(int, installs);

        auto *updater = new ScriptedUpdater;
        if (offered)
            updater->offer = offerOf(u"3.0.0"_s);
        updater->checkError = checkError;
        updater->installError = installError;
        test::ShellTestContext env(
            [&](PlatformServices &services) { services.updater = std::unique_ptr<UpdateService>(updater); });
        env.dialogs().confirmAnswer = answer;
        DiagnosticLines log;
        test::waitFor(runUpdateCheck(*env.context()));
        QCOMPARE(log.lines(), lines);
        QCOMPARE(env.dialogs().offerTitles.size(), prompts);
        QCOMPARE(updater->installed.size(), installs);
        // No row here reaches a restart: each one either has no offer, declines, or fails.
        QCOMPARE(updater->restarts, 0);

        // The offer comes again at the next start.
        if (offered && !answer) {
            test::waitFor(runUpdateCheck(*env.context()));
            QCOMPARE(env.dialogs().offerTitles.size(), 2);
        }
    }
};

QTEST_MAIN(StartupServicesTest)
#include "startup_services_test.moc"
