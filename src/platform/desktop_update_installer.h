#pragma once

#include "platform/http_updater.h"

namespace kvn {

// The desktop's installer step: a Debian package replaces the folder the app was unpacked into
// when that folder is the app's own and writable, else it goes to the desktop's package
// installer; on other systems the installer is started. The restart starts this executable anew
// and quits.
class DesktopUpdateInstaller final : public UpdateInstaller
{
public:
    // For this executable; call after the application object exists.
    DesktopUpdateInstaller();
    explicit DesktopUpdateInstaller(QString executable);

    QCoro::Task<bool> install(QString verifiedFile) override;
    void restart() override;

private:
    // Taken at start: the path the updated files land under, whatever /proc says later.
    QString m_executable;
};

} // namespace kvn
