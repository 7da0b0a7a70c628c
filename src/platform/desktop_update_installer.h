#pragma once

#include "platform/http_updater.h"

namespace kvn {

// The desktop's installer step: a Debian package goes to the desktop's package installer, any
// other installer is started; the restart starts this executable anew and quits.
class DesktopUpdateInstaller final : public UpdateInstaller
{
public:
    QCoro::Task<> install(QString verifiedFile) override;
    void restart() override;
};

} // namespace kvn
