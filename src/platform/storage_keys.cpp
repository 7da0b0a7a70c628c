/*
 * Builds the per-host store keys by putting a fixed prefix before the host text with its
 * surrounding spaces trimmed.
 */
#include "platform/storage_keys.h"

using namespace Qt::StringLiterals;

namespace kvn::StorageKeys {

QString history(const QString &host)
{
    return u"kvn_"_s + host.trimmed();
}

QString clusterMonitoring(const QString &host)
{
    return u"kvn_cluster_monitoring_"_s + host.trimmed();
}

} // namespace kvn::StorageKeys
