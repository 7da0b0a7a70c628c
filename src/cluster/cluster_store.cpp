#include "cluster/cluster_store.h"

namespace kvn {

ClusterStore::ClusterStore(QObject *parent)
    : QObject(parent)
{ }

ClusterStore::~ClusterStore() = default;

void ClusterStore::setMonitoringEnabled(bool enabled)
{
    if (m_monitoringEnabled == enabled)
        return;
    m_monitoringEnabled = enabled;
    Q_EMIT monitoringEnabledChanged(enabled);
}

} // namespace kvn
