#pragma once

#include "platform/platform_context.h"

namespace kvn {

// The system browser through QDesktopServices and the clipboard of QGuiApplication.
class WidgetDesktopServices final : public DesktopServices
{
public:
    // Only web, mail and telephone links are handed to the system: a link from a cluster
    // answer must not start a program or open a local file.
    static bool isOpenableUrl(const QString &url);

    void openExternalUrl(const QString &url) override;
    bool writeClipboardText(const QString &text) override;
};

} // namespace kvn
