#include "shell/app_stores.h"

#include "platform/platform_context.h"

namespace kvn {

AppStores::AppStores(PlatformContext &context, const QString &initialTab)
    : context(context)
    , platform(context)
    , locale(context.storage(), catalogue)
    , navigation(initialTab)
    , credentials(context.secrets(), context.storage())
    , connection(context.http(), context.storage(), credentials)
    , servers(context.servers(), context.dialogs(), context.platform(), connection)
    , clusterData(connection)
    , constructor(connection, clusterData, context.storage())
    , direct(connection, clusterData, context.storage(), context.dialogs())
    , compareHitOrigin(connection, servers)
    , jsonCompare(context.storage(), context.platform(), context.dialogs(), &compareHitOrigin)
{
    connection.setIndexCatalogueHook(&clusterData.catalogueHook());
    registerCatalogue(&catalogue);
}

AppStores::~AppStores()
{
    registerCatalogue(nullptr);
}

} // namespace kvn
