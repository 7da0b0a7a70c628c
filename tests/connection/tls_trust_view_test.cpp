/*
 * Drives the server bar's window through TLS trust flows against an HTTPS test cluster whose URL
 * and CA file come from environment variables. A ServerBarSession builds the window, storage and
 * connection on one data directory, and opening a second session on the same directory stands in
 * for a restart that must read stored trust back. Trust is stored under the TLS trust key as an
 * object keyed by origin, whose entry holds a "sha256" pin; pinOf and storedTrust read that form
 * directly. Dialog answers and chosen file paths are scripted on session.dialogs before each
 * click.
 */
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QtTest>

#include "connection_view_fixture.h"
#include "platform/tls_trust.h"
#include "support/test_env.h"
#include "wait_for.h"
#include "widgets/status_pill.h"

using namespace Qt::StringLiterals;
using namespace kvn;

namespace {

// The certificate the HTTPS front presents, read by a handshake of our own.
QSslCertificate presentedCertificate(const QString &url)
{
    // Every SSL error is ignored so that the handshake completes against the private authority;
    // after 10 s without encryption a null certificate is returned, and its fingerprint then comes
    // out empty.
    const QUrl parsed(url);
    QSslSocket socket;
    QObject::connect(&socket, &QSslSocket::sslErrors, &socket, [&socket] { socket.ignoreSslErrors(); });
    socket.connectToHostEncrypted(parsed.host(), quint16(parsed.port()));
    if (!socket.waitForEncrypted(10000))
        return QSslCertificate();
    return socket.peerCertificate();
}

// Returns the raw stored value, which is null when nothing has ever been written.
boost::json::value storedTrust(StorageAdapter &storage)
{
    return kvn::test::waitFor(storage.get(StorageKeys::tlsTrust));
}

QString pinOf(const boost::json::value &trust, const QString &origin)
{
    // Expects {origin: {"sha256": fingerprint}} and returns an empty string when the origin, the
    // key or a string value is missing.
    const boost::json::value *entry = jsonMember(trust, origin.toStdString());
    const boost::json::value *pin = entry ? jsonMember(*entry, "sha256") : nullptr;
    return pin && pin->is_string() ? toQString(pin->get_string()) : QString();
}

// start() allows 10 s; a restart reconnects over TLS first, which takes longer on a busy machine.
bool started(kvn::test::ServerBarSession &session)
{
    // The spy exists before show(), so a start signalled during show is counted rather than
    // missed.
    QSignalSpy spy(session.bar, &ServerBar::started);
    session.window.show();
    return spy.count() > 0 || spy.wait(60000);
}

QString shownStatus(kvn::test::ServerBarSession &session)
{
    // The status pill's accessible name carries the status text, so the test can look for the
    // fingerprint in it.
    return session.find<StatusPill>(u"connection-status"_s)->accessibleName();
}

} // namespace

// A cluster whose certificate comes from a private authority (the HTTPS front's own CA): it is
// refused until the user trusts that one certificate or gives the authority's file, and a pinned
// origin presenting another certificate is refused with both fingerprints named.
class TlsTrustViewTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // A fresh directory per test keeps pins from one test out of the next; within a test the
        // same directory is reused for restarts.
        m_dataDir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dataDir->isValid());
    }

    void unknownAuthorityIsTrustedByItsFingerprint()
    {
        KVN_REQUIRE_ENV(url, "KORVANE_TEST_HTTPS_URL");
        const QSslCertificate presented = presentedCertificate(url);
        QVERIFY(!presented.isNull());
        const QString fingerprint = sha256Fingerprint(presented);
        const QString origin = originOf(url);

        {
            kvn::test::ServerBarSession session(m_dataDir->path());
            QVERIFY(started(session));
            // The first connect fails because the issuer is unknown, and the failure carries the
            // fingerprint of the presented certificate.
            QVERIFY(!kvn::test::waitFor(session.connection.connect(url)));
            const auto failure = session.connection.tlsFailure();
            QVERIFY(failure);
            QCOMPARE(failure->problem, TlsProblem::UntrustedIssuer);
            QCOMPARE(failure->certificate.sha256, fingerprint);
            const QString detail = session.connection.errorDetail().value_or(QString());
            QVERIFY2(detail.contains(u"is not trusted"_s), qPrintable(detail));
            QVERIFY2(detail.contains(fingerprint), qPrintable(detail));
            QVERIFY(shownStatus(session).contains(fingerprint));

            auto *trust = session.find<QPushButton>(u"tls-trust-button"_s);
            QTRY_VERIFY(trust->isVisible());
            QCOMPARE(trust->text(), u"Trust this certificate…"_s);
            // The answer is set before the click because the scripted dialog replies at once.
            session.dialogs.confirmAnswer = true;
            QTest::mouseClick(trust, Qt::LeftButton);
            // Confirming the trust stores the pin and reconnects, after which the trust button
            // hides.
            QTRY_COMPARE(session.connection.status(), ConnectionStatus::Connected);
            QVERIFY(!trust->isVisible());

            QCOMPARE(session.dialogs.confirmTitles, QStringList { u"Trust this certificate?"_s });
            const QString question = session.dialogs.messages.constLast();
            // The question must name the subject, issuer, fingerprint, origin and the expiry date
            // written in UTC as yyyy-MM-dd.
            const QStringList parts { u"Subject: CN=127.0.0.1"_s, u"Issuer: CN=Korvane Test CA"_s,
                u"SHA-256: "_s + fingerprint, origin, presented.expiryDate().toUTC().toString(u"yyyy-MM-dd"_s) };
            for (const QString &part : parts)
                QVERIFY2(question.contains(part), qPrintable(question));
            QCOMPARE(pinOf(storedTrust(session.storage), origin), fingerprint);
        }

        // The pin is remembered: the next start connects at once.
        kvn::test::ServerBarSession restarted(m_dataDir->path());
        QVERIFY(started(restarted));
        QVERIFY2(kvn::test::waitFor(restarted.connection.connect(url)),
            qPrintable(restarted.connection.errorDetail().value_or(QString())));
    }

    void declinedTrustStoresNothing()
    {
        KVN_REQUIRE_ENV(url, "KORVANE_TEST_HTTPS_URL");
        kvn::test::ServerBarSession session(m_dataDir->path());
        QVERIFY(started(session));
        QVERIFY(!kvn::test::waitFor(session.connection.connect(url)));
        auto *trust = session.find<QPushButton>(u"tls-trust-button"_s);
        QTRY_VERIFY(trust->isVisible());
        session.dialogs.confirmAnswer = false;
        QTest::mouseClick(trust, Qt::LeftButton);
        // Waits until the question has been asked, then gives any reconnect 200 ms to happen
        // before checking that the status is still Error.
        QTRY_COMPARE(session.dialogs.confirmTitles.size(), 1);
        QTest::qWait(200);
        QCOMPARE(session.connection.status(), ConnectionStatus::Error);
        // Declining writes nothing at all, so the stored value stays null.
        QVERIFY(storedTrust(session.storage).is_null());
    }

    void changedCertificateNamesBothFingerprints()
    {
        KVN_REQUIRE_ENV(url, "KORVANE_TEST_HTTPS_URL");
        KVN_REQUIRE_ENV(caFile, "KORVANE_TEST_CA_FILE");
        const QString origin = originOf(url);
        const QString presented = sha256Fingerprint(presentedCertificate(url));
        QVERIFY(!presented.isEmpty());
        // What a front with another certificate looks like from a client that pinned the old one.
        const QString pinned = QString::fromLatin1(QByteArray(32, '\x5a').toHex(':').toUpper());

        for (const bool withAuthority : { false, true }) {
            // Each pass uses its own directory, so the pin written below is the only stored trust.
            QTemporaryDir dataDir;
            kvn::test::ServerBarSession session(dataDir.path());
            boost::json::object entry { { "sha256", toJsonString(pinned) } };
            // The pin is written before the session starts, so startup reads it as an existing
            // pin.
            kvn::test::waitFor(session.storage.set(
                StorageKeys::tlsTrust, boost::json::object { { origin.toStdString(), entry } }));
            // Even an authority that vouches for the new certificate does not overrule the pin.
            if (withAuthority)
                session.http.addCaCertificates(QSslCertificate::fromPath(caFile));
            QVERIFY(started(session));

            QVERIFY(!kvn::test::waitFor(session.connection.connect(url)));
            const QString detail = session.connection.errorDetail().value_or(QString());
            QVERIFY2(detail.contains(u"has changed"_s), qPrintable(detail));
            QVERIFY2(detail.contains(pinned), qPrintable(detail));
            QVERIFY2(detail.contains(presented), qPrintable(detail));
            const auto failure = session.connection.tlsFailure();
            QVERIFY(failure);
            QCOMPARE(failure->problem, TlsProblem::CertificateChanged);
            QCOMPARE(failure->pinnedSha256, pinned);
            // A refused connect leaves the old pin stored.
            QCOMPARE(pinOf(storedTrust(session.storage), origin), pinned);

            // Trusting the new one is a deliberate step that names both again.
            auto *trust = session.find<QPushButton>(u"tls-trust-button"_s);
            QTRY_VERIFY(trust->isVisible());
            session.dialogs.confirmAnswer = true;
            QTest::mouseClick(trust, Qt::LeftButton);
            QTRY_COMPARE(session.connection.status(), ConnectionStatus::Connected);
            const QString question = session.dialogs.messages.constLast();
            QVERIFY2(question.contains(pinned) && question.contains(presented), qPrintable(question));
            // After confirmation the new fingerprint replaces the old one in storage.
            QCOMPARE(pinOf(storedTrust(session.storage), origin), presented);
        }
    }

    // The front keeps its new authority afterwards; KORVANE_TEST_CA_FILE holds that one.
    void renewedFrontIsRefusedUntilTrustedAgain()
    {
        KVN_REQUIRE_ENV(url, "KORVANE_TEST_HTTPS_URL");
        const QString before = sha256Fingerprint(presentedCertificate(url));
        QVERIFY(!before.isEmpty());
        {
            kvn::test::ServerBarSession session(m_dataDir->path());
            QVERIFY(started(session));
            QVERIFY(!kvn::test::waitFor(session.connection.connect(url)));
            session.dialogs.confirmAnswer = true;
            QTest::mouseClick(session.find<QPushButton>(u"tls-trust-button"_s), Qt::LeftButton);
            QTRY_COMPARE(session.connection.status(), ConnectionStatus::Connected);
        }

        QProcess renew;
        // Runs the cluster script to renew the front's certificate, allowing it 60 s and failing
        // with its error output.
        renew.start(QStringLiteral(KORVANE_SOURCE_DIR "/testenv/cluster"), { u"renew-tls"_s });
        QVERIFY(renew.waitForFinished(60000));
        QVERIFY2(renew.exitCode() == 0, renew.readAllStandardError().constData());
        QString after;
        // Polls for up to 60 s until the front presents a certificate with a different
        // fingerprint.
        QTRY_VERIFY_WITH_TIMEOUT(
            !(after = sha256Fingerprint(presentedCertificate(url))).isEmpty() && after != before, 60000);

        kvn::test::ServerBarSession restarted(m_dataDir->path());
        QVERIFY(started(restarted));
        // The restart still holds the old pin, so the renewed certificate is refused as changed
        // and both fingerprints are named.
        QVERIFY(!kvn::test::waitFor(restarted.connection.connect(url)));
        const QString detail = restarted.connection.errorDetail().value_or(QString());
        QVERIFY2(detail.contains(u"has changed"_s), qPrintable(detail));
        QVERIFY2(detail.contains(before) && detail.contains(after), qPrintable(detail));
        QCOMPARE(restarted.connection.tlsFailure()->problem, TlsProblem::CertificateChanged);
    }

    void caFileOfTheAuthorityConnects()
    {
        KVN_REQUIRE_ENV(url, "KORVANE_TEST_HTTPS_URL");
        KVN_REQUIRE_ENV(caFile, "KORVANE_TEST_CA_FILE");
        {
            kvn::test::ServerBarSession session(m_dataDir->path());
            QVERIFY(started(session));
            QVERIFY(session.openAuthPanel(url));
            auto *useCa = session.find<QPushButton>(u"auth-ca-file"_s);
            QCOMPARE(useCa->text(), u"Use a CA file…"_s);
            // The scripted open dialog returns the CA file path when the button asks for a file.
            session.dialogs.openPath = caFile;
            QTest::mouseClick(useCa, Qt::LeftButton);
            QTRY_COMPARE(session.connection.status(), ConnectionStatus::Connected);
            // The file request's title names the origin the authority will apply to.
            QCOMPARE(session.dialogs.openRequests,
                QStringList { u"Certificate authorities for %1"_s.arg(originOf(url)) });
            // Trust by CA file records the path and no pin.
            QCOMPARE(session.connection.originTrust(url).caFile, caFile);
            QVERIFY(session.connection.originTrust(url).pinnedSha256.isEmpty());
        }
        kvn::test::ServerBarSession restarted(m_dataDir->path());
        QVERIFY(started(restarted));
        QVERIFY2(kvn::test::waitFor(restarted.connection.connect(url)),
            qPrintable(restarted.connection.errorDetail().value_or(QString())));
    }

    // The authentication panel says what the host's origin trusts; Forget drops it, and the
    // next connect meets the private authority as a stranger again.
    void trustIsShownAndForgotten_data()
    {
        QTest::addColumn<bool>("byCaFile");
        QTest::newRow("pinned certificate") << false;
        QTest::newRow("CA file") << true;
    }

    void trustIsShownAndForgotten()
    {
        QFETCH(bool, byCaFile);
        KVN_REQUIRE_ENV(url, "KORVANE_TEST_HTTPS_URL");
        KVN_REQUIRE_ENV(caFile, "KORVANE_TEST_CA_FILE");
        kvn::test::ServerBarSession session(m_dataDir->path());
        QVERIFY(started(session));
        QVERIFY(session.openAuthPanel(url));
        auto *panel = session.find<QFrame>(u"auth-panel"_s);
        auto *trustLine = session.find<QLabel>(u"auth-trust"_s);
        auto *forget = session.find<QPushButton>(u"auth-forget-trust"_s);
        // isVisibleTo(panel) tests the widgets' own visibility whether or not the panel itself is
        // showing.
        QVERIFY(!trustLine->isVisibleTo(panel));
        QVERIFY(!forget->isVisibleTo(panel));

        QString expected;
        if (byCaFile) {
            session.dialogs.openPath = caFile;
            QTest::mouseClick(session.find<QPushButton>(u"auth-ca-file"_s), Qt::LeftButton);
            expected = u"CA file: "_s + QDir::toNativeSeparators(caFile);
        } else {
            QVERIFY(!kvn::test::waitFor(session.connection.connect(url)));
            auto *trust = session.find<QPushButton>(u"tls-trust-button"_s);
            QTRY_VERIFY(trust->isVisible());
            session.dialogs.confirmAnswer = true;
            QTest::mouseClick(trust, Qt::LeftButton);
            expected = u"Trusted certificate SHA-256 "_s + sha256Fingerprint(presentedCertificate(url));
        }
        QTRY_COMPARE(session.connection.status(), ConnectionStatus::Connected);
        // Reopens the panel if connecting closed it.
        QVERIFY(panel->isVisible() || session.openAuthPanel());
        QCOMPARE(trustLine->text(), expected);
        QVERIFY(trustLine->isVisible());
        // The label is set to plain text, so the path or fingerprint is shown exactly as given.
        QCOMPARE(trustLine->textFormat(), Qt::PlainText);
        QVERIFY(forget->isVisible());
        QCOMPARE(forget->text(), u"Forget"_s);

        // Forget empties the stored trust object and reconnects, which fails again as an unknown
        // issuer.
        QTest::mouseClick(forget, Qt::LeftButton);
        QTRY_COMPARE(session.connection.status(), ConnectionStatus::Error);
        QVERIFY(session.connection.tlsFailure());
        QCOMPARE(session.connection.tlsFailure()->problem, TlsProblem::UntrustedIssuer);
        QVERIFY(storedTrust(session.storage).as_object().empty());
        QVERIFY(!trustLine->isVisibleTo(panel));
        QVERIFY(!forget->isVisibleTo(panel));
    }

    void fileWithoutCertificatesIsRefused()
    {
        KVN_REQUIRE_ENV(url, "KORVANE_TEST_HTTPS_URL");
        QTemporaryFile notPem;
        QVERIFY(notPem.open());
        // Plain text with no PEM block, so no certificate can be read from it.
        notPem.write("just some notes\n");
        notPem.close();

        kvn::test::ServerBarSession session(m_dataDir->path());
        QVERIFY(started(session));
        QVERIFY(session.openAuthPanel(url));
        session.dialogs.openPath = notPem.fileName();
        QTest::mouseClick(session.find<QPushButton>(u"auth-ca-file"_s), Qt::LeftButton);
        QTRY_COMPARE(session.dialogs.messages.size(), 1);
        QCOMPARE(session.dialogs.messages.constFirst(),
            u"%1 holds no certificate in PEM form."_s.arg(notPem.fileName()));
        QVERIFY(storedTrust(session.storage).is_null());
        // The refusal is shown as one message, and no connect is attempted, so the status stays
        // Idle.
        QCOMPARE(session.connection.status(), ConnectionStatus::Idle);
    }

private:
    std::unique_ptr<QTemporaryDir> m_dataDir;
};

// Creates a full application object because the tests show and click widgets.
QTEST_MAIN(TlsTrustViewTest)
#include "tls_trust_view_test.moc"
