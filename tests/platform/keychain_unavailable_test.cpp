#include <QtTest>

#include <QDirIterator>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include "wait_for.h"

#include "platform/keychain_secret_store.h"

using namespace Qt::StringLiterals;

// Without any D-Bus session there is no keychain service: every operation fails with a clear
// PlatformError and nothing is written anywhere else instead.
class KeychainUnavailableTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void operationsFail_data();
    void operationsFail();

private:
    QTemporaryDir m_runtimeDir;
    QTemporaryDir m_home;
};

void KeychainUnavailableTest::initTestCase()
{
    // Before anything in this process has talked to a bus: no session address, no X11 to
    // autolaunch one from, and a runtime folder with no bus socket in it.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qunsetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtimeDir.path()));
    qputenv("HOME", QFile::encodeName(m_home.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.path()));
}

void KeychainUnavailableTest::operationsFail_data()
{
    QTest::addColumn<QString>("operation");
    QTest::newRow("write") << u"write"_s;
    QTest::newRow("read") << u"read"_s;
    QTest::newRow("remove") << u"remove"_s;
}

void KeychainUnavailableTest::operationsFail()
{
    QFETCH(QString, operation);
    kvn::KeychainSecretStore secrets(u"app.korvane.desktop.test"_s);
    try {
        if (operation == u"write"_s)
            kvn::test::waitFor(secrets.writeSecret(u"host_credentials"_s, u"{\"h\":{}}"_s));
        else if (operation == u"read"_s)
            kvn::test::waitFor(secrets.readSecret(u"host_credentials"_s));
        else
            kvn::test::waitFor(secrets.removeSecret(u"host_credentials"_s));
        QFAIL("the keychain must be unavailable without a D-Bus session");
    } catch (const kvn::PlatformError &error) {
        QVERIFY2(error.message().startsWith(u"The system keychain is not available: "_s),
            qPrintable(error.message()));
        QVERIFY2(error.message().size() > 40, qPrintable(error.message()));
    }
    // No plain-text copy next to the user's files.
    QDirIterator files(m_home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY2(!file.readAll().contains("{\"h\":{}}"), qPrintable(file.fileName()));
    }
}

QTEST_GUILESS_MAIN(KeychainUnavailableTest)
#include "keychain_unavailable_test.moc"
