#include "shell/startup_services.h"

#include "platform/platform_context.h"

namespace kvn {

QCoro::Task<> sendUsagePing(PlatformContext &context)
{
    Q_UNUSED(context);
    co_return;
}

QCoro::Task<> runUpdateCheck(PlatformContext &context)
{
    Q_UNUSED(context);
    co_return;
}

} // namespace kvn
