#include "platform/desktop_update_installer.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QProcess>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace kvn {

QCoro::Task<> DesktopUpdateInstaller::install(QString verifiedFile)
{
#if defined(Q_OS_LINUX)
    // The package installer asks for the rights to install and shows what it does.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(verifiedFile)))
        throw std::runtime_error("no package installer takes " + verifiedFile.toStdString());
#else
    if (!QProcess::startDetached(verifiedFile, {}))
        throw std::runtime_error("the installer " + verifiedFile.toStdString() + " could not be started");
#endif
    co_return;
}

void DesktopUpdateInstaller::restart()
{
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (!QProcess::startDetached(QCoreApplication::applicationFilePath(), arguments))
        throw std::runtime_error("the application could not be started again");
    QCoreApplication::quit();
}

} // namespace kvn
