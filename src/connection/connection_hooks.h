#pragma once

#include <optional>

#include <QString>

// What a connect tells other subsystems. The stores behind them are built after the connection
// store (they send their requests through its facade), so the shell plugs them in afterwards.
namespace kvn {

// The index catalogue: reloads its alias listing after a successful connect, empties itself
// after a failed one.
class IndexCatalogueHook
{
public:
    virtual ~IndexCatalogueHook() = default;
    virtual void loadIndexes() = 0;
    virtual void reset() = 0;
};

// The history: told when a connect reached a host other than the previously connected one.
class HostConnectedHook
{
public:
    virtual ~HostConnectedHook() = default;
    virtual void onHostConnected(std::optional<QString> previousHost) = 0;
};

} // namespace kvn
