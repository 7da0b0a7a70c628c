/*
 * Keeps the default response body limit in MiB, persists it through storage and pushes it to the
 * HTTP adapter in bytes, signalling only real changes.
 */
#include "shell/body_limit_store.h"

#include <algorithm>
#include <optional>

#include "platform/platform_context.h"
#include "platform/storage_keys.h"

namespace kvn {

BodyLimitStore::BodyLimitStore(StorageAdapter &storage, HttpAdapter &http, QObject *parent)
    : QObject(parent)
    , m_storage(storage)
    , m_http(http)
{ }

QCoro::Task<> BodyLimitStore::load()
{
    const boost::json::value stored = co_await m_storage.get(StorageKeys::maxBodyMib);
    std::optional<qint64> number;
    // A signed integer is taken as it is. An unsigned one is taken only up to maximumMib, so the
    // cast to qint64 cannot wrap.
    if (stored.is_int64())
        number = stored.as_int64();
    else if (stored.is_uint64() && stored.as_uint64() <= quint64(maximumMib))
        number = qint64(stored.as_uint64());
    // Anything else, including a missing value or a number outside 1..16384, falls back to 512.
    apply(number && *number >= minimumMib && *number <= maximumMib ? int(*number) : defaultMib);
}

QCoro::Task<> BodyLimitStore::setLimitMib(int mib)
{
    // For example, 0 becomes 1 and 20000 becomes 16384 before the adapter or storage sees it.
    mib = std::clamp(mib, minimumMib, maximumMib);
    apply(mib);
    co_await m_storage.set(StorageKeys::maxBodyMib, boost::json::value(mib));
}

void BodyLimitStore::apply(int mib)
{
    // MiB to bytes, for example 512 << 20 = 536870912. The adapter is set even when the value is
    // unchanged, so load() pushes the default at start; the signal fires only on a change.
    m_http.setMaxBodyBytes(qint64(mib) << 20);
    if (mib == m_mib)
        return;
    m_mib = mib;
    Q_EMIT limitChanged(m_mib);
}

} // namespace kvn
