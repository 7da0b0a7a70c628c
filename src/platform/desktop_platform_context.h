#pragma once

#include <functional>
#include <memory>

#include <QString>

#include "platform/platform_context.h"

class QWidget;

namespace kvn {

// The product's endpoints and update service for this build.
struct DesktopContextOptions
{
    QString usageEndpoint; // empty: no usage ping
    std::unique_ptr<UpdateService> updater; // null: no update check
};

// The context the desktop app registers: HTTP on Qt Network, storage in korvane.sqlite of the
// user's data folder (KORVANE_DATA_DIR overrides it), secrets in the system keychain under the
// application id, widget dialogs parented to `parentWindow()`. The platform knows no texts:
// `confirmTitle` gives the title of its confirmation dialog in the current language.
std::shared_ptr<PlatformContext> createDesktopPlatformContext(
    std::function<QWidget *()> parentWindow, std::function<QString()> confirmTitle,
    DesktopContextOptions options = {});

} // namespace kvn
