#include "platform/folder_update_installer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <qcoro/qcoroprocess.h>

using namespace Qt::StringLiterals;

namespace kvn {

namespace {

constexpr std::chrono::minutes unpackTimeout { 5 };

[[noreturn]] void fail(const QString &message)
{
    throw std::runtime_error(message.toStdString());
}

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

#if defined(Q_OS_LINUX)
// Swaps two directories in one step. Where the file system cannot exchange, the old tree moves
// aside first and comes back when the new one cannot take its place.
void swapTrees(const QString &current, const QString &replacement, const QString &aside)
{
    const QByteArray to = QFile::encodeName(current);
    const QByteArray from = QFile::encodeName(replacement);
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) == 0)
        return;
    if (errno != EINVAL && errno != ENOSYS)
        fail(u"%1 could not be replaced: %2"_s.arg(current, systemError(errno)));
    const QByteArray old = QFile::encodeName(aside);
    if (::rename(to.constData(), old.constData()) != 0)
        fail(u"%1 could not be replaced: %2"_s.arg(current, systemError(errno)));
    if (::rename(from.constData(), to.constData()) != 0) {
        const int error = errno;
        ::rename(old.constData(), to.constData());
        fail(u"%1 could not be replaced: %2"_s.arg(current, systemError(error)));
    }
}
#endif

} // namespace

std::optional<QString> portableInstallRoot(const QString &executablePath)
{
#if defined(Q_OS_LINUX)
    const QFileInfo executable(QFileInfo(executablePath).canonicalFilePath());
    if (!executable.isFile())
        return std::nullopt;
    QDir bin = executable.dir();
    QDir usr = bin;
    if (bin.dirName() != u"bin" || !usr.cdUp() || usr.dirName() != u"usr")
        return std::nullopt;
    QDir root = usr;
    // A system-wide install belongs to the package manager.
    if (!root.cdUp() || root.isRoot())
        return std::nullopt;
    if (!QFileInfo(root.path()).isWritable() || !QFileInfo(usr.path()).isWritable())
        return std::nullopt;
    // Only the package's own tree: nothing a swap of usr/ would take away with it.
    for (const QString &name : entries(usr.path())) {
        if (name != u"bin" && name != u"share")
            return std::nullopt;
    }
    if (entries(bin.path()) != QStringList { executable.fileName() })
        return std::nullopt;
    return root.path();
#else
    Q_UNUSED(executablePath);
    return std::nullopt;
#endif
}

QCoro::Task<> replaceInstallFolder(QString package, QString root, QString executableName)
{
#if defined(Q_OS_LINUX)
    // In the same folder, so the swap is a rename on one file system.
    QTemporaryDir staging(root + u"/.korvane-update-XXXXXX"_s);
    if (!staging.isValid())
        fail(u"no folder for the update could be made in %1: %2"_s.arg(root, staging.errorString()));
    const QString tree = staging.filePath(u"tree"_s);

    // dpkg-deb only unpacks: no maintainer script of the package runs.
    QProcess unpack;
    unpack.setProgram(u"dpkg-deb"_s);
    unpack.setArguments({ u"-x"_s, package, tree });
    if (!co_await qCoro(unpack).start(QIODevice::ReadOnly))
        fail(u"the update could not be unpacked: dpkg-deb could not be started"_s);
    const bool finished
        = co_await qCoro(unpack).waitForFinished(unpackTimeout) || unpack.state() == QProcess::NotRunning;
    if (!finished) {
        unpack.kill();
        unpack.waitForFinished();
        fail(u"the update could not be unpacked: dpkg-deb did not finish"_s);
    }
    if (unpack.exitStatus() != QProcess::NormalExit || unpack.exitCode() != 0) {
        const QString detail = QString::fromLocal8Bit(unpack.readAllStandardError()).trimmed();
        fail(u"the update could not be unpacked: "_s + (detail.isEmpty() ? u"dpkg-deb failed"_s : detail));
    }

    const QFileInfo newExecutable(tree + u"/usr/bin/"_s + executableName);
    if (entries(tree) != QStringList { u"usr"_s } || !newExecutable.isFile() || !newExecutable.isExecutable())
        fail(u"the update is not a Korvane package: it has no usr/bin/%1 or files outside usr/"_s.arg(executableName));

    swapTrees(root + u"/usr"_s, tree + u"/usr"_s, staging.filePath(u"old"_s));
    // The staging folder now holds the old tree and goes with it.
#else
    Q_UNUSED(package);
    Q_UNUSED(root);
    Q_UNUSED(executableName);
    fail(u"replacing the installation folder is only done on Linux"_s);
    co_return;
#endif
}

} // namespace kvn
