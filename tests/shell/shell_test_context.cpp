/*
 * Builds the PlatformContext used by the shell tests. It has network HTTP, SQLite storage in a
 * temporary data folder, a keychain secret store under a test name, scripted dialogs, recording
 * desktop services and the fixed version "2.2.3". Raw pointers to the dialog and desktop services
 * are kept for the tests to read. registerIt makes the context the registered one, and the
 * destructor clears that registration.
 */
#include "shell_test_context.h"

#include "platform/keychain_secret_store.h"
#include "platform/network_http_adapter.h"
#include "platform/sqlite_storage_adapter.h"

using namespace Qt::StringLiterals;

namespace kvn::test {

ShellTestContext::ShellTestContext(const std::function<void(PlatformServices &)> &adjust)
{
    // m_dir is built before the body runs. The variable is set before the storage is created, so
    // the store opens in the temporary folder.
    qputenv("KORVANE_DATA_DIR", m_dir.path().toUtf8());
    PlatformServices services;
    services.http = std::make_unique<NetworkHttpAdapter>();
    services.storage = std::make_unique<SqliteStorageAdapter>(SqliteStorageAdapter::defaultDirectory());
    services.secrets = std::make_unique<KeychainSecretStore>(u"app.korvane.desktop.test"_s);
    auto dialogs = std::make_unique<ScriptedDialogService>();
    // The pointer is taken before the move. The context owns the service afterwards, and the
    // pointer lives as long as m_context.
    m_dialogs = dialogs.get();
    services.dialogs = std::move(dialogs);
    auto desktop = std::make_unique<RecordingDesktopServices>();
    m_desktop = desktop.get();
    services.desktop = std::move(desktop);
    services.appVersion = u"2.2.3"_s;
    // adjust runs after every default is in place, so it can replace or reset any service before
    // the context takes them.
    if (adjust)
        adjust(services);
    m_context = std::make_shared<PlatformContext>(std::move(services));
}

ShellTestContext::~ShellTestContext()
{
    // Clears the registration, so a context being torn down is no longer the registered one.
    registerContext(nullptr);
}

void ShellTestContext::registerIt() const
{
    registerContext(m_context);
}

} // namespace kvn::test
