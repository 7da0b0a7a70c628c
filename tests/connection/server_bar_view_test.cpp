/*
 * Runs the server bar through the shared session fixture with a keyring session required and, for
 * the connecting tests, cluster URLs and Basic credentials taken from the environment. Each test
 * writes a new data directory into KORVANE_DATA_DIR, may seed storage or stored credentials
 * through the session before start, then drives widgets found by object name with simulated keys,
 * clicks and resizes. Results are read from three sides: the connection store's status and form
 * fields, the credentials stored for a host, and the widgets' text, style classes, sizes and
 * focus.
 */
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "widgets/spinner_button.h"
#include "widgets/status_pill.h"
#include "widgets/style_class.h"
#include "connection/server_menu_rows.h"
#include "connection_view_fixture.h"
#include "support/tab_order.h"
#include "support/test_env.h"
#include "wait_for.h"

using namespace Qt::StringLiterals;
using namespace kvn;
using kvn::test::ServerBarSession;

namespace {

// Upper bound for every wait that includes a network connection; bare QTRY checks use QtTest's
// default of five seconds.
constexpr int kConnectTimeoutMs = 15000;

// A Basic record in the shape stored credentials are compared against.
AuthRecord basicRecord(const QString &user, const QString &password)
{
    AuthRecord record;
    record.type = AuthType::Basic;
    record.username = user;
    record.password = password;
    return record;
}

// Returns the visible host row with the given entry id among the menu's descendants; hidden rows
// are passed over, and nullptr comes back when none matches.
ServerMenuHost *hostRow(QWidget *menu, const QString &id)
{
    const auto rows = menu->findChildren<ServerMenuHost *>();
    for (ServerMenuHost *row : rows) {
        if (row->entryId() == id && row->isVisible())
            return row;
    }
    return nullptr;
}

} // namespace

class ServerBarViewTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void enterInPasswordConnectsWithoutStoring();
    void saveStoresAndReconnects();
    void clearRemovesAndReconnectsWithoutAuth();
    void statusPillFollowsWindowWidth_data();
    void statusPillFollowsWindowWidth();
    void savedServerSelectionAppliesItsCredentials();
    void startAddressReplacesLastHost();
    void connectButtonIsDisabledWhileConnecting();
    void authPanelOpensAndClosesWithHostChanges();
    void compactMenuPanel();
    void leavingHostInputAppliesStoredCredentials();
    void statusPillSaysWhichAddressItIsAbout();
    void caretAfterTheAddressIsRewritten_data();
    void caretAfterTheAddressIsRewritten();
    void authFieldsStayReadable_data();
    void authFieldsStayReadable();

private:
    std::unique_ptr<QTemporaryDir> m_dataDir;
};

void ServerBarViewTest::initTestCase()
{
    // Requires a keyring session, since the tests below store and read credentials through it.
    KVN_REQUIRE_KEYRING_SESSION();
    // The app's base font, which the wide pill's 22 rem are measured in.
    QFont font = QApplication::font();
    // 22 rem at 14 px gives 308 px, the maximum width expected for the wide rows of
    // statusPillFollowsWindowWidth.
    font.setPixelSize(14);
    QApplication::setFont(font);
}

void ServerBarViewTest::init()
{
    m_dataDir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dataDir->isValid());
    // Set before any session is created, so each test's session reads its own empty directory.
    qputenv("KORVANE_DATA_DIR", m_dataDir->path().toUtf8());
}

void ServerBarViewTest::enterInPasswordConnectsWithoutStoring()
{
    KVN_REQUIRE_ENV(url, "KORVANE_TEST_BASIC_URL");
    KVN_REQUIRE_ENV(user, "KORVANE_TEST_BASIC_USER");
    KVN_REQUIRE_ENV(password, "KORVANE_TEST_BASIC_PASSWORD");
    ServerBarSession session(m_dataDir->path());
    // Removed first because the keyring lives outside the temporary directory, so the final check
    // that nothing is stored cannot rest on a record left from an earlier run.
    kvn::test::waitFor(session.credentials.removeHostCredentials(url));
    QVERIFY(session.start());

    QVERIFY(session.openAuthPanel(url));
    auto *passwordField = session.find<QLineEdit>(u"auth-password"_s);
    QCOMPARE(passwordField->echoMode(), QLineEdit::Password);
    QCOMPARE(passwordField->property("fieldName").toString(), u"kvn-cluster-pass"_s);
    QTest::keyClicks(session.find<QLineEdit>(u"auth-username"_s), user);
    QTest::keyClicks(passwordField, password);
    // Return in the password field connects with what is typed, without going through Save.
    QTest::keyClick(passwordField, Qt::Key_Return);

    QTRY_COMPARE_WITH_TIMEOUT(session.connection.status(), ConnectionStatus::Connected, kConnectTimeoutMs);
    QVERIFY(session.find<QLabel>(u"connection-status"_s)->text().startsWith(u"Version: "_s));
    // After a successful connect nothing is stored for the URL: Enter connects, only Save stores.
    QCOMPARE(kvn::test::waitFor(session.credentials.getHostCredentials(url)), std::nullopt);
}

void ServerBarViewTest::saveStoresAndReconnects()
{
    KVN_REQUIRE_ENV(url, "KORVANE_TEST_BASIC_URL");
    KVN_REQUIRE_ENV(user, "KORVANE_TEST_BASIC_USER");
    KVN_REQUIRE_ENV(password, "KORVANE_TEST_BASIC_PASSWORD");
    ServerBarSession session(m_dataDir->path());
    kvn::test::waitFor(session.credentials.removeHostCredentials(url));
    QVERIFY(session.start());

    QVERIFY(session.openAuthPanel(url));
    auto *save = session.find<QPushButton>(u"auth-save"_s);
    // Save is disabled while the form holds no credentials and enabled once a username is typed.
    QVERIFY(!save->isEnabled());
    QTest::keyClicks(session.find<QLineEdit>(u"auth-username"_s), user);
    QVERIFY(save->isEnabled());
    auto *passwordField = session.find<QLineEdit>(u"auth-password"_s);
    QTest::keyClicks(passwordField, password);
    QSignalSpy attempts(&session.connection, &ConnectionStore::connectAttemptFinished);
    // The first attempt comes from Return; Save's reconnect is the second one counted by the same
    // spy.
    QTest::keyClick(passwordField, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(attempts.count(), 1, kConnectTimeoutMs);
    QCOMPARE(session.connection.status(), ConnectionStatus::Connected);

    // Already connected with these credentials, Save still checks the cluster again.
    QCOMPARE(save->text(), u"Save"_s);
    QTest::mouseClick(save, Qt::LeftButton);
    // The button says that it worked, for a moment.
    QTRY_COMPARE(save->text(), u"Saved"_s);
    QVERIFY(hasStyleClass(save, u"done"_s));
    QTRY_COMPARE_WITH_TIMEOUT(attempts.count(), 2, kConnectTimeoutMs);
    // The second attempt's first argument is its result, true for success.
    QCOMPARE(attempts.last().at(0).toBool(), true);
    QCOMPARE(kvn::test::waitFor(session.credentials.getHostCredentials(url)),
        std::optional(basicRecord(user, password)));
    QVERIFY(session.dialogs.messages.isEmpty());
    // The Saved label goes back to Save within four seconds, and the done class goes with it.
    QTRY_COMPARE_WITH_TIMEOUT(save->text(), u"Save"_s, 4000);
    QVERIFY(!hasStyleClass(save, u"done"_s));
}

void ServerBarViewTest::clearRemovesAndReconnectsWithoutAuth()
{
    KVN_REQUIRE_ENV(url, "KORVANE_TEST_BASIC_URL");
    KVN_REQUIRE_ENV(user, "KORVANE_TEST_BASIC_USER");
    KVN_REQUIRE_ENV(password, "KORVANE_TEST_BASIC_PASSWORD");
    ServerBarSession session(m_dataDir->path());
    // Stored credentials plus a last host make start reconnect to that host with them.
    kvn::test::waitFor(session.credentials.saveHostCredentials(url, basicRecord(user, password)));
    kvn::test::waitFor(session.storage.set(StorageKeys::lastHost, toJsonString(url)));

    // The last host comes back with its stored credentials.
    QVERIFY(session.start());
    QCOMPARE(session.connection.status(), ConnectionStatus::Connected);
    QCOMPARE(session.find<QLineEdit>(u"host-input"_s)->text(), normalizeHost(url));
    // The auth toggle carries the active class while credentials are set.
    QVERIFY(session.find<QToolButton>(u"auth-toggle"_s)->property("class").toString().contains(u"active"_s));

    QVERIFY(session.openAuthPanel());
    // The panel shows the stored username for the restored host.
    QCOMPARE(session.find<QLineEdit>(u"auth-username"_s)->text(), user);
    QSignalSpy attempts(&session.connection, &ConnectionStore::connectAttemptFinished);
    QTest::mouseClick(session.find<QPushButton>(u"auth-clear"_s), Qt::LeftButton);

    QTRY_COMPARE_WITH_TIMEOUT(attempts.count(), 1, kConnectTimeoutMs);
    QVERIFY(!session.find<QFrame>(u"auth-panel"_s)->isVisible());
    QCOMPARE(session.connection.authType(), AuthType::None);
    QCOMPARE(session.find<QLineEdit>(u"auth-username"_s)->text(), QString());
    QCOMPARE(session.find<QLineEdit>(u"auth-password"_s)->text(), QString());
    // Clear removes the stored record as well as emptying the form.
    QCOMPARE(kvn::test::waitFor(session.credentials.getHostCredentials(url)), std::nullopt);
    // Without credentials the guarded listener refuses.
    QCOMPARE(session.connection.status(), ConnectionStatus::Error);
    QCOMPARE(session.find<QLabel>(u"connection-status"_s)->text(), u"Authentication failed"_s);
}

void ServerBarViewTest::statusPillFollowsWindowWidth_data()
{
    // Each row gives the window width, whether the address is a live cluster, whether the bar
    // should be compact, and the pill's expected maximum width in pixels.
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<bool>("compact");
    QTest::addColumn<int>("maxWidth");

    QTest::newRow("1200 connected: version text") << 1200 << true << false << 308;
    // 800 and 500 px are compact widths; at 600 px and below the connected pill drops the
    // "Version: " prefix, so 800 still shows it within 140 px while 500 shows the bare version
    // within 72 px.
    QTest::newRow("800 connected: version text in 140 px") << 800 << true << true << 140;
    QTest::newRow("500 connected: bare version") << 500 << true << true << 72;
    QTest::newRow("1200 refused: whole detail") << 1200 << false << false << 308;
    QTest::newRow("500 refused: detail cut to 72 px") << 500 << false << true << 72;
}

void ServerBarViewTest::statusPillFollowsWindowWidth()
{
    QFETCH(int, width);
    QFETCH(bool, reachable);
    QFETCH(bool, compact);
    QFETCH(int, maxWidth);
    // Unreachable rows use loopback port 1; reachable rows need a cluster URL from the
    // environment.
    QString address = u"http://127.0.0.1:1"_s;
    if (reachable) {
        KVN_REQUIRE_ENV(url, "KORVANE_TEST_ES_URL");
        address = url;
    }
    ServerBarSession session(m_dataDir->path());
    QVERIFY(session.start());
    session.window.resize(width, 700);
    // Waits for the resize to switch the layout before anything is typed, since the pill's width
    // depends on it.
    QTRY_COMPARE(session.bar->isCompact(), compact);

    auto *host = session.find<QLineEdit>(u"host-input"_s);
    QTest::keyClicks(host, address);
    QTest::keyClick(host, Qt::Key_Return);
    // Waits until the attempt ends, whether it connected or failed.
    QTRY_VERIFY_WITH_TIMEOUT(!session.connection.isConnecting(), kConnectTimeoutMs);

    auto *pill = session.find<QLabel>(u"connection-status"_s);
    QVERIFY(pill->isVisible());
    QCOMPARE(pill->maximumWidth(), maxWidth);
    // The tooltip starts with the status text on its own line and names the address the status is
    // about.
    QVERIFY(pill->toolTip().startsWith(session.connection.statusText() + u'\n'));
    QVERIFY(pill->toolTip().contains(*session.connection.statusHost()));
    QVERIFY(pill->sizeHint().width() <= maxWidth);
    const QString classes = pill->property("class").toString();
    if (reachable) {
        const QString version = *session.connection.version();
        // At 500 px the text is the version alone; at 800 and 1200 it carries the "Version: "
        // prefix.
        QCOMPARE(pill->text(), width <= 600 ? version : u"Version: "_s + version);
        QVERIFY(classes.contains(u"success"_s));
    } else {
        // The detail, cut with an ellipsis where it does not fit.
        const QString detail = *session.connection.errorDetail();
        const QString text = pill->text();
        // Accepts the whole detail, or a prefix of it plus an ellipsis: text "abc…" passes when
        // the detail starts with "abc", since chopped(1) drops the ellipsis before comparing.
        QVERIFY2(text == detail || (text.endsWith(u"…"_s) && detail.startsWith(text.chopped(1))),
            qPrintable(text));
        // The cut text, measured in the pill's own font, must fit the maximum width.
        QVERIFY(pill->fontMetrics().horizontalAdvance(text) <= maxWidth);
        if (width <= 600)
            QVERIFY(text.endsWith(u"…"_s));
        QVERIFY(classes.contains(u"error"_s));
    }
}

void ServerBarViewTest::savedServerSelectionAppliesItsCredentials()
{
    KVN_REQUIRE_ENV(securedUrl, "KORVANE_TEST_BASIC_URL");
    KVN_REQUIRE_ENV(openUrl, "KORVANE_TEST_ES_URL");
    KVN_REQUIRE_ENV(user, "KORVANE_TEST_BASIC_USER");
    KVN_REQUIRE_ENV(password, "KORVANE_TEST_BASIC_PASSWORD");
    ServerBarSession session(m_dataDir->path());
    // The secured URL gets stored Basic credentials, and the open one is made sure to have none.
    kvn::test::waitFor(session.credentials.saveHostCredentials(securedUrl, basicRecord(user, password)));
    kvn::test::waitFor(session.credentials.removeHostCredentials(openUrl));
    // Two saved top-level hosts, with ids s and o, written to the servers preference before start.
    boost::json::array saved;
    saved.push_back({ { "id", "s" }, { "name", "Secured" }, { "host", toJsonString(securedUrl) },
        { "is_group", false } });
    saved.push_back(
        { { "id", "o" }, { "name", "Open" }, { "host", toJsonString(openUrl) }, { "is_group", false } });
    kvn::test::waitFor(session.storage.set(StorageKeys::serversPref, saved));
    QVERIFY(session.start());

    // Credentials typed for some other cluster are replaced by the chosen host's stored ones.
    session.connection.setAuthType(AuthType::Basic);
    session.connection.setAuthUsername(u"stranger"_s);
    ServerDropdown *dropdown = session.dropdown();
    QTest::mouseClick(dropdown, Qt::LeftButton);
    ServerMenuHost *row = hostRow(dropdown->menuPanel(), u"s"_s);
    QVERIFY(row);
    // Clicking the entry's name label chooses the server.
    QTest::mouseClick(row->findChild<QLabel *>(u"entry-name"_s), Qt::LeftButton);
    // The menu closes as soon as a server is chosen.
    QVERIFY(!dropdown->isMenuOpen());
    QTRY_COMPARE_WITH_TIMEOUT(session.connection.status(), ConnectionStatus::Connected, kConnectTimeoutMs);
    // The stored username has replaced the typed "stranger".
    QCOMPARE(session.connection.authUsername(), user);
    QCOMPARE(session.find<QLineEdit>(u"host-input"_s)->text(), normalizeHost(securedUrl));
    // The dropdown shows the chosen entry's name followed by the arrow.
    QCOMPARE(dropdown->text(), u"Secured ▾"_s);

    // A host without stored credentials: the form is emptied and it connects without them.
    QTest::mouseClick(dropdown, Qt::LeftButton);
    row = hostRow(dropdown->menuPanel(), u"o"_s);
    QVERIFY(row);
    QTest::mouseClick(row->findChild<QLabel *>(u"entry-name"_s), Qt::LeftButton);
    // Polled rather than checked at once, since the form may be cleared after the click returns.
    QTRY_COMPARE(session.connection.authType(), AuthType::None);
    QCOMPARE(session.connection.authUsername(), QString());
    QTRY_COMPARE_WITH_TIMEOUT(session.connection.host(), normalizeHost(openUrl), kConnectTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(session.connection.status(), ConnectionStatus::Connected, kConnectTimeoutMs);
    QCOMPARE(dropdown->text(), u"Open ▾"_s);
    QVERIFY(session.openAuthPanel());
    QCOMPARE(session.find<QLineEdit>(u"auth-username"_s)->text(), QString());
}

void ServerBarViewTest::startAddressReplacesLastHost()
{
    KVN_REQUIRE_ENV(url, "KORVANE_TEST_ES_URL");
    // The session gets the cluster URL as a start address, while storage names an unreachable last
    // host; the start address must win.
    ServerBarSession session(m_dataDir->path(), url);
    kvn::test::waitFor(session.storage.set(StorageKeys::lastHost, "http://127.0.0.1:1"));
    QVERIFY(session.start());
    QTRY_COMPARE_WITH_TIMEOUT(session.connection.status(), ConnectionStatus::Connected, kConnectTimeoutMs);
    QCOMPARE(session.find<QLineEdit>(u"host-input"_s)->text(), normalizeHost(url));
}

void ServerBarViewTest::connectButtonIsDisabledWhileConnecting()
{
    KVN_REQUIRE_ENV(url, "KORVANE_TEST_ES_URL");
    ServerBarSession session(m_dataDir->path());
    QVERIFY(session.start());
    auto *button = session.find<SpinnerButton>(u"connect-button"_s);
    QCOMPARE(button->toolTip(), u"Connect"_s);
    QCOMPARE(button->accessibleName(), u"Connect"_s);
    QTest::keyClicks(session.find<QLineEdit>(u"host-input"_s), url);

    auto *pill = session.find<QLabel>(u"connection-status"_s);
    QStringList pillTexts;
    // Records the pill text on each state change, so a passing "Connecting..." is caught even if
    // it is replaced before a later check could see it.
    QObject::connect(&session.connection, &ConnectionStore::connectionStateChanged, &session.window,
        [&] { pillTexts.append(pill->text()); });
    QTest::mouseClick(button, Qt::LeftButton);
    // Checked straight after the click: the button is disabled and spinning until the attempt
    // ends.
    QVERIFY(!button->isEnabled());
    QVERIFY(button->isSpinning());
    // The address's stored credentials are looked up first, then the pill says what happens.
    QTRY_VERIFY(pillTexts.contains(u"Connecting..."_s));
    QTRY_COMPARE_WITH_TIMEOUT(session.connection.status(), ConnectionStatus::Connected, kConnectTimeoutMs);
    QVERIFY(button->isEnabled());
    QVERIFY(!button->isSpinning());
}

void ServerBarViewTest::authPanelOpensAndClosesWithHostChanges()
{
    ServerBarSession session(m_dataDir->path());
    QVERIFY(session.start());
    auto *toggle = session.find<QToolButton>(u"auth-toggle"_s);
    auto *panel = session.find<QFrame>(u"auth-panel"_s);
    QCOMPARE(toggle->toolTip(), u"Show authentication settings"_s);
    QVERIFY(!panel->isVisible());

    // Opening the panel selects Basic authentication by itself.
    QTest::mouseClick(toggle, Qt::LeftButton);
    QTRY_VERIFY(panel->isVisible());
    QVERIFY(toggle->isChecked());
    QCOMPARE(session.connection.authType(), AuthType::Basic);
    QCOMPARE(session.find<QComboBox>(u"auth-type"_s)->currentText(), u"Basic (username / password)"_s);
    // An open panel alone does not mark the toggle active; a typed credential does.
    QVERIFY(!toggle->property("class").toString().contains(u"active"_s));
    QTest::keyClicks(session.find<QLineEdit>(u"auth-username"_s), u"elastic"_s);
    QVERIFY(toggle->property("class").toString().contains(u"active"_s));
    QCOMPARE(session.find<QLabel>(u"auth-hint"_s)->text(),
        u"Use HTTPS for production clusters. Credentials are stored on this device only."_s);
    // Built when first opened, the panel still takes its place in the Tab order of the widget tree.
    const QStringList tree = kvn::test::treeTabOrder(&session.window);
    QVERIFY2(tree.contains(u"auth-username"_s) && tree.contains(u"auth-ca-file"_s), qPrintable(tree.join(u", "_s)));
    // Tab order from the auth type combo onwards must match the widget tree's order from the same
    // point.
    QCOMPARE(kvn::test::tabOrderFrom(&session.window, u"auth-type"_s), tree.mid(tree.indexOf(u"auth-type"_s)));

    // Choosing API key empties the basic fields and shows the key fields.
    auto *type = session.find<QComboBox>(u"auth-type"_s);
    // setCurrentIndex alone does not emit activated, so it is emitted by hand as a user's choice
    // would; index 1 is API key.
    type->setCurrentIndex(1);
    Q_EMIT type->activated(1);
    QCOMPARE(session.connection.authType(), AuthType::ApiKey);
    QCOMPARE(session.connection.authUsername(), QString());
    QVERIFY(session.find<QLineEdit>(u"auth-api-key"_s)->isVisible());
    QVERIFY(!session.find<QLineEdit>(u"auth-username"_s)->isVisible());

    // Any change of the host closes the panel.
    QTest::keyClicks(session.find<QLineEdit>(u"host-input"_s), u"l"_s);
    QVERIFY(!panel->isVisible());
    QVERIFY(!toggle->isChecked());
}

void ServerBarViewTest::compactMenuPanel()
{
    ServerBarSession session(m_dataDir->path());
    QVERIFY(session.start());
    auto *gear = session.find<QToolButton>(u"settings-gear"_s);
    auto *menuButton = session.find<QToolButton>(u"header-menu-button"_s);
    auto *panel = session.find<QWidget>(u"header-menu-panel"_s);
    auto *brandName = session.find<QLabel>(u"brand-name"_s);
    QVERIFY(gear->isVisible());
    QVERIFY(!menuButton->isVisible());

    // 700 px is narrow enough for the compact layout, which hides the gear and brand name behind
    // the menu button.
    session.window.resize(700, 700);
    QTRY_VERIFY(session.bar->isCompact());
    QVERIFY(!gear->isVisible());
    QVERIFY(menuButton->isVisible());
    QVERIFY(!brandName->isVisible());
    QCOMPARE(menuButton->accessibleName(), u"Open menu"_s);

    QTest::mouseClick(menuButton, Qt::LeftButton);
    QVERIFY(panel->isVisible());
    QCOMPARE(panel->accessibleName(), u"Menu"_s);
    QCOMPARE(menuButton->accessibleName(), u"Close menu"_s);
    QVERIFY(panel->findChild<QWidget *>(u"settings-body"_s));
    // A click in the panel's settings body leaves it open, while a click on the main area closes
    // it.
    QTest::mouseClick(panel->findChild<QWidget *>(u"settings-body"_s), Qt::LeftButton);
    QVERIFY(panel->isVisible());
    QTest::mouseClick(session.find<QWidget>(u"app-main"_s), Qt::LeftButton);
    QVERIFY(!panel->isVisible());

    QTest::mouseClick(menuButton, Qt::LeftButton);
    QVERIFY(panel->isVisible());
    // Widening out of compact mode closes an open panel and brings back the gear and brand name.
    session.window.resize(1100, 700);
    QTRY_VERIFY(!session.bar->isCompact());
    QVERIFY(!panel->isVisible());
    QVERIFY(gear->isVisible());
    QVERIFY(brandName->isVisible());
}

void ServerBarViewTest::leavingHostInputAppliesStoredCredentials()
{
    // An address stored with Basic credentials ops/pw; the test removes them again at its end.
    const QString stored = u"http://10.9.9.9:9200"_s;
    ServerBarSession session(m_dataDir->path());
    kvn::test::waitFor(session.credentials.saveHostCredentials(stored, basicRecord(u"ops"_s, u"pw"_s)));
    QVERIFY(session.start());
    // The window must be active for the host input to take and lose focus.
    QApplication::setActiveWindow(&session.window);
    QVERIFY(QTest::qWaitForWindowActive(&session.window));
    auto *host = session.find<QLineEdit>(u"host-input"_s);
    host->setFocus();
    QTRY_VERIFY(host->hasFocus());

    // A stored address fills the form in when the input loses the focus, not while typing.
    session.connection.setAuthType(AuthType::Basic);
    session.connection.setAuthUsername(u"typed"_s);
    QTest::keyClicks(host, u"10.9.9.9:9200"_s);
    QCOMPARE(session.connection.authUsername(), u"typed"_s);
    session.find<QToolButton>(u"auth-toggle"_s)->setFocus();
    QTRY_COMPARE(session.connection.authUsername(), u"ops"_s);
    QCOMPARE(session.connection.authPassword(), u"pw"_s);
    // Removed here because the keyring lives outside the temporary data directory and would carry
    // the record into later tests or runs.
    kvn::test::waitFor(session.credentials.removeHostCredentials(stored));
}

void ServerBarViewTest::statusPillSaysWhichAddressItIsAbout()
{
    KVN_REQUIRE_ENV(url, "KORVANE_TEST_ES_URL");
    ServerBarSession session(m_dataDir->path());
    QVERIFY(session.start());
    auto *host = session.find<QLineEdit>(u"host-input"_s);
    auto *pill = session.find<StatusPill>(u"connection-status"_s);
    // Replaces the whole input: selectAll, then typing over the selection.
    const auto retype = [host](const QString &text) {
        host->selectAll();
        QTest::keyClicks(host, text);
    };
    QTest::keyClicks(host, url);
    QTest::keyClick(host, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(session.connection.status(), ConnectionStatus::Connected, kConnectTimeoutMs);
    const QString connected = normalizeHost(url);
    // The tooltip is the status text followed by the connected address on a "Cluster: " line.
    QCOMPARE(pill->toolTip(), session.connection.statusText() + u"\nCluster: "_s + connected);
    QVERIFY(!pill->isDimmed());

    // Another address in the input changes nothing yet: the pill still speaks of the connected
    // cluster, says so, and steps back.
    retype(u"10.9.9.9:9200"_s);
    QCOMPARE(session.connection.status(), ConnectionStatus::Connected);
    QVERIFY(pill->isDimmed());
    QVERIFY(hasStyleClass(pill, u"dimmed"_s));
    QVERIFY(hasStyleClass(pill, u"success"_s));
    QVERIFY(pill->toolTip().contains(u"Cluster: "_s + connected));
    QVERIFY(pill->toolTip().endsWith(u"Press Enter to connect to it."_s));

    // The connected address written another way is the same cluster.
    retype(QString(connected).remove(u"http://"_s) + u'/');
    QVERIFY(!pill->isDimmed());
    QVERIFY(!pill->toolTip().contains(u"Press Enter"_s));

    // A failed attempt speaks of the address it tried.
    retype(u"127.0.0.1:1"_s);
    QTest::keyClick(host, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(session.connection.status(), ConnectionStatus::Error, kConnectTimeoutMs);
    QVERIFY(pill->toolTip().contains(u"Cluster: http://127.0.0.1:1"_s));
    QVERIFY(!pill->isDimmed());
    // Retyping the working cluster dims the pill, which now speaks of the failed address, and
    // keeps its error class.
    retype(url);
    QVERIFY(pill->isDimmed());
    QVERIFY(hasStyleClass(pill, u"error"_s));

    // The language follows.
    session.catalogue.setLanguage(u"de"_s);
    QVERIFY(pill->toolTip().contains(u"Cluster: http://127.0.0.1:1"_s));
    // The trailing hint switches to the German catalogue's connection.statusOtherHost text.
    QVERIFY(pill->toolTip().endsWith(*Catalogue::rawText(u"de"_s, u"connection.statusOtherHost"_s)));
}

void ServerBarViewTest::caretAfterTheAddressIsRewritten_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("caret"); // -1: where typing left it, at the end
    QTest::addColumn<int>("expected");

    // "http://127.0.0.1:1" is 18 characters long.
    QTest::newRow("scheme added: the caret stays at the end") << u"127.0.0.1:1"_s << -1 << 18;
    QTest::newRow("scheme added: the caret stays after the same character") << u"127.0.0.1:1"_s << 3 << 10;
    QTest::newRow("localhost replaced: the caret goes to the end") << u"localhost:1"_s << 4 << 18;
}

void ServerBarViewTest::caretAfterTheAddressIsRewritten()
{
    QFETCH(QString, typed);
    QFETCH(int, caret);
    QFETCH(int, expected);
    ServerBarSession session(m_dataDir->path());
    QVERIFY(session.start());
    QApplication::setActiveWindow(&session.window);
    QVERIFY(QTest::qWaitForWindowActive(&session.window));
    auto *host = session.find<QLineEdit>(u"host-input"_s);
    host->setFocus();
    QTRY_VERIFY(host->hasFocus());
    QTest::keyClicks(host, typed);
    if (caret >= 0)
        host->setCursorPosition(caret);
    QTest::keyClick(host, Qt::Key_Return);
    // Return starts a connect and the input is rewritten to the normalised address; polled, since
    // the rewrite may come after the key event.
    QTRY_COMPARE_WITH_TIMEOUT(host->text(), u"http://127.0.0.1:1"_s, kConnectTimeoutMs);
    // The rewrite must not take the focus away from the input.
    QVERIFY(host->hasFocus());
    QCOMPARE(host->cursorPosition(), expected);
}

void ServerBarViewTest::authFieldsStayReadable_data()
{
    QTest::addColumn<int>("width");
    QTest::newRow("1200: one line") << 1200;
    QTest::newRow("800 compact: fields on their own line") << 800;
    QTest::newRow("500 compact") << 500;
}

void ServerBarViewTest::authFieldsStayReadable()
{
    QFETCH(int, width);
    ServerBarSession session(m_dataDir->path());
    QVERIFY(session.start());
    session.window.resize(width, 700);
    // The bar is compact at 960 px and below.
    QTRY_COMPARE(session.bar->isCompact(), width <= 960);
    QVERIFY(session.openAuthPanel(u"es.example.org:9200"_s));
    auto *type = session.find<QComboBox>(u"auth-type"_s);
    type->setCurrentIndex(1);
    // Index 1 is API key; activated is emitted by hand because setCurrentIndex does not emit it.
    Q_EMIT type->activated(1);
    auto *keyId = session.find<QLineEdit>(u"auth-api-key-id"_s);
    auto *key = session.find<QLineEdit>(u"auth-api-key"_s);
    QTRY_VERIFY(keyId->isVisible());
    // Polled, as the layout may settle after the field is shown; the key id field must reach at
    // least 180 px.
    QTRY_VERIFY(keyId->width() >= 180);
    // Key id and key fields share the width, within 1 px of rounding.
    QVERIFY(std::abs(key->width() - keyId->width()) <= 1);
    // The bar's minimum width still fits the window.
    QVERIFY(session.bar->minimumSizeHint().width() <= width);
    const auto *panel = session.find<QFrame>(u"auth-panel"_s);
    const int typeTop = type->mapTo(panel, QPoint()).y();
    const int keyIdTop = keyId->mapTo(panel, QPoint()).y();
    // Above 960 px the key id's top is within the type combo's height of the combo's top, so on
    // the same line; when compact it starts below the combo.
    if (width > 960)
        QVERIFY(std::abs(keyIdTop - typeTop) < type->height());
    else
        QVERIFY(keyIdTop >= typeTop + type->height());
    QVERIFY(session.find<QPushButton>(u"auth-save"_s)->isVisible());
}

QTEST_MAIN(ServerBarViewTest)
#include "server_bar_view_test.moc"
