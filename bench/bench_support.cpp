/*
 * Implements the shared benchmark helpers: paired wall and thread-CPU clocks, a Node baseline that
 * times JSON.parse in a child process reading temporary files, resident-memory readings from
 * /proc/self/status, a percentile, and name=value printing. A Stamp is taken before the work and
 * since() subtracts it afterwards. resetPeakResident() must run before the work whose peak
 * peakResidentBytes() should report. Each printed line is flushed at once, so whatever reads
 * stdout sees every value as soon as it is printed.
 */
#include "bench_support.h"

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <time.h>
#include <unistd.h>

namespace kvn::bench {

// Counts only the calling thread's CPU time. Seconds and nanoseconds are joined into milliseconds:
// 2 s and 500000 ns give 2000.5.
double Stamp::threadCpuMs()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

Took since(const Stamp &start)
{
    // Both clocks are read on the calling thread, so since() must run on the thread that made the
    // Stamp, or the CPU difference mixes two threads.
    return { std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start.wall).count(),
        Stamp::threadCpuMs() - start.cpu };
}

Took nodeParse(const std::vector<const std::string *> &texts)
{
    std::vector<std::filesystem::path> files;
    std::string arguments;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // Each file name carries the process id and the text's index, so benchmark processes
        // running side by side never share a file. Below, the names are wrapped in single quotes
        // for the shell.
        files.push_back(std::filesystem::temp_directory_path()
            / ("korvane_bench_" + std::to_string(::getpid()) + "_" + std::to_string(i) + ".json"));
        std::ofstream out(files.back(), std::ios::binary);
        out.write(texts[i]->data(), std::streamsize(texts[i]->size()));
        arguments += " '" + files.back().string() + "'";
    }
    // Runs the whole parse six times and drops the first run as warm-up. It keeps the minimum wall
    // and CPU time of the other five. cpuUsage is in microseconds, hence the division by 1e3.
    const char *script = "const fs=require('fs');const ts=process.argv.slice(1).map(f=>fs.readFileSync(f,'utf8'));"
                         "let bw=Infinity,bc=Infinity;"
                         "for(let i=0;i<6;i++){const c0=process.cpuUsage();const t=process.hrtime.bigint();"
                         "let vs=ts.map(s=>JSON.parse(s));"
                         "const d=Number(process.hrtime.bigint()-t)/1e6;const c=process.cpuUsage(c0);vs=null;"
                         "if(i>0){bw=Math.min(bw,d);bc=Math.min(bc,(c.user+c.system)/1e3);}}"
                         "console.log(bw+' '+bc);";
    const char *node = std::getenv("KORVANE_NODE");
    // A non-empty KORVANE_NODE replaces "node". Node's error output is discarded.
    const std::string command
        = std::string(node && *node ? node : "node") + " -e \"" + script + "\"" + arguments + " 2>/dev/null";
    // The result stays at -1 when popen fails, when no line is read or when Node exits non-zero.
    Took result { -1, -1 };
    if (FILE *pipe = ::popen(command.c_str(), "r")) {
        char line[256] = {};
        if (std::fgets(line, sizeof line, pipe)) {
            std::istringstream in(line);
            in >> result.wall >> result.cpu;
        }
        if (::pclose(pipe) != 0)
            result = { -1, -1 };
    }
    // The temporary files are removed whether or not Node ran.
    for (const auto &file : files)
        std::filesystem::remove(file);
    return result;
}

namespace {

// Parses the number after "field:" on the first matching line: "VmHWM:   51200 kB" gives 51200,
// since strtoull skips the spaces and stops at " kB". Returns 0 when the field or the file is
// missing.
std::size_t statusKb(const char *field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0)
            return std::size_t(std::strtoull(line.c_str() + prefix.size(), nullptr, 10));
    }
    return 0;
}

} // namespace

std::size_t residentBytes()
{
    return statusKb("VmRSS") * 1024;
}

std::size_t peakResidentBytes()
{
    return statusKb("VmHWM") * 1024;
}

void resetPeakResident()
{
    // "5" resets the peak resident size (Linux 4.0 and later).
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(double(values.size()) * p))];
}

void print(const char *name, double value)
{
    std::printf("%s=%.3f\n", name, value);
    std::fflush(stdout);
}

void print(const char *name, std::size_t value)
{
    std::printf("%s=%zu\n", name, value);
    std::fflush(stdout);
}

void print(const std::string &name, double value)
{
    print(name.c_str(), value);
}

} // namespace kvn::bench
