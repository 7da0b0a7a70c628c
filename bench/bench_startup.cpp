// Start-up to the first painted frame: `korvane` against a bare Qt Widgets window
// (startup_bare_qt) started the same way in the same run, both ending right after their first
// frame. startup_ratio_vs_bare_qt: median wall time of korvane over the bare window's
// (goal <= 2.5); startup_rss_mib: korvane's peak resident memory up to that frame (goal <= 60).
// korvane starts with a stored last host that never answers (a TEST-NET address), so a
// reconnect or keychain wait before the first frame would show here.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include "platform/sqlite_storage_adapter.h"
#include "platform/storage_keys.h"

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int runs = 11;

struct Sample
{
    double wallMs = 0;
    double cpuMs = 0;
    double rssMib = 0;
};

double ms(const timeval &t)
{
    return double(t.tv_sec) * 1000.0 + double(t.tv_usec) / 1000.0;
}

std::optional<Sample> startOnce(const char *program)
{
    char *const argv[] = { const_cast<char *>(program), nullptr };
    const Clock::time_point start = Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", program);
        return std::nullopt;
    }
    int status = 0;
    rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s did not end cleanly (status %d)\n", program, status);
        return std::nullopt;
    }
    Sample sample;
    sample.wallMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    sample.cpuMs = ms(usage.ru_utime) + ms(usage.ru_stime);
    sample.rssMib = double(usage.ru_maxrss) / 1024.0; // KiB on Linux
    return sample;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Medians
{
    double wallMs;
    double cpuMs;
    double rssMib;
};

Medians medians(const std::vector<Sample> &samples)
{
    std::vector<double> wall, cpu, rss;
    for (const Sample &s : samples) {
        wall.push_back(s.wallMs);
        cpu.push_back(s.cpuMs);
        rss.push_back(s.rssMib);
    }
    return { median(wall), median(cpu), median(rss) };
}

void print(const char *name, double value)
{
    std::printf("%s=%.3f\n", name, value);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir data;
    if (!data.isValid())
        return 1;
    {
        kvn::SqliteStorageAdapter storage(data.path());
        QCoro::waitFor(storage.set(kvn::StorageKeys::lastHost, boost::json::value("http://192.0.2.1:9200")));
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("KORVANE_DATA_DIR", data.path().toLocal8Bit());
    qputenv("KORVANE_QUIT_AFTER_FIRST_FRAME", "1");

    // One start of each first, so both read their libraries from the page cache.
    std::vector<Sample> korvane, bare;
    for (int run = 0; run <= runs; ++run) {
        const std::optional<Sample> k = startOnce(KORVANE_BINARY);
        const std::optional<Sample> b = startOnce(BARE_QT_BINARY);
        if (!k || !b)
            return 1;
        if (run > 0) {
            korvane.push_back(*k);
            bare.push_back(*b);
        }
    }
    const Medians k = medians(korvane);
    const Medians b = medians(bare);
    print("startup_bare_qt_ms", b.wallMs);
    print("startup_korvane_ms", k.wallMs);
    print("startup_bare_qt_cpu_ms", b.cpuMs);
    print("startup_korvane_cpu_ms", k.cpuMs);
    print("startup_cpu_ratio_vs_bare_qt", k.cpuMs / b.cpuMs);
    print("startup_bare_qt_rss_mib", b.rssMib);
    print("startup_ratio_vs_bare_qt", k.wallMs / b.wallMs);
    print("startup_rss_mib", k.rssMib);
    return 0;
}
