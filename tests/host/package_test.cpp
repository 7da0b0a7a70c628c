/*
 * Builds the Debian package from the build tree with CPack, unpacks it with dpkg into a temporary
 * root, and checks the result from there. initTestCase must succeed first: it sets m_deb and
 * m_root, which every later test reads, and a failure there skips the rest. External tools run
 * through run(), which collects their exit code and output for failure messages.
 */
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "platform/build_config.h"

using namespace Qt::StringLiterals;

namespace {

// Result of one external command; exitCode stays -1 on timeout, on a crash, or when the program
// never started.
struct Run
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;

    // Standard output followed by standard error, used as a failure message.
    QByteArray output() const { return QByteArray(out + err); }
};

// Waits up to timeoutMs. waitForFinished also returns false when the program cannot start, so a
// missing tool is reported as timed out with exit code -1. On timeout the process is killed and
// waited for before the QProcess goes out of scope.
Run run(const QString &program, const QStringList &arguments, int timeoutMs = 60000)
{
    QProcess process;
    process.start(program, arguments);
    Run result;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        result.err = "timed out: " + program.toUtf8();
        return result;
    }
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    // After a crash the exit status is not NormalExit, so its exit code is not trusted and -1 is
    // kept.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

const QString appId = QStringLiteral(KORVANE_APP_ID);

} // namespace

// The Debian package of this build tree, made with CPack as scripts/package makes it, unpacked
// into a throw-away root and started from there.
class PackageTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Packaging gets 10 * 60 * 1000 = 600000 ms, ten times run's default.
        const Run cpack = run(u"cpack"_s,
            { u"--config"_s, QStringLiteral(KORVANE_BUILD_DIR "/CPackConfig.cmake"), u"-B"_s, m_dir.filePath(u"out"_s) },
            10 * 60 * 1000);
        QVERIFY2(cpack.exitCode == 0, cpack.output().constData());
        const QStringList debs = QDir(m_dir.filePath(u"out"_s)).entryList({ u"*.deb"_s }, QDir::Files);
        // Exactly one package must come out, so the name check can take the first.
        QCOMPARE(debs.size(), 1);
        m_deb = m_dir.filePath(u"out/"_s + debs.first());
        QCOMPARE(QFileInfo(m_deb).fileName(), u"korvane_" KORVANE_APP_VERSION "_amd64.deb"_s);
        m_root = m_dir.filePath(u"root"_s);
        // dpkg -x only extracts the files into root; nothing is installed and no package scripts
        // run.
        const Run unpack = run(u"dpkg"_s, { u"-x"_s, m_deb, m_root });
        QVERIFY2(unpack.exitCode == 0, unpack.err.constData());
    }

    void startsFromTheUnpackedRoot()
    {
        const Run version = run(m_root + u"/usr/bin/korvane"_s, { u"--version"_s });
        QVERIFY2(version.exitCode == 0, version.err.constData());
        // Starts the unpacked binary by path and expects the product name, a space, the version
        // and a newline on stdout.
        QCOMPARE(version.out, QByteArray(KORVANE_PRODUCT_NAME " " KORVANE_APP_VERSION "\n"));
    }

    // Depends are found from the binary's libraries; the SQLite driver is a plugin no library names.
    void controlFields()
    {
        const Run fields = run(u"dpkg-deb"_s, { u"-f"_s, m_deb, u"Package"_s, u"Version"_s, u"Depends"_s });
        QVERIFY2(fields.exitCode == 0, fields.err.constData());
        const QString text = QString::fromUtf8(fields.out);
        QVERIFY2(text.contains(u"Package: korvane\n"), qPrintable(text));
        QVERIFY2(text.contains(u"Version: " KORVANE_APP_VERSION "\n"_s), qPrintable(text));
        for (const QString &library : { u"libqt6keychain1"_s, u"libsodium23"_s, u"libqt6widgets6"_s,
                 u"libqcoro6network0"_s, u"libboost-json1.81.0"_s, u"libqt6sql6-sqlite"_s }) {
            // The pattern is Depends:, then optionally anything ending in a space or comma, then
            // the escaped name, then a space, comma, ( or newline. Since . does not match a
            // newline, the name must be on the Depends line. The trailing class keeps a name from
            // matching a longer one it prefixes, e.g. libfoo inside libfoo-bar. Escaping keeps
            // dots in versioned names literal.
            QVERIFY2(QRegularExpression(u"Depends: (.*[ ,])?"_s + QRegularExpression::escape(library) + u"[ ,(\n]"_s)
                         .match(text)
                         .hasMatch(),
                qPrintable(library + u" missing in "_s + text));
        }
    }

    void files_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("iconSize"); // 0: not a PNG icon
        QTest::newRow("binary") << u"usr/bin/korvane"_s << 0;
        QTest::newRow("desktop entry") << u"usr/share/applications/%1.desktop"_s.arg(appId) << 0;
        QTest::newRow("metainfo") << u"usr/share/metainfo/%1.metainfo.xml"_s.arg(appId) << 0;
        QTest::newRow("scalable icon") << u"usr/share/icons/hicolor/scalable/apps/%1.svg"_s.arg(appId) << 0;
        // %1 appears twice and one arg fills both, so size 48 gives 48x48; %2 then takes the app
        // id.
        for (const int size : { 16, 24, 32, 48, 64, 128, 256, 512 }) {
            QTest::addRow("icon %d", size) << u"usr/share/icons/hicolor/%1x%1/apps/%2.png"_s.arg(size).arg(appId)
                                           << size;
        }
        QTest::newRow("copyright") << u"usr/share/doc/korvane/copyright"_s << 0;
        QTest::newRow("changelog") << u"usr/share/doc/korvane/changelog.gz"_s << 0;
        QTest::newRow("manual page") << u"usr/share/man/man1/korvane.1.gz"_s << 0;
    }

    void files()
    {
        QFETCH(QString, path);
        QFETCH(int, iconSize);
        const QFileInfo file(m_root + u'/' + path);
        QVERIFY2(file.isFile(), qPrintable(path));
        // A present but empty file still fails.
        QVERIFY(file.size() > 0);
        if (path.startsWith(u"usr/bin/"))
            QVERIFY(file.isExecutable());
        // The PNG must have exactly the size its path names.
        if (iconSize > 0)
            QCOMPARE(QImageReader(file.filePath()).size(), QSize(iconSize, iconSize));
    }

    void desktopEntryAndMetainfoValidate()
    {
        const QString desktopFile = m_root + u"/usr/share/applications/%1.desktop"_s.arg(appId);
        const Run desktop = run(u"desktop-file-validate"_s, { desktopFile });
        // Any stdout output fails the test even with exit code 0, so anything the validator
        // reports counts.
        QVERIFY2(desktop.exitCode == 0 && desktop.out.isEmpty(), desktop.output().constData());
        // --no-net keeps appstreamcli from fetching anything over the network while validating.
        const Run metainfo = run(u"appstreamcli"_s,
            { u"validate"_s, u"--no-net"_s, m_root + u"/usr/share/metainfo/%1.metainfo.xml"_s.arg(appId) });
        QVERIFY2(metainfo.exitCode == 0, metainfo.output().constData());

        // The entry starts the packaged binary and names the packaged icon.
        QSettings entry(desktopFile, QSettings::IniFormat);
        entry.beginGroup(u"Desktop Entry"_s);
        QCOMPARE(entry.value(u"Exec"_s).toString(), u"korvane"_s);
        // Icon must equal the app id, the same base name as the icon files checked in files_data.
        QCOMPARE(entry.value(u"Icon"_s).toString(), appId);
    }

private:
    // Holds out and root for all tests; it is deleted with the test object after the last one.
    QTemporaryDir m_dir;
    QString m_deb;
    QString m_root;
};

QTEST_GUILESS_MAIN(PackageTest)
#include "package_test.moc"
