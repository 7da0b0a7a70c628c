/*
 * Reads the test settings from the environment and counts lines of the access log that
 * KORVANE_TEST_NGINX_ACCESS_LOG names.
 */
#include "test_env.h"

#include <QFile>
#include <QUrl>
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

int requestsLogged(const QString &url, const QString &needle)
{
    QFile log(qEnvironmentVariable("KORVANE_TEST_NGINX_ACCESS_LOG"));
    if (!log.open(QIODevice::ReadOnly))
        return -1;
    const QString port = QString::number(QUrl(url).port());
    int count = 0;
    while (!log.atEnd()) {
        const QString line = QString::fromUtf8(log.readLine());
        // A line counts when its second space-separated field equals the URL's port and it
        // contains the needle anywhere; a URL without a port gives "-1" here.
        if (line.section(u' ', 1, 1) == port && line.contains(needle))
            ++count;
    }
    return count;
}

} // namespace kvn::test
