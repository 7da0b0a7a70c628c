/*
 * Tests the history tab widget against real stores over a temporary data directory, while scripted
 * dialogs answer confirmations and a navigator lambda records the current tab. Entries are written
 * straight into storage with addHistoryEntry. The view is then pointed at a host through
 * ConnectionStore::setHost, and QTRY_* waits until its cards appear. The checks read the view back
 * only through labels and buttons found by object name, so those names are part of what is tested.
 * Each test builds its own Session, so no state is shared between tests.
 */
#include <memory>

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "connection/connection_store.h"
#include "connection/credential_store.h"
#include "constructor/cluster_data_store.h"
#include "constructor/constructor_store.h"
#include "direct/direct_query_store.h"
#include "history/history_apply.h"
#include "history/history_store.h"
#include "history/history_view.h"
#include "i18n/catalogue.h"
#include "platform/keychain_secret_store.h"
#include "platform/network_http_adapter.h"
#include "platform/sqlite_storage_adapter.h"
#include "scripted_services.h"
#include "wait_for.h"
#include "support/test_env.h"

using namespace Qt::StringLiterals;
using namespace kvn;

namespace {

// Members are built in declaration order, not in the order of the initializer list, so each store
// is declared after everything it is passed. Moving a declaration up would hand a store a
// reference to an object not yet constructed. The TabNavigator lambdas capture this and read or
// write tab, which lets a test see which tab applying an entry switched to.
struct Session
{
    explicit Session(const QString &dataDir)
        : storage(dataDir)
        , secrets(u"app.korvane.test.history-view"_s)
        , credentials(secrets, storage)
        , platform(u"1.0"_s, dialogs, desktop)
        , connection(http, storage, credentials)
        , clusterData(connection)
        , constructor(connection, clusterData, storage)
        , direct(connection, clusterData, storage, dialogs)
        , apply(connection, constructor, direct, storage,
              TabNavigator { [this] { return tab; }, [this](const QString &name) { tab = name; } })
    { }

    // Starts as history; the navigator's setter overwrites it, and the click test checks that it
    // becomes direct.
    QString tab = u"history"_s;
    test::ScriptedDialogService dialogs;
    test::RecordingDesktopServices desktop;
    NetworkHttpAdapter http;
    SqliteStorageAdapter storage;
    KeychainSecretStore secrets;
    CredentialStore credentials;
    PlatformAdapter platform;
    ConnectionStore connection;
    ClusterDataStore clusterData;
    ConstructorStore constructor;
    DirectQueryStore direct;
    HistoryApply apply;
    Catalogue catalogue;
};

// Builds a direct-query history entry with the body stored as the query text. A non-empty index
// also adds an index variable with an empty value. The summaries test then expects the index in
// place of <index>: index logs and URL <index>/_search give /logs/_search. An empty index adds no
// variable, as in the HEAD case.
HistoryEntry directEntry(const QString &method, const QString &index, const QString &url, const QString &body)
{
    DirectEntryFields fields;
    fields.method = method;
    fields.index = index;
    fields.url = url;
    fields.query = body;
    if (!index.isEmpty())
        fields.variables.append({ u"index"_s, QString() });
    return HistoryEntry::fromDirectFields(fields);
}

// Collects the text of every label under the view with the given object name. When none exists it
// returns an empty list, so a caller's value(0) yields an empty string instead of failing.
QStringList shown(QWidget *view, const QString &name)
{
    QStringList texts;
    for (QLabel *label : view->findChildren<QLabel *>(name))
        texts.append(label->text());
    return texts;
}

} // namespace

class HistoryViewTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { KVN_REQUIRE_KEYRING_SESSION(); }

    void summaries()
    {
        // The base URL's trailing slash is not doubled, and the body, trailing spaces included, is
        // reformatted as indented JSON under the request line.
        QCOMPARE(directEntrySummary(u"http://h:9200/"_s, directEntry(u"POST"_s, u"logs"_s, u"<index>/_search"_s, u"{\"size\":1}  "_s)),
            u"POST http://h:9200/logs/_search\n{\n  \"size\": 1\n}"_s);
        // Without a body the summary is the request line alone, and the missing slash between host
        // and path is supplied.
        QCOMPARE(directEntrySummary(u"http://h:9200"_s, directEntry(u"HEAD"_s, QString(), u"logs"_s, QString())),
            u"HEAD http://h:9200/logs"_s);
    }

    // A huge body shows only its beginning, so the tab stays quick to open.
    void longSummariesShowTheirBeginning_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("lines");
        // A single 200000-character value cut by length; the 4 expected lines leave room for the
        // request line, the brace, part of the value line and the final ellipsis line.
        QTest::newRow("one long line") << u"{\"q\":\"%1\"}"_s.arg(QString(200000, u'x')) << 4;
        // Builds [0,1,...,4999,0], 5001 short elements, so the line count rather than the length
        // ends the summary, at 61 lines.
        QString many = u"["_s;
        for (int i = 0; i < 5000; ++i)
            many += u"%1,"_s.arg(i);
        many += u"0]"_s;
        QTest::newRow("many lines") << many << 61;
    }

    void longSummariesShowTheirBeginning()
    {
        QFETCH(QString, body);
        QFETCH(int, lines);
        QTemporaryDir dir;
        Session s(dir.path());
        test::waitFor(addHistoryEntry(s.storage, u"http://c:9200"_s, directEntry(u"POST"_s, QString(), u"_bulk"_s, body)));
        HistoryView view(s.connection, s.apply, s.storage, s.platform, s.catalogue);
        view.resize(800, 600);
        view.show();
        s.connection.setHost(u"http://c:9200"_s);
        // The list loads only after a host is set, so the test waits for the single entry instead
        // of checking at once.
        QTRY_COMPARE(view.entries().size(), 1);
        const QString summary = shown(&view, u"history-entry-summary"_s).value(0);
        QVERIFY(summary.startsWith(u"POST http://c:9200/_bulk\n"_s));
        // Both cases end with a line holding only the ellipsis.
        QVERIFY(summary.endsWith(u"\n…"_s));
        QVERIFY2(summary.size() <= 4002, qPrintable(QString::number(summary.size())));
        // Newline count plus one gives the number of lines, e.g. 3 newlines mean 4 lines.
        QCOMPARE(summary.count(u'\n') + 1, lines);
    }

    void followsTheTypedHostAndClears()
    {
        QTemporaryDir dir;
        Session s(dir.path());
        ConstructorQuery query = newConstructorQuery();
        query.index = u"customers"_s;
        // Host a gets two entries: a constructor query titled by its index, and a direct GET whose
        // URL is only spaces. A third entry belongs to host b.
        test::waitFor(addHistoryEntry(s.storage, u"http://a:9200"_s, HistoryEntry::fromConstructorQuery(query)));
        test::waitFor(addHistoryEntry(s.storage, u"http://a:9200"_s, directEntry(u"GET"_s, QString(), u"  "_s, QString())));
        test::waitFor(addHistoryEntry(s.storage, u"http://b:9200"_s, directEntry(u"GET"_s, QString(), u"_cat"_s, QString())));

        HistoryView view(s.connection, s.apply, s.storage, s.platform, s.catalogue);
        view.resize(800, 600);
        view.show();
        auto *status = view.findChild<QLabel *>(u"history-status"_s);
        auto *clear = view.findChild<QPushButton *>(u"history-clear"_s);
        // With no host set, the status asks for a URL and the clear button stays hidden.
        QCOMPARE(status->text(), u"Enter a cluster URL and connect to see query history."_s);
        QVERIFY(!clear->isVisible());

        // Typing a host, connected or not, shows its list at once.
        s.connection.setHost(u"http://a:9200"_s);
        QTRY_COMPARE(view.entries().size(), 2);
        // The entry added second is listed first, and a blank URL is titled (no URL).
        QCOMPARE(shown(&view, u"history-entry-title"_s), (QStringList { u"(no URL)"_s, u"customers"_s }));
        QCOMPARE(shown(&view, u"history-entry-kind"_s), (QStringList { u"direct"_s, u"constructor: match all"_s }));
        // A default constructor query, with no fields or filters set, summarises as all fields and
        // no filters.
        QCOMPARE(shown(&view, u"history-entry-summary"_s).at(1), u"Selected fields: all\nFilters:\n(none)"_s);
        QVERIFY(clear->isVisible());
        // An unknown host shows the empty-list status and hides the clear button.
        s.connection.setHost(u"http://nothing:9200"_s);
        QTRY_COMPARE(status->text(), u"No query history for this host."_s);
        QVERIFY(!clear->isVisible());
        s.connection.setHost(u"http://b:9200"_s);
        QTRY_COMPARE(shown(&view, u"history-entry-title"_s), QStringList { u"_cat"_s });

        // Declined: nothing changes. Accepted: the host's list goes, the other host's stays.
        s.dialogs.confirmAnswer = false;
        // The scripted dialog answers no; the test waits for the one recorded message, then checks
        // that the list is untouched.
        clear->click();
        QTRY_COMPARE(s.dialogs.messages.size(), 1);
        QCOMPARE(s.dialogs.messages.constLast(), u"Clear all query history for this host?"_s);
        QCOMPARE(s.dialogs.confirmTitles.constLast(), u"Confirm"_s);
        QCOMPARE(view.entries().size(), 1);
        s.dialogs.confirmAnswer = true;
        clear->click();
        QTRY_VERIFY(view.entries().isEmpty());
        // Storage itself is checked per host, not only the view: b is empty, while a still holds
        // its 2 entries.
        QVERIFY(test::waitFor(loadHistory(s.storage, u"http://b:9200"_s)).isEmpty());
        QCOMPARE(test::waitFor(loadHistory(s.storage, u"http://a:9200"_s)).size(), 2);

        // A click on an entry puts it into its tab (a PUT is not sent).
        test::waitFor(addHistoryEntry(s.storage, u"http://b:9200"_s, directEntry(u"PUT"_s, QString(), u"new-index"_s, QString())));
        // The entry was written straight to storage, so reload makes the view read it again.
        view.reload();
        QTRY_COMPARE(view.entries().size(), 1);
        QWidget *card = view.findChild<QWidget *>(u"history-entry"_s);
        QTest::mouseClick(card, Qt::LeftButton);
        QTRY_COMPARE(s.tab, u"direct"_s);
        QCOMPARE(s.direct.query().direct_url, u"new-index"_s);
        QVERIFY(!s.direct.resultErrorKey());
    }
};

QTEST_MAIN(HistoryViewTest)

#include "history_view_test.moc"
