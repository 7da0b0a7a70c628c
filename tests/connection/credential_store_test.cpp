/*
 * Checks CredentialStore against the real keychain and a SQLite storage in a temporary folder.
 * Host credentials are normalized and kept as one JSON map in a single keychain secret, and never
 * in SQLite. A counting wrapper around the keychain lets tests check how many writes a save, a
 * removal or a move from storage makes. init() gives each test new storage and keychain objects;
 * cleanup() first deletes the shared secret, so no entries carry over into the next test.
 */
#include <optional>
#include <vector>

#include <boost/json/value.hpp>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <qcoro/qcorotask.h>

#include "connection/credential_store.h"
#include "platform/keychain_secret_store.h"
#include "platform/sqlite_storage_adapter.h"
#include "wait_for.h"
#include "platform/storage_keys.h"
#include "json/json.h"
#include "support/test_env.h"

using namespace Qt::StringLiterals;
using namespace kvn;

namespace {

// The real keychain, with its writes counted.
class CountingSecretStore final : public SecretStore
{
public:
    // Forwards all three operations to the wrapped store and counts only writes.
    explicit CountingSecretStore(SecretStore &inner)
        : m_inner(inner)
    { }

    // Starts at zero for each test, because init() emplaces a new wrapper.
    int writes = 0;

    QCoro::Task<std::optional<QString>> readSecret(QString name) override
    {
        co_return co_await m_inner.readSecret(std::move(name));
    }
    QCoro::Task<> writeSecret(QString name, QString secret) override
    {
        ++writes;
        co_await m_inner.writeSecret(std::move(name), std::move(secret));
    }
    QCoro::Task<> removeSecret(QString name) override { co_await m_inner.removeSecret(std::move(name)); }

private:
    SecretStore &m_inner;
};

// Every byte SQLite keeps for the data folder, journals included.
QByteArray storedBytes(const QString &dir)
{
    // Joins the raw bytes of every file directly in the folder, so a secret cannot hide in a
    // journal or a side file that the storage API never returns.
    QByteArray bytes;
    const QStringList files = QDir(dir).entryList(QDir::Files);
    for (const QString &name : files) {
        QFile file(QDir(dir).filePath(name));
        if (file.open(QIODevice::ReadOnly))
            bytes += file.readAll();
    }
    return bytes;
}

boost::json::value json(const QString &text)
{
    // Dereferences without checking, so it is used only with literals known to parse.
    return *parseJson(text).value;
}

} // namespace

class CredentialStoreTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { KVN_REQUIRE_KEYRING_SESSION(); }

    void init()
    {
        QVERIFY(m_dir.emplace().isValid());
        m_storage.emplace(m_dir->path());
        QVERIFY2(m_storage->isOpen(), qPrintable(m_storage->openError()));
        m_keychain.emplace(u"app.korvane.test.credentials"_s);
        m_secrets.emplace(*m_keychain);
    }

    void cleanup()
    {
        // The secret is removed through the keychain before it is reset; the wrapper is reset
        // before the keychain it holds a reference to.
        test::waitFor(m_keychain->removeSecret(StorageKeys::hostCredentials));
        m_secrets.reset();
        m_keychain.reset();
        m_storage.reset();
        m_dir.reset();
    }

    void savedCredentialsLiveOnlyInTheKeychain()
    {
        CredentialStore store(*m_secrets, *m_storage);
        // Something of our own in SQLite, so the file is surely written.
        test::waitFor(m_storage->set(StorageKeys::lastHost, json(u"\"http://127.0.0.1:9200\""_s)));

        test::waitFor(store.saveHostCredentials(u" localhost:9200/ "_s,
            AuthRecord { AuthType::Basic, u" jürgen "_s, u"pässwörd-S3cret "_s, {}, {} }));
        // For an API key record the stored JSON keeps only apiKeyId, trimmed, and apiKey; the
        // username and password given here are dropped.
        test::waitFor(store.saveHostCredentials(u"https://es:9243"_s,
            AuthRecord { AuthType::ApiKey, u"x"_s, u"y"_s, u" id "_s, u"key-secret-XYZ"_s }));

        const std::optional<QString> secret
            = test::waitFor(m_keychain->readSecret(StorageKeys::hostCredentials));
        const QString expected
            = u"{\"http://127.0.0.1:9200\":{\"authType\":\"basic\",\"username\":\"jürgen\","
              "\"password\":\"pässwörd-S3cret \"},\"https://es:9243\":{\"authType\":\"apiKey\","
              "\"apiKeyId\":\"id\",\"apiKey\":\"key-secret-XYZ\"}}"_s;
        QCOMPARE(secret, expected);

        const std::optional<AuthRecord> found
            = test::waitFor(store.getHostCredentials(u"http://127.0.0.1:9200"_s));
        QCOMPARE(found, (AuthRecord { AuthType::Basic, u"jürgen"_s, u"pässwörd-S3cret "_s, {}, {} }));
        QCOMPARE(test::waitFor(store.loadHostCredentials()).size(), 2);

        // Storage has no credentials key, and the raw files contain the host (from lastHost) but
        // neither secret.
        QVERIFY(test::waitFor(m_storage->get(StorageKeys::hostCredentials)).is_null());
        const QByteArray bytes = storedBytes(m_dir->path());
        QVERIFY(bytes.contains("127.0.0.1:9200"));
        QVERIFY(!bytes.contains("S3cret"));
        QVERIFY(!bytes.contains("key-secret-XYZ"));
    }

    void blankHostStoresNothing()
    {
        CredentialStore store(*m_secrets, *m_storage);
        // A blank host writes nothing, so the secret is still absent rather than an empty map.
        test::waitFor(
            store.saveHostCredentials(u"  "_s, AuthRecord { AuthType::Basic, u"u"_s, u"p"_s, {}, {} }));
        QCOMPARE(test::waitFor(m_keychain->readSecret(StorageKeys::hostCredentials)), std::nullopt);
        QCOMPARE(test::waitFor(store.getHostCredentials(QString())), std::nullopt);
    }

    void invalidEntriesAreSkippedButKept()
    {
        const QString blankUser
            = u"{\"http://a\":{\"authType\":\"basic\",\"username\":\" \",\"password\":\"p\"}}"_s;
        test::waitFor(m_keychain->writeSecret(StorageKeys::hostCredentials, blankUser));
        CredentialStore store(*m_secrets, *m_storage);

        // An entry whose username is blank is skipped when loading, so neither the map nor a
        // lookup returns it.
        QVERIFY(test::waitFor(store.loadHostCredentials()).isEmpty());
        QCOMPARE(test::waitFor(store.getHostCredentials(u"http://a"_s)), std::nullopt);

        test::waitFor(
            store.saveHostCredentials(u"http://b"_s, AuthRecord { AuthType::Basic, u"u"_s, u"p"_s, {}, {} }));
        const QString stored = *test::waitFor(m_keychain->readSecret(StorageKeys::hostCredentials));
        // The stored text still begins with the original blank entry, minus its closing brace and
        // followed by a comma, so the new host was added after it.
        QVERIFY2(stored.startsWith(blankUser.chopped(1) + u','), qPrintable(stored));
    }

    void removeWritesOnlyWhenThereIsAnEntry()
    {
        CredentialStore store(*m_secrets, *m_storage);
        test::waitFor(
            store.saveHostCredentials(u"http://a"_s, AuthRecord { AuthType::Basic, u"u"_s, u"p"_s, {}, {} }));
        QCOMPARE(m_secrets->writes, 1);

        // Removing a host with no entry reads but does not write the secret.
        test::waitFor(store.removeHostCredentials(u"http://other"_s));
        QCOMPARE(m_secrets->writes, 1);
        test::waitFor(store.removeHostCredentials(u"a/"_s));
        QCOMPARE(m_secrets->writes, 2);
        QVERIFY(test::waitFor(store.loadHostCredentials()).isEmpty());
        QCOMPARE(test::waitFor(m_keychain->readSecret(StorageKeys::hostCredentials)), u"{}"_s);
    }

    void plainStoreEntriesMoveOnce()
    {
        test::waitFor(m_storage->set(StorageKeys::hostCredentials,
            json(u"{\"http://a\":{\"authType\":\"basic\",\"username\":\"plain-a\",\"password\":\"pa\"},"
                 "\"http://b\":{\"authType\":\"basic\",\"username\":\"plain-b\",\"password\":\"pb\"}}"_s)));
        test::waitFor(m_keychain->writeSecret(StorageKeys::hostCredentials,
            u"{\"http://a\":{\"authType\":\"basic\",\"username\":\"kept\",\"password\":\"k\"}}"_s));

        {
            CredentialStore store(*m_secrets, *m_storage);
            const HostCredentials credentials = test::waitFor(store.loadHostCredentials());
            QCOMPARE(credentials.value(u"http://a"_s).username, u"kept"_s);
            QCOMPARE(credentials.value(u"http://b"_s).username, u"plain-b"_s);
            QCOMPARE(m_secrets->writes, 1);
            QVERIFY(test::waitFor(m_storage->get(StorageKeys::hostCredentials)).is_null());
            QVERIFY(!storedBytes(m_dir->path()).contains("plain-b"));
        }

        // The next start finds nothing left to move.
        CredentialStore restarted(*m_secrets, *m_storage);
        // The storage key is gone after the move, so the restarted store makes no further write.
        QCOMPARE(test::waitFor(restarted.loadHostCredentials()).size(), 2);
        QCOMPARE(m_secrets->writes, 1);
    }

    void savesSideBySideKeepEveryEntry()
    {
        CredentialStore store(*m_secrets, *m_storage);
        // Each save reads, changes and writes the whole map; started together they take turns.
        std::vector<QCoro::Task<>> saves;
        for (int i = 0; i < 4; ++i)
            saves.push_back(store.saveHostCredentials(
                u"http://es%1:9200"_s.arg(i), AuthRecord { AuthType::Basic, u"user%1"_s.arg(i), u"pw"_s, {}, {} }));
        QCoro::Task<> removal = store.removeHostCredentials(u"http://es0:9200"_s);
        for (QCoro::Task<> &save : saves)
            test::waitFor(std::move(save));
        test::waitFor(std::move(removal));
        const HostCredentials credentials = test::waitFor(store.loadHostCredentials());
        QCOMPARE(credentials.keys(),
            (QStringList { u"http://es1:9200"_s, u"http://es2:9200"_s, u"http://es3:9200"_s }));
    }

private:
    std::optional<QTemporaryDir> m_dir;
    std::optional<SqliteStorageAdapter> m_storage;
    std::optional<KeychainSecretStore> m_keychain;
    std::optional<CountingSecretStore> m_secrets;
};

QTEST_GUILESS_MAIN(CredentialStoreTest)
#include "credential_store_test.moc"
