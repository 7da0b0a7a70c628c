#pragma once

#include <QString>

#include "cluster/cluster_store.h"
#include "compare/json_compare_store.h"
#include "connection/connection_store.h"
#include "connection/credential_store.h"
#include "connection/servers_store.h"
#include "constructor/cluster_data_store.h"
#include "constructor/constructor_store.h"
#include "direct/direct_query_store.h"
#include "history/history_apply.h"
#include "i18n/catalogue.h"
#include "i18n/locale_store.h"
#include "platform/platform_store.h"
#include "shell/body_limit_store.h"
#include "shell/compare_hit_origin.h"
#include "shell/navigation.h"
#include "shell/startup_services.h"

namespace kvn {

class PlatformContext;

// Every store of the run, created once by startApplication in dependency order and destroyed in
// reverse when the application ends. New stores are added here and nowhere else.
class AppStores final
{
public:
    AppStores(PlatformContext &context, const QString &initialTab);
    ~AppStores();
    AppStores(const AppStores &) = delete;
    AppStores &operator=(const AppStores &) = delete;

    PlatformContext &context;
    PlatformStore platform;
    Catalogue catalogue;
    LocaleStore locale;
    Navigation navigation;
    CredentialStore credentials;
    ConnectionStore connection;
    ServersStore servers;
    ClusterDataStore clusterData;
    ConstructorStore constructor;
    DirectQueryStore direct;
    HistoryApply historyApply;
    CompareHitOrigin compareHitOrigin;
    JsonCompareStore jsonCompare;
    ClusterStore cluster;
    UsagePingStore usagePing;
    BodyLimitStore bodyLimit;
};

} // namespace kvn
