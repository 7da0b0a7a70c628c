/*
 * Checks the minisign verifier, semantic version parsing and ordering, the update URL rules and
 * the update target name. initTestCase generates two key pairs with the external minisign tool in
 * a temporary folder, and every signing test depends on that step. Signatures made by the tool are
 * verified, then altered line by line through withLine, and each alteration must produce the
 * verifier's specific error text. Each data-driven slot pairs a _data function that adds rows with
 * a test function that runs once per row.
 */
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "minisign_tool.h"
#include "platform/http_updater.h"
#include "platform/minisign.h"
#include "platform/semantic_version.h"

using namespace kvn;
using namespace Qt::StringLiterals;

namespace {

// Replaces one line of a signature file, counting from 0, and keeps the \n separators. The index
// must be below the number of lines.
QByteArray withLine(const QByteArray &signatureFile, int index, const QByteArray &line)
{
    QList<QByteArray> lines = signatureFile.split('\n');
    lines[index] = line;
    return lines.join('\n');
}

} // namespace

// Signatures made by the minisign tool itself, checked by our verifier.
class MinisignTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // generate returns an empty string on success, so any failure shows up as the tool's error
        // text in the mismatch.
        QVERIFY(m_dir.isValid());
        QCOMPARE(m_key.generate(), QString());
        QCOMPARE(m_otherKey.generate(), QString());
    }

    void publicKeyFileIsRead()
    {
        const QByteArray file = m_key.publicKeyFile();
        const std::optional<MinisignPublicKey> key = parseMinisignPublicKeyFile(file);
        QVERIFY(key);
        // The key id is 8 bytes and the public key is 32 bytes.
        QCOMPARE(key->keyId.size(), 8);
        QCOMPARE(key->key.size(), 32);
        // The id as the file's comment prints it.
        const QByteArray comment = "untrusted comment: minisign public key " + key->keyIdText().toLatin1();
        QVERIFY2(file.startsWith(comment), file.constData());
        // A base64 line too short to hold an id and a key is refused, and so is the key line on
        // its own without its comment line.
        QVERIFY(!parseMinisignPublicKeyFile("untrusted comment: x\nRWQ=\n"));
        QVERIFY(!parseMinisignPublicKeyFile(file.split('\n').at(1)));
    }

    void signaturesVerify_data()
    {
        QTest::addColumn<bool>("legacy");
        QTest::newRow("prehashed") << false;
        QTest::newRow("legacy") << true;
    }

    void signaturesVerify()
    {
        QFETCH(bool, legacy);
        // The 18-character line repeated 1000 times gives 18000 bytes of data.
        const QByteArray data = QByteArray("korvane installer\n").repeated(1000);
        const QByteArray signature = m_key.sign(data, legacy, u"timestamp:1 file:korvane.deb"_s);
        QVERIFY(!signature.isEmpty());
        // The first two characters of the signature line are RU for prehashed signatures and RW
        // for legacy ones.
        QCOMPARE(signature.split('\n').at(1).left(2), legacy ? QByteArray("RW") : QByteArray("RU"));
        QCOMPARE(minisignVerificationError(data, signature, m_key.publicKey()), std::nullopt);
        // Windows line ends are read too.
        QByteArray crlf = signature;
        crlf.replace("\n", "\r\n");
        QCOMPARE(minisignVerificationError(data, crlf, m_key.publicKey()), std::nullopt);

        QByteArray tampered = data;
        // Changing one byte, or dropping the last byte, must each fail the data signature.
        tampered[100] = 'X';
        QCOMPARE(minisignVerificationError(tampered, signature, m_key.publicKey()),
            u"the signature does not match the file"_s);
        QCOMPARE(minisignVerificationError(data.left(data.size() - 1), signature, m_key.publicKey()),
            u"the signature does not match the file"_s);

        // A mismatched key id gets its own message, which names both ids.
        const QString wrongKey = u"the file is signed with key %1, not with the update key %2"_s.arg(
            m_key.publicKey().keyIdText(), m_otherKey.publicKey().keyIdText());
        QCOMPARE(minisignVerificationError(data, signature, m_otherKey.publicKey()), wrongKey);
        // The other key under this key's id still does not verify.
        MinisignPublicKey impostor = m_otherKey.publicKey();
        impostor.keyId = m_key.publicKey().keyId;
        QCOMPARE(minisignVerificationError(data, signature, impostor), u"the signature does not match the file"_s);

        // The trusted comment is covered by the global signature.
        const QByteArray changedComment = withLine(signature, 2, "trusted comment: timestamp:1 file:other.deb");
        QCOMPARE(minisignVerificationError(data, changedComment, m_key.publicKey()),
            u"the trusted comment's signature does not match"_s);
    }

    void malformedSignatureFilesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("signature");
        QTest::addColumn<QString>("error");
        // The rows are built from a real prehashed signature, so each row breaks exactly one part
        // of it.
        const QByteArray good = m_key.sign("data", false);
        const QString notMinisign = u"the signature is not a minisign signature file"_s;
        QTest::newRow("empty") << QByteArray() << notMinisign;
        // Keeping only three lines drops the global signature line.
        QTest::newRow("three lines") << good.split('\n').mid(0, 3).join('\n') << notMinisign;
        QTest::newRow("no trusted comment") << withLine(good, 2, "comment: x") << notMinisign;
        QTest::newRow("bad base64") << withLine(good, 1, "RU!!") << notMinisign;
        QTest::newRow("short global signature") << withLine(good, 3, "AAAA") << notMinisign;
        QByteArray line = QByteArray::fromBase64(good.split('\n').at(1));
        line[1] = 'X';
        QTest::newRow("unknown algorithm") << withLine(good, 1, line.toBase64())
                                           << u"the signature uses an unknown algorithm"_s;
    }

    void malformedSignatureFilesAreRefused()
    {
        QFETCH(QByteArray, signature);
        QFETCH(QString, error);
        QCOMPARE(minisignVerificationError("data", signature, m_key.publicKey()), error);
    }

    void semanticVersionsCompare_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("order");
        // order is the sign expected from compareSemanticVersions(a, b); the test also checks that
        // the reversed call gives -order.
        QTest::newRow("minor by number") << u"2.10.0"_s << u"2.9.9"_s << 1;
        QTest::newRow("patch") << u"2.2.3"_s << u"2.2.4"_s << -1;
        QTest::newRow("major") << u"10.0.0"_s << u"9.99.99"_s << 1;
        // A leading v is accepted and ignored, and build metadata after + takes no part in the
        // order.
        QTest::newRow("same") << u"2.2.3"_s << u"v2.2.3"_s << 0;
        QTest::newRow("build ignored") << u"2.2.3+abc"_s << u"2.2.3"_s << 0;
        // A release ranks above its pre-releases, and numeric identifiers compare as numbers, so
        // 10 comes after 9. Numbers rank below text, and a longer identifier list ranks above its
        // own prefix.
        QTest::newRow("release after rc") << u"2.3.0"_s << u"2.3.0-rc.1"_s << 1;
        QTest::newRow("numeric pre-release ids") << u"1.0.0-rc.10"_s << u"1.0.0-rc.9"_s << 1;
        QTest::newRow("numeric before text") << u"1.0.0-1"_s << u"1.0.0-alpha"_s << -1;
        QTest::newRow("longer pre-release") << u"1.0.0-alpha.1"_s << u"1.0.0-alpha"_s << 1;
    }

    void semanticVersionsCompare()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, order);
        const auto x = parseSemanticVersion(a);
        const auto y = parseSemanticVersion(b);
        QVERIFY(x && y);
        QCOMPARE(compareSemanticVersions(*x, *y), order);
        QCOMPARE(compareSemanticVersions(*y, *x), -order);
    }

    void notSemanticVersions_data()
    {
        QTest::addColumn<QString>("text");
        // These are refused: too few or too many parts, leading zeros in the core or in numeric
        // pre-release parts, and non-numeric parts. So are an empty pre-release, plain words and a
        // major number too large for the parser.
        for (const QString &text : { u""_s, u"2.2"_s, u"2.2.3.4"_s, u"02.2.3"_s, u"2.2.x"_s, u"2.2.3-"_s,
                 u"2.2.3-01"_s, u"latest"_s, u"99999999999999999999.0.0"_s })
            QTest::newRow(qPrintable(text.isEmpty() ? u"empty"_s : text)) << text;
    }

    void notSemanticVersions()
    {
        QFETCH(QString, text);
        QVERIFY(!parseSemanticVersion(text));
    }

    void updateUrls_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("https") << u"https://korvane.app/updates/latest.json"_s << true;
        // Plain http is allowed only for loopback hosts, whether IPv4, IPv6 or the localhost name.
        // Other hosts, private ones included, other schemes and relative URLs are refused.
        QTest::newRow("http loopback") << u"http://127.0.0.1:8080/x.deb"_s << true;
        QTest::newRow("http localhost") << u"http://localhost/x.deb"_s << true;
        QTest::newRow("http ipv6 loopback") << u"http://[::1]:9/x.deb"_s << true;
        QTest::newRow("http elsewhere") << u"http://korvane.app/x.deb"_s << false;
        QTest::newRow("http private net") << u"http://10.0.0.5/x.deb"_s << false;
        QTest::newRow("file") << u"file:///tmp/x.deb"_s << false;
        QTest::newRow("ftp") << u"ftp://korvane.app/x.deb"_s << false;
        QTest::newRow("relative") << u"/x.deb"_s << false;
    }

    void updateUrls()
    {
        QFETCH(QString, url);
        QFETCH(bool, allowed);
        QCOMPARE(isAllowedUpdateUrl(QUrl(url)), allowed);
    }

    // The expected name holds only on a Linux x86-64 build.
    void runningTarget() { QCOMPARE(updateTargetName(), u"linux-x86_64"_s); }

private:
    QTemporaryDir m_dir;
    // The tools are declared after m_dir, so the folder exists before they take its path.
    test::MinisignTool m_key { m_dir.path(), u"release"_s };
    test::MinisignTool m_otherKey { m_dir.path(), u"other"_s };
};

QTEST_GUILESS_MAIN(MinisignTest)
#include "minisign_test.moc"
