#pragma once

#include <functional>
#include <memory>

#include <QTemporaryDir>

#include "platform/platform_context.h"
#include "platform/scripted_services.h"

namespace kvn::test {

// A platform context as the app builds it, on a fresh data folder (KORVANE_DATA_DIR) with real
// SQLite storage; dialogs are scripted and opened links are recorded.
class ShellTestContext final
{
public:
    // `adjust` may change the services before the context is built (endpoints, an updater).
    explicit ShellTestContext(const std::function<void(PlatformServices &)> &adjust = {});
    ~ShellTestContext();
    ShellTestContext(const ShellTestContext &) = delete;
    ShellTestContext &operator=(const ShellTestContext &) = delete;

    bool isValid() const { return m_dir.isValid(); }
    QString dataDir() const { return m_dir.path(); }
    std::shared_ptr<PlatformContext> context() const { return m_context; }
    const RecordingDesktopServices &desktop() const { return *m_desktop; }
    ScriptedDialogService &dialogs() const { return *m_dialogs; }
    // Registers the context, as startApplication does.
    void registerIt() const;

private:
    QTemporaryDir m_dir;
    RecordingDesktopServices *m_desktop = nullptr;
    ScriptedDialogService *m_dialogs = nullptr;
    std::shared_ptr<PlatformContext> m_context;
};

} // namespace kvn::test
