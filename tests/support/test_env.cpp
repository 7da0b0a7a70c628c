#include "test_env.h"

#include <QtGlobal>

namespace kvn::test {

QString requireEnv(const char *name)
{
    return qEnvironmentVariable(name);
}

QString testEngine()
{
    return qEnvironmentVariable("KORVANE_TEST_ENGINE");
}

bool isOpenSearch()
{
    return testEngine() == QLatin1String("opensearch");
}

} // namespace kvn::test
