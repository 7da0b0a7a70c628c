/*
 * Builds the credential stack by hand in a process whose bus and display variables are cleared and
 * whose home and XDG directories all point into one temporary directory, so the keychain store
 * cannot reach any service. Storage, credential store and connection store are rebuilt in init
 * over a fresh data directory and destroyed in cleanup, so every test starts from empty storage.
 * Results are read back through the storage adapter and from the raw files in the data directory.
 */
#include <boost/json/value.hpp>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <qcoro/qcorotask.h>

#include "await_failure.h"
#include "connection/connection_store.h"
#include "connection/credential_store.h"
#include "platform/keychain_secret_store.h"
#include "platform/network_http_adapter.h"
#include "platform/sqlite_storage_adapter.h"
#include "platform/storage_keys.h"
#include "support/test_env.h"
#include "json/json.h"
#include "wait_for.h"

using namespace Qt::StringLiterals;
using namespace kvn;

// Without a D-Bus session no keychain can be reached: saving credentials says so and keeps
// them nowhere else, the old plain copy stays until it can be moved, and connecting with the
// typed credentials still works.
class CredentialsUnavailableTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Before anything in this process has talked to a bus.
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        qunsetenv("DISPLAY");
        qunsetenv("WAYLAND_DISPLAY");
        // Home, runtime, data and config locations all go to the one temporary directory, so
        // anything written while looking for a keychain lands there and not in a real profile.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_home.path()));
        qputenv("HOME", QFile::encodeName(m_home.path()));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.path()));
    }

    void init()
    {
        QVERIFY(m_dir.emplace().isValid());
        // This order is required: each object is built from the ones before it, so storage comes
        // first, then credentials over the secret store and storage, then the connection store
        // over all three.
        m_storage.emplace(m_dir->path());
        m_credentials.emplace(m_secrets, *m_storage);
        m_store.emplace(m_http, *m_storage, *m_credentials);
    }

    void cleanup()
    {
        // Reset in the reverse of init's order, so nothing outlives what it was built from.
        m_store.reset();
        m_credentials.reset();
        m_storage.reset();
        m_dir.reset();
    }

    void saveReportsTheKeychainAndStoresNothing()
    {
        ConnectionStore &store = *m_store;
        store.setHost(u"http://127.0.0.1:9200"_s);
        store.setAuthType(AuthType::Basic);
        store.setAuthUsername(u"user"_s);
        store.setAuthPassword(u"typed-S3cret"_s);
        QSignalSpy failed(&store, &ConnectionStore::credentialStorageFailed);

        // The save must come back false, with credentialStorageFailed emitted exactly once.
        QVERIFY(!kvn::test::waitFor(store.saveAuthCredentials()));

        QCOMPARE(failed.size(), 1);
        const QString message = failed.first().first().toString();
        QVERIFY2(message.contains(u"keychain"_s), qPrintable(message));
        QCOMPARE(store.lastStorageError(), message);
        QCOMPARE(store.authPassword(), u"typed-S3cret"_s);
        QVERIFY(kvn::test::waitFor(m_storage->get(StorageKeys::hostCredentials)).is_null());
        // Scans the raw bytes of every file in the data directory, so a plaintext copy anywhere in
        // the database files would be caught, not only one under the credentials key.
        QVERIFY(!allStoredBytes().contains("typed-S3cret"));
    }

    void plainCopyStaysUntilItCanBeMoved()
    {
        const QString plain
            = u"{\"http://a\":{\"authType\":\"basic\",\"username\":\"u\",\"password\":\"p\"}}"_s;
        // Seeds a plaintext credentials record for one host directly under the credentials key.
        kvn::test::waitFor(m_storage->set(StorageKeys::hostCredentials, *parseJson(plain).value));

        const std::optional<QString> failure
            = kvn::test::waitFor(test::failureOf(m_credentials->loadHostCredentials()));
        QVERIFY(failure.value_or(QString()).contains(u"keychain"_s));

        // Compared as text with the seeded string, so the record must be neither removed nor
        // rewritten after the failed load.
        QCOMPARE(compactJson(kvn::test::waitFor(m_storage->get(StorageKeys::hostCredentials))), plain);
    }

    void applyingCredentialsKeepsOrClearsTheForm()
    {
        ConnectionStore &store = *m_store;
        store.setAuthType(AuthType::Basic);
        store.setAuthUsername(u"typed"_s);

        // Without the second argument a failed lookup leaves the typed username in place and
        // records a storage error.
        kvn::test::waitFor(store.applyCredentialsForHost(u"http://a"_s));
        QCOMPARE(store.authUsername(), u"typed"_s);
        QVERIFY(store.lastStorageError().has_value());

        // A chosen saved server must not get the credentials typed for another host.
        kvn::test::waitFor(store.applyCredentialsForHost(u"http://a"_s, true));
        QCOMPARE(store.authRecord(), AuthRecord {});
    }

    void connectingWithTypedCredentialsStillWorks()
    {
        KVN_REQUIRE_ENV(url, "KORVANE_TEST_BASIC_URL");
        KVN_REQUIRE_ENV(user, "KORVANE_TEST_BASIC_USER");
        KVN_REQUIRE_ENV(password, "KORVANE_TEST_BASIC_PASSWORD");
        ConnectionStore &store = *m_store;
        store.setAuthType(AuthType::Basic);
        store.setAuthUsername(user);
        store.setAuthPassword(password);

        // Saving fails here, yet the connect that follows must still succeed with credentials held
        // only in the form.
        QVERIFY(!kvn::test::waitFor(store.saveAuthCredentials(url)));
        QVERIFY(kvn::test::waitFor(store.connect(url)));
        QCOMPARE(store.status(), ConnectionStatus::Connected);
    }

private:
    // Concatenates the files directly in the data directory; subdirectories are not entered and
    // files that fail to open are skipped.
    QByteArray allStoredBytes() const
    {
        QByteArray bytes;
        const QDir dir(m_dir->path());
        const QStringList files = dir.entryList(QDir::Files);
        for (const QString &name : files) {
            QFile file(dir.filePath(name));
            if (file.open(QIODevice::ReadOnly))
                bytes += file.readAll();
        }
        return bytes;
    }

    QTemporaryDir m_home;
    std::optional<QTemporaryDir> m_dir;
    NetworkHttpAdapter m_http;
    KeychainSecretStore m_secrets { u"app.korvane.test.unavailable"_s };
    std::optional<SqliteStorageAdapter> m_storage;
    std::optional<CredentialStore> m_credentials;
    // Held in optionals so init and cleanup can build and destroy them per test, while the HTTP
    // adapter and secret store live for the whole run.
    std::optional<ConnectionStore> m_store;
};

QTEST_GUILESS_MAIN(CredentialsUnavailableTest)
#include "credentials_unavailable_test.moc"
