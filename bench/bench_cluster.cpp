// The Cluster tab on a large generated cluster: 100 nodes, 10,000 indices, 100,000 shard copies.
// cluster_layout_ratio: reading the cluster state's bytes into the layout and the first frame of
// the node list with every node expanded, against Node's JSON.parse of the same bytes in the same
// run (goal <= 0.35). cluster_tick_ms: one monitoring tick for 100 nodes x 6 metrics: parsing
// `_nodes/stats`, recording the samples and repainting the list (goal <= 8 ms).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <ctime>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QThreadPool>

#include "cluster/cluster_node_list.h"
#include "cluster/cluster_store.h"
#include "cluster_state_generator.h"
#include "connection/connection_store.h"
#include "connection/credential_store.h"
#include "i18n/catalogue.h"
#include "platform/platform_context.h"
#include "json/json.h"
#include "json/json_background.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// This thread's CPU time in ms: on a machine shared with other work the wall clock also counts
// the time others ran, so the *_cpu_* lines are printed beside the wall-clock ones.
double cpuMs()
{
    timespec now {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

void print(const char *name, double value)
{
    std::printf("%s=%.3f\n", name, value);
}

// Nothing here talks to the outside: the benchmark feeds the store directly.
class NoHttp final : public kvn::HttpAdapter
{
public:
    QCoro::Task<kvn::HttpResponse> request(kvn::HttpRequest) override
    {
        throw kvn::TransportError(QStringLiteral("offline"));
        co_return kvn::HttpResponse();
    }
};

class NoStorage final : public kvn::StorageAdapter
{
public:
    QCoro::Task<boost::json::value> get(QString) override { co_return boost::json::value(); }
    QCoro::Task<> set(QString, boost::json::value) override { co_return; }
    QCoro::Task<> remove(QString) override { co_return; }
};

class NoSecrets final : public kvn::SecretStore
{
public:
    QCoro::Task<std::optional<QString>> readSecret(QString) override { co_return std::nullopt; }
    QCoro::Task<> writeSecret(QString, QString) override { co_return; }
    QCoro::Task<> removeSecret(QString) override { co_return; }
};

struct NodeTimes
{
    double wall = -1;
    double cpu = -1; // the whole process's, collector threads included
};

// Best JSON.parse time of Node over the same text, warm, in ms; negative when Node is not there.
NodeTimes nodeParseMs(const std::string &text)
{
    const std::filesystem::path file = std::filesystem::temp_directory_path()
        / ("korvane_bench_cluster_" + std::to_string(::getpid()) + ".json");
    {
        std::ofstream out(file, std::ios::binary);
        out.write(text.data(), std::streamsize(text.size()));
    }
    const char *script = "const s=require('fs').readFileSync(process.argv[1],'utf8');"
                         "let best=Infinity,bestCpu=Infinity;"
                         "for(let i=0;i<6;i++){const c=process.cpuUsage();const t=process.hrtime.bigint();"
                         "let v=JSON.parse(s);const d=Number(process.hrtime.bigint()-t)/1e6;"
                         "const u=process.cpuUsage(c);const dc=(u.user+u.system)/1e3;v=null;"
                         "if(i>0&&d<best)best=d;if(i>0&&dc<bestCpu)bestCpu=dc;}"
                         "console.log(best+' '+bestCpu);";
    const char *node = std::getenv("KORVANE_NODE");
    const std::string command = std::string(node && *node ? node : "node") + " -e \"" + script + "\" '"
        + file.string() + "' 2>/dev/null";
    NodeTimes result;
    if (FILE *pipe = ::popen(command.c_str(), "r")) {
        char line[128] = {};
        if (std::fgets(line, sizeof line, pipe)) {
            char *end = nullptr;
            result.wall = std::strtod(line, &end);
            result.cpu = std::strtod(end, nullptr);
        }
        if (::pclose(pipe) != 0)
            result = NodeTimes();
    }
    std::filesystem::remove(file);
    return result;
}

// Counts the paint events a widget gets.
class PaintCounter final : public QObject
{
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Layouts no longer shown are freed on workers: the nodes on the global pool, then their answer
// on the JSON worker. Waiting keeps one run's frees out of the next run.
void waitForFrees()
{
    QThreadPool::globalInstance()->waitForDone();
    kvn::waitForBackgroundJson();
}

void paintFrame(kvn::ClusterNodeList &list, QImage &frame)
{
    list.viewport()->render(&frame);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    NoHttp http;
    NoStorage storage;
    NoSecrets secrets;
    kvn::CredentialStore credentials(secrets, storage);
    kvn::ConnectionStore connection(http, storage, credentials);
    kvn::ClusterStore store(connection, storage);
    kvn::Catalogue catalogue;
    kvn::ClusterNodeList list(store, catalogue);
    list.resize(1280, 800);
    list.show();
    QApplication::processEvents();
    QImage frame(list.viewport()->size(), QImage::Format_ARGB32_Premultiplied);

    constexpr int nodes = 100;
    const std::string state = kvn::bench::generateClusterState(nodes, 10000, 5, 97);
    print("cluster_state_mb", double(state.size()) / 1e6);

    // The body as the HTTP layer hands it over; the app reads it with readClusterState where the
    // layer would parse it (on the JSON worker), here on this thread so that its CPU counts.
    const QByteArray body = QByteArray::fromStdString(state);
    double best = 1e300;
    double bestCpu = 1e300;
    double bestParse = 0;
    double bestLayout = 0;
    double bestFrame = 1e300; // from the layout to the first frame
    double bestFrameCpu = 1e300;
    double bestReadCpu = 1e300;
    bool fromEvents = false;
    for (int run = 0; run < 3; ++run) {
        store.resetClusterData();
        waitForFrees();
        QApplication::processEvents();
        const Clock::time_point start = Clock::now();
        const double startCpu = cpuMs();
        kvn::ClusterStateReading reading = kvn::readClusterState(body);
        const double layoutMs = msSince(start);
        const Clock::time_point readAt = Clock::now();
        const double readCpu = cpuMs();
        fromEvents = reading.fromEvents;
        store.applyShardLayout(std::move(*reading.layout), QStringLiteral("cluster_state"));
        store.expandAllNodes();
        paintFrame(list, frame);
        const double total = msSince(start);
        bestCpu = std::min(bestCpu, cpuMs() - startCpu);
        bestFrameCpu = std::min(bestFrameCpu, cpuMs() - readCpu);
        bestReadCpu = std::min(bestReadCpu, readCpu - startCpu);
        bestFrame = std::min(bestFrame, msSince(readAt));
        if (total < best) {
            best = total;
            bestLayout = layoutMs;
        }
    }
    print("cluster_layout_from_events", fromEvents ? 1 : 0);
    print("cluster_layout_build_ms", bestLayout);
    print("cluster_layout_total_ms", best);
    print("cluster_layout_total_cpu_ms", bestCpu);
    print("cluster_layout_read_cpu_ms", bestReadCpu);
    print("cluster_layout_frame_ms", bestFrame);
    print("cluster_layout_frame_cpu_ms", bestFrameCpu);
    print("cluster_list_blocks", double(list.blockCount()));

    // The same through a DOM of the whole state (what answers of an unusual shape take).
    double bestDomCpu = 1e300;
    for (int run = 0; run < 3; ++run) {
        store.resetClusterData();
        waitForFrees();
        QApplication::processEvents();
        const Clock::time_point start = Clock::now();
        const double startCpu = cpuMs();
        kvn::JsonParseResult parsed = kvn::parseJson(std::string_view(state));
        bestParse = run == 0 ? msSince(start) : std::min(bestParse, msSince(start));
        kvn::ShardLayout layout
            = kvn::layoutFromClusterState(kvn::shareJson(std::move(*parsed.value), qsizetype(state.size())));
        store.applyShardLayout(std::move(layout), QStringLiteral("cluster_state"));
        store.expandAllNodes();
        paintFrame(list, frame);
        bestDomCpu = std::min(bestDomCpu, cpuMs() - startCpu);
    }
    print("cluster_layout_dom_parse_ms", bestParse);
    print("cluster_layout_dom_total_cpu_ms", bestDomCpu);

    const NodeTimes node = nodeParseMs(state);
    print("node_json_parse_ms", node.wall);
    print("node_json_parse_cpu_ms", node.cpu);
    if (node.wall > 0)
        print("cluster_layout_ratio", best / node.wall);
    if (node.cpu > 0)
        print("cluster_layout_cpu_ratio", bestCpu / node.cpu);
    if (node.cpu > 0)
        print("cluster_layout_dom_cpu_ratio", bestDomCpu / node.cpu);
    // What the list adds to the layout.
    if (node.wall > 0)
        print("cluster_layout_frame_ratio", bestFrame / node.wall);

    // A refresh: a new layout takes the place of the shown one, whose text and 100,000 shard
    // copies go. The UI thread's CPU from handing the layout to the store to the next frame.
    store.expandAllNodes();
    double bestRefresh = 1e300;
    for (int run = 0; run < 3; ++run) {
        kvn::ClusterStateReading reading = kvn::readClusterState(body);
        const double startCpu = cpuMs();
        store.applyShardLayout(std::move(*reading.layout), QStringLiteral("cluster_state"));
        paintFrame(list, frame);
        bestRefresh = std::min(bestRefresh, cpuMs() - startCpu);
        waitForFrees();
    }
    print("cluster_refresh_cpu_ms", bestRefresh);

    // Monitoring: six charted metrics for every node, the list collapsed as a user watches it.
    store.collapseAllNodes();
    kvn::StatTemplate six;
    six.id = 99;
    six.name = QStringLiteral("six");
    six.group = QStringLiteral("my");
    const char *paths[] = { "os.cpu.percent", "os.mem.used_percent", "os.swap.free_in_bytes",
        "jvm.mem.heap_used_percent", "jvm.threads.count", "indices.search.query_total" };
    for (int i = 0; i < 6; ++i) {
        kvn::StatParam p;
        p.id = 100 + i;
        p.name = QString::fromLatin1(paths[i]);
        p.type = kvn::statTypeGraphic;
        six.statsParams.append(p);
    }
    store.selectTemplate(six);
    store.startMonitoring();
    store.stopMonitoring();
    std::vector<std::string> answers;
    for (int t = 0; t < 60; ++t)
        answers.push_back(kvn::bench::generateNodesStats(nodes, t));
    std::vector<double> ticks;
    std::vector<double> cpuTicks;
    for (int t = 0; t < 60; ++t) {
        const Clock::time_point start = Clock::now();
        const double startCpu = cpuMs();
        kvn::JsonParseResult parsed = kvn::parseJson(std::string_view(answers[std::size_t(t)]));
        store.applyNodesStats(std::move(*parsed.value));
        paintFrame(list, frame);
        if (t >= 30) { // once the series are full, as on a long watch
            ticks.push_back(msSince(start));
            cpuTicks.push_back(cpuMs() - startCpu);
        }
    }
    std::sort(ticks.begin(), ticks.end());
    std::sort(cpuTicks.begin(), cpuTicks.end());
    print("cluster_tick_median_ms", ticks[ticks.size() / 2]);
    print("cluster_tick_ms", ticks[ticks.size() * 9 / 10]);
    print("cluster_tick_cpu_median_ms", cpuTicks[cpuTicks.size() / 2]);
    print("cluster_tick_cpu_ms", cpuTicks[cpuTicks.size() * 9 / 10]);

    // The same ticks as the window repaints them: only what the list marks dirty (its metric
    // blocks), through the window's backing store. cluster_tick_* above render the whole viewport.
    std::vector<double> repaintCpu;
    QApplication::processEvents();
    PaintCounter counter;
    list.viewport()->installEventFilter(&counter);
    for (int t = 0; t < 60; ++t) {
        const double startCpu = cpuMs();
        kvn::JsonParseResult parsed = kvn::parseJson(std::string_view(answers[std::size_t(t)]));
        store.applyNodesStats(std::move(*parsed.value));
        QApplication::processEvents();
        if (t >= 30)
            repaintCpu.push_back(cpuMs() - startCpu);
    }
    std::sort(repaintCpu.begin(), repaintCpu.end());
    print("cluster_tick_window_cpu_ms", repaintCpu[repaintCpu.size() * 9 / 10]);
    print("cluster_tick_window_paints", counter.paints); // one per tick
    return 0;
}
