/*
 * Runs the server bar through the shared session fixture with no session bus, display or Wayland
 * socket, so no keychain can be reached, and with a new data directory per test passed in through
 * KORVANE_DATA_DIR. Both tests type a username, press save or clear, and wait for the one connect
 * attempt that follows before checking the dialog and the form.
 */
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "connection_view_fixture.h"

using namespace Qt::StringLiterals;
using namespace kvn;
using kvn::test::ServerBarSession;

// The server bar on a desktop whose keychain cannot be reached: saving or clearing credentials
// says why in a message dialog, and the connection still goes ahead with the typed fields.
class ServerBarNoKeychainViewTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void saveReportsTheKeychainAndStillConnects();
    void clearReportsTheKeychainAndResetsTheForm();

private:
    QTemporaryDir m_runtimeDir;
    std::unique_ptr<QTemporaryDir> m_dataDir;
};

void ServerBarNoKeychainViewTest::initTestCase()
{
    // Before anything has talked to a bus: no session bus, nothing to autolaunch one from.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qunsetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    // The runtime directory points at a temporary one, so nothing in a real one is found or
    // written.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtimeDir.path()));
}

void ServerBarNoKeychainViewTest::init()
{
    m_dataDir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dataDir->isValid());
    // Set in init, before any session exists, so each test's session reads its own empty
    // directory.
    qputenv("KORVANE_DATA_DIR", m_dataDir->path().toUtf8());
}

void ServerBarNoKeychainViewTest::saveReportsTheKeychainAndStillConnects()
{
    ServerBarSession session(m_dataDir->path());
    QVERIFY(session.start());
    // Loopback port 1 is the address these tests use as refused; only that an attempt finishes is
    // checked.
    QVERIFY(session.openAuthPanel(u"127.0.0.1:1"_s));
    QTest::keyClicks(session.find<QLineEdit>(u"auth-username"_s), u"elastic"_s);

    QSignalSpy attempts(&session.connection, &ConnectionStore::connectAttemptFinished);
    QTest::mouseClick(session.find<QPushButton>(u"auth-save"_s), Qt::LeftButton);
    // The connect attempt still happens although storing the credentials failed.
    QTRY_COMPARE(attempts.count(), 1);
    QCOMPARE(session.dialogs.messages.size(), 1);
    QVERIFY(!session.dialogs.messages.first().isEmpty());
    // The dialog shows exactly the error the connection store recorded.
    QCOMPARE(session.dialogs.messages.first(), session.connection.lastStorageError().value_or(QString()));
    QCOMPARE(session.connection.authUsername(), u"elastic"_s);
}

void ServerBarNoKeychainViewTest::clearReportsTheKeychainAndResetsTheForm()
{
    ServerBarSession session(m_dataDir->path());
    QVERIFY(session.start());
    QVERIFY(session.openAuthPanel(u"127.0.0.1:1"_s));
    QTest::keyClicks(session.find<QLineEdit>(u"auth-username"_s), u"elastic"_s);

    QSignalSpy attempts(&session.connection, &ConnectionStore::connectAttemptFinished);
    QTest::mouseClick(session.find<QPushButton>(u"auth-clear"_s), Qt::LeftButton);
    QTRY_COMPARE(attempts.count(), 1);
    QCOMPARE(session.dialogs.messages.size(), 1);
    // Although removing stored credentials failed, the panel closes and the form resets to no
    // authentication.
    QVERIFY(!session.find<QFrame>(u"auth-panel"_s)->isVisible());
    QCOMPARE(session.connection.authType(), AuthType::None);
    QCOMPARE(session.find<QLineEdit>(u"auth-username"_s)->text(), QString());
}

QTEST_MAIN(ServerBarNoKeychainViewTest)
#include "server_bar_no_keychain_view_test.moc"
