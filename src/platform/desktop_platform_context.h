#pragma once

#include <functional>
#include <memory>

#include "platform/platform_context.h"

class QWidget;

namespace kvn {

// The context the desktop app registers: HTTP on Qt Network, storage in korvane.sqlite of the
// user's data folder (KORVANE_DATA_DIR overrides it), secrets in the system keychain under the
// application id, widget dialogs parented to `parentWindow()`.
std::shared_ptr<PlatformContext> createDesktopPlatformContext(std::function<QWidget *()> parentWindow);

} // namespace kvn
