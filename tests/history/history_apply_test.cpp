/*
 * Qt Test checks for HistoryApply, which reacts to connects by reopening a host's stored history
 * or re-running the visible query, and which decides which entries may run at once. Session wires
 * the stores and connection hooks together, with the visible tab held in a QString that
 * HistoryApply reads and sets through a TabNavigator. Most tests talk to live clusters whose URLs
 * come from environment variables, and count the requests those clusters logged to tell what was
 * sent. connectTo waits for the connect reaction and then for all loading to stop, so checks see
 * settled results.
 */
#include <memory>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "connection/connection_hooks.h"
#include "connection/connection_store.h"
#include "connection/credential_store.h"
#include "constructor/cluster_data_store.h"
#include "constructor/constructor_store.h"
#include "direct/direct_query_store.h"
#include "history/history_apply.h"
#include "history/history_store.h"
#include "platform/keychain_secret_store.h"
#include "platform/network_http_adapter.h"
#include "platform/sqlite_storage_adapter.h"
#include "scripted_services.h"
#include "support/test_env.h"
#include "wait_for.h"
#include "json/json.h"

using namespace Qt::StringLiterals;
using namespace kvn;

namespace {

// One app run wired as the shell wires it; the visible tab is a plain text here.
struct Session
{
    // Members are built in declaration order: apply comes last because it is given the other
    // stores, and tab is declared first because the TabNavigator lambdas read and write it through
    // this.
    explicit Session(const QString &dataDir)
        : storage(dataDir)
        , secrets(u"app.korvane.test.history-apply"_s)
        , credentials(secrets, storage)
        , connection(http, storage, credentials)
        , clusterData(connection)
        , constructor(connection, clusterData, storage)
        , direct(connection, clusterData, storage, dialogs)
        , apply(connection, constructor, direct, storage,
              TabNavigator { [this] { return tab; }, [this](const QString &name) { tab = name; } })
    {
        // The connection reaches the cluster data and HistoryApply on connect through these hooks;
        // the tests watch the latter through hostConnectedHandled.
        connection.setIndexCatalogueHook(&clusterData.catalogueHook());
        connection.setHostConnectedHook(&apply.hostConnectedHook());
    }

    // Connects and waits for the reaction to the connect, when one is due.
    bool connectTo(const QString &url, bool reactionDue)
    {
        // The spy exists before connecting, so a reaction fired during the connect is still
        // counted.
        QSignalSpy handled(&apply, &HistoryApply::hostConnectedHandled);
        if (!test::waitFor(connection.connect(url)))
            return false;
        // The count is checked first because the signal may already have come; otherwise it is
        // awaited for up to 20 s.
        if (reactionDue && !handled.count() && !handled.wait(20000))
            return false;
        // Then waits until index loading, the direct run and the constructor search have all
        // stopped, so the results are final.
        return QTest::qWaitFor([this] {
            return !clusterData.loadingIndexes() && !direct.executing() && !constructor.searching();
        });
    }

    void useBasicAuth()
    {
        connection.setAuthType(AuthType::Basic);
        connection.setAuthUsername(qEnvironmentVariable("KORVANE_TEST_BASIC_USER"));
        connection.setAuthPassword(qEnvironmentVariable("KORVANE_TEST_BASIC_PASSWORD"));
    }

    void remember(const QString &host, const HistoryEntry &entry)
    {
        // Stored under normalizeHost(host); the tests rely on this matching the host that a
        // connect to the same URL looks up.
        test::waitFor(addHistoryEntry(storage, normalizeHost(host), entry));
    }

    // Starts on the constructor tab; tests set it to choose which tab's query a switch re-runs.
    QString tab = u"constructor"_s;
    test::ScriptedDialogService dialogs;
    NetworkHttpAdapter http;
    SqliteStorageAdapter storage;
    KeychainSecretStore secrets;
    CredentialStore credentials;
    ConnectionStore connection;
    ClusterDataStore clusterData;
    ConstructorStore constructor;
    DirectQueryStore direct;
    HistoryApply apply;
};


HistoryEntry directEntry(const QString &method, const QString &url)
{
    DirectEntryFields fields;
    fields.method = method;
    fields.url = url;
    fields.query = QString();
    return HistoryEntry::fromDirectFields(fields);
}

HistoryEntry constructorEntry(const QString &index)
{
    ConstructorQuery query = newConstructorQuery();
    query.index = index;
    // A size of 3 is why running this entry gives three hits below.
    query.size = 3;
    return HistoryEntry::fromConstructorQuery(query);
}

} // namespace

class HistoryApplyTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { KVN_REQUIRE_KEYRING_SESSION(); }

    void init()
    {
        QVERIFY(m_dir.emplace().isValid());
        m_session = std::make_unique<Session>(m_dir->path());
    }
    void cleanup()
    {
        // Waits for every request and run to finish before the stores are destroyed, so none
        // completes against a freed session.
        QVERIFY(QTest::qWaitFor([this] {
            return m_session->clusterData.requestsInFlight() == 0 && !m_session->direct.executing()
                && !m_session->constructor.searching();
        }));
        m_session.reset();
        m_dir.reset();
    }

    void autoRun_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<bool>("runs");
        // GET, POST and HEAD entries may run when reopened; PUT and DELETE entries are restored
        // but not run.
        QTest::newRow("GET") << u"GET"_s << true;
        QTest::newRow("POST") << u"POST"_s << true;
        QTest::newRow("HEAD") << u"HEAD"_s << true;
        QTest::newRow("PUT") << u"PUT"_s << false;
        QTest::newRow("DELETE") << u"DELETE"_s << false;
    }

    void autoRun()
    {
        QFETCH(QString, method);
        QFETCH(bool, runs);
        QCOMPARE(HistoryApply::shouldAutoRunHistoryEntry(directEntry(method, u"x"_s)), runs);
        // A constructor entry is accepted even with no index.
        QVERIFY(HistoryApply::shouldAutoRunHistoryEntry(constructorEntry(QString())));
    }

    // The first connect of a run reopens the host's newest entry and runs it; moving to the
    // basic-auth front (another host) re-runs the visible tab's query there; reconnecting to the
    // same host does neither.
    void reopenedAtFirstConnectAndRerunOnSwitch()
    {
        KVN_REQUIRE_ENV(esUrl, "KORVANE_TEST_ES_URL");
        KVN_REQUIRE_ENV(basicUrl, "KORVANE_TEST_BASIC_URL");
        Session &s = *m_session;
        const QString path = u"_cat/indices/logs-2024.01?h=index"_s;
        // The direct entry is added last, so it is the newest and the one reopened.
        s.remember(esUrl, constructorEntry(u"customers"_s));
        s.remember(esUrl, directEntry(u"GET"_s, path));

        QVERIFY(s.connectTo(esUrl, true));
        QCOMPARE(s.tab, u"direct"_s);
        QCOMPARE(s.direct.query().direct_url, path);
        QCOMPARE(s.direct.resultErrorText(), QString());
        QVERIFY(s.direct.resultData());
        // The _cat answer is plain text holding the requested index column; trimmed, it is the
        // index name.
        QCOMPARE(toQString(s.direct.resultData()->get_string()).trimmed(), u"logs-2024.01"_s);

        // Requests are counted in the basic-auth front's log before and after, so exactly one
        // extra GET proves one re-run.
        const int before = test::requestsLogged(basicUrl, u"GET /_cat/indices/logs-2024.01"_s);
        s.useBasicAuth();
        QVERIFY(s.connectTo(basicUrl, true));
        QTRY_COMPARE(test::requestsLogged(basicUrl, u"GET /_cat/indices/logs-2024.01"_s), before + 1);
        QVERIFY(s.direct.resultData());
        const QList<HistoryEntry> basicHistory
            = test::waitFor(loadHistory(s.storage, *s.connection.connectedHost()));
        QCOMPARE(basicHistory.size(), 1);
        QCOMPARE(basicHistory.constFirst().directFields().url, path);

        // The same host again: nothing reopened, nothing re-run.
        QSignalSpy handled(&s.apply, &HistoryApply::hostConnectedHandled);
        QVERIFY(test::waitFor(s.connection.connect(basicUrl, true)));
        // A fixed wait gives any wrong reaction time to appear.
        QTest::qWait(300);
        QCOMPARE(handled.count(), 0);
        QCOMPARE(test::requestsLogged(basicUrl, u"GET /_cat/indices/logs-2024.01"_s), before + 1);

        // Back to the first host on the constructor tab: both results cleared, the constructor's
        // query re-run; the direct query is not.
        s.tab = u"constructor"_s;
        // The constructor form gets an index so the switch back has a query to re-run.
        s.constructor.setIndex(u"customers"_s);
        QVERIFY(s.connectTo(esUrl, true));
        QVERIFY(!s.direct.resultData());
        QCOMPARE(s.constructor.resultErrorText(), QString());
        QTRY_VERIFY(s.constructor.searchHits() && s.constructor.searchHits()->as_array().size() == 10);
    }

    void nothingReopenedWhenAFormHoldsAQuery()
    {
        KVN_REQUIRE_ENV(esUrl, "KORVANE_TEST_ES_URL");
        Session &s = *m_session;
        s.remember(esUrl, directEntry(u"GET"_s, u"_cluster/health"_s));
        // A body typed into the direct form keeps the stored entry from being reopened, so the tab
        // stays on constructor.
        s.direct.setBody(u"{}"_s);
        QVERIFY(s.connectTo(esUrl, true));
        QCOMPARE(s.tab, u"constructor"_s);
        QCOMPARE(s.direct.query().direct_url, QString());
        QVERIFY(!s.direct.resultData());
    }

    void restoredButNotSentForPutAndDelete()
    {
        KVN_REQUIRE_ENV(basicUrl, "KORVANE_TEST_BASIC_URL");
        Session &s = *m_session;
        s.remember(basicUrl, directEntry(u"PUT"_s, u"kvn-history-never-created"_s));
        const int before = test::requestsLogged(basicUrl, u"kvn-history-never-created"_s);
        s.useBasicAuth();
        QVERIFY(s.connectTo(basicUrl, true));
        // The PUT entry is restored into the direct form, with its editor tab showing; the request
        // count at the end shows it was not sent.
        QCOMPARE(s.tab, u"direct"_s);
        QCOMPARE(s.direct.query().direct_query_type, u"PUT"_s);
        QCOMPARE(s.direct.editorTab(), u"editor"_s);

        // Clicking an entry of the list: a constructor entry always runs.
        test::waitFor(s.apply.applyHistoryEntry(constructorEntry(u"logs"_s)));
        QCOMPARE(s.tab, u"constructor"_s);
        QCOMPARE(s.constructor.query().index, u"logs"_s);
        QVERIFY(s.constructor.searchHits());
        QCOMPARE(s.constructor.searchHits()->as_array().size(), 3u);

        // A switch while the direct tab shows a PUT re-runs nothing.
        s.tab = u"direct"_s;
        // With the direct tab visible, the PUT form is the current query, so nothing runs and the
        // constructor hits are cleared or empty.
        test::waitFor(s.apply.rerunCurrentFormQuery());
        QVERIFY(!s.constructor.searchHits() || s.constructor.searchHits()->as_array().empty());
        // Waits so that a wrongly sent PUT would have time to be logged.
        QTest::qWait(200);
        QCOMPARE(test::requestsLogged(basicUrl, u"kvn-history-never-created"_s), before);
    }

private:
    std::optional<QTemporaryDir> m_dir;
    std::unique_ptr<Session> m_session;
};

QTEST_GUILESS_MAIN(HistoryApplyTest)

#include "history_apply_test.moc"
