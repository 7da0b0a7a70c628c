/*
 * Integration tests that drive ConnectionStore against live clusters and nginx fronts whose URLs
 * and credentials come from environment variables read through KVN_REQUIRE_ENV. Before each test,
 * a fresh temporary data folder gets its own Session, which wires real HTTP, SQLite storage,
 * keychain secrets and credentials into the store. RecordingHooks counts the index-load, reset and
 * host-connected callbacks. Tests start connect and related coroutine tasks, block on them with
 * waitFor, then check status, error keys, persisted values and hook counts. The nginx access-log
 * helpers count requests per port and user, proving when the store skips or repeats its probe of
 * the cluster.
 */
#include <memory>

#include <boost/json/value.hpp>

#include <QDirIterator>
#include <QFile>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <qcoro/qcorotask.h>

#include "await_failure.h"
#include "connection/connection_hooks.h"
#include "connection/connection_store.h"
#include "connection/credential_store.h"
#include "connection/servers_store.h"
#include "platform/keychain_secret_store.h"
#include "platform/network_http_adapter.h"
#include "platform/sqlite_storage_adapter.h"
#include "platform/storage_keys.h"
#include "scripted_services.h"
#include "support/test_env.h"
#include "wait_for.h"
#include "json/json.h"

using namespace Qt::StringLiterals;
using namespace kvn;

namespace {

// The same keychain service name is used by every Session, so a secret written by one session is
// found by the next one built in the same test; cleanup removes the host credentials stored under
// it.
const QString keychainService = u"app.korvane.test.connection-store"_s;

// A single object implements both hook interfaces, and Session passes it as both hook arguments,
// so all callback counts land in one place.
struct RecordingHooks final : IndexCatalogueHook, HostConnectedHook
{
    int loads = 0;
    int resets = 0;
    // Holds one entry per onHostConnected call, with the previous host passed in. A first connect
    // yields {nullopt}; switching from host A then yields {nullopt, A}.
    QList<std::optional<QString>> hostsConnected;

    void loadIndexes() override { ++loads; }
    void reset() override { ++resets; }
    void onHostConnected(std::optional<QString> previousHost) override
    {
        hostsConnected.append(std::move(previousHost));
    }
};

// One app start: the real adapters over a data folder and the keychain, and the store.
struct Session
{
    // Members are built in declaration order (http, storage, secrets, credentials, hooks, store),
    // whatever the initializer list says. So each reference handed to a constructor points at an
    // already built member.
    explicit Session(const QString &dataDir)
        : storage(dataDir)
        , secrets(keychainService)
        , credentials(secrets, storage)
        , store(http, storage, credentials, &hooks, &hooks)
    { }

    NetworkHttpAdapter http;
    SqliteStorageAdapter storage;
    KeychainSecretStore secrets;
    CredentialStore credentials;
    RecordingHooks hooks;
    // Declared last, so it is built after every member it is given and destroyed before any of
    // them.
    ConnectionStore store;
};

// Root requests nginx logged for a port (and user, when given): "GET / HTTP/1.1".
int rootRequests(const QString &url, const QString &user = {})
{
    // Reads the whole log on each call. Returns -1 when the variable is unset or the file can't be
    // opened, which callers check with before >= 0.
    QFile log(qEnvironmentVariable("KORVANE_TEST_NGINX_ACCESS_LOG"));
    if (!log.open(QIODevice::ReadOnly))
        return -1;
    const QString port = QString::number(QUrl(url).port());
    int count = 0;
    while (!log.atEnd()) {
        const QString line = QString::fromUtf8(log.readLine());
        const QStringList parts = line.split(u' ');
        // The port must be the second space-separated field. When a user is given, the trimmed
        // line must also end in that user in quotes. For user alice, a matching line must contain
        // "GET / HTTP" and end with "alice" in quotes.
        if (parts.size() > 2 && parts.at(1) == port && line.contains(u"\"GET / HTTP"_s)
            && (user.isEmpty() || line.trimmed().endsWith(u'"' + user + u'"')))
            ++count;
    }
    return count;
}

// The user nginx recorded for the last request to the port of `url`.
QString lastLoggedUser(const QString &url)
{
    QFile log(qEnvironmentVariable("KORVANE_TEST_NGINX_ACCESS_LOG"));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    const QString port = QString::number(QUrl(url).port());
    QString user;
    while (!log.atEnd()) {
        const QString line = QString::fromUtf8(log.readLine()).trimmed();
        const QStringList parts = line.split(u' ');
        if (parts.size() > 2 && parts.at(1) == port && line.endsWith(u'"'))
            user = line.mid(line.lastIndexOf(u'"', line.size() - 2) + 1).chopped(1);
    }
    return user;
}

// Sets only the type, username and password; any api-key fields already in the form stay as they
// were.
void setBasic(ConnectionStore &store, const QString &user, const QString &password)
{
    store.setAuthType(AuthType::Basic);
    store.setAuthUsername(user);
    store.setAuthPassword(password);
}

} // namespace

class ConnectionStoreTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once before all tests, since every Session opens the keychain.
    void initTestCase() { KVN_REQUIRE_KEYRING_SESSION(); }

    void init()
    {
        // emplace replaces the previous folder, so each test starts with no stored host, trust,
        // servers or history.
        QVERIFY(m_dataDir.emplace().isValid());
        m_session = std::make_unique<Session>(m_dataDir->path());
    }

    void cleanup()
    {
        // Keychain entries outlive the temporary folder, so stored host credentials are removed
        // explicitly or a later test's restore would find them. This has to run before reset
        // because it uses the session's secret store.
        if (m_session)
            kvn::test::waitFor(m_session->secrets.removeSecret(StorageKeys::hostCredentials));
        m_session.reset();
        m_dataDir.reset();
    }

    void connectsWithoutAuthentication()
    {
        KVN_REQUIRE_ENV(url, "KORVANE_TEST_ES_URL");
        ConnectionStore &store = m_session->store;
        // The padding and trailing slash check that setHost trims and normalizes, so host() equals
        // normalizeHost(url).
        store.setHost(u"  "_s + url + u"/ "_s);

        QVERIFY(kvn::test::waitFor(store.connect()));

        QCOMPARE(store.status(), ConnectionStatus::Connected);
        QCOMPARE(store.host(), normalizeHost(url));
        QCOMPARE(store.connectedHost(), std::optional(normalizeHost(url)));
        QVERIFY(!store.version().value_or(QString()).isEmpty());
        QVERIFY(!store.clusterName().value_or(QString()).isEmpty());
        QCOMPARE(store.errorKey(), std::nullopt);
        QCOMPARE(store.statusClass(), StatusClass::Success);
        QCOMPARE(store.statusText(), u"Version: "_s + *store.version());
        QCOMPARE(m_session->hooks.loads, 1);
        // A first connect in the session passes no previous host to the hook.
        QCOMPARE(m_session->hooks.hostsConnected, (QList<std::optional<QString>> { std::nullopt }));
        // The last host is persisted as a JSON string, so its compact form is the normalized URL
        // in quotes.
        const boost::json::value lastHost = kvn::test::waitFor(m_session->storage.get(StorageKeys::lastHost));
        QCOMPARE(compactJson(lastHost), u"\""_s + normalizeHost(url) + u'"');
    }

    void authentication_data()
    {
        // Rows store environment variable names, not values, and the test reads them at run time.
        // secondOverride replaces the secret with a fixed wrong value, and shown is the expected
        // status text on failure.
        QTest::addColumn<QString>("urlVar");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("firstVar");
        QTest::addColumn<QString>("secondVar");
        QTest::addColumn<QString>("secondOverride");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<std::optional<QString>>("errorKey");
        QTest::addColumn<std::optional<QString>>("errorDetail");
        QTest::addColumn<QString>("shown");
        const std::optional<QString> none;
        const std::optional<QString> authFailed(u"connection.authFailed"_s);
        const std::optional<QString> notConnected(u"connection.notConnected"_s);
        const std::optional<QString> http401(u"HTTP 401 Unauthorized"_s);
        QTest::newRow("basic") << u"KORVANE_TEST_BASIC_URL"_s << u"basic"_s << u"KORVANE_TEST_BASIC_USER"_s
                               << u"KORVANE_TEST_BASIC_PASSWORD"_s << QString() << true << none << none
                               << QString();
        QTest::newRow("api key") << u"KORVANE_TEST_APIKEY_URL"_s << u"apiKey"_s << u"KORVANE_TEST_APIKEY_ID"_s
                                 << u"KORVANE_TEST_APIKEY_SECRET"_s << QString() << true << none << none
                                 << QString();
        QTest::newRow("wrong password")
            << u"KORVANE_TEST_BASIC_URL"_s << u"basic"_s << u"KORVANE_TEST_BASIC_USER"_s
            << u"KORVANE_TEST_BASIC_PASSWORD"_s << u"wrong"_s << false << authFailed << http401
            << u"Authentication failed"_s;
        // Auth type none against the basic front sends no credentials, so the server answers 401
        // exactly as it does for a bad password.
        QTest::newRow("no credentials where required")
            << u"KORVANE_TEST_BASIC_URL"_s << u"none"_s << QString() << QString() << QString() << false
            << authFailed << http401 << u"Authentication failed"_s;
        QTest::newRow("wrong api key")
            << u"KORVANE_TEST_APIKEY_URL"_s << u"apiKey"_s << u"KORVANE_TEST_APIKEY_ID"_s
            << u"KORVANE_TEST_APIKEY_SECRET"_s << u"wrong"_s << false << authFailed << http401
            << u"Authentication failed"_s;
        // A 403 is not classed as an auth failure: the key stays connection.notConnected, and the
        // status text is the HTTP detail itself.
        QTest::newRow("forbidden user")
            << u"KORVANE_TEST_BASIC_URL"_s << u"basic"_s << u"KORVANE_TEST_FORBIDDEN_USER"_s
            << u"KORVANE_TEST_FORBIDDEN_PASSWORD"_s << QString() << false << notConnected
            << std::optional<QString>(u"HTTP 403 Forbidden"_s) << u"HTTP 403 Forbidden"_s;
    }

    void authentication()
    {
        QFETCH(QString, urlVar);
        QFETCH(QString, type);
        QFETCH(QString, firstVar);
        QFETCH(QString, secondVar);
        QFETCH(QString, secondOverride);
        QFETCH(bool, connected);
        QFETCH(std::optional<QString>, errorKey);
        QFETCH(std::optional<QString>, errorDetail);
        QFETCH(QString, shown);
        KVN_REQUIRE_ENV(url, urlVar.toLatin1().constData());
        const QString first
            = firstVar.isEmpty() ? QString() : qEnvironmentVariable(firstVar.toLatin1().constData());
        // Precedence: the override comes first, then an empty string when no variable is named,
        // else the variable's value. The "none" row therefore leaves both first and second empty.
        const QString second = !secondOverride.isEmpty() ? secondOverride
            : secondVar.isEmpty()                        ? QString()
                                  : qEnvironmentVariable(secondVar.toLatin1().constData());

        ConnectionStore &store = m_session->store;
        // Both field pairs get the same values whatever the type, so one table covers basic and
        // api-key rows alike.
        store.setAuthType(authTypeFromName(type));
        store.setAuthUsername(first);
        store.setAuthPassword(second);
        store.setAuthApiKeyId(first);
        store.setAuthApiKey(second);

        QCOMPARE(kvn::test::waitFor(store.connect(url)), connected);
        QCOMPARE(store.status(), connected ? ConnectionStatus::Connected : ConnectionStatus::Error);
        QCOMPARE(store.errorKey(), errorKey);
        QCOMPARE(store.errorDetail(), errorDetail);
        if (!connected) {
            QCOMPARE(store.statusText(), shown);
            QCOMPARE(store.version(), std::nullopt);
            // A fresh session sees exactly one reset from one failed connect.
            QCOMPARE(m_session->hooks.resets, 1);
            // A failure keeps what the user typed.
            QCOMPARE(store.host(), normalizeHost(url));
            QCOMPARE(store.authType(), authTypeFromName(type));
        }
    }

    void httpsWithTheTestAuthority()
    {
        KVN_REQUIRE_ENV(url, "KORVANE_TEST_HTTPS_URL");
        KVN_REQUIRE_ENV(caFile, "KORVANE_TEST_CA_FILE");
        ConnectionStore &store = m_session->store;
        // The test CA is added to the HTTP adapter only, not to the store's per-origin trust.
        m_session->http.addCaCertificates(QSslCertificate::fromPath(caFile));

        const bool connected = kvn::test::waitFor(store.connect(url));
        QVERIFY2(connected, qPrintable(store.errorDetail().value_or(QString())));
        // host() is compared with url as given, so this variable must already be in normalized
        // form.
        QCOMPARE(store.host(), url);
    }

    void httpsWithAnUnknownAuthorityFails()
    {
        KVN_REQUIRE_ENV(url, "KORVANE_TEST_HTTPS_URL");
        ConnectionStore &store = m_session->store;
        // A fresh session doesn't know the test CA, so the TLS failure surfaces as notConnected
        // with a non-empty detail.
        QVERIFY(!kvn::test::waitFor(store.connect(url)));
        QCOMPARE(store.errorKey(), u"connection.notConnected"_s);
        QVERIFY(!store.errorDetail().value_or(QString()).isEmpty());
    }

    // Forgetting what one origin trusts leaves it to the system's authorities again, and leaves
    // every other origin's trust as stored.
    void forgettingTrustKeepsOtherOrigins()
    {
        KVN_REQUIRE_ENV(url, "KORVANE_TEST_HTTPS_URL");
        KVN_REQUIRE_ENV(caFile, "KORVANE_TEST_CA_FILE");
        ConnectionStore &store = m_session->store;
        const QString other = u"https://other.example:9200"_s;
        boost::json::object stored;
        // Seeds stored trust with a pin for a second origin. The map is keyed by origin string,
        // and each entry is an object holding the fields for that origin.
        stored[other.toStdString()] = boost::json::object { { "sha256", "AA:BB" } };
        kvn::test::waitFor(m_session->storage.set(StorageKeys::tlsTrust, boost::json::value(stored)));
        QSignalSpy changes(&store, &ConnectionStore::trustChanged);

        // useCaFile records the CA file as this origin's trust. The other origin's pin must still
        // be readable afterwards, so recording one origin doesn't replace the stored map.
        QVERIFY2(kvn::test::waitFor(store.useCaFile(url, caFile)), qPrintable(store.errorDetail().value_or(QString())));
        QCOMPARE(store.originTrust(url).caFile, caFile);
        QCOMPARE(store.originTrust(other).pinnedSha256, u"AA:BB"_s);
        const int changesBefore = int(changes.size());

        // forgetTrust returns false here, because with only the system authorities the test CA's
        // certificate is rejected as UntrustedIssuer.
        QVERIFY(!kvn::test::waitFor(store.forgetTrust(url)));
        QVERIFY(changes.size() > changesBefore);
        QVERIFY(store.originTrust(url).isEmpty());
        QVERIFY(store.tlsFailure());
        QCOMPARE(store.tlsFailure()->problem, TlsProblem::UntrustedIssuer);
        QCOMPARE(store.originTrust(other).pinnedSha256, u"AA:BB"_s);
        const boost::json::value after = kvn::test::waitFor(m_session->storage.get(StorageKeys::tlsTrust));
        QVERIFY(after.is_object());
        // Only the other origin's entry is left in storage.
        QCOMPARE(after.as_object().size(), std::size_t(1));
        QVERIFY(after.as_object().contains(other.toStdString()));

        // Remembered: a later start trusts nothing but the system's authorities for it.
        m_session.reset();
        // A new Session over the same folder reloads stored trust, so the failure below proves the
        // forgetting was persisted.
        m_session = std::make_unique<Session>(m_dataDir->path());
        QVERIFY(!kvn::test::waitFor(m_session->store.connect(url)));
        QCOMPARE(m_session->store.tlsFailure()->problem, TlsProblem::UntrustedIssuer);
    }

    void sameConnectionSendsTheRootRequestOnce()
    {
        KVN_REQUIRE_ENV(url, "KORVANE_TEST_BASIC_URL");
        KVN_REQUIRE_ENV(user, "KORVANE_TEST_BASIC_USER");
        KVN_REQUIRE_ENV(password, "KORVANE_TEST_BASIC_PASSWORD");
        ConnectionStore &store = m_session->store;
        setBasic(store, user, password);
        // Counting per port and user keeps requests from other users of the same front out of the
        // total.
        const int before = rootRequests(url, user);
        QVERIFY(before >= 0);

        QVERIFY(kvn::test::waitFor(store.connect(url)));
        // A second connect to the same target with the same credentials sends no new root request,
        // yet still triggers an index load, so loads reaches 2.
        QVERIFY(kvn::test::waitFor(store.connect(url)));
        // nginx writes its log line after answering.
        QTRY_COMPARE(rootRequests(url, user) - before, 1);
        QCOMPARE(m_session->hooks.loads, 2);

        // The true argument forces a new probe even for an unchanged target.
        QVERIFY(kvn::test::waitFor(store.connect(url, true)));
        QTRY_COMPARE(rootRequests(url, user) - before, 2);

        // Same user, changed password: the signature differs, so the cluster is asked again.
        store.setAuthPassword(password + u"-changed"_s);
        QVERIFY(!kvn::test::waitFor(store.connect(url)));
        QTRY_COMPARE(rootRequests(url, user) - before, 3);
        // The failed attempt fires no host-connected hook; only the first connect did.
        QCOMPARE(m_session->hooks.hostsConnected.size(), 1);
    }

    void overlappingConnectsToOneTargetShareOneAttempt()
    {
        KVN_REQUIRE_ENV(url, "KORVANE_TEST_BASIC_URL");
        KVN_REQUIRE_ENV(user, "KORVANE_TEST_BASIC_USER");
        KVN_REQUIRE_ENV(password, "KORVANE_TEST_BASIC_PASSWORD");
        ConnectionStore &store = m_session->store;
        store.setHost(url);
        setBasic(store, user, password);
        const int before = rootRequests(url, user);

        // The task is started but not awaited. It runs until its first suspension, so the store
        // already reports connecting.
        auto first = store.connect(url);
        QVERIFY(store.isConnecting());
        // With the trailing slash stripped this is the same target, so it joins the running
        // attempt: only one root request is logged in total.
        auto second = store.connect(url + u'/');
        // Awaited last, so the test continues only after the store reports ready.
        auto ready = store.whenReady();
        QVERIFY(test::waitFor(std::move(second)));
        QVERIFY(test::waitFor(std::move(first)));
        test::waitFor(std::move(ready));

        QVERIFY(!store.isConnecting());
        QCOMPARE(store.host(), normalizeHost(url));
        QTRY_COMPARE(rootRequests(url, user) - before, 1);
        QCOMPARE(m_session->hooks.hostsConnected.size(), 1);
    }

    void theNewestTargetWinsOverARunningAttempt()
    {
        KVN_REQUIRE_ENV(url, "KORVANE_TEST_BASIC_URL");
        KVN_REQUIRE_ENV(user, "KORVANE_TEST_BASIC_USER");
        KVN_REQUIRE_ENV(password, "KORVANE_TEST_BASIC_PASSWORD");
        KVN_REQUIRE_ENV(otherUrl, "KORVANE_TEST_ES_URL");
        ConnectionStore &store = m_session->store;
        store.setHost(url);
        setBasic(store, user, password);

        // With no argument, connect uses the host set above.
        auto first = store.connect();
        QVERIFY(store.isConnecting());
        // The first answer comes back after the second target was chosen and is dropped.
        auto second = store.connect(otherUrl);
        QVERIFY(test::waitFor(std::move(second)));
        test::waitFor(std::move(first));

        QVERIFY(!store.isConnecting());
        QCOMPARE(store.status(), ConnectionStatus::Connected);
        QCOMPARE(store.host(), normalizeHost(otherUrl));
        QCOMPARE(store.connectedHost(), normalizeHost(otherUrl));
        // Only the winning target fires the host hook, with no previous host; the dropped basic
        // answer never counted as connected.
        QCOMPARE(m_session->hooks.hostsConnected, (QList<std::optional<QString>> { std::nullopt }));
        QCOMPARE(m_session->hooks.loads, 1);
        const boost::json::value lastHost = test::waitFor(m_session->storage.get(StorageKeys::lastHost));
        QCOMPARE(compactJson(lastHost), u"\""_s + normalizeHost(otherUrl) + u'"');
    }

    void switchingClustersKeepsTheOldVersionWhileConnecting()
    {
        KVN_REQUIRE_ENV(esUrl, "KORVANE_TEST_ES_URL");
        KVN_REQUIRE_ENV(apiUrl, "KORVANE_TEST_APIKEY_URL");
        KVN_REQUIRE_ENV(keyId, "KORVANE_TEST_APIKEY_ID");
        KVN_REQUIRE_ENV(key, "KORVANE_TEST_APIKEY_SECRET");
        ConnectionStore &store = m_session->store;
        QVERIFY(kvn::test::waitFor(store.connect(esUrl)));
        const std::optional<QString> version = store.version();

        QList<std::optional<QString>> versionsWhileConnecting;
        // Records the version visible each time the status enters Connecting.
        QObject::connect(&store, &ConnectionStore::connectionStateChanged, this, [&] {
            if (store.status() == ConnectionStatus::Connecting)
                versionsWhileConnecting.append(store.version());
        });
        store.setAuthType(AuthType::ApiKey);
        store.setAuthApiKeyId(keyId);
        store.setAuthApiKey(key);
        QVERIFY(kvn::test::waitFor(store.connect(apiUrl)));
        QVERIFY(kvn::test::waitFor(store.connect(apiUrl, true)));

        // Switching shows the old version; a forced reconnect to the same cluster clears it.
        QCOMPARE(versionsWhileConnecting, (QList<std::optional<QString>> { version, std::nullopt }));
        // The switch passed the first cluster as the previous host. The forced reconnect to the
        // same cluster added no entry.
        QCOMPARE(m_session->hooks.hostsConnected,
            (QList<std::optional<QString>> { std::nullopt, normalizeHost(esUrl) }));
    }

    void deadPortShowsTheTransportMessage()
    {
        // Binds a free local port and then closes it, so the connect below finds nothing listening
        // there.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const QString url = u"http://127.0.0.1:"_s + QString::number(probe.serverPort());
        probe.close();
        HttpRequest request;
        request.url = url;
        // The adapter's own error text for the same request is the expected detail, so no
        // platform-specific message is written into the test.
        const QString expected
            = kvn::test::waitFor(test::failureOf(m_session->http.request(request))).value_or(QString());
        QVERIFY(!expected.isEmpty());

        ConnectionStore &store = m_session->store;
        QVERIFY(!kvn::test::waitFor(store.connect(url)));
        QCOMPARE(store.errorKey(), u"connection.notConnected"_s);
        QCOMPARE(store.errorDetail(), expected);
        QCOMPARE(store.statusText(), expected);
        QCOMPARE(store.statusClass(), StatusClass::Error);
    }

    void emptyAddressAsksForAHost()
    {
        ConnectionStore &store = m_session->store;
        // A host of only spaces counts as empty once trimmed.
        store.setHost(u"   "_s);
        QVERIFY(!kvn::test::waitFor(store.connect()));
        QCOMPARE(store.status(), ConnectionStatus::Error);
        QCOMPARE(store.errorKey(), u"connection.pleaseSetHost"_s);
        // There is no detail, so the status text comes from the key alone.
        QCOMPARE(store.errorDetail(), std::nullopt);
        QCOMPARE(store.statusText(), u"Please set host"_s);
    }

    void emptyAddressEndsTheConnection()
    {
        KVN_REQUIRE_ENV(url, "KORVANE_TEST_ES_URL");
        ConnectionStore &store = m_session->store;
        QVERIFY(kvn::test::waitFor(store.connect(url)));
        const std::optional<QString> clusterName = store.clusterName();
        QVERIFY(clusterName);

        store.setHost(QString());
        // Emptying the host clears the version but leaves the last cluster name in place.
        QVERIFY(!kvn::test::waitFor(store.connect()));
        QCOMPARE(store.errorKey(), u"connection.pleaseSetHost"_s);
        QCOMPARE(store.version(), std::nullopt);
        QCOMPARE(store.clusterName(), clusterName);

        // The connected host is gone: the same address is checked again, as a new host.
        int attempts = 0;
        QObject::connect(&store, &ConnectionStore::connectionStateChanged, this, [&] {
            if (store.status() == ConnectionStatus::Connecting)
                ++attempts;
        });
        QVERIFY(kvn::test::waitFor(store.connect(url)));
        // Exactly one Connecting transition: the earlier connection to the same URL is not reused.
        QCOMPARE(attempts, 1);
        // Both connects report no previous host, because emptying the host cleared the connected
        // one.
        QCOMPARE(
            m_session->hooks.hostsConnected, (QList<std::optional<QString>> { std::nullopt, std::nullopt }));
    }

    void connectWhileAnAttemptFinishes_data()
    {
        QTest::addColumn<bool>("sameTarget");
        QTest::newRow("same target joins") << true;
        QTest::newRow("another target wins") << false;
    }

    void connectWhileAnAttemptFinishes()
    {
        QFETCH(bool, sameTarget);
        KVN_REQUIRE_ENV(url, "KORVANE_TEST_ES_URL");
        KVN_REQUIRE_ENV(basicUrl, "KORVANE_TEST_BASIC_URL");
        const QString otherUrl = sameTarget ? url : basicUrl;
        ConnectionStore &store = m_session->store;
        // Both are filled inside the signal handler; the optionals keep the tasks alive until the
        // test awaits them.
        std::optional<QCoro::Task<bool>> late;
        std::optional<QCoro::Task<>> ready;
        bool runningWhenConnected = false;
        QObject::connect(&store, &ConnectionStore::connectionStateChanged, this, [&] {
            // The late check makes the handler act only on the first Connected signal and not on
            // the second connect's own.
            if (store.status() != ConnectionStatus::Connected || late)
                return;
            // Connected, but "last_host" and the index list are still to come.
            runningWhenConnected = store.isConnecting();
            // The second connect is started from inside the Connected signal, while the first
            // attempt is still running.
            ready.emplace(store.whenReady());
            late.emplace(store.connect(otherUrl));
        });

        // Without credentials the basic front refuses: the late target's own answer decides.
        const bool first = test::waitFor(store.connect(url));
        // When the target differs, the first result is left unchecked, since the later target
        // supersedes it.
        if (sameTarget)
            QVERIFY(first);
        QVERIFY(late);
        QCOMPARE(test::waitFor(std::move(*late)), sameTarget);
        test::waitFor(std::move(*ready));
        QVERIFY(runningWhenConnected);
        QVERIFY(!store.isConnecting());
        QCOMPARE(store.host(), normalizeHost(otherUrl));
        if (sameTarget) {
            QCOMPARE(m_session->hooks.loads, 1);
            QCOMPARE(m_session->hooks.hostsConnected.size(), 1);
        } else {
            // The first cluster's hooks never ran; the second refused.
            QCOMPARE(m_session->hooks.loads, 0);
            QCOMPARE(m_session->hooks.resets, 1);
            QCOMPARE(m_session->hooks.hostsConnected.size(), 0);
            QCOMPARE(store.errorKey(), u"connection.authFailed"_s);
            QCOMPARE(store.connectedHost(), std::nullopt);
        }
    }

    void restoreLastHostAfterARestart()
    {
        KVN_REQUIRE_ENV(url, "KORVANE_TEST_BASIC_URL");
        KVN_REQUIRE_ENV(user, "KORVANE_TEST_BASIC_USER");
        KVN_REQUIRE_ENV(password, "KORVANE_TEST_BASIC_PASSWORD");
        {
            ConnectionStore &store = m_session->store;
            store.setHost(url);
            setBasic(store, user, password);
            // Saving puts the credentials in the keychain, where the restarted session finds them.
            QVERIFY(kvn::test::waitFor(store.saveAuthCredentials()));
            QVERIFY(kvn::test::waitFor(store.connect()));
        }

        // Dropping the session and building a new one over the same folder stands in for an app
        // restart.
        m_session.reset();
        m_session = std::make_unique<Session>(m_dataDir->path());
        ConnectionStore &store = m_session->store;
        // The new form starts with no auth until the restore runs.
        QCOMPARE(store.authType(), AuthType::None);

        // The checks that follow show that restoreLastHost connected to the stored host and filled
        // the form with that host's saved credentials.
        kvn::test::waitFor(store.restoreLastHost());

        QCOMPARE(store.status(), ConnectionStatus::Connected);
        QCOMPARE(store.host(), normalizeHost(url));
        QCOMPARE(store.authType(), AuthType::Basic);
        QCOMPARE(store.authUsername(), user);
        QCOMPARE(store.authPassword(), password);
    }

    void clearingCredentialsResetsFormAndState()
    {
        KVN_REQUIRE_ENV(url, "KORVANE_TEST_BASIC_URL");
        KVN_REQUIRE_ENV(user, "KORVANE_TEST_BASIC_USER");
        KVN_REQUIRE_ENV(password, "KORVANE_TEST_BASIC_PASSWORD");
        ConnectionStore &store = m_session->store;
        store.setHost(url);
        setBasic(store, user, password);
        QVERIFY(kvn::test::waitFor(store.saveAuthCredentials()));
        QVERIFY(kvn::test::waitFor(store.connect()));

        // Clearing brings the status back to Idle, empties the form's AuthRecord and removes the
        // stored credentials for the host.
        kvn::test::waitFor(store.clearAuthCredentials());

        QCOMPARE(store.status(), ConnectionStatus::Idle);
        QCOMPARE(store.version(), std::nullopt);
        QCOMPARE(store.authRecord(), AuthRecord {});
        QCOMPARE(kvn::test::waitFor(m_session->credentials.getHostCredentials(url)), std::nullopt);
        // Reconnecting now goes without authentication.
        QVERIFY(!kvn::test::waitFor(store.connect()));
        QCOMPARE(store.errorKey(), u"connection.authFailed"_s);
    }

    void applyingCredentialsOfAnotherHost()
    {
        ConnectionStore &store = m_session->store;
        setBasic(store, u"typed"_s, u"pw"_s);
        kvn::test::waitFor(m_session->credentials.saveHostCredentials(
            u"saved:1"_s, AuthRecord { AuthType::ApiKey, {}, {}, u"id"_s, u"key"_s }));

        // Typed credentials stay; stored ones are bound to their origin and go when it changes.
        test::waitFor(store.applyCredentialsForHost(u"unsaved:1"_s));
        QCOMPARE(store.authUsername(), u"typed"_s);
        QVERIFY(!store.authFromStorage());
        test::waitFor(store.applyCredentialsForHost(u"http://saved:1/"_s));
        QCOMPARE(store.authRecord(), (AuthRecord { AuthType::ApiKey, {}, {}, u"id"_s, u"key"_s }));
        QCOMPARE(store.authOrigin(), u"http://saved:1"_s);
        QVERIFY(store.authFromStorage());
        test::waitFor(store.applyCredentialsForHost(u"https://saved:1"_s));
        QCOMPARE(store.authRecord(), AuthRecord {});
        QCOMPARE(store.authOrigin(), u"https://saved:1"_s);

        setBasic(store, u"typed"_s, u"pw"_s);
        // The true flag clears typed credentials even though nothing is stored for this host.
        test::waitFor(store.applyCredentialsForHost(u"unsaved:1"_s, true));
        QCOMPARE(store.authRecord(), AuthRecord {});
    }

    void facadeAddsTheFormsCredentialsAtEachRequest()
    {
        KVN_REQUIRE_ENV(url, "KORVANE_TEST_BASIC_URL");
        KVN_REQUIRE_ENV(otherFront, "KORVANE_TEST_APIKEY_URL");
        KVN_REQUIRE_ENV(user, "KORVANE_TEST_BASIC_USER");
        KVN_REQUIRE_ENV(password, "KORVANE_TEST_BASIC_PASSWORD");
        ConnectionStore &store = m_session->store;
        // Requests sent through this adapter get the form's current credentials, but only when
        // they go to the origin of host().
        HttpAdapter &http = store.authenticatedHttp();
        HttpRequest request;
        request.url = joinUrl(url, u"/_cluster/health"_s);

        // Typed for the address in the host input: no other origin ever gets them.
        setBasic(store, user, password);
        // No host is set yet, so the typed credentials aren't attached and the front answers 401.
        QCOMPARE(test::waitFor(http.request(request)).status, 401);
        store.setHost(url);
        setBasic(store, user, u"wrong"_s);
        QCOMPARE(kvn::test::waitFor(http.request(request)).status, 401);
        store.setAuthPassword(password);
        QCOMPARE(kvn::test::waitFor(http.request(request)).status, 200);

        // The request's own header wins, whatever the case of its name.
        request.headers = { { u"authorization"_s,
            authHeaders(AuthRecord { AuthType::Basic, user, u"x"_s, {}, {} }).first().second } };
        // A lowercase header with a wrong password overrides the correct form credentials, giving
        // 401.
        QCOMPARE(kvn::test::waitFor(http.request(request)).status, 401);
        setBasic(store, user, u"wrong"_s);
        request.headers = authHeaders(AuthRecord { AuthType::Basic, user, password, {}, {} });
        request.headers.first().first = u"AUTHORIZATION"_s;
        // The reverse case: an uppercase header with the right password wins over a wrong form
        // password.
        QCOMPARE(kvn::test::waitFor(http.request(request)).status, 200);

        store.setAuthPassword(password);
        request.headers.clear();
        QCOMPARE(test::waitFor(http.request(request)).status, 200);
        HttpRequest elsewhere;
        elsewhere.url = joinUrl(otherFront, u"/"_s);
        // A different origin gets no credentials, and nginx logs "-" as its user.
        QCOMPARE(test::waitFor(http.request(elsewhere)).status, 401);
        QTRY_COMPARE(lastLoggedUser(otherFront), u"-"_s);
    }

    void selectingASavedHostUsesOnlyItsOwnCredentials()
    {
        KVN_REQUIRE_ENV(esUrl, "KORVANE_TEST_ES_URL");
        KVN_REQUIRE_ENV(basicUrl, "KORVANE_TEST_BASIC_URL");
        KVN_REQUIRE_ENV(user, "KORVANE_TEST_BASIC_USER");
        KVN_REQUIRE_ENV(password, "KORVANE_TEST_BASIC_PASSWORD");
        test::ScriptedDialogService dialogs;
        test::RecordingDesktopServices desktop;
        PlatformAdapter platform(u"2.2.3"_s, dialogs, desktop);
        ServersPersistence persistence(m_session->storage);
        ServersStore servers(persistence, dialogs, platform, m_session->store);
        kvn::test::waitFor(m_session->credentials.saveHostCredentials(
            basicUrl, AuthRecord { AuthType::Basic, user, password, {}, {} }));
        // Only the secured entry has credentials saved for its host.
        const SavedEntry secured { u"1"_s, u"Secured"_s, normalizeHost(basicUrl), false, std::nullopt,
            std::nullopt };
        const SavedEntry open { u"2"_s, u"Open"_s, normalizeHost(esUrl), false, std::nullopt, std::nullopt };
        kvn::test::waitFor(servers.save({ secured, open }));

        QVERIFY(kvn::test::waitFor(servers.selectHost(secured)));
        QCOMPARE(m_session->store.authUsername(), user);
        QCOMPARE(servers.currentAlias(), u"Secured"_s);

        QVERIFY(kvn::test::waitFor(servers.selectHost(open)));
        QCOMPARE(m_session->store.host(), normalizeHost(esUrl));
        // Selecting the open host clears the secured host's credentials instead of carrying them
        // over.
        QCOMPARE(m_session->store.authRecord(), AuthRecord {});
        QCOMPARE(servers.currentAlias(), u"Open"_s);
    }

    void passwordInTheAddressNeverReachesTheStore_data()
    {
        QTest::addColumn<bool>("reachable");
        QTest::newRow("the front answers") << true;
        QTest::newRow("nothing listens") << false;
    }

    void passwordInTheAddressNeverReachesTheStore()
    {
        QFETCH(bool, reachable);
        KVN_REQUIRE_ENV(basicUrl, "KORVANE_TEST_BASIC_URL");
        KVN_REQUIRE_ENV(user, "KORVANE_TEST_BASIC_USER");
        KVN_REQUIRE_ENV(password, "KORVANE_TEST_BASIC_PASSWORD");
        QString target = normalizeHost(basicUrl);
        if (!reachable) {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            // The probe is destroyed at the end of the block, leaving this port with no listener.
            target = u"http://127.0.0.1:"_s + QString::number(probe.serverPort());
        }
        QString typed = target;
        typed.replace(u"://"_s, u"://"_s + user + u':' + password + u'@');

        ConnectionStore &store = m_session->store;
        // setHost moves the userinfo into the basic auth fields and keeps only the bare address as
        // the host.
        store.setHost(typed);
        QCOMPARE(store.host(), target);
        QCOMPARE(store.authType(), AuthType::Basic);
        QCOMPARE(store.authUsername(), user);
        QCOMPARE(store.authPassword(), password);
        QCOMPARE(store.authOrigin(), originOf(target));

        QCOMPARE(test::waitFor(store.connect()), reachable);
        if (reachable) {
            QCOMPARE(store.connectedHost(), target);
        } else {
            QVERIFY(store.errorDetail());
            // The transport error message must not echo the password back.
            QVERIFY2(!store.errorDetail()->contains(password), qPrintable(*store.errorDetail()));
            QVERIFY(!store.statusText().contains(password));
        }
        // An address handed to connect directly is treated the same way.
        QCOMPARE(test::waitFor(store.connect(typed)), reachable);
        QCOMPARE(store.host(), target);

        test::ScriptedDialogService dialogs;
        test::RecordingDesktopServices desktop;
        PlatformAdapter platform(u"2.2.3"_s, dialogs, desktop);
        ServersPersistence persistence(m_session->storage);
        ServersStore servers(persistence, dialogs, platform, store);
        test::waitFor(servers.load());
        servers.startAdd(AddMode::Type::Host);
        servers.setNewAlias(u"Typed"_s);
        QVERIFY(test::waitFor(servers.saveNew()));
        QCOMPARE(servers.list().first().host, target);
        // The history key derived from the host must not contain the password either.
        QVERIFY(!StorageKeys::history(store.host()).contains(password));

        // Not a byte of the password in any file of the data folder.
        m_session.reset();
        const QByteArray secret = password.toUtf8();
        QDirIterator files(m_dataDir->path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        int read = 0;
        while (files.hasNext()) {
            QFile file(files.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray bytes = file.readAll();
            QVERIFY2(!bytes.contains(secret), qPrintable(file.fileName()));
            read += bytes.isEmpty() ? 0 : 1;
        }
        // At least one non-empty file must have been read, so the scan did inspect stored data.
        QVERIFY(read > 0);
        // When the front answered, the SQLite file itself must hold data.
        if (reachable)
            QVERIFY(QFile(m_dataDir->filePath(SqliteStorageAdapter::fileName())).size() > 0);
    }

private:
    // Kept in an optional so init can make a new folder per test and cleanup can drop it after the
    // session.
    std::optional<QTemporaryDir> m_dataDir;
    // Some tests rebuild it during the test to simulate a restart over the same m_dataDir.
    std::unique_ptr<Session> m_session;
};

// Builds a main that runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(ConnectionStoreTest)
#include "connection_store_test.moc"
