/*
 * Exercises DirectQueryStore end to end with the real HTTP, SQLite and keychain adapters. It
 * covers built-in templates that create and remove an index and alias, HEAD and error answers,
 * cancelling, requests refused before sending, saved user templates, and variable and history
 * restore. init gives each test a fresh temporary data directory and Session. Tests that need a
 * cluster take its URL from environment variables through KVN_REQUIRE_ENV. The refusal test counts
 * lines in the basic-auth front's log to show no request went out.
 */
#include <memory>

#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "connection/connection_store.h"
#include "connection/credential_store.h"
#include "constructor/cluster_data_store.h"
#include "direct/direct_query_store.h"
#include "history/history_store.h"
#include "platform/http_transfer.h"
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

// One app run: the real adapters and the stores, wired as the shell wires them.
struct Session
{
    explicit Session(const QString &dataDir)
        : storage(dataDir)
        , secrets(u"app.korvane.test.direct-store"_s)
        , credentials(secrets, storage)
        , connection(http, storage, credentials)
        , clusterData(connection)
        , direct(connection, clusterData, storage, dialogs)
    {
        // Gives the connection the cluster data's catalogue hook; the tests expect data.contains
        // to follow indexes and aliases created or removed through direct requests.
        connection.setIndexCatalogueHook(&clusterData.catalogueHook());
    }

    // True once the connection succeeds and the catalogue has loaded with no index load running;
    // false if connect fails or the wait times out.
    bool connectTo(const QString &url)
    {
        if (!test::waitFor(connection.connect(url)))
            return false;
        return QTest::qWaitFor([this] { return clusterData.catalogLoaded() && !clusterData.loadingIndexes(); });
    }

    // Sets the basic-auth user and password before connecting, all taken from the
    // KORVANE_TEST_BASIC_* variables.
    bool connectBasic()
    {
        connection.setAuthType(AuthType::Basic);
        connection.setAuthUsername(qEnvironmentVariable("KORVANE_TEST_BASIC_USER"));
        connection.setAuthPassword(qEnvironmentVariable("KORVANE_TEST_BASIC_PASSWORD"));
        return connectTo(qEnvironmentVariable("KORVANE_TEST_BASIC_URL"));
    }

    QList<HistoryEntry> history()
    {
        // Dereferences connectedHost, so call it only after a successful connect.
        return test::waitFor(loadHistory(storage, *connection.connectedHost()));
    }

    // Members are built in this declaration order, not the initializer order, and each takes
    // references only to members declared above it. Destruction runs in reverse, so direct goes
    // first and the adapters last.
    test::ScriptedDialogService dialogs;
    NetworkHttpAdapter http;
    SqliteStorageAdapter storage;
    KeychainSecretStore secrets;
    CredentialStore credentials;
    ConnectionStore connection;
    ClusterDataStore clusterData;
    DirectQueryStore direct;
};


// Built-in templates by position. As the recorded history shows, 1 creates an index, 3 and 4 add
// and remove an alias, 2 deletes the index, and 0 targets <index>/_search.
DirectTemplate builtIn(int id)
{
    return defaultDirectTemplates().at(id);
}

DirectQuery directQuery(const QString &method, const QString &url, const QString &body = QString())
{
    // Starts from the empty query so fields not set here keep their defaults.
    DirectQuery query = emptyDirectQuery();
    query.direct_query_type = method;
    query.direct_url = url;
    query.direct_query = body;
    return query;
}

} // namespace

class DirectQueryStoreTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Every Session opens a keychain store, so the whole case first requires a keyring session.
    void initTestCase() { KVN_REQUIRE_KEYRING_SESSION(); }

    void init()
    {
        // emplace replaces any earlier directory, and the test stops here if the directory could
        // not be created.
        QVERIFY(m_dir.emplace().isValid());
        m_session = std::make_unique<Session>(m_dir->path());
    }
    void cleanup()
    {
        // Waits until no cluster-data or direct request is in flight, then destroys the session
        // before the directory it writes into.
        QVERIFY(QTest::qWaitFor([this] {
            return m_session->clusterData.requestsInFlight() == 0 && !m_session->direct.executing();
        }));
        m_session.reset();
        m_dir.reset();
    }

    // Create an index, add an alias, remove it, delete the index: each through its built-in
    // template, each recorded, the catalogue following every step.
    void builtInTemplatesRoundTrip()
    {
        KVN_REQUIRE_ENV(url, "KORVANE_TEST_ES_URL");
        QVERIFY(m_session->connectTo(url));
        DirectQueryStore &direct = m_session->direct;
        ClusterDataStore &data = m_session->clusterData;
        const QString index = u"kvn-direct-"_s + QString::number(QRandomGenerator::global()->generate());
        const QString alias = index + u"-alias"_s;

        // Template 1 opens with the editor hidden, and its first variable takes the new index
        // name.
        direct.applyTemplate(builtIn(1));
        QCOMPARE(direct.editorTab(), u"hide"_s);
        direct.setVariableValue(0, index);
        test::waitFor(direct.exec());
        QCOMPARE(direct.resultErrorText(), QString());
        QVERIFY(direct.resultData());
        QCOMPARE(jsonMember(*direct.resultData(), "acknowledged")->as_bool(), true);
        QVERIFY(direct.resultTime());
        // QTRY: the catalogue updates after the request completes.
        QTRY_VERIFY(data.contains(index));

        direct.applyTemplate(builtIn(3));
        QVERIFY(!direct.resultData()); // applying a template clears the answer
        direct.setDirectIndex(index);
        direct.setVariableValue(1, alias);
        test::waitFor(direct.exec());
        QCOMPARE(direct.resultErrorText(), QString());
        QTRY_VERIFY(data.contains(alias));

        direct.applyTemplate(builtIn(4));
        direct.setDirectIndex(index);
        direct.setVariableValue(1, alias);
        test::waitFor(direct.exec());
        QCOMPARE(direct.resultErrorText(), QString());
        QTRY_VERIFY(!data.contains(alias));

        // DELETE: the user declines first, then the plain question without a callback is
        // declined too; nothing is sent and the previous answer stays.
        direct.applyTemplate(builtIn(2));
        direct.setDirectIndex(index);
        test::waitFor(direct.exec());
        direct.setEditorTab(u"editor"_s);
        int asked = 0;
        test::waitFor(direct.exec([&asked]() -> QCoro::Task<bool> {
            ++asked;
            co_return false;
        }));
        // The callback is asked once, and its false keeps the delete from being sent.
        QCOMPARE(asked, 1);
        m_session->dialogs.confirmAnswer = false;
        test::waitFor(direct.exec());
        QCOMPARE(m_session->dialogs.messages.constLast(), u"Delete request?"_s);
        QVERIFY(data.contains(index));
        // Only three entries: none of the declined deletes was recorded.
        QCOMPARE(m_session->history().size(), 3);

        test::waitFor(direct.exec([&asked]() -> QCoro::Task<bool> {
            ++asked;
            co_return true;
        }));
        QCOMPARE(asked, 2);
        QCOMPARE(direct.resultErrorText(), QString());
        QTRY_VERIFY(!data.contains(index));

        // History comes back newest first, so DELETE leads and the PUT that created the index is
        // last. Each line is method, URL and the index field, which is empty for the PUT.
        const QList<HistoryEntry> history = m_session->history();
        QStringList recorded;
        for (const HistoryEntry &entry : history) {
            const DirectEntryFields fields = entry.directFields();
            recorded.append(fields.method + u' ' + fields.url + u' ' + fields.index);
        }
        QCOMPARE(recorded,
            (QStringList { u"DELETE <index> "_s + index, u"POST _aliases "_s + index, u"POST _aliases "_s + index,
                u"PUT <new_index> "_s }));
        // The PUT entry keeps its variable values, the first being the index name typed at the
        // start.
        QCOMPARE(history.at(3).directFields().variables.constFirst().second, index);
        // Entry 1 is the alias removal, stored with the template's body unchanged.
        QCOMPARE(history.at(1).directFields().query, builtIn(4).query.direct_query);
    }

    void headRecordedWithoutBody()
    {
        KVN_REQUIRE_ENV(url, "KORVANE_TEST_ES_URL");
        QVERIFY(m_session->connectTo(url));
        DirectQueryStore &direct = m_session->direct;
        // A HEAD request given a body that the test expects to be ignored.
        direct.applyTemplate({ 9, u"t"_s, u"my"_s, directQuery(u"HEAD"_s, u"logs"_s, u"{\"ignored\": true}"_s) });
        QSignalSpy executing(&direct, &DirectQueryStore::executingChanged);
        test::waitFor(direct.exec());
        // executing turns on and then off, one signal each.
        QCOMPARE(executing.count(), 2);
        QCOMPARE(direct.resultErrorText(), QString());
        // A HEAD answer has no body, so there is no result data, but the time is set and the
        // request is recorded.
        QVERIFY(!direct.resultData());
        QVERIFY(direct.resultTime());
        const QList<HistoryEntry> history = m_session->history();
        QCOMPARE(history.size(), 1);
        QCOMPARE(history.constFirst().directFields().method, u"HEAD"_s);

        // An error status: the raw text or "HTTP <status>", nothing recorded.
        direct.setUrl(u"no-such-index"_s);
        test::waitFor(direct.exec());
        QCOMPARE(direct.resultErrorKey(), u"direct.execFailed"_s);
        // The 404 HEAD answer has no body, so the detail is HTTP followed by the status.
        QCOMPARE(direct.resultErrorDetail(), u"HTTP 404"_s);
        direct.setMethod(u"GET"_s);
        direct.setUrl(u"no-such-index/_search"_s);
        test::waitFor(direct.exec());
        // The GET error body is JSON and shown pretty-printed, and neither error adds to history.
        QVERIFY(direct.resultErrorDetail()->contains(u"\n  \"error\": {"_s)); // pretty JSON
        QCOMPARE(m_session->history().size(), 1);

        // A text answer is kept as text.
        direct.setUrl(u"_cat/indices/logs-2024.01?h=index"_s);
        test::waitFor(direct.exec());
        // The _cat answer is not JSON and is kept as a JSON string.
        QVERIFY(direct.resultData() && direct.resultData()->is_string());
        QCOMPARE(toQString(direct.resultData()->get_string()).trimmed(), u"logs-2024.01"_s);
    }

    // Cancel stops the request and gives back the answer shown before it; nothing is recorded.
    void cancelledRequestKeepsTheAnswerBefore()
    {
        KVN_REQUIRE_ENV(url, "KORVANE_TEST_ES_URL");
        QVERIFY(m_session->connectTo(url));
        DirectQueryStore &direct = m_session->direct;
        direct.applyTemplate({ 9, u"t"_s, u"my"_s, directQuery(u"GET"_s, u"logs/_search"_s, u"{}"_s) });
        test::waitFor(direct.exec());
        // The answer and time shown before the cancelled request, kept to compare with afterwards.
        const auto shown = direct.resultData();
        QVERIFY(shown);
        const std::optional<QString> shownTime = direct.resultTime();

        HttpTransfer *transfer = direct.transfer();
        // Aborts the transfer as soon as it becomes active, so the request starts and is
        // cancelled.
        const auto cancelOnStart = connect(transfer, &HttpTransfer::activeChanged, this, [transfer](bool active) {
            if (active)
                transfer->abort();
        });
        direct.setUrl(u"logs-2024.01/_search"_s);
        test::waitFor(direct.exec());
        disconnect(cancelOnStart);
        QVERIFY(transfer->wasAborted());
        QVERIFY(!direct.executing());
        QCOMPARE(direct.resultErrorText(), QString());
        // Result data and time equal the earlier ones, and no error is set.
        QCOMPARE(direct.resultData(), shown);
        QCOMPARE(direct.resultTime(), shownTime);
        QCOMPARE(m_session->history().size(), 1);
    }

    // Refusals happen before anything goes out: nginx logs no request.
    void refusedRequestsSendNothing()
    {
        KVN_REQUIRE_ENV(url, "KORVANE_TEST_BASIC_URL");
        KVN_REQUIRE_ENV(esUrl, "KORVANE_TEST_ES_URL");
        DirectQueryStore &direct = m_session->direct;
        // The body is broken JSON, and this first exec runs before any connection.
        direct.applyTemplate({ 9, u"t"_s, u"my"_s, directQuery(u"POST"_s, u"logs/_search"_s, u"{\"size\": }"_s) });
        test::waitFor(direct.exec());
        QCOMPARE(direct.resultErrorKey(), u"connection.notConnected"_s);

        QVERIFY(m_session->connectBasic());
        // Counts requests to /logs/_search in the front's log; a negative count would mean the log
        // could not be read.
        const int before = test::requestsLogged(url, u"/logs/_search"_s);
        QVERIFY(before >= 0);
        test::waitFor(direct.exec());
        QCOMPARE(direct.resultErrorKey(), u"direct.invalidJson"_s);
        QVERIFY(direct.resultErrorDetail() && !direct.resultErrorDetail()->isEmpty());
        // For invalid JSON the shown error text is the parser's detail itself.
        QCOMPARE(direct.resultErrorText(), *direct.resultErrorDetail());
        QVERIFY(direct.bodyJsonErrorDetail());

        // A GET never sends its body, but a broken one is still refused.
        direct.setMethod(u"GET"_s);
        test::waitFor(direct.exec());
        QCOMPARE(direct.resultErrorKey(), u"direct.invalidJson"_s);

        // A placeholder outside a string: invalid as typed, valid once replaced.
        direct.setBody(u"{\"size\": <n>}"_s);
        direct.ensureVariable(u"n"_s);
        direct.setVariableValue(0, u"1"_s);
        // <n> stands where a number belongs, so the body as typed is invalid and pretty-printing
        // leaves it untouched, even with a value set.
        QVERIFY(direct.bodyJsonErrorDetail());
        direct.prettyBodyIfValid();
        QCOMPARE(direct.query().direct_query, u"{\"size\": <n>}"_s);

        // Paths that would leave the cluster, and an empty one.
        for (const QString &path : QStringList { esUrl + u"/logs/_search"_s, u"//127.0.0.1/logs/_search"_s, u"../logs/_search"_s }) {
            direct.setUrl(path);
            test::waitFor(direct.exec());
            QCOMPARE(direct.resultErrorKey(), u"direct.pathOutsideCluster"_s);
        }
        // <index> with its variable still empty leaves no URL, which is refused as required.
        direct.ensureVariable(u"index"_s);
        direct.setUrl(u"<index>"_s);
        test::waitFor(direct.exec());
        QCOMPARE(direct.resultErrorKey(), u"direct.urlRequired"_s);
        QCOMPARE(direct.resultErrorText(), u"URL is required"_s);

        // Gives any request that did go out time to reach the log before the count is compared.
        QTest::qWait(300);
        QCOMPARE(test::requestsLogged(url, u"/logs/_search"_s), before);
        QVERIFY(m_session->history().isEmpty());

        // The same query, valid, goes out once through the basic-auth front.
        direct.setMethod(u"POST"_s);
        direct.setUrl(u"logs/_search"_s);
        test::waitFor(direct.exec());
        QCOMPARE(direct.resultErrorText(), QString());
        // QTRY: the log line may appear after the answer; the count must rise by exactly one.
        QTRY_COMPARE(test::requestsLogged(url, u"/logs/_search"_s), before + 1);
        QCOMPARE(test::requestsLogged(url, u"POST /logs/_search "_s) >= 1, true);
        QCOMPARE(m_session->history().size(), 1);
    }

    void userTemplatesPersist()
    {
        DirectQueryStore &direct = m_session->direct;
        // A blank name is refused and nothing is saved.
        QVERIFY(!test::waitFor(direct.saveUserTemplate(u"  "_s, u"new"_s)));
        direct.setUrl(u"_cat/health"_s);
        direct.setMethod(u"GET"_s);
        // The name is trimmed on save (it reads back as health), and the saved template becomes
        // active with no pending changes.
        QVERIFY(test::waitFor(direct.saveUserTemplate(u" health "_s, u"new"_s)));
        QCOMPARE(direct.userTemplates().size(), 1);
        QVERIFY(direct.isUserTemplateActive());
        QVERIFY(!direct.hasUserTemplateChanges());
        // Kept to check that edit preserves this id and a later new gets another.
        const double firstId = direct.activeTemplate()->id;

        direct.addVariable();
        QVERIFY(direct.hasUserTemplateChanges());
        // "edit" replaces in place; "new" appends even with the same name.
        QVERIFY(test::waitFor(direct.saveUserTemplate(u"health"_s, u"edit"_s)));
        QCOMPARE(direct.userTemplates().size(), 1);
        QCOMPARE(direct.userTemplates().constFirst().id, firstId);
        QCOMPARE(direct.userTemplates().constFirst().query.direct_query_variables.size(), 1);
        QVERIFY(test::waitFor(direct.saveUserTemplate(u"health"_s, u"new"_s)));
        QCOMPARE(direct.userTemplates().size(), 2);
        QVERIFY(direct.userTemplates().at(1).id != firstId);

        // A built-in template active: "edit" appends.
        direct.applyTemplate(builtIn(0));
        QVERIFY(!direct.hasUserTemplateChanges());
        QVERIFY(test::waitFor(direct.saveUserTemplate(u"search"_s, u"edit"_s)));
        QCOMPARE(direct.userTemplates().size(), 3);

        // What was written reads back in a new run, in creation order.
        test::waitFor(m_session->storage.set(u"unrelated"_s, boost::json::value(1)));
        // A second Session on the same directory stands for the next app run.
        Session next(m_dir->path());
        test::waitFor(next.direct.loadUserTemplates());
        QStringList names;
        for (const DirectTemplate &tmpl : next.direct.userTemplates())
            names.append(tmpl.name + u'/' + tmpl.query.direct_url);
        // Creation order: the edited first template, the second health, then search from built-in
        // 0.
        QCOMPARE(names, (QStringList { u"health/_cat/health"_s, u"health/_cat/health"_s, u"search/<index>/_search"_s }));
        QCOMPARE(next.direct.userTemplates().constFirst().id, firstId);

        // Deletes through the first session; the second call fails because no template is active
        // any more.
        QVERIFY(test::waitFor(direct.deleteActiveUserTemplate()));
        QVERIFY(!direct.activeTemplate());
        QVERIFY(!test::waitFor(direct.deleteActiveUserTemplate()));
        QCOMPARE(direct.query().direct_url, u"<index>/_search"_s); // the query stays

        // A stored value that is not a list reads as empty; damaged elements are dropped.
        test::waitFor(m_session->storage.set(StorageKeys::queryTemplates, *parseJson(u"{\"a\": 1}"_s).value));
        test::waitFor(next.direct.loadUserTemplates());
        QVERIFY(next.direct.userTemplates().isEmpty());
        test::waitFor(m_session->storage.set(
            StorageKeys::queryTemplates, *parseJson(u"[1, {\"name\": \"\"}, {\"name\": \"ok\"}]"_s).value));
        test::waitFor(next.direct.loadUserTemplates());
        // Of 1, an empty name and ok, only ok is kept.
        QCOMPARE(next.direct.userTemplates().size(), 1);
    }

    void variablesAndHistoryRestore()
    {
        DirectQueryStore &direct = m_session->direct;
        direct.setUrl(u"_doc"_s);
        // Replaces characters 0 to 4 of the URL (_doc) with a token of the trimmed name and adds
        // the variable.
        direct.insertVariableToken(u"url"_s, u" id "_s, 0, 4);
        QCOMPARE(direct.query().direct_url, u"<id>"_s);
        QVERIFY(direct.hasVariableName(u"id"_s));
        // Inserting into the body reuses the existing id variable instead of adding a second one.
        direct.insertVariableToken(u"body"_s, u"id"_s, 0, 0);
        QCOMPARE(direct.query().direct_query, u"<id>"_s);
        QCOMPARE(direct.query().direct_query_variables.size(), 1);
        // A blank name inserts nothing.
        direct.insertVariableToken(u"url"_s, u"  "_s, 0, 0);
        QCOMPARE(direct.query().direct_url, u"<id>"_s);

        direct.setBody(u"{\"a\":[1,2]}"_s);
        direct.prettyBodyIfValid();
        // Valid JSON is rewritten with two-space indents; a body of only whitespace becomes empty.
        QCOMPARE(direct.query().direct_query, u"{\n  \"a\": [\n    1,\n    2\n  ]\n}"_s);
        direct.setBody(u"  \n"_s);
        direct.prettyBodyIfValid();
        QCOMPARE(direct.query().direct_query, QString());

        direct.applyTemplate(builtIn(0));
        QVERIFY(direct.hasIndexVariable());
        QVERIFY(direct.canShowIndexes()); // the index is not a known one
        direct.onIndexFocus();
        direct.setDirectIndex(u"logs"_s);
        // Choosing an index hides the suggestions. Focus then blur shows them, and they hide again
        // a moment later.
        QVERIFY(!direct.showIndexVariants());
        direct.onIndexFocus();
        direct.onIndexBlur();
        QVERIFY(direct.showIndexVariants());
        QTRY_VERIFY(!direct.showIndexVariants());

        // History: with variables the editor hides, without it shows; the selection goes.
        DirectQuery withVariables = directQuery(u"GET"_s, u"<index>/_count"_s);
        withVariables.direct_query_variables.append({ u"index"_s, QString() });
        // An entry with variables opens with the editor hidden and clears the active template and
        // the selected name.
        direct.restoreFromHistory(HistoryEntry::fromDirectFields(directEntryFields(withVariables)));
        QCOMPARE(direct.query().direct_url, u"<index>/_count"_s);
        QCOMPARE(direct.editorTab(), u"hide"_s);
        QVERIFY(!direct.activeTemplate());
        QVERIFY(!direct.selectedTemplateName());
        direct.restoreFromHistory(HistoryEntry::fromDirectFields(directEntryFields(directQuery(u"GET"_s, u"_cat"_s))));
        // Without variables the editor shows and the variable list is emptied.
        QCOMPARE(direct.editorTab(), u"editor"_s);
        QVERIFY(direct.query().direct_query_variables.isEmpty());
    }

private:
    // optional, so init can make a new directory for each test and cleanup can remove it after the
    // session.
    std::optional<QTemporaryDir> m_dir;
    std::unique_ptr<Session> m_session;
};

QTEST_GUILESS_MAIN(DirectQueryStoreTest)

#include "direct_query_store_test.moc"
