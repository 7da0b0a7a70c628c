/*
 * Qt Test suite that drives the cluster screen through its widgets and through ClusterStore. It
 * runs against either a scripted local HTTP server or a live cluster named by an environment
 * variable. Each test gets a fresh Session rooted in a new temporary directory from init. cleanup
 * tears things down in a fixed order: the window first, then it waits for store tasks to drain,
 * then the session, the server and the directory. Helper functions find widgets by object name and
 * sort them by on-screen position. The sparkline tests paint charts into black images and judge
 * them by pixel colours.
 */
#include <memory>
#include <optional>

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

#include "cluster/cluster_json_modal.h"
#include "cluster/cluster_metric_sparkline.h"
#include "cluster/cluster_node_list.h"
#include "cluster/cluster_store.h"
#include "cluster/cluster_view.h"
#include "connection/connection_store.h"
#include "connection/credential_store.h"
#include "i18n/catalogue.h"
#include "local_http_server.h"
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

// Bundles every service a ClusterView needs, all wired to one storage directory.
struct Session
{
    // The init list relies on declaration order. credentials needs secrets and storage, connection
    // needs http, storage and credentials, and cluster needs connection and storage, so all of
    // them must be declared before their users. Members are destroyed in reverse order, so cluster
    // goes before the connection it holds.
    explicit Session(const QString &dataDir)
        : storage(dataDir)
        , secrets(u"app.korvane.test.cluster-view"_s)
        , credentials(secrets, storage)
        , connection(http, storage, credentials)
        , cluster(connection, storage)
    { }

    // Declared first because connection is built from it. Moving it below connection would pass an
    // unconstructed adapter.
    NetworkHttpAdapter http;
    SqliteStorageAdapter storage;
    KeychainSecretStore secrets;
    CredentialStore credentials;
    ConnectionStore connection;
    ClusterStore cluster;
    // These three are default-built. dialogs and desktop record what the view asks of them, so
    // tests can read messages, set confirm answers and inspect the clipboard.
    Catalogue catalogue;
    test::ScriptedDialogService dialogs;
    test::RecordingDesktopServices desktop;
};

// Reply to the root request, which the connect step needs to succeed. Its cluster_name matches the
// one in bigState.
QByteArray versionBody()
{
    return R"({"name":"n","cluster_name":"big","version":{"number":"7.17.29"}})";
}

// A cluster state whose one node holds `copies` shard copies (two per index).
QByteArray bigState(int copies)
{
    // Entry i goes to index-(i/2) as shard (i%2), primary only when i is even. For copies = 3 that
    // gives index-0 shard 0 primary, index-0 shard 1 replica, and index-1 shard 0 primary.
    QByteArray routing;
    for (int i = 0; i < copies; ++i) {
        // A comma goes before every entry but the first. copies = 0 yields an empty shard array.
        if (i)
            routing += ',';
        routing += QByteArray(R"({"state":"STARTED","primary":)") + (i % 2 ? "false" : "true")
            + R"(,"node":"n1","shard":)" + QByteArray::number(i % 2) + R"(,"index":"index-)"
            + QByteArray::number(i / 2) + "\"}";
    }
    return R"({"cluster_name":"big","master_node":"n1","nodes":{"n1":{"name":"only"}},"routing_nodes":{"unassigned":[],"nodes":{"n1":[)"
        + routing + "]}}}";
}

QString shownMessage(ClusterView &view)
{
    // An empty result means the label is missing or hidden, so comparing against an empty string
    // checks that no message is on screen.
    auto *message = view.findChild<QLabel *>(u"cluster-message"_s);
    return message && message->isVisible() ? message->text() : QString();
}

int colouredPixels(const QImage &image, const QColor &color)
{
    // Counts pixels whose red, green and blue each lie within 11 of the target. The tolerance
    // accepts antialiased edges and colours rounded by premultiplied storage.
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (std::abs(pixel.red() - color.red()) < 12 && std::abs(pixel.green() - color.green()) < 12
                && std::abs(pixel.blue() - color.blue()) < 12)
                ++count;
        }
    }
    return count;
}

// The rows of the parameter panel, in order.
QList<QWidget *> paramRows(ClusterView &view)
{
    QList<QWidget *> rows;
    auto *panel = view.findChild<QWidget *>(u"cluster-param-panel"_s);
    // Only direct children are taken, so widgets nested inside a row that share the row's name are
    // not counted as rows.
    for (QWidget *row : panel->findChildren<QWidget *>(u"cluster-param-row"_s, Qt::FindDirectChildrenOnly))
        rows.append(row);
    // Sorting by y gives the top-to-bottom order the user sees, which the tests index into
    // (rows[0], rows[4]).
    std::sort(rows.begin(), rows.end(), [](QWidget *a, QWidget *b) { return a->y() < b->y(); });
    return rows;
}

QList<QPushButton *> templateButtons(ClusterView &view)
{
    QList<QPushButton *> buttons = view.findChildren<QPushButton *>(u"cluster-template-button"_s);
    // Sorted left to right, so index 0 is the leftmost template button.
    std::sort(buttons.begin(), buttons.end(), [](QPushButton *a, QPushButton *b) { return a->x() < b->x(); });
    return buttons;
}

QStringList templateNames(ClusterView &view)
{
    QStringList names;
    for (QPushButton *button : templateButtons(view))
        names.append(button->text());
    return names;
}

QPushButton *checkedTemplate(ClusterView &view)
{
    // Returns a button only when exactly one is checked. Both "none checked" and "several checked"
    // give nullptr, so a non-null result also proves the highlight is unique.
    QPushButton *checked = nullptr;
    for (QPushButton *button : templateButtons(view)) {
        if (button->isChecked()) {
            if (checked)
                return nullptr; // more than one highlighted
            checked = button;
        }
    }
    return checked;
}

QStringList popupEntries(QCompleter *completer)
{
    QStringList entries;
    // Reads column 0 of the completer popup's model, which holds what is currently offered after
    // filtering.
    QAbstractItemModel *model = completer->popup()->model();
    for (int row = 0; row < model->rowCount(); ++row)
        entries.append(model->index(row, 0).data().toString());
    return entries;
}

} // namespace

class ClusterViewTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this once before any test. Every Session builds a KeychainSecretStore, so this
    // check guards the whole suite.
    void initTestCase() { KVN_REQUIRE_KEYRING_SESSION(); }

    void init()
    {
        // Emplacing replaces any previous directory, so each test starts with empty storage and no
        // stored templates.
        QVERIFY(m_dir.emplace().isValid());
        m_session = std::make_unique<Session>(m_dir->path());
        m_window = std::make_unique<QMainWindow>();
        // A fixed large size gives the view room to lay out its toolbar, panel and list, so click
        // targets are on screen.
        m_window->resize(1280, 900);
    }

    void cleanup()
    {
        // The window goes first, which destroys the view before the stores it observes.
        m_window.reset();
        // Waits up to 20 s for store work to finish, so no task outlives the session it uses.
        QVERIFY(QTest::qWaitFor([this] { return m_session->cluster.tasksInFlight() == 0; }, 20000));
        m_session.reset();
        m_server.reset();
        // The temporary directory is removed last, after the storage that wrote into it is gone.
        m_dir.reset();
    }

    void statesWithoutACluster()
    {
        ClusterView *view = show();
        // Before any host is set, the view shows the prompt.
        QCOMPARE(shownMessage(*view), u"Enter a cluster URL and connect to view the cluster."_s);
        m_session->connection.setHost(u"http://127.0.0.1:9"_s);
        // With a host set but no connection made, the message changes and the cluster content
        // stays hidden.
        QCOMPARE(shownMessage(*view), u"Not connected"_s);
        QVERIFY(!view->findChild<QWidget *>(u"cluster-content"_s)->isVisible());
    }

    void failedLoadShowsTheError()
    {
        // The root request gets a valid version so connecting succeeds; every other request fails
        // with 500, so only the cluster load fails.
        m_server = std::make_unique<test::LocalHttpServer>([](const test::ReceivedRequest &request) {
            if (request.target == "/")
                return test::reply(200, versionBody());
            return test::reply(500, R"({"error":"boom"})");
        });
        QVERIFY(m_server->listen());
        QVERIFY(test::waitFor(m_session->connection.connect(m_server->url())));
        ClusterView *view = show();
        auto *error = view->findChild<QLabel *>(u"cluster-error-text"_s);
        QVERIFY(QTest::qWaitFor([&] { return error->isVisible(); }, 10000));
        QCOMPARE(error->text(), u"Failed to load cluster data"_s);
        // While the error is shown the refresh control is hidden.
        QVERIFY(!view->findChild<QWidget *>(u"cluster-refresh"_s)->isVisible());
    }

    void loadedClusterAndItsPopup()
    {
        // This test needs a live cluster. The names, health, node count and unassigned "audit"
        // shard checked below are expected from that cluster.
        KVN_REQUIRE_ENV(url, "KORVANE_TEST_ES_URL");
        QVERIFY(test::waitFor(m_session->connection.connect(url)));
        ClusterView *view = show();
        // The loading message must appear on the way to the loaded state, not only the final
        // content.
        QVERIFY(QTest::qWaitFor([&] { return shownMessage(*view) == u"Loading cluster…"_s; }, 5000));
        auto *content = view->findChild<QWidget *>(u"cluster-content"_s);
        QVERIFY(QTest::qWaitFor([&] { return content->isVisible() && !m_session->cluster.loading(); }, 15000));

        QCOMPARE(view->findChild<QLabel *>(u"cluster-name"_s)->text(), u"korvane-test"_s);
        auto *health = view->findChild<QPushButton *>(u"cluster-health"_s);
        QVERIFY(health->isVisible());
        QVERIFY(health->text().endsWith(u"Warning"_s));
        QCOMPARE(health->property("status").toString(), u"yellow"_s);
        QVERIFY(view->findChild<QLabel *>(u"cluster-counts"_s)->text().startsWith(u"Total nodes: 3"_s));

        // The unassigned group: expand it and open one of its shards.
        ClusterNodeList *list = view->nodeList();
        QVERIFY(list->isVisible());
        // The unassigned group has no Info target, but it does have a toggle.
        QVERIFY(list->revealTarget(ClusterNodeList::Target::Info, unassignedNodeId).isEmpty());
        const QRect toggle = list->revealTarget(ClusterNodeList::Target::Toggle, unassignedNodeId);
        QVERIFY(!toggle.isEmpty());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, toggle.center());
        QVERIFY(m_session->cluster.isNodeExpanded(unassignedNodeId));
        const QRect shard = list->revealTarget(ClusterNodeList::Target::Shard, unassignedNodeId, u"audit"_s, u"0"_s);
        QVERIFY(!shard.isEmpty());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, shard.center());
        // Clicking a shard sets the store's JSON popup, and the view then shows a modal for it.
        QVERIFY(view->jsonModal());
        QCOMPARE(m_session->cluster.jsonPopup()->title, u"audit shard 0"_s);

        // Copy writes two-space JSON; a click inside the panel keeps it, Escape closes it.
        ClusterJsonModal *modal = view->jsonModal();
        auto *copy = modal->findChild<QPushButton *>(u"cluster-json-modal-copy"_s);
        QTest::mouseClick(copy, Qt::LeftButton);
        QCOMPARE(copy->text(), u"Copied"_s);
        // The clipboard text must hold a newline followed by two-space indentation before "state",
        // which proves pretty-printing rather than compact output.
        QVERIFY(m_session->desktop.clipboard.last().contains(u"\n  \"state\": \"UNASSIGNED\""_s));
        // (5, 5) is inside the panel, so the popup must stay open.
        QTest::mouseClick(modal->panel(), Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(m_session->cluster.jsonPopup());
        QTest::keyClick(modal, Qt::Key_Escape);
        // The store clears the popup at once on Escape. The modal widget goes away only later,
        // hence the wait on the next line.
        QVERIFY(!m_session->cluster.jsonPopup());
        QVERIFY(QTest::qWaitFor([&] { return !view->jsonModal(); }));

        // The health pill opens the health JSON; a click on the backdrop closes it.
        QTest::mouseClick(health, Qt::LeftButton);
        QCOMPARE(m_session->cluster.jsonPopup()->title, u"_cluster/health"_s);
        // Here the click lands on the modal itself at (3, 3), outside the panel, which counts as
        // the backdrop.
        QTest::mouseClick(view->jsonModal(), Qt::LeftButton, {}, QPoint(3, 3));
        QVERIFY(!m_session->cluster.jsonPopup());

        // A filter that matches nothing.
        m_session->cluster.setIndexFilter(u"no-such-index"_s);
        // An index filter with no match hides the list and shows the "no nodes" label instead.
        QVERIFY(view->findChild<QLabel *>(u"cluster-no-nodes"_s)->isVisible());
        QVERIFY(!list->isVisible());
        // The filter is cleared so the refresh below runs with the full list.
        m_session->cluster.clearIndexFilter();

        // A refresh keeps the list on screen.
        QTest::mouseClick(view->findChild<QWidget *>(u"cluster-refresh"_s), Qt::LeftButton);
        // loading turns true as soon as refresh is clicked, and during it the list stays visible
        // with no message.
        QVERIFY(m_session->cluster.loading());
        QVERIFY(list->isVisible() && shownMessage(*view).isEmpty());
        QVERIFY(QTest::qWaitFor([&] { return !m_session->cluster.loading(); }, 15000));
    }

    void thousandsOfShardsMakeNoWidgets()
    {
        // 5000 copies make 2500 indices (index-0 to index-2499), each with a primary shard 0 and a
        // replica shard 1, all on node n1.
        const QByteArray state = bigState(5000);
        m_server = std::make_unique<test::LocalHttpServer>([state](const test::ReceivedRequest &request) {
            if (request.target == "/")
                return test::reply(200, versionBody());
            if (request.target == "/_cluster/state")
                return test::reply(200, state);
            // The root and the state get real bodies; every other endpoint gets an empty object.
            return test::reply(200, "{}");
        });
        QVERIFY(m_server->listen());
        QVERIFY(test::waitFor(m_session->connection.connect(m_server->url())));
        ClusterView *view = show();
        QVERIFY(QTest::qWaitFor([&] { return !m_session->cluster.nodes().isEmpty() && !m_session->cluster.loading(); }, 15000));
        ClusterNodeList *list = view->nodeList();
        // The widget count is taken before expanding, so the comparison below shows that expansion
        // creates no child widgets.
        const qsizetype widgetsBefore = view->findChildren<QWidget *>().size();
        m_session->cluster.expandAllNodes();
        // Expanding all gives one block per index plus two more, and the content height must
        // exceed 28 px per index block.
        QCOMPARE(list->blockCount(), 1 + 1 + 2500);
        QVERIFY(list->contentHeight() > 2500 * 28);
        QCOMPARE(view->findChildren<QWidget *>().size(), widgetsBefore);
        // index-999 shard 1 is entry 1999, a replica. It sits deep in the list, so revealing it
        // must scroll the list for the click to land.
        const QRect last = list->revealTarget(ClusterNodeList::Target::Shard, u"n1"_s, u"index-999"_s, u"1"_s);
        QVERIFY(!last.isEmpty());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, last.center());
        QCOMPARE(m_session->cluster.jsonPopup()->title, u"index-999 shard 1"_s);
    }

    void parameterPanelAndTemplates()
    {
        KVN_REQUIRE_ENV(url, "KORVANE_TEST_ES_URL");
        QVERIFY(test::waitFor(m_session->connection.connect(url)));
        ClusterView *view = show();
        // The window must be active for focus and the completer popup to work.
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        ClusterStore &store = m_session->cluster;
        QVERIFY(QTest::qWaitFor([&] {
            // More than 40 hints are needed so the "first 40" check below truly cuts the list.
            // activeTemplate must be set so the panel opens on the default template.
            return !store.loading() && !store.nodes().isEmpty() && store.statFieldHints().size() > 40 && store.activeTemplate();
        }, 15000));

        // The panel opens from the toolbar with the built-in template, which cannot be saved over or deleted.
        auto *panel = view->findChild<QWidget *>(u"cluster-param-panel"_s);
        auto *toggle = view->findChild<QPushButton *>(u"cluster-params-toggle"_s);
        QVERIFY(!panel->isVisible());
        QCOMPARE(toggle->text(), u"Show parameters"_s);
        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(panel->isVisible());
        QCOMPARE(toggle->text(), u"Hide parameters"_s);
        QCOMPARE(templateNames(*view), QStringList { u"default"_s });
        QVERIFY(checkedTemplate(*view) && checkedTemplate(*view)->text() == u"default"_s);
        QCOMPARE(view->findChild<QLabel *>(u"cluster-param-template"_s)->text(), u"default"_s);
        // The built-in template has no Save or Delete control, only Save as.
        QVERIFY(!view->findChild<QWidget *>(u"cluster-template-save"_s)->isVisible());
        QVERIFY(!view->findChild<QWidget *>(u"cluster-template-delete"_s)->isVisible());
        // The default template has four parameter rows, so a new row becomes index 4.
        QCOMPARE(paramRows(*view).size(), 4);

        // A new row. Its empty path field offers the first 40 paths of the real node stats on focus.
        QTest::mouseClick(view->findChild<QPushButton *>(u"cluster-add-param"_s), Qt::LeftButton);
        QList<QWidget *> rows = paramRows(*view);
        QCOMPARE(rows.size(), 5);
        auto *path = rows[4]->findChild<QLineEdit *>(u"cluster-param-name"_s);
        QCOMPARE(path->text(), QString());
        QTest::mouseClick(path, Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return path->completer() && path->completer()->popup()->isVisible(); }, 5000));
        // The empty field offers exactly the first 40 hints, in store order.
        QCOMPARE(popupEntries(path->completer()), store.statFieldHints().mid(0, 40));

        // Typing narrows them to the paths holding the text, any case; a path nothing holds closes the list.
        QTest::keyClicks(path, u"xyz.nothing"_s);
        // Each keystroke is written straight into the store's parameter at the same index.
        QCOMPARE(store.statParams()[4].name, u"xyz.nothing"_s);
        QVERIFY(QTest::qWaitFor([&] { return !path->completer()->popup()->isVisible(); }, 5000));
        path->clear();
        // Mixed case checks that matching ignores case: every offered entry must contain the
        // lower-cased text.
        QTest::keyClicks(path, u"HEAP_USED_p"_s);
        QCOMPARE(store.statParams()[4].name, u"HEAP_USED_p"_s);
        QVERIFY(QTest::qWaitFor([&] { return path->completer()->popup()->isVisible(); }, 5000));
        const QStringList offered = popupEntries(path->completer());
        QVERIFY2(offered.contains(u"jvm.mem.heap_used_percent"_s), qPrintable(offered.join(u", "_s)));
        for (const QString &entry : offered)
            QVERIFY2(entry.contains(u"heap_used_p"_s), qPrintable(entry));

        // A click on a path takes it and closes the list; every node then has its value.
        QAbstractItemView *popup = path->completer()->popup();
        const QModelIndex heapEntry = popup->model()->index(int(offered.indexOf(u"jvm.mem.heap_used_percent"_s)), 0);
        // Scrolling first keeps the entry's rect inside the viewport, so the click hits it.
        popup->scrollTo(heapEntry);
        QTest::mouseClick(popup->viewport(), Qt::LeftButton, {}, popup->visualRect(heapEntry).center());
        QCOMPARE(path->text(), u"jvm.mem.heap_used_percent"_s);
        QCOMPARE(store.statParams()[4].name, u"jvm.mem.heap_used_percent"_s);
        QVERIFY(QTest::qWaitFor([&] { return !popup->isVisible(); }, 5000));
        // After the path is chosen, metric 4 of each real node must be numeric. The unassigned
        // group is skipped because it has no stats.
        for (const ClusterNode &node : store.nodes()) {
            if (!node.isUnassignedGroup())
                QVERIFY2(store.nodeMetrics(node.id).at(4).value.is_number(), qPrintable(node.id));
        }

        // The type selector shows the chart's bounds and colour; they and the tick box edit the parameter.
        auto *min = rows[4]->findChild<QLineEdit *>(u"cluster-param-min"_s);
        auto *color = rows[4]->findChild<QLineEdit *>(u"cluster-param-color"_s);
        QVERIFY(!min->isVisible() && !color->isVisible());
        // Key_Down moves the type from index 0 to index 1, which is "graphic". The bounds and
        // colour fields appear only for that type.
        QTest::keyClick(rows[4]->findChild<QComboBox *>(u"cluster-param-type"_s), Qt::Key_Down);
        QCOMPARE(store.statParams()[4].type, u"graphic"_s);
        QVERIFY(min->isVisible() && color->isVisible());
        QTest::keyClicks(min, u"10"_s);
        QTest::keyClicks(color, u"#00ff00"_s);
        // Unticking row 0 disables the store's first parameter.
        QTest::mouseClick(rows[0]->findChild<QCheckBox *>(u"cluster-param-enabled"_s), Qt::LeftButton);
        QVERIFY(!store.statParams()[0].enabled);
        // min is stored as a JSON string "10", not as a number.
        QCOMPARE(compactJson(store.statParams()[4].min), u"\"10\""_s);
        QCOMPARE(store.statParams()[4].color, std::optional(u"#00ff00"_s));

        // "Save as" asks for a name; the trimmed name is stored with the working parameters.
        auto *saveName = view->findChild<QLineEdit *>(u"cluster-template-name"_s);
        auto *saveConfirm = view->findChild<QPushButton *>(u"cluster-template-form-save"_s);
        QVERIFY(!saveName->isVisible());
        QTest::mouseClick(view->findChild<QPushButton *>(u"cluster-template-save-as"_s), Qt::LeftButton);
        // Save as reveals the name field, focused and empty, with confirm disabled.
        QVERIFY(saveName->isVisible() && saveName->hasFocus() && saveName->text().isEmpty());
        QVERIFY(!saveConfirm->isEnabled());
        // A name of only spaces leaves confirm disabled. After "Heap  " it is enabled, and the
        // saved name is trimmed to "Heap".
        QTest::keyClicks(saveName, u"  "_s);
        QVERIFY(!saveConfirm->isEnabled());
        QTest::keyClicks(saveName, u"Heap  "_s);
        QVERIFY(saveConfirm->isEnabled());
        QTest::mouseClick(saveConfirm, Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return store.userTemplates().size() == 1; }, 5000));
        QVERIFY(!saveName->isVisible());
        // Reads the persisted template list straight from storage, so the checks cover what was
        // written, not only the in-memory state.
        const auto storedTemplates = [this] {
            return test::waitFor(m_session->storage.get(StorageKeys::clusterParamTemplates));
        };
        boost::json::value stored = storedTemplates();
        QVERIFY(stored.is_array() && stored.as_array().size() == 1);
        const boost::json::object &heap = stored.as_array()[0].as_object();
        QCOMPARE(compactJson(heap.at("name")), u"\"Heap\""_s);
        // User templates are saved with group "my". The whole working set of five parameters is
        // stored, including the disabled row 0.
        QCOMPARE(compactJson(heap.at("group")), u"\"my\""_s);
        const boost::json::array &storedParams = heap.at("statsParams").as_array();
        QCOMPARE(storedParams.size(), 5u);
        QCOMPARE(compactJson(storedParams[0].at("enabled")), u"false"_s);
        QCOMPARE(compactJson(storedParams[4].at("name")), u"\"jvm.mem.heap_used_percent\""_s);
        QCOMPARE(compactJson(storedParams[4].at("type")), u"\"graphic\""_s);
        QCOMPARE(compactJson(storedParams[4].at("color")), u"\"#00ff00\""_s);
        // After saving, the new template becomes active and gains Save and Delete controls.
        QCOMPARE(templateNames(*view), (QStringList { u"default"_s, u"Heap"_s }));
        QVERIFY(checkedTemplate(*view) && checkedTemplate(*view)->text() == u"Heap"_s);
        QCOMPARE(view->findChild<QLabel *>(u"cluster-param-template"_s)->text(), u"Heap"_s);
        QVERIFY(view->findChild<QWidget *>(u"cluster-template-save"_s)->isVisible());
        QVERIFY(view->findChild<QWidget *>(u"cluster-template-delete"_s)->isVisible());

        // Applying a template replaces the rows with its parameters.
        QTest::mouseClick(templateButtons(*view)[0], Qt::LeftButton);
        QVERIFY(checkedTemplate(*view) && checkedTemplate(*view)->text() == u"default"_s);
        rows = paramRows(*view);
        QCOMPARE(rows.size(), 4);
        QVERIFY(rows[0]->findChild<QCheckBox *>(u"cluster-param-enabled"_s)->isChecked());
        QVERIFY(!view->findChild<QWidget *>(u"cluster-template-delete"_s)->isVisible());
        // Going back to "Heap" restores all five rows, including the unticked row, the min text
        // and the type index.
        QTest::mouseClick(templateButtons(*view)[1], Qt::LeftButton);
        rows = paramRows(*view);
        QCOMPARE(rows.size(), 5);
        QVERIFY(!rows[0]->findChild<QCheckBox *>(u"cluster-param-enabled"_s)->isChecked());
        QCOMPARE(rows[4]->findChild<QLineEdit *>(u"cluster-param-name"_s)->text(), u"jvm.mem.heap_used_percent"_s);
        QCOMPARE(rows[4]->findChild<QLineEdit *>(u"cluster-param-min"_s)->text(), u"10"_s);
        QCOMPARE(rows[4]->findChild<QComboBox *>(u"cluster-param-type"_s)->currentIndex(), 1);

        // "Save" writes over the active template under its name: here without its first row.
        QTest::mouseClick(rows[0]->findChild<QWidget *>(u"cluster-param-remove"_s), Qt::LeftButton);
        QCOMPARE(paramRows(*view).size(), 4);
        // Save fills the name field with the active template's name. Confirming overwrites it, so
        // storage still holds one template, now with four parameters.
        QTest::mouseClick(view->findChild<QPushButton *>(u"cluster-template-save"_s), Qt::LeftButton);
        QCOMPARE(saveName->text(), u"Heap"_s);
        QTest::mouseClick(saveConfirm, Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return !saveName->isVisible(); }, 5000));
        stored = storedTemplates();
        QCOMPARE(stored.as_array().size(), 1u);
        QCOMPARE(stored.as_array()[0].at("statsParams").as_array().size(), 4u);
        QCOMPARE(templateNames(*view), (QStringList { u"default"_s, u"Heap"_s }));

        // "Delete" asks first; no keeps the template, yes removes it and applies the built-in one.
        auto *remove = view->findChild<QPushButton *>(u"cluster-template-delete"_s);
        // A false answer must show the question once and keep the template.
        m_session->dialogs.confirmAnswer = false;
        QTest::mouseClick(remove, Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return m_session->dialogs.messages.size() == 1; }, 5000));
        QCOMPARE(m_session->dialogs.messages.last(), u"Do you really want to delete this template?"_s);
        QCOMPARE(store.userTemplates().size(), 1);
        m_session->dialogs.confirmAnswer = true;
        QTest::mouseClick(remove, Qt::LeftButton);
        // A true answer empties both the store and storage, and the built-in template with its
        // four rows becomes active again.
        QVERIFY(QTest::qWaitFor([&] { return store.userTemplates().isEmpty(); }, 5000));
        QCOMPARE(compactJson(storedTemplates()), u"[]"_s);
        QCOMPARE(templateNames(*view), QStringList { u"default"_s });
        QVERIFY(checkedTemplate(*view) && checkedTemplate(*view)->text() == u"default"_s);
        QCOMPARE(paramRows(*view).size(), 4);

        // Closing the panel closes an open suggestion list with it (a click outside the list closes it anyway).
        path = paramRows(*view)[0]->findChild<QLineEdit *>(u"cluster-param-name"_s);
        QTest::mouseClick(path, Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return path->completer() && path->completer()->popup()->isVisible(); }, 5000));
        // Hiding through the store rather than the button checks that the panel's open completer
        // popup closes with it.
        store.setShowParams(false);
        QVERIFY(!panel->isVisible());
        QVERIFY(!path->completer()->popup()->isVisible());
        QCOMPARE(toggle->text(), u"Show parameters"_s);
        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(panel->isVisible());
        // The panel's own hide button also turns off showParams in the store.
        QTest::mouseClick(view->findChild<QPushButton *>(u"cluster-hide-params"_s), Qt::LeftButton);
        QVERIFY(!panel->isVisible() && !store.showParams());
    }

    // The line's joins are round: below the tip of a V, where flat segments alone leave a notch,
    // the line's colour is there, at both pixel ratios.
    void chartLineHasRoundJoins_data()
    {
        // Each row renders at one device pixel ratio. The probe points are in logical pixels and
        // are scaled by that ratio.
        QTest::addColumn<int>("ratio");
        QTest::newRow("1") << 1;
        QTest::newRow("2") << 2;
    }

    void chartLineHasRoundJoins()
    {
        QFETCH(int, ratio);
        SparklineData data;
        data.metricName = u"os.cpu.percent"_s;
        data.width = 249; // puts the tip (x = 44 + 95.5) on a pixel centre
        // A V shape: the middle point is the minimum, so the line dips to the bottom of the plot
        // and turns back up.
        data.points = { 100, 0, 100 };
        data.min = 0;
        data.max = 100;
        data.color = u"#ff0000"_s;
        QImage image(QSize(data.width, data.height) * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        // The background is black, so the red channel alone shows how much line colour lies on a
        // pixel.
        image.fill(Qt::black);
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing, true);
            sparkline::paintChart(painter, QPointF(0, 0), data, data.points, {});
        }
        // The tip is clamped to y = 8 + 68 - 4 = 72: the pixel under it, and two pixels lower only
        // the faint area fill.
        const auto at = [&](double x, double y) { return image.pixelColor(int(x * ratio), int(y * ratio)).red(); };
        QVERIFY2(at(139.5, 72.4) > 200, qPrintable(QString::number(at(139.5, 72.4))));
        // Two pixels below the tip, red must stay dim. This bounds how far a round join may spill
        // past the line.
        QVERIFY2(at(139.5, 74.5) < 40, qPrintable(QString::number(at(139.5, 74.5))));
    }

    // The grid values stand left of the plot and inside the chart, however wide they are.
    void chartGutterHoldsItsValues_data()
    {
        QTest::addColumn<QString>("metric");
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("high");
        // One range gives short labels (0 to 100); the other gives large byte values, testing wide
        // labels.
        QTest::newRow("percent") << u"os.cpu.percent"_s << 0.0 << 100.0;
        QTest::newRow("megabytes") << u"jvm.mem.heap_used_in_bytes"_s << 333.0e6 << 338.2e6;
    }

    void chartGutterHoldsItsValues()
    {
        QFETCH(QString, metric);
        QFETCH(double, low);
        QFETCH(double, high);
        SparklineData data;
        data.metricName = metric;
        data.width = 248;
        data.points = { low, high };
        data.color = u"#ff0000"_s;
        // The chart is painted 60 px right of the image edge, so anything drawn left of its origin
        // still lands in the image and can be detected.
        constexpr int margin = 60; // room to see anything drawn left of the chart
        QImage image(QSize(margin + data.width, data.height), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        {
            QPainter painter(&image);
            sparkline::paintChart(painter, QPointF(margin, 0), data, data.points, {});
        }
        int textFrom = image.width();
        int textTo = -1;
        int lineFrom = image.width();
        for (int y = 0; y < data.height - 20; ++y) { // above the "older"/"now" captions
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Bright grey pixels (equal channels above 60) are taken as value text. Strongly
                // red pixels are taken as the plotted line.
                if (c.red() > 60 && c.red() == c.green() && c.green() == c.blue()) {
                    textFrom = std::min(textFrom, x);
                    textTo = std::max(textTo, x);
                } else if (c.red() > 150 && c.green() < 80) {
                    lineFrom = std::min(lineFrom, x);
                }
            }
        }
        // Some text must be found; otherwise the two position checks would pass trivially.
        QVERIFY(textTo >= 0);
        QVERIFY2(textFrom >= margin, qPrintable(QString::number(textFrom)));
        // All text must end before the line's leftmost pixel, so labels stay in the gutter for
        // both widths.
        QVERIFY2(textTo < lineFrom, qPrintable(u"%1 %2"_s.arg(textTo).arg(lineFrom)));
    }

    void sparklineStatesAtPixelRatioTwo()
    {
        ClusterMetricSparkline chart;
        SparklineTexts texts { u"Start monitoring to collect chart data"_s, u"Collecting data…"_s, u"3 samples"_s,
            u"older"_s, u"now"_s };
        chart.setTexts(texts);
        SparklineData data;
        data.metricName = u"os.cpu.percent"_s;
        data.currentValue = 12.34;
        data.color = u"#ff0000"_s;
        data.active = false;
        data.points = { 10, 20, 30 };
        chart.setData(data);
        // The widget sizes itself to 248 wide and the height boxHeight computes for this data.
        QCOMPARE(chart.size(), QSize(248, sparkline::boxHeight(data)));

        const auto render = [&chart] {
            // Renders at device pixel ratio 2 into an image twice the widget's size.
            QImage image(chart.size() * 2, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(2);
            image.fill(Qt::black);
            chart.render(&image);
            return image;
        };
        // While inactive, the points exist but nothing red is drawn.
        QCOMPARE(colouredPixels(render(), Qt::red), 0); // not started: no drawing
        data.active = true;
        chart.setData(data);
        const QImage drawn = render();
        QCOMPARE(drawn.size(), QSize(496, 2 * sparkline::boxHeight(data)));
        // A 2 px line at ratio 2 is about 4 device pixels thick along ~190 px of plot.
        QVERIFY2(colouredPixels(drawn, Qt::red) > 500, qPrintable(QString::number(colouredPixels(drawn, Qt::red))));
        // Colours other than #rrggbb fall back to the default.
        QCOMPARE(sparkline::lineColor(u" red "_s), QColor(u"#e8b84a"_s));
        QCOMPARE(sparkline::lineColor(u" #00ff00 "_s), QColor(Qt::green));
    }

private:
    ClusterView *show()
    {
        // The view is parented to the window; setCentralWidget then owns it, so resetting the
        // window destroys it.
        auto *view = new ClusterView(m_session->cluster, m_session->connection, m_session->catalogue,
            m_session->dialogs, m_session->desktop, {}, m_window.get());
        m_window->setCentralWidget(view);
        m_window->show();
        // Failing to expose only warns, and the test goes on.
        if (!QTest::qWaitForWindowExposed(m_window.get()))
            qWarning("window not exposed");
        return view;
    }

    // Optional so init can create a fresh directory per test and cleanup can remove it after
    // storage is gone.
    std::optional<QTemporaryDir> m_dir;
    std::unique_ptr<Session> m_session;
    std::unique_ptr<QMainWindow> m_window;
    // Set only by tests that script their own responses; resetting it in cleanup is harmless when
    // it is empty.
    std::unique_ptr<test::LocalHttpServer> m_server;
};

// QTEST_MAIN supplies main(). The moc include is needed because the Q_OBJECT class is defined in
// this .cpp.
QTEST_MAIN(ClusterViewTest)
#include "cluster_view_test.moc"
