/*
 * Gives views the platform id and app version; it holds a reference, so the context must outlive
 * the store.
 */
#include "platform/platform_store.h"

namespace kvn {

PlatformStore::PlatformStore(PlatformContext &context, QObject *parent)
    : QObject(parent)
    , m_context(context)
{ }

QString PlatformStore::platformId() const
{
    return m_context.platform().id();
}

QString PlatformStore::appVersion() const
{
    return m_context.platform().appVersion();
}

} // namespace kvn
