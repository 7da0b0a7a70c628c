#pragma once

#include <qcoro/qcorotask.h>

namespace kvn {

class PlatformContext;

// The two background services run once after the layout is shown; neither ever fails towards
// its caller.
QCoro::Task<> sendUsagePing(PlatformContext &context);
QCoro::Task<> runUpdateCheck(PlatformContext &context);

} // namespace kvn
