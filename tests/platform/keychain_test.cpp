/*
 * Writes, replaces, reads and removes a secret in the system keychain through KeychainSecretStore,
 * and waitFor drives each asynchronous call to completion. initTestCase lets these tests run only
 * when the keyring session marker variable is set.
 */
#include <QtTest>

#include <qcoro/qcorotask.h>

#include "wait_for.h"

#include "platform/build_config.h"
#include "platform/keychain_secret_store.h"
#include "platform/storage_keys.h"
#include "json/json.h"

using namespace Qt::StringLiterals;

// Runs inside the private keyring session of scripts/lib/keyring-session.
class KeychainTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void credentialsRoundTrip();
    void missingSecretReadsAsNothing();
};

void KeychainTest::initTestCase()
{
    if (!qEnvironmentVariableIsSet("KORVANE_IN_KEYRING_SESSION")) {
        // On CI a missing session is a setup error and fails the run. Elsewhere the test is
        // skipped, and the message names the command that runs it.
        if (qEnvironmentVariableIsSet("CI"))
            QFAIL("not inside the private keyring session");
        QSKIP("needs the private keyring session: scripts/lib/keyring-session ctest -L keychain");
    }
}

void KeychainTest::credentialsRoundTrip()
{
    kvn::KeychainSecretStore secrets(QStringLiteral(KORVANE_APP_ID));
    const QString name = kvn::StorageKeys::hostCredentials;
    // The value mixes non-ASCII letters, symbols and escaped quotes, so the round trip shows that
    // nothing is re-encoded on the way.
    const QString credentials
        = uR"({"http://localhost:9200":{"authType":"basic","username":"elastic","password":"pä$$ \"w\"✓"},"https://es:9243":{"authType":"apiKey","apiKeyId":"id1","apiKeySecret":"s3cr3t"}})"_s;

    kvn::test::waitFor(secrets.writeSecret(name, credentials));
    const std::optional<QString> read = kvn::test::waitFor(secrets.readSecret(name));
    QVERIFY(read);
    QCOMPARE(*read, credentials);
    QVERIFY(kvn::parseJson(*read).ok());

    const QString replaced = uR"({})"_s;
    kvn::test::waitFor(secrets.writeSecret(name, replaced));
    // value_or gives a readable placeholder in the failure output when the read returns nothing.
    QCOMPARE(kvn::test::waitFor(secrets.readSecret(name)).value_or(u"(nothing)"_s), replaced);

    kvn::test::waitFor(secrets.removeSecret(name));
    // After removal a read yields an empty optional, not an empty string.
    QVERIFY(!kvn::test::waitFor(secrets.readSecret(name)));
    // Removing again is not an error.
    kvn::test::waitFor(secrets.removeSecret(name));
}

void KeychainTest::missingSecretReadsAsNothing()
{
    kvn::KeychainSecretStore secrets(QStringLiteral(KORVANE_APP_ID));
    // A name that was never written reads as an empty optional rather than throwing.
    QVERIFY(!kvn::test::waitFor(secrets.readSecret(u"never_written_secret"_s)));
}

QTEST_GUILESS_MAIN(KeychainTest)
#include "keychain_test.moc"
