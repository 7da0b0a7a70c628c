/*
 * Installs a verified update file and restarts the application. On Linux, an app running from a
 * portable folder has that folder replaced; otherwise the file is opened with the system handler,
 * while on other systems it is started as a detached process.
 */
#include "platform/desktop_update_installer.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

#include "platform/folder_update_installer.h"

using namespace Qt::StringLiterals;

namespace kvn {

// The default targets the executable of the running application.
DesktopUpdateInstaller::DesktopUpdateInstaller()
    : DesktopUpdateInstaller(QCoreApplication::applicationFilePath())
{ }

DesktopUpdateInstaller::DesktopUpdateInstaller(QString executable)
    : m_executable(std::move(executable))
{ }

// Returns false once the portable folder was replaced in place, and true once an external
// installer was opened or started; throws when nothing could take the file.
QCoro::Task<bool> DesktopUpdateInstaller::install(QString verifiedFile)
{
#if defined(Q_OS_LINUX)
    if (const std::optional<QString> root = portableInstallRoot(m_executable)) {
        co_await replaceInstallFolder(verifiedFile, *root, QFileInfo(m_executable).fileName());
        co_return false;
    }
    // The package installer asks for the rights to install and shows what it does.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(verifiedFile)))
        throw std::runtime_error("no package installer takes " + verifiedFile.toStdString());
#else
    if (!QProcess::startDetached(verifiedFile, {}))
        throw std::runtime_error("the installer " + verifiedFile.toStdString() + " could not be started");
#endif
    co_return true;
}

void DesktopUpdateInstaller::restart()
{
    // Same arguments as this run, minus the program name; if the start fails, the throw comes
    // before quit, so the app keeps running.
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (!QProcess::startDetached(m_executable, arguments))
        throw std::runtime_error("the application could not be started again");
    QCoreApplication::quit();
}

} // namespace kvn
