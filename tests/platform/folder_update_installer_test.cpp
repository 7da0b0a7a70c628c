#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>

#include "platform/desktop_update_installer.h"
#include "platform/folder_update_installer.h"
#include "platform/wait_for.h"

using namespace kvn;
using namespace Qt::StringLiterals;

namespace {

// Relative path -> content; files under a bin/ folder are executable.
using Tree = QMap<QString, QByteArray>;

bool writeTree(const QString &root, const Tree &tree)
{
    for (auto it = tree.begin(); it != tree.end(); ++it) {
        const QString path = root + u'/' + it.key();
        QFile file(path);
        if (!QDir().mkpath(QFileInfo(path).path()) || !file.open(QIODevice::WriteOnly) || file.write(*it) != it->size())
            return false;
        file.close();
        if (QFileInfo(path).path().endsWith(u"/bin"))
            file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther);
    }
    return true;
}

Tree readTree(const QString &root)
{
    Tree tree;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        tree.insert(QDir(root).relativeFilePath(path), file.open(QIODevice::ReadOnly) ? file.readAll() : "?");
    }
    return tree;
}

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

const Tree oldTree {
    { u"usr/bin/korvane"_s, "#!/bin/sh\necho 'Korvane 2.2.3'\n" },
    { u"usr/share/doc/korvane/copyright"_s, "old copyright\n" },
    { u"usr/share/doc/korvane/only-in-2.2.3"_s, "gone after the update\n" },
};

const Tree newTree {
    { u"usr/bin/korvane"_s, "#!/bin/sh\necho 'Korvane 2.3.0'\n" },
    { u"usr/share/doc/korvane/copyright"_s, "new copyright\n" },
    { u"usr/share/applications/app.korvane.desktop.desktop"_s, "[Desktop Entry]\n" },
};

} // namespace

// Updating a copy of Korvane unpacked into a folder of its own: a real Debian package, made
// with dpkg-deb, replaces the folder's usr/ tree in one swap or not at all.
class FolderUpdateInstallerTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void portableInstallRoot_data()
    {
        QTest::addColumn<Tree>("layout");
        QTest::addColumn<QString>("executable"); // relative to the folder, or absolute
        QTest::addColumn<bool>("portable");

        QTest::newRow("unpacked package") << oldTree << u"usr/bin/korvane"_s << true;
        QTest::newRow("a build folder") << Tree { { u"src/host/korvane"_s, "x" } } << u"src/host/korvane"_s << false;
        Tree otherProgram = oldTree;
        otherProgram.insert(u"usr/bin/other"_s, "x");
        QTest::newRow("another program in bin") << otherProgram << u"usr/bin/korvane"_s << false;
        Tree otherLib = oldTree;
        otherLib.insert(u"usr/lib/libother.so"_s, "x");
        QTest::newRow("a library in usr") << otherLib << u"usr/bin/korvane"_s << false;
        QTest::newRow("the system's /usr/bin") << Tree {} << u"/usr/bin/env"_s << false;
        QTest::newRow("no such file") << Tree {} << u"usr/bin/korvane"_s << false;
    }

    void portableInstallRoot()
    {
        QFETCH(Tree, layout);
        QFETCH(QString, executable);
        QFETCH(bool, portable);
        const QString root = freshFolder();
        QVERIFY(writeTree(root, layout));
        const QString path = QDir::isAbsolutePath(executable) ? executable : root + u'/' + executable;
        QCOMPARE(kvn::portableInstallRoot(path).value_or(u"none"_s), portable ? root : u"none"_s);
        if (portable) {
            // Started through a link, the folder is still the one the file is in.
            const QString link = m_dir.filePath(u"korvane-link"_s);
            QFile::remove(link);
            QVERIFY(QFile::link(path, link));
            QCOMPARE(kvn::portableInstallRoot(link).value_or(u"none"_s), root);
        }
    }

    void readOnlyFolderIsNotPortable()
    {
        if (::geteuid() == 0)
            QSKIP("root writes anywhere");
        const QString root = freshFolder();
        QVERIFY(writeTree(root, oldTree));
        QVERIFY(QFile::setPermissions(root, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        const auto result = kvn::portableInstallRoot(root + u"/usr/bin/korvane"_s);
        QFile::setPermissions(root, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QCOMPARE(result.value_or(u"none"_s), u"none"_s);
    }

    // The desktop installer step on a portable copy: the new tree in place, the old files gone,
    // no staging folder left, and the package file not needed any more.
    void replacesThePortableFolder()
    {
        const QString root = freshFolder();
        QVERIFY(writeTree(root, oldTree));
        const QString deb = makePackage(newTree);
        QVERIFY(!deb.isEmpty());
        // A file the running program holds open stays readable after the swap.
        QFile running(root + u"/usr/bin/korvane"_s);
        QVERIFY(running.open(QIODevice::ReadOnly));

        DesktopUpdateInstaller installer(root + u"/usr/bin/korvane"_s);
        QCOMPARE(test::waitFor(installer.install(deb)), false);

        QCOMPARE(readTree(root), newTree);
        QCOMPARE(entries(root), QStringList { u"usr"_s });
        QVERIFY(QFileInfo(root + u"/usr/bin/korvane"_s).isExecutable());
        QCOMPARE(running.readAll(), oldTree.value(u"usr/bin/korvane"_s));
        // Run again from the replaced folder, the new version starts.
        QProcess started;
        started.start(root + u"/usr/bin/korvane"_s, {});
        QVERIFY(started.waitForFinished(30000));
        QCOMPARE(started.readAllStandardOutput(), QByteArray("Korvane 2.3.0\n"));
    }

    // After an install the process restarts itself: the updated program at the same path starts
    // with this process's arguments, and this one quits. The new program here is a script that
    // writes down that it ran and with what.
    void restartStartsTheUpdatedProgramAndQuits()
    {
        const QString root = freshFolder();
        QVERIFY(writeTree(root, oldTree));
        Tree reporting = newTree;
        reporting.insert(u"usr/bin/korvane"_s,
            "#!/bin/sh\nprintf '%s\\n' 'Korvane 2.3.0' \"$@\" > \"$(dirname \"$0\")/../../restarted.tmp\"\n"
            "mv \"$(dirname \"$0\")/../../restarted.tmp\" \"$(dirname \"$0\")/../../restarted\"\n");
        const QString deb = makePackage(reporting);
        QVERIFY(!deb.isEmpty());
        DesktopUpdateInstaller installer(root + u"/usr/bin/korvane"_s);
        QCOMPARE(test::waitFor(installer.install(deb)), false);

        bool threw = false;
        QTimer::singleShot(0, qApp, [&] {
            try {
                installer.restart();
            } catch (const std::exception &) {
                threw = true;
                QCoreApplication::exit(1);
            }
        });
        // Only the restart's quit ends the loop with 0; the guard ends it with 2.
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, qApp, [] { QCoreApplication::exit(2); });
        guard.start(30000);
        QCOMPARE(QCoreApplication::exec(), 0);
        QVERIFY(!threw);

        QFile report(root + u"/restarted"_s);
        QTRY_VERIFY_WITH_TIMEOUT(report.exists(), 30000);
        QVERIFY(report.open(QIODevice::ReadOnly));
        QStringList expected { u"Korvane 2.3.0"_s };
        expected += QCoreApplication::arguments().mid(1);
        QCOMPARE(QString::fromUtf8(report.readAll()).split(u'\n', Qt::SkipEmptyParts), expected);
    }

    // A program that cannot be started again: a clear error, and the process keeps running.
    void restartFailureKeepsRunning()
    {
        DesktopUpdateInstaller installer(freshFolder() + u"/usr/bin/korvane"_s);
        QString message;
        QTimer::singleShot(0, qApp, [&] {
            try {
                installer.restart();
            } catch (const std::exception &e) {
                message = QString::fromUtf8(e.what());
            }
            QTimer::singleShot(50, qApp, [] { QCoreApplication::exit(7); });
        });
        QCOMPARE(QCoreApplication::exec(), 7);
        QCOMPARE(message, u"the application could not be started again"_s);
    }

    void refused_data()
    {
        QTest::addColumn<QByteArray>("package"); // a package of this tree, or these bytes
        QTest::addColumn<Tree>("contents");
        QTest::addColumn<QString>("error");

        QTest::newRow("not a package") << QByteArray("!<arch>\nnot really\n") << Tree {}
                                       << u"^the update could not be unpacked: .+"_s;
        QTest::newRow("no executable")
            << QByteArray() << Tree { { u"usr/share/doc/korvane/copyright"_s, "x" } }
            << u"^the update is not a Korvane package: it has no usr/bin/korvane or files outside usr/$"_s;
        Tree outside = newTree;
        outside.insert(u"etc/korvane.conf"_s, "x");
        QTest::newRow("files outside usr")
            << QByteArray() << outside
            << u"^the update is not a Korvane package: it has no usr/bin/korvane or files outside usr/$"_s;
    }

    // Refused: a clear error, and the folder exactly as it was.
    void refused()
    {
        QFETCH(QByteArray, package);
        QFETCH(Tree, contents);
        QFETCH(QString, error);
        const QString root = freshFolder();
        QVERIFY(writeTree(root, oldTree));
        QString deb;
        if (package.isEmpty()) {
            deb = makePackage(contents);
        } else {
            deb = m_dir.filePath(u"broken.deb"_s);
            QFile file(deb);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(package) == package.size());
        }
        QVERIFY(!deb.isEmpty());

        QString message;
        try {
            test::waitFor(replaceInstallFolder(deb, root, u"korvane"_s));
        } catch (const std::exception &e) {
            message = QString::fromUtf8(e.what());
        }
        QVERIFY2(QRegularExpression(error).match(message).hasMatch(), qPrintable(message));
        QCOMPARE(readTree(root), oldTree);
        QCOMPARE(entries(root), QStringList { u"usr"_s });
    }

private:
    QString freshFolder()
    {
        const QString folder = m_dir.filePath(u"install-%1"_s.arg(++m_folders));
        return QDir().mkpath(folder) ? folder : QString();
    }

    // A Debian package of `tree`, built by dpkg-deb as a release would be.
    QString makePackage(const Tree &tree)
    {
        const QString source = m_dir.filePath(u"package-%1"_s.arg(++m_packages));
        Tree withControl = tree;
        withControl.insert(u"DEBIAN/control"_s,
            "Package: korvane\nVersion: 2.3.0\nArchitecture: amd64\nMaintainer: Test <test@example.org>\n"
            "Description: test package\n");
        if (!writeTree(source, withControl))
            return {};
        const QString deb = source + u".deb"_s;
        QProcess build;
        build.start(u"dpkg-deb"_s, { u"--root-owner-group"_s, u"--build"_s, source, deb });
        if (!build.waitForFinished(60000) || build.exitCode() != 0) {
            qWarning("%s", build.readAllStandardError().constData());
            return {};
        }
        return deb;
    }

    QTemporaryDir m_dir;
    int m_folders = 0;
    int m_packages = 0;
};

QTEST_MAIN(FolderUpdateInstallerTest)
#include "folder_update_installer_test.moc"
