/*
 * Runs the real HttpUpdater against a local HTTP server that serves a JSON manifest and an
 * installer package, signed with two minisign key pairs generated once per run. Each test builds a
 * manifest and configures the updater through configFor: manifest URL, release public key, running
 * version, target and download folder. ScriptedInstaller takes the installer's place, and
 * runUpdateCheck is driven through the shell context. A message handler installed in init and
 * removed in cleanup collects the "[updater]" lines. Tests compare those lines with the prompts,
 * the requests made, the files left in the download folder and what reached the installer.
 */
#include <memory>

#include <boost/json/object.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

#include "json/json.h"
#include "local_http_server.h"
#include "minisign_tool.h"
#include "platform/http_updater.h"
#include "platform/wait_for.h"
#include "shell/startup_services.h"
#include "shell_test_context.h"

using namespace kvn;
using namespace Qt::StringLiterals;

namespace {

// This is set only between init and cleanup; while it is null, the handler forwards every message.
QStringList *g_lines = nullptr;
QtMessageHandler g_previous = nullptr;

// Lines starting with "[updater]" are tagged "warning " for QtWarningMsg and "info " for every
// other type. Other messages go to the previous handler.
void collectUpdaterLines(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (g_lines && message.startsWith(u"[updater]"))
        g_lines->append((type == QtWarningMsg ? u"warning "_s : u"info "_s) + message);
    else if (g_previous)
        g_previous(type, context, message);
}

// Takes what the updater hands over, reading the file as the real installer would.
class ScriptedInstaller final : public UpdateInstaller
{
public:
    QList<QByteArray> installed;
    QStringList files;
    bool handsOn = false; // as the desktop's package installer, which reads the file later
    int restarts = 0;

    // The file is opened at call time, and the call throws if the file cannot be opened, so the
    // updater must keep the verified file in place until this returns. The returned handsOn value
    // tells the updater whether another program still needs the file; handedOnFileStays sets it
    // and expects the file to remain.
    QCoro::Task<bool> install(QString verifiedFile) override
    {
        QFile file(verifiedFile);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("no file to install");
        installed.append(file.readAll());
        files.append(verifiedFile);
        co_return handsOn;
    }
    void restart() override { ++restarts; }
};

// The manifest's url points at this path. In updateFlow the server serves the package body only
// here and answers 404 elsewhere.
const QByteArray packagePath = "/downloads/korvane_2.3.0_amd64.deb";

} // namespace

// The whole update flow against a local update endpoint: manifest, prompt, download, minisign
// verification with keys made by the minisign tool, the installer step and the restart.
class UpdaterTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Both key pairs are generated once for all tests; generate() returns an empty string on
    // success, and anything else is the error. The package is a 38-byte text repeated 3000 times,
    // 114000 bytes in all.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QCOMPARE(m_key.generate(), QString());
        QCOMPARE(m_otherKey.generate(), QString());
        m_package = QByteArray("!<arch>\ndebian-binary   korvane 2.3.0\n").repeated(3000);
    }

    // init and cleanup run around each test function and each data row, so every row starts with
    // an empty line list and the previous handler is restored afterwards.
    void init()
    {
        m_lines.clear();
        g_lines = &m_lines;
        g_previous = qInstallMessageHandler(collectUpdaterLines);
    }

    void cleanup()
    {
        qInstallMessageHandler(g_previous);
        g_lines = nullptr;
    }

    void updateFlow_data()
    {
        QTest::addColumn<QString>("running");
        QTest::addColumn<QString>("offered");
        QTest::addColumn<QString>("target"); // the manifest's platform key
        QTest::addColumn<QString>("signer"); // "release", "other"
        QTest::addColumn<bool>("legacy");
        QTest::addColumn<QString>("served"); // "package", "tampered", "truncated", "large"
        QTest::addColumn<bool>("prompted");
        QTest::addColumn<bool>("downloaded");
        QTest::addColumn<QString>("failure"); // the warning line's pattern; empty: installed

        const QString linux = u"linux-x86_64"_s;
        QTest::newRow("valid prehashed") << u"2.2.3"_s << u"2.3.0"_s << linux << u"release"_s << false
                                         << u"package"_s << true << true << QString();
        QTest::newRow("valid legacy") << u"2.2.3"_s << u"2.3.0"_s << linux << u"release"_s << true << u"package"_s
                                      << true << true << QString();
        // 2.10.0 must count as newer than 2.9.9, so the versions are compared by number, not as
        // text, where "1" would sort before "9".
        QTest::newRow("numeric comparison") << u"2.9.9"_s << u"2.10.0"_s << linux << u"release"_s << false
                                            << u"package"_s << true << true << QString();
        QTest::newRow("tampered file")
            << u"2.2.3"_s << u"2.3.0"_s << linux << u"release"_s << false << u"tampered"_s << true << true
            << u"^the installer of version 2\\.3\\.0 was refused: the signature does not match the file$"_s;
        QTest::newRow("tampered legacy")
            << u"2.2.3"_s << u"2.3.0"_s << linux << u"release"_s << true << u"tampered"_s << true << true
            << u"^the installer of version 2\\.3\\.0 was refused: the signature does not match the file$"_s;
        // The signature is made with the other key while the config carries the release public
        // key, so verification fails on the key id.
        QTest::newRow("wrong key")
            << u"2.2.3"_s << u"2.3.0"_s << linux << u"other"_s << false << u"package"_s << true << true
            // Key ids print as minisign prints them, without leading zeros.
            << u"^the installer of version 2\\.3\\.0 was refused: the file is signed with key [0-9A-F]{1,16}, not "
               u"with the update key [0-9A-F]{1,16}$"_s;
        // The server announces the full length but sends only half the bytes. The pattern requires
        // just the file name to appear in the message.
        QTest::newRow("truncated download") << u"2.2.3"_s << u"2.3.0"_s << linux << u"release"_s << false
                                            << u"truncated"_s << true << true << u"korvane_2\\.3\\.0_amd64\\.deb"_s;
        // For this row the cap is lowered to 64 KiB and 64 KiB of extra bytes are appended, so the
        // body exceeds the cap. The message must name the limit in bytes, 65536.
        QTest::newRow("larger than the cap")
            << u"2.2.3"_s << u"2.3.0"_s << linux << u"release"_s << false << u"large"_s << true << true
            << u"korvane_2\\.3\\.0_amd64\\.deb is larger than the limit of 65536 bytes$"_s;
        // The manifest lists only a windows target while the running target is linux-x86_64, so
        // there is no prompt and no download.
        QTest::newRow("no installer for this target")
            << u"2.2.3"_s << u"2.3.0"_s << u"windows-x86_64"_s << u"release"_s << false << u"package"_s << false
            << false << u"^version 2\\.3\\.0 has no installer for linux-x86_64$"_s;
        // A lower offered version produces a failure line, unlike the running version itself,
        // which sameVersionIsSilent expects to pass silently.
        QTest::newRow("lower version") << u"2.2.3"_s << u"2.2.0"_s << linux << u"release"_s << false
                                       << u"package"_s << false << false
                                       << u"^the offered version 2\\.2\\.0 is older than the running 2\\.2\\.3$"_s;
    }

    void updateFlow()
    {
        QFETCH(QString, running);
        QFETCH(QString, offered);
        QFETCH(QString, target);
        QFETCH(QString, signer);
        QFETCH(bool, legacy);
        QFETCH(QString, served);
        QFETCH(bool, prompted);
        QFETCH(bool, downloaded);
        QFETCH(QString, failure);

        // The signature always covers the untouched package; the cases below change only what is
        // served.
        test::MinisignTool &key = signer == u"release" ? m_key : m_otherKey;
        const QByteArray signature = key.sign(m_package, legacy);
        QVERIFY(!signature.isEmpty());
        QByteArray body = m_package;
        std::optional<qsizetype> contentLength;
        // Flipping the lowest bit of the middle byte keeps the length unchanged, so only signature
        // verification can catch it. The truncated case records the full size as contentLength
        // before halving the body, so the header promises more than arrives.
        if (served == u"tampered")
            body[body.size() / 2] ^= 1;
        else if (served == u"truncated")
            contentLength = body.size(), body.truncate(body.size() / 2);
        else if (served == u"large")
            body.append(QByteArray(64 * 1024, 'x'));

        // Ownership passes into HttpUpdater below; the raw pointer is kept to read what was
        // installed.
        auto *installer = new ScriptedInstaller;
        // The handler captures body and contentLength by reference; both are final before the
        // server starts listening.
        test::LocalHttpServer server([&](const test::ReceivedRequest &request) {
            if (request.target == "/updates/latest.json")
                return test::reply(200, manifest(offered, target, signature), { { "Content-Type", "application/json" } });
            if (request.target == packagePath) {
                test::CannedResponse response = test::reply(200, body);
                response.contentLength = contentLength;
                return response;
            }
            return test::reply(404);
        });
        QVERIFY(server.listen());
        HttpUpdaterConfig config = configFor(server, running);
        if (served == u"large")
            config.maxInstallerBytes = 64 * 1024;
        test::ShellTestContext env([&](PlatformServices &services) {
            services.updater = std::make_unique<HttpUpdater>(config, std::unique_ptr<UpdateInstaller>(installer));
        });
        env.dialogs().confirmAnswer = true;

        test::waitFor(runUpdateCheck(*env.context()));

        QCOMPARE(env.dialogs().offerTitles.size(), prompted ? 1 : 0);
        // There is one request for the manifest, plus one for the package when the flow gets as
        // far as downloading.
        QCOMPARE(server.requests().size(), downloaded ? 2 : 1);
        // Installed or refused, the download leaves nothing behind.
        QVERIFY2(downloadsLeft().isEmpty(), qPrintable(downloadsLeft().join(u' ')));
        QCOMPARE(server.requests().first().target, QByteArray("/updates/latest.json"));
        if (downloaded)
            QCOMPARE(server.requests().last().target, packagePath);
        QStringList expected;
        if (prompted)
            expected.append(u"info [updater] update available: "_s + offered);
        if (failure.isEmpty()) {
            QCOMPARE(m_lines, expected);
            QCOMPARE(installer->installed, QList<QByteArray> { m_package });
            QCOMPARE(installer->restarts, 1);
            return;
        }
        // One warning line and nothing handed to the installer.
        QCOMPARE(m_lines.size(), expected.size() + 1);
        QCOMPARE(m_lines.mid(0, expected.size()), expected);
        // The failure pattern is matched only against the text after this prefix, so patterns
        // anchored with ^ start at the error itself.
        const QString prefix = u"warning [updater] check failed "_s;
        QVERIFY2(m_lines.last().startsWith(prefix), qPrintable(m_lines.last()));
        QVERIFY2(QRegularExpression(failure).match(m_lines.last().mid(prefix.size())).hasMatch(),
            qPrintable(m_lines.last()));
        QVERIFY(installer->installed.isEmpty());
        QCOMPARE(installer->restarts, 0);
    }

    // The running version again: no prompt, no line, nothing downloaded.
    void sameVersionIsSilent()
    {
        // The manifest offers 2.2.3 to a 2.2.3 build. The server answers every path with the
        // manifest, so a download attempt would show up as a second request.
        const QByteArray signature = m_key.sign(m_package, false);
        test::LocalHttpServer server([&](const test::ReceivedRequest &) {
            return test::reply(200, manifest(u"2.2.3"_s, u"linux-x86_64"_s, signature));
        });
        QVERIFY(server.listen());
        auto *installer = new ScriptedInstaller;
        test::ShellTestContext env([&](PlatformServices &services) {
            services.updater = std::make_unique<HttpUpdater>(
                configFor(server, u"2.2.3"_s), std::unique_ptr<UpdateInstaller>(installer));
        });
        test::waitFor(runUpdateCheck(*env.context()));
        QVERIFY(m_lines.isEmpty());
        QVERIFY(env.dialogs().offerTitles.isEmpty());
        QCOMPARE(server.requests().size(), 1);
    }

    // A file handed on to another program stays, in a folder only this user can read.
    void handedOnFileStays()
    {
        const QByteArray signature = m_key.sign(m_package, false);
        // Any path other than the manifest gets the package here.
        test::LocalHttpServer server([&](const test::ReceivedRequest &request) {
            if (request.target == "/updates/latest.json")
                return test::reply(200, manifest(u"2.3.0"_s, u"linux-x86_64"_s, signature));
            return test::reply(200, m_package);
        });
        QVERIFY(server.listen());
        auto *installer = new ScriptedInstaller;
        installer->handsOn = true;
        test::ShellTestContext env([&](PlatformServices &services) {
            services.updater = std::make_unique<HttpUpdater>(
                configFor(server, u"2.2.3"_s), std::unique_ptr<UpdateInstaller>(installer));
        });
        env.dialogs().confirmAnswer = true;
        test::waitFor(runUpdateCheck(*env.context()));
        QCOMPARE(installer->files.size(), 1);
        const QFileInfo file(installer->files.first());
        QCOMPARE(file.fileName(), u"korvane_2.3.0_amd64.deb"_s);
        // The file sits in the download folder's only entry, a subfolder, and that subfolder has
        // none of the group or other permission bits (mask 0x0077). The test removes the subfolder
        // itself because the updater leaves it in place.
        QCOMPARE(file.absolutePath(), m_downloads.path() + u'/' + downloadsLeft().value(0));
        QCOMPARE(QFileInfo(file.absolutePath()).permissions() & 0x0077, QFileDevice::Permissions());
        QFile contents(file.filePath());
        QVERIFY(contents.open(QIODevice::ReadOnly));
        QCOMPARE(contents.readAll(), m_package);
        QVERIFY(QDir(file.absolutePath()).removeRecursively());
    }

    // "No" downloads nothing; the next start asks again.
    void answeringNoDownloadsNothing()
    {
        const QByteArray signature = m_key.sign(m_package, false);
        test::LocalHttpServer server([&](const test::ReceivedRequest &request) {
            if (request.target == "/updates/latest.json")
                return test::reply(200, manifest(u"2.3.0"_s, u"linux-x86_64"_s, signature));
            return test::reply(200, m_package);
        });
        QVERIFY(server.listen());
        // Each pass builds a new context and installer against the same server, standing in for
        // two starts.
        for (int start = 1; start <= 2; ++start) {
            auto *installer = new ScriptedInstaller;
            test::ShellTestContext env([&](PlatformServices &services) {
                services.updater = std::make_unique<HttpUpdater>(
                    configFor(server, u"2.2.3"_s), std::unique_ptr<UpdateInstaller>(installer));
            });
            env.dialogs().confirmAnswer = false;
            test::waitFor(runUpdateCheck(*env.context()));
            QCOMPARE(env.dialogs().offerTitles, QStringList { u"Update available"_s });
            QCOMPARE(env.dialogs().messages,
                QStringList { u"Version 2.3.0 is available. Download and install now?"_s });
            QVERIFY(installer->installed.isEmpty());
        }
        // Over both starts the only requests are two manifest fetches, with no package fetch.
        QCOMPARE(server.requests().size(), 2);
        for (const test::ReceivedRequest &request : server.requests())
            QCOMPARE(request.target, QByteArray("/updates/latest.json"));
        QCOMPARE(m_lines, QStringList(2, u"info [updater] update available: 2.3.0"_s));
    }

    // Only HTTPS, or plain HTTP to this machine, is fetched: a download URL elsewhere is refused
    // before any connection.
    void plainHttpElsewhereIsRefused()
    {
        const QByteArray signature = m_key.sign(m_package, false);
        test::LocalHttpServer server([&](const test::ReceivedRequest &) {
            // The manifest is built inline because manifest() always points at packagePath on this
            // server; here the url is plain HTTP to another host.
            boost::json::object platform;
            platform["url"] = "http://korvane.app/downloads/korvane.deb";
            platform["signature"] = toJsonString(QString::fromUtf8(signature));
            boost::json::object platforms;
            platforms["linux-x86_64"] = platform;
            boost::json::object manifest;
            manifest["version"] = "2.3.0";
            manifest["platforms"] = platforms;
            return test::reply(200, QByteArray::fromStdString(compactJsonUtf8(manifest)));
        });
        QVERIFY(server.listen());
        auto *installer = new ScriptedInstaller;
        test::ShellTestContext env([&](PlatformServices &services) {
            services.updater = std::make_unique<HttpUpdater>(
                configFor(server, u"2.2.3"_s), std::unique_ptr<UpdateInstaller>(installer));
        });
        env.dialogs().confirmAnswer = true;
        test::waitFor(runUpdateCheck(*env.context()));
        // The refusal names the full URL and is logged under the same "check failed" prefix as
        // other update failures.
        QCOMPARE(m_lines.last(),
            u"warning [updater] check failed refusing to download http://korvane.app/downloads/korvane.deb: "
            u"updates come over HTTPS only"_s);
        QVERIFY(installer->installed.isEmpty());
    }

private:
    // Builds the compact JSON manifest: a version, plus a platforms object whose single key is the
    // given target. That key holds the package url and the signature text. The notes and pub_date
    // values are fixed and are not asserted by these tests.
    QByteArray manifest(const QString &version, const QString &target, const QByteArray &signature) const
    {
        boost::json::object platform;
        platform["url"] = toJsonString(QString::fromLatin1(packagePath));
        platform["signature"] = toJsonString(QString::fromUtf8(signature));
        boost::json::object platforms;
        platforms[target.toStdString()] = platform;
        boost::json::object manifest;
        manifest["version"] = toJsonString(version);
        manifest["notes"] = "Faster cluster view";
        manifest["pub_date"] = "2026-12-01T10:00:00Z";
        manifest["platforms"] = platforms;
        return QByteArray::fromStdString(compactJsonUtf8(manifest));
    }

    // The public key is always the release key, which is what makes the "other" signer row fail.
    // The target comes from updateTargetName(), the same value the "no installer" message names.
    HttpUpdaterConfig configFor(const test::LocalHttpServer &server, const QString &running) const
    {
        HttpUpdaterConfig config;
        config.manifestUrl = server.url(u"/updates/latest.json"_s);
        config.publicKey = m_key.publicKey();
        config.currentVersion = running;
        config.target = updateTargetName();
        config.downloadFolder = m_downloads.path();
        return config;
    }

    // Hidden entries are listed too, so a leftover file or folder whose name starts with a dot
    // still counts as left behind.
    QStringList downloadsLeft() const
    {
        return QDir(m_downloads.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    // m_dir holds the key files. m_downloads is the updater's download folder, shared by every
    // test, so each test expects it to be empty afterwards. m_dir must stay declared before the
    // MinisignTool members, whose initializers use its path.
    QTemporaryDir m_dir;
    QTemporaryDir m_downloads;
    test::MinisignTool m_key { m_dir.path(), u"release"_s };
    test::MinisignTool m_otherKey { m_dir.path(), u"other"_s };
    QByteArray m_package;
    QStringList m_lines;
};

QTEST_MAIN(UpdaterTest)
#include "updater_test.moc"
