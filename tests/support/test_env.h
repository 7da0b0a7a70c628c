#pragma once

#include <QString>

// What the test command exports about the running search cluster (see README).
namespace kvn::test {

// The value of a KORVANE_TEST_* variable. When it is missing the calling test is skipped, except
// under CI, where a missing cluster fails the run.
QString requireEnv(const char *name);

// The engine the test cluster runs (KORVANE_TEST_ENGINE): "elasticsearch" or "opensearch". Tests
// whose expectation differs by engine branch on this and say why in one line.
QString testEngine();
bool isOpenSearch();

// How many lines of nginx's access log (KORVANE_TEST_NGINX_ACCESS_LOG) are for the port of `url` and
// contain `needle`; -1 when the log cannot be read.
int requestsLogged(const QString &url, const QString &needle);

} // namespace kvn::test

// Use at the top of a test function that needs the cluster: skips or fails when it is absent.
#define KVN_REQUIRE_ENV(var, name)                                                                 \
    const QString var = ::kvn::test::requireEnv(name);                                             \
    if (var.isEmpty()) {                                                                           \
        if (qEnvironmentVariableIsSet("CI"))                                                       \
            QFAIL(qPrintable(QStringLiteral("%1 is not set: the test cluster is not running")      \
                                 .arg(QLatin1String(name))));                                      \
        QSKIP("the test cluster is not running (start it with scripts/test)");                     \
    }

// Use in initTestCase() of a test that reaches the OS keychain: it runs only inside the private
// keyring session of scripts/lib/keyring-session, never against the user's own keyring.
#define KVN_REQUIRE_KEYRING_SESSION()                                                              \
    if (!qEnvironmentVariableIsSet("KORVANE_IN_KEYRING_SESSION")) {                                \
        if (qEnvironmentVariableIsSet("CI"))                                                       \
            QFAIL("not inside the private keyring session (scripts/lib/keyring-session)");         \
        QSKIP("needs the private keyring session: scripts/lib/keyring-session ctest ...");         \
    }
