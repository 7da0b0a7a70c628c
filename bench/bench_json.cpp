// Speed and memory of the JSON model on a large `_search` response, against Boost's own parser
// and Node's JSON.parse. Prints name=value lines; the last one is parse_ratio_vs_node.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <malloc.h>
#include <unistd.h>

#include <boost/json/monotonic_resource.hpp>
#include <boost/json/parse.hpp>

#include "bench_support.h"
#include "search_response_generator.h"
#include "json/json.h"
#include "json/json_internal.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRuns = 5;
constexpr double kMB = 1024.0 * 1024.0;

// Counts what the DOM asks for; the heap's own per-block overhead comes on top.
class CountingResource final : public boost::json::memory_resource
{
public:
    std::size_t bytes = 0;
    std::size_t allocations = 0;

private:
    void *do_allocate(std::size_t n, std::size_t align) override
    {
        bytes += n;
        ++allocations;
        return ::operator new(n, std::align_val_t(align));
    }
    void do_deallocate(void *p, std::size_t, std::size_t align) override
    {
        ::operator delete(p, std::align_val_t(align));
    }
    bool do_is_equal(const memory_resource &other) const noexcept override { return this == &other; }
};

// CPU time of the whole process: a large text is parsed by two threads.
double processCpuMs()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

struct Timing
{
    double parse = 1e9; // best of the runs
    double destroy = 1e9;
    double parseCpu = 1e9; // ms of the process's CPU time
};

// Best of kRuns of building a DOM with each parser, and of freeing it again. The parsers take
// turns, so a busy machine slows them alike.
std::vector<Timing> timeParsers(const std::vector<std::function<boost::json::value()>> &parsers)
{
    std::vector<Timing> best(parsers.size());
    for (int i = 0; i < kRuns; ++i) {
        for (std::size_t p = 0; p < parsers.size(); ++p) {
            const auto t0 = Clock::now();
            const double cpu0 = processCpuMs();
            std::optional<boost::json::value> dom(parsers[p]());
            const auto t1 = Clock::now();
            best[p].parseCpu = std::min(best[p].parseCpu, processCpuMs() - cpu0);
            dom.reset();
            const auto t2 = Clock::now();
            best[p].parse = std::min(best[p].parse, seconds(t1 - t0));
            best[p].destroy = std::min(best[p].destroy, seconds(t2 - t1));
        }
    }
    return best;
}

boost::json::value ourParse(const std::string &text, boost::json::storage_ptr storage = {}, bool oneThread = false)
{
    kvn::jsondetail::SplitTuning tuning;
    tuning.minBytes = std::size_t(-1);
    kvn::JsonParseResult result = oneThread
        ? kvn::jsondetail::parseJsonSplit(std::string_view(text), std::move(storage), tuning)
        : kvn::parseJson(std::string_view(text), std::move(storage));
    if (!result.ok()) {
        std::fprintf(stderr, "parse failed: %s\n", qPrintable(result.error.message));
        std::exit(1);
    }
    return std::move(*result.value);
}

// Doubles that Boost's reader rounds differently from the exact reading.
void countMisreadDoubles(const boost::json::value &ours, const boost::json::value &boost,
    std::size_t &doubles, std::size_t &misread)
{
    if (ours.is_double()) {
        ++doubles;
        if (!boost.is_double() || boost.get_double() != ours.get_double())
            ++misread;
    } else if (ours.is_array()) {
        for (std::size_t i = 0; i < ours.get_array().size(); ++i)
            countMisreadDoubles(ours.get_array()[i], boost.get_array()[i], doubles, misread);
    } else if (ours.is_object()) {
        for (const auto &kv : ours.get_object())
            countMisreadDoubles(kv.value(), boost.get_object().at(kv.key()), doubles, misread);
    }
}

// The same value down to each number's kind and bits.
bool identical(const boost::json::value &a, const boost::json::value &b)
{
    if (a.kind() != b.kind())
        return false;
    if (a.is_double()) {
        const double x = a.get_double();
        const double y = b.get_double();
        return std::memcmp(&x, &y, sizeof x) == 0;
    }
    if (a.is_array()) {
        const auto &x = a.get_array();
        const auto &y = b.get_array();
        if (x.size() != y.size())
            return false;
        for (std::size_t i = 0; i < x.size(); ++i)
            if (!identical(x[i], y[i]))
                return false;
        return true;
    }
    if (a.is_object()) {
        const auto &x = a.get_object();
        const auto &y = b.get_object();
        if (x.size() != y.size())
            return false;
        for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j)
            if (i->key() != j->key() || !identical(i->value(), j->value()))
                return false;
        return true;
    }
    return a == b;
}

// Resident memory of the process, from /proc.
std::size_t residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    std::size_t size = 0;
    std::size_t resident = 0;
    statm >> size >> resident;
    return resident * std::size_t(::sysconf(_SC_PAGESIZE));
}

// What a DOM adds to the resident memory; free memory goes back to the system first.
std::size_t residentGrowth(const std::function<boost::json::value()> &parse)
{
    ::malloc_trim(0);
    const std::size_t before = residentBytes();
    const boost::json::value dom = parse();
    return residentBytes() - before;
}

void print(const char *name, double value)
{
    std::printf("%s=%.3f\n", name, value);
}

void print(const char *name, std::size_t value)
{
    std::printf("%s=%zu\n", name, value);
}

} // namespace

int main()
{
    const std::string text = kvn::bench::generateSearchResponse(10000);
    const double mb = double(text.size()) / kMB;
    print("text_bytes", text.size());
    print("text_mb", mb);
    print("hit_bytes", text.size() / 10000);

    // What the DOM costs in memory: resident growth first, while the heap is fresh.
    const std::size_t arenaResident = residentGrowth([&] { return ourParse(text, kvn::responseArena()); });
    const std::size_t heapResident = residentGrowth([&] { return ourParse(text); });
    print("dom_heap_resident_ratio", double(heapResident) / double(text.size()));
    print("dom_arena_resident_ratio", double(arenaResident) / double(text.size()));
    std::size_t heapBytes = 0;
    std::size_t heapAllocations = 0;
    {
        CountingResource counting;
        {
            const boost::json::value dom = ourParse(text, boost::json::storage_ptr(&counting));
            heapBytes = counting.bytes;
            heapAllocations = counting.allocations;
        }
        CountingResource upstream;
        {
            auto arena = boost::json::make_shared_resource<boost::json::monotonic_resource>(
                std::size_t(1024), boost::json::storage_ptr(&upstream));
            const boost::json::value dom = ourParse(text, arena);
        }
        print("dom_heap_bytes", heapBytes);
        print("dom_heap_allocations", heapAllocations);
        print("dom_heap_ratio", double(heapBytes) / double(text.size()));
        // glibc adds 8 bytes to every block and rounds it to 16
        print("dom_heap_ratio_with_malloc_overhead",
            (double(heapBytes) + 16.0 * double(heapAllocations)) / double(text.size()));
        print("dom_arena_bytes", upstream.bytes);
        print("dom_arena_ratio", double(upstream.bytes) / double(text.size()));
    }

    // Parsing: the default (the heap), an arena per response, Boost's own parser.
    const std::vector<Timing> timings = timeParsers({
        [&] { return ourParse(text); },
        [&] { return ourParse(text, kvn::responseArena()); },
        [&] { return boost::json::parse(text); },
        [&] { return boost::json::parse(text, kvn::responseArena()); },
        [&] { return ourParse(text, kvn::responseArena(text.size())); },
        [&] {
            // The reading parseJson falls back to for invalid UTF-8 and errors.
            kvn::JsonParseResult result = kvn::jsondetail::parseJsonVia(kvn::jsondetail::ParsePath::Lenient, text);
            return std::move(*result.value);
        },
        // parseJson reads a large text on two threads; this is the same reading on one.
        [&] { return ourParse(text, {}, true); },
        [&] { return ourParse(text, kvn::responseArena(text.size()), true); },
    });
    const Timing &ours = timings[0];
    const Timing &oursArena = timings[1];
    const Timing &boostHeap = timings[2];
    const Timing &boostArena = timings[3];
    const Timing &oursSized = timings[4];
    const Timing &lenient = timings[5];
    const Timing &oneThread = timings[6];
    const Timing &oneThreadSized = timings[7];
    std::printf("parse_default_storage=heap\n");
    print("parse_mb_s", mb / ours.parse);
    print("parse_ms", ours.parse * 1000);
    print("parse_free_ms", ours.destroy * 1000);
    print("parse_arena_mb_s", mb / oursArena.parse);
    print("parse_arena_ms", oursArena.parse * 1000);
    print("parse_arena_free_ms", oursArena.destroy * 1000);
    print("parse_sized_arena_ms", oursSized.parse * 1000);
    print("parse_sized_arena_free_ms", oursSized.destroy * 1000);
    print("parse_lenient_ms", lenient.parse * 1000);
    print("parse_one_thread_ms", oneThread.parse * 1000);
    print("parse_one_thread_sized_arena_ms", oneThreadSized.parse * 1000);
    {
        // The loop above reuses the pages the previous DOM freed. A response parsed after the
        // worker has handed freed memory back (or while the old one is still shown) faults its
        // pages in first.
        Timing fresh;
        for (int i = 0; i < kRuns; ++i) {
            ::malloc_trim(0);
            const auto t0 = Clock::now();
            const double cpu0 = processCpuMs();
            std::optional<boost::json::value> dom(ourParse(text));
            fresh.parseCpu = std::min(fresh.parseCpu, processCpuMs() - cpu0);
            fresh.parse = std::min(fresh.parse, seconds(Clock::now() - t0));
        }
        print("parse_after_trim_ms", fresh.parse * 1000);
        print("parse_after_trim_cpu_ms", fresh.parseCpu);
    }
    print("boost_parse_mb_s", mb / boostHeap.parse);
    print("boost_parse_ms", boostHeap.parse * 1000);
    print("boost_parse_arena_mb_s", mb / boostArena.parse);
    print("boost_parse_arena_ms", boostArena.parse * 1000);

    // The viewer's cycle: a new response is parsed while the previous one is still shown, then
    // the previous one is freed. Best of the runs, heap against arena.
    for (const bool arena : { false, true }) {
        double best = 1e9;
        std::optional<boost::json::value> shown(
            ourParse(text, arena ? kvn::responseArena() : boost::json::storage_ptr()));
        for (int i = 0; i < kRuns; ++i) {
            const auto t0 = Clock::now();
            boost::json::value next
                = ourParse(text, arena ? kvn::responseArena() : boost::json::storage_ptr());
            shown.emplace(std::move(next)); // keeps next's storage; operator= would copy
            best = std::min(best, seconds(Clock::now() - t0));
        }
        print(arena ? "replace_cycle_arena_ms" : "replace_cycle_heap_ms", best * 1000);
    }
    {
        // The trap of an arena DOM: move-assigning it into an existing heap value copies it.
        boost::json::value held;
        boost::json::value fromArena = ourParse(text, kvn::responseArena());
        const auto t0 = Clock::now();
        held = std::move(fromArena);
        print("arena_move_assign_into_heap_value_ms", seconds(Clock::now() - t0) * 1000);
    }

    const boost::json::value dom = ourParse(text);
    {
        std::size_t doubles = 0;
        std::size_t misread = 0;
        countMisreadDoubles(dom, boost::json::parse(text), doubles, misread);
        print("doubles", doubles);
        print("boost_misread_doubles", misread);
        const kvn::JsonParseResult lenientDom = kvn::jsondetail::parseJsonVia(kvn::jsondetail::ParsePath::Lenient, text);
        if (!lenientDom.ok() || !identical(dom, *lenientDom.value)) {
            std::fprintf(stderr, "the lenient reading gives another document\n");
            return 1;
        }
    }

    // Writing.
    double prettyBest = 1e9;
    double compactBest = 1e9;
    std::size_t prettyBytes = 0;
    for (int i = 0; i < kRuns; ++i) {
        auto t0 = Clock::now();
        const std::string pretty = kvn::prettyJsonUtf8(dom);
        auto t1 = Clock::now();
        const std::string compact = kvn::compactJsonUtf8(dom);
        auto t2 = Clock::now();
        prettyBest = std::min(prettyBest, seconds(t1 - t0));
        compactBest = std::min(compactBest, seconds(t2 - t1));
        prettyBytes = pretty.size();
        if (compact.size() > text.size()) {
            std::fprintf(stderr, "compact text longer than the input\n");
            return 1;
        }
    }
    print("pretty_bytes", prettyBytes);
    print("pretty_mb_s", double(prettyBytes) / kMB / prettyBest);
    print("pretty_ms", prettyBest * 1000);
    print("compact_mb_s", mb / compactBest);

    const kvn::bench::Took nodeTook = kvn::bench::nodeParse({ &text });
    const double node = nodeTook.wall / 1000.0;
    if (node <= 0) {
        std::printf("node_parse_ms=unavailable\n");
        return 0;
    }
    // The CPU times: what each parse costs when others share the machine.
    print("parse_cpu_ms", ours.parseCpu);
    print("parse_sized_arena_cpu_ms", oursSized.parseCpu);
    print("node_parse_cpu_ms", nodeTook.cpu);
    print("parse_sized_arena_cpu_ratio_vs_node", oursSized.parseCpu / nodeTook.cpu);
    print("parse_cpu_ratio_vs_node", ours.parseCpu / nodeTook.cpu);
    print("parse_one_thread_cpu_ms", oneThread.parseCpu);
    print("parse_one_thread_sized_arena_cpu_ms", oneThreadSized.parseCpu);
    print("parse_one_thread_ratio_vs_node", oneThread.parse / node);
    print("node_parse_mb_s", mb / node);
    print("node_parse_ms", node * 1000);
    print("parse_arena_ratio_vs_node", oursArena.parse / node);
    print("parse_sized_arena_ratio_vs_node", oursSized.parse / node);
    print("parse_ratio_vs_node", ours.parse / node);
    return 0;
}
