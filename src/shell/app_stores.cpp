/*
 * Builds every store of the run from one platform context and then links a few of them through
 * hooks. Members are initialised in their declaration order, so each store gets references only to
 * stores declared before it. The history store receives a tab navigator made of two lambdas over
 * the navigation member. The catalogue is registered for the lifetime of this object.
 */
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
    , historyApply(connection, constructor, direct, context.storage(),
          TabNavigator { [this] { return navigation.currentTab(); },
              [this](const QString &name) { navigation.openTab(name); } })
    , compareHitOrigin(connection, servers)
    , jsonCompare(context.storage(), context.platform(), context.dialogs(), &compareHitOrigin)
    , cluster(connection, context.storage())
    , usagePing(context.storage())
    , bodyLimit(context.storage(), context.http())
{
    // The connection reports index catalogues to the cluster data store and connected hosts to the
    // history store. Both hooks are members of members, so they live as long as this object.
    connection.setIndexCatalogueHook(&clusterData.catalogueHook());
    connection.setHostConnectedHook(&historyApply.hostConnectedHook());
    registerCatalogue(&catalogue);
}

AppStores::~AppStores()
{
    // Unregisters the catalogue in the body, before any member, the catalogue among them, is
    // destroyed.
    registerCatalogue(nullptr);
}

} // namespace kvn
