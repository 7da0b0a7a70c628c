#include "test_env.h"

#include <QtGlobal>

namespace kvn::test {

QString requireEnv(const char *name)
{
    return qEnvironmentVariable(name);
}

} // namespace kvn::test
