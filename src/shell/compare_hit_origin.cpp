#include "shell/compare_hit_origin.h"

#include "connection/connection_store.h"
#include "connection/servers_store.h"

namespace kvn {

CompareHitOrigin::CompareHitOrigin(ConnectionStore &connection, ServersStore &servers)
    : m_connection(connection)
    , m_servers(servers)
{ }

QCoro::Task<HitOrigin> CompareHitOrigin::currentHitOrigin()
{
    if (m_servers.list().isEmpty())
        co_await m_servers.load();
    // The hit came from the connected cluster, which may differ from an address being typed.
    const QString host = m_connection.connectedHost().value_or(m_connection.host());
    co_return HitOrigin { host, aliasForAddress(m_servers.list(), host) };
}

} // namespace kvn
