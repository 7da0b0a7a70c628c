#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

// What the benchmarks share: wall and CPU clocks, Node's JSON.parse as the baseline measured in
// the same run, resident memory, and the name=value output.
namespace kvn::bench {

// Wall time and this thread's CPU time: on a busy machine the second shows what the work costs.
struct Stamp
{
    std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();
    double cpu = threadCpuMs();

    static double threadCpuMs();
};

struct Took
{
    double wall = 0; // ms
    double cpu = 0; // ms
};

Took since(const Stamp &start);

// Node's best JSON.parse of the texts (all of them, one after the other) over five warm runs:
// wall time and the CPU time of the whole Node process. Negative when Node is not there
// (KORVANE_NODE names another binary).
Took nodeParse(const std::vector<const std::string *> &texts);

// Resident memory of the process, and its peak since the last resetPeakResident().
std::size_t residentBytes();
std::size_t peakResidentBytes();
void resetPeakResident();

// The value below which the share p of the values lies.
double percentile(std::vector<double> values, double p);

void print(const char *name, double value);
void print(const char *name, std::size_t value);
void print(const std::string &name, double value);

} // namespace kvn::bench
