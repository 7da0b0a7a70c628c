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
    co_return HitOrigin { m_connection.host(), m_servers.currentAlias() };
}

} // namespace kvn
