#pragma once

#include "compare/json_compare_store.h"

namespace kvn {

class ConnectionStore;
class ServersStore;

// Tells the compare store which cluster a result hit came from and under which saved name,
// loading the saved servers first when they are not loaded yet.
class CompareHitOrigin final : public HitOriginSource
{
public:
    CompareHitOrigin(ConnectionStore &connection, ServersStore &servers);

    QCoro::Task<HitOrigin> currentHitOrigin() override;

private:
    ConnectionStore &m_connection;
    ServersStore &m_servers;
};

} // namespace kvn
