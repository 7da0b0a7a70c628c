/*
 * Builds the desktop PlatformContext: Qt Network HTTP, SQLite storage in its default directory, a
 * keychain secret store keyed by the application id, widget dialogs and desktop services, plus the
 * build's version, the confirmation title callback and the caller's usage endpoint and updater.
 */
#include "platform/desktop_platform_context.h"

#include "platform/build_config.h"
#include "platform/keychain_secret_store.h"
#include "platform/network_http_adapter.h"
#include "platform/sqlite_storage_adapter.h"
#include "platform/widget_desktop_services.h"
#include "platform/widget_dialog_service.h"

namespace kvn {

std::shared_ptr<PlatformContext> createDesktopPlatformContext(
    std::function<QWidget *()> parentWindow, std::function<QString()> confirmTitle, DesktopContextOptions options)
{
    PlatformServices services;
    services.http = std::make_unique<NetworkHttpAdapter>();
    services.storage = std::make_unique<SqliteStorageAdapter>(SqliteStorageAdapter::defaultDirectory());
    services.secrets = std::make_unique<KeychainSecretStore>(QStringLiteral(KORVANE_APP_ID));
    services.dialogs = std::make_unique<WidgetDialogService>(std::move(parentWindow));
    services.desktop = std::make_unique<WidgetDesktopServices>();
    services.appVersion = QStringLiteral(KORVANE_APP_VERSION);
    services.confirmTitle = std::move(confirmTitle);
    services.usageEndpoint = std::move(options.usageEndpoint);
    services.updater = std::move(options.updater);
    // The services, each service object included, are moved into the context.
    return std::make_shared<PlatformContext>(std::move(services));
}

} // namespace kvn
