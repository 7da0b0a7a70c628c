// The results viewer on the 48 MB `_search` response of the generator, against Node's JSON.parse
// of the same bytes in the same run. Prints name=value lines:
// - results_first_frame_ratio_<view> (hits, table, documents, full): parsing the text, modelling
//   it and painting the viewer's first frame, over Node's parse; goal <= 0.35
//   (results_first_frame_after_parse_*: the part after the parse);
// - results_ui_stall_ms: the longest the UI thread stays away from its event loop while the
//   response arrives over HTTP, is parsed, shown, and replaced by a small one; goal <= 50;
// - results_memory_ratio: peak extra resident memory while it is received, held and shown, over
//   its size; goal <= 3;
// - results_memory_after_release_mib: resident memory above the start once it is replaced by a
//   small one; goal <= 32.
// On a machine shared with other work the wall times swell; the *_cpu_* lines show the cost.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QThread>
#include <QTimer>

#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include "bench_fakes.h"
#include "bench_support.h"
#include "i18n/catalogue.h"
#include "platform/http_transfer.h"
#include "platform/network_http_adapter.h"
#include "platform/storage_keys.h"
#include "results/hits_results_table.h"
#include "results/results_services.h"
#include "results/results_view_logic.h"
#include "results/results_viewer.h"
#include "search_response_generator.h"
#include "json/json.h"
#include "json/json_background.h"

using namespace std::chrono_literals;
using kvn::bench::print;
using kvn::bench::since;
using kvn::bench::Stamp;
using kvn::bench::Took;

namespace {

// CPU time of the whole process: parseJson reads a large text on two threads.
double processCpuMs()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

// Times every event the loop hands out; nested deliveries belong to the outer one. The longest
// outer events are kept with what was delivered inside them, to tell what made them long.
class TimedApplication final : public QApplication
{
public:
    using QApplication::QApplication;

    struct Delivery
    {
        QString what;
        Took took;
        QStringList inside; // the longest nested deliveries
    };

    bool recording = false;
    Took worst;
    QString worstWhat;
    std::vector<Delivery> longest; // the few longest, longest first

    bool notify(QObject *receiver, QEvent *event) override
    {
        // Other threads (Qt's HTTP thread, the JSON worker) deliver through here too.
        if (!recording || QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        const QString what = describe(receiver, event);
        ++m_depth;
        const Stamp start;
        const bool done = QApplication::notify(receiver, event);
        const Took took = since(start);
        --m_depth;
        if (m_depth > 0) {
            if (took.wall >= 1.0)
                m_inside.push_back({ took.wall, what + QStringLiteral(" %1 ms").arg(took.wall, 0, 'f', 1) });
            return done;
        }
        if (took.wall > worst.wall) {
            worst.wall = took.wall;
            worstWhat = what;
        }
        worst.cpu = std::max(worst.cpu, took.cpu);
        keep(what, took);
        return done;
    }

private:
    static QString describe(QObject *receiver, QEvent *event)
    {
        QString what = QString::fromLatin1(receiver->metaObject()->className());
        if (!receiver->objectName().isEmpty())
            what += u'(' + receiver->objectName() + u')';
        return what + QStringLiteral(" event ") + QString::number(int(event->type()));
    }

    void keep(const QString &what, const Took &took)
    {
        std::sort(m_inside.begin(), m_inside.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
        Delivery delivery { what, took, {} };
        for (std::size_t i = 0; i < std::min<std::size_t>(m_inside.size(), 4); ++i)
            delivery.inside.append(m_inside[i].second);
        m_inside.clear();
        longest.push_back(std::move(delivery));
        std::sort(longest.begin(), longest.end(), [](const Delivery &a, const Delivery &b) { return a.took.wall > b.took.wall; });
        if (longest.size() > 5)
            longest.pop_back();
    }

    int m_depth = 0;
    std::vector<std::pair<double, QString>> m_inside;
};

// Serves fixed bodies over HTTP/1.1 from a thread of its own, so sending costs the UI nothing.
class BodyServer final
{
public:
    explicit BodyServer(std::map<std::string, const std::string *> bodies)
        : m_bodies(std::move(bodies))
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listen, reinterpret_cast<sockaddr *>(&address), length) != 0 || ::listen(m_listen, 8) != 0
            || ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
            std::fprintf(stderr, "cannot listen\n");
            std::exit(1);
        }
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~BodyServer()
    {
        m_stop = true;
        ::shutdown(m_listen, SHUT_RDWR);
        ::close(m_listen);
        m_thread.join();
    }
    QString url(const char *path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(QLatin1String(path));
    }

private:
    void serve()
    {
        while (!m_stop) {
            const int client = ::accept(m_listen, nullptr, nullptr);
            if (client < 0)
                return;
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                request.append(buffer, std::size_t(n));
            }
            const std::size_t start = request.find(' ') + 1;
            const std::string path = request.substr(start, request.find(' ', start) - start);
            const auto it = m_bodies.find(path);
            // The stored body itself, not a copy: this server runs in the measured process.
            static const std::string none;
            const std::string &body = it != m_bodies.end() ? *it->second : none;
            const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
            sendAll(client, head);
            sendAll(client, body);
            ::shutdown(client, SHUT_WR);
            while (::recv(client, buffer, sizeof buffer, 0) > 0) { }
            ::close(client);
        }
    }
    static void sendAll(int socket, const std::string &data)
    {
        std::size_t sent = 0;
        while (sent < data.size()) {
            const ssize_t n = ::send(socket, data.data() + sent, std::min<std::size_t>(data.size() - sent, 1 << 20), MSG_NOSIGNAL);
            if (n <= 0)
                return;
            sent += std::size_t(n);
        }
    }

    std::map<std::string, const std::string *> m_bodies;
    int m_listen = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop { false };
    std::thread m_thread;
};

using JsonPointer = std::shared_ptr<const boost::json::value>;

// What the constructor's store holds of an answer: the DOM and its hits.
struct Answer
{
    JsonPointer data;
    JsonPointer hits;
};

Answer answerOf(boost::json::value document, qsizetype textBytes)
{
    Answer answer;
    answer.data = kvn::shareJson(std::move(document), textBytes);
    const boost::json::value *hits = nullptr;
    if (const boost::json::value *outer = kvn::jsonMember(*answer.data, "hits"))
        hits = kvn::jsonMember(*outer, "hits");
    answer.hits = hits && hits->is_array() ? JsonPointer(answer.data, hits) : JsonPointer();
    return answer;
}

void show(kvn::ResultsViewer &viewer, const Answer &answer)
{
    // In the app's order (constructor and direct query): the answer before its hits.
    viewer.setFullData(answer.data);
    viewer.setHits(answer.hits);
    viewer.setTotal(answer.hits ? double(answer.hits->get_array().size()) : 0);
    viewer.setTime(QStringLiteral("16/12/2026 00:00"));
    viewer.setBusy(false);
}

void clear(kvn::ResultsViewer &viewer)
{
    viewer.setBusy(true);
    viewer.setFullData(nullptr); // in the app's order
    viewer.setHits(nullptr);
}

QCoro::Task<> sleep(std::chrono::milliseconds duration)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(duration);
    co_await timer;
}

void handBackFreeMemory()
{
    ::malloc_trim(0);
}

struct StallAndMemory
{
    Took stall;
    QString stallWhat;
    double peakRatio = 0;
    double heldRatio = 0;
    double afterReleaseMib = 0;
};

QCoro::Task<StallAndMemory> receiveShowReplace(TimedApplication &app, kvn::ResultsViewer &viewer,
    kvn::HttpAdapter &http, const BodyServer &server, std::size_t bigBytes)
{
    StallAndMemory result;
    auto fetch = [&http](QString url, kvn::HttpTransfer *transfer) -> QCoro::Task<kvn::HttpResponse> {
        kvn::HttpRequest request;
        request.url = std::move(url);
        request.transfer = transfer;
        request.jsonInArena = true; // as the constructor's and direct query's stores ask
        co_return co_await http.request(std::move(request));
    };
    kvn::HttpTransfer transfer;
    viewer.setTransfer(&transfer);

    // Warm up: a small answer shown in every view, so fonts and styles are loaded.
    Answer held;
    {
        kvn::HttpResponse small = co_await fetch(server.url("/small"), &transfer);
        held = answerOf(std::move(small.data), small.bodyBytes());
        show(viewer, held);
        for (const kvn::ResultsView view : { kvn::ResultsView::Table, kvn::ResultsView::Documents,
                 kvn::ResultsView::Full, kvn::ResultsView::Hits }) {
            viewer.pickView(view);
            co_await sleep(100ms);
        }
    }
    handBackFreeMemory();
    const std::size_t base = kvn::bench::residentBytes();
    kvn::bench::resetPeakResident();
    app.recording = true;

    // The big answer replaces the small one, as a new search does: the old one goes first.
    clear(viewer);
    held = {};
    {
        kvn::HttpResponse big = co_await fetch(server.url("/big"), &transfer);
        held = answerOf(std::move(big.data), big.bodyBytes());
    }
    show(viewer, held);
    co_await sleep(500ms); // painted, and time to settle
    result.heldRatio = double(kvn::bench::residentBytes() - base) / double(bigBytes);
    result.peakRatio = double(kvn::bench::peakResidentBytes() - base) / double(bigBytes);

    // And the next small answer replaces it.
    clear(viewer);
    held = {};
    {
        kvn::HttpResponse small = co_await fetch(server.url("/small"), &transfer);
        held = answerOf(std::move(small.data), small.bodyBytes());
    }
    show(viewer, held);
    // The big DOM is freed on the worker; the UI keeps running meanwhile.
    auto released = std::async(std::launch::async, [] { kvn::waitForBackgroundJson(); });
    while (released.wait_for(0ms) != std::future_status::ready)
        co_await sleep(10ms);
    co_await sleep(200ms);
    app.recording = false;
    result.stall = app.worst;
    result.stallWhat = app.worstWhat;
    for (const TimedApplication::Delivery &delivery : app.longest) {
        std::printf("# long event: %s %.1f ms (cpu %.1f)%s%s\n", qPrintable(delivery.what), delivery.took.wall,
            delivery.took.cpu, delivery.inside.isEmpty() ? "" : ", inside: ",
            qPrintable(delivery.inside.join(QStringLiteral("; "))));
    }
    result.afterReleaseMib = (double(kvn::bench::residentBytes()) - double(base)) / (1024.0 * 1024.0);
    viewer.setTransfer(nullptr);
    co_return result;
}

const char *viewName(kvn::ResultsView view)
{
    switch (view) {
    case kvn::ResultsView::Hits:
        return "hits";
    case kvn::ResultsView::Table:
        return "table";
    case kvn::ResultsView::Documents:
        return "documents";
    case kvn::ResultsView::Full:
        return "full";
    }
    return "?";
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TimedApplication app(argc, argv);
    kvn::Catalogue catalogue;
    kvn::bench::MemoryStorage storage;
    kvn::bench::NoDialogs dialogs { true };
    kvn::bench::NoDesktop desktop;
    kvn::PlatformAdapter platform(QStringLiteral("bench"), dialogs, desktop);
    const kvn::ResultsServices services { catalogue, platform, desktop, storage };

    const std::string text = kvn::bench::generateSearchResponse(10000);
    const std::string small = kvn::bench::generateSearchResponse(10, 7);
    print("results_text_mb", double(text.size()) / (1024.0 * 1024.0));

    // Each first frame is the best of KORVANE_BENCH_RUNS runs (5 by default, as many as the timed
    // parses Node's figure is the best of). For profiling one view: KORVANE_BENCH_FRAMES=<view>[,…]
    // runs only those first frames, without the other measures.
    const QStringList onlyViews = qEnvironmentVariable("KORVANE_BENCH_FRAMES").split(u',', Qt::SkipEmptyParts);
    const int runs = std::max(1, qEnvironmentVariableIntValue("KORVANE_BENCH_RUNS") > 0
                                     ? qEnvironmentVariableIntValue("KORVANE_BENCH_RUNS")
                                     : 5);

    // Receiving, showing and replacing, on a heap that has not held the big answer yet.
    if (onlyViews.isEmpty()) {
        BodyServer server({ { "/big", &text }, { "/small", &small } });
        kvn::NetworkHttpAdapter http;
        kvn::ResultsViewer viewer(services);
        viewer.setToggleCollapsed([](int) { });
        viewer.resize(1280, 900);
        viewer.show();
        const StallAndMemory measured = QCoro::waitFor(receiveShowReplace(app, viewer, http, server, text.size()));
        print("results_ui_stall_ms", measured.stall.wall);
        print("results_ui_stall_cpu_ms", measured.stall.cpu);
        std::printf("# longest event: %s\n", qPrintable(measured.stallWhat));
        print("results_memory_held_ratio", measured.heldRatio);
        print("results_memory_ratio", measured.peakRatio);
        print("results_memory_after_release_mib", measured.afterReleaseMib);
    }

    // First frames: the text parsed as the HTTP adapter does, modelled and painted, per view.
    const Took node = onlyViews.isEmpty() ? kvn::bench::nodeParse({ &text }) : Took { -1, -1 };
    if (node.wall > 0) {
        print("node_parse_ms", node.wall);
        print("node_parse_cpu_ms", node.cpu);
    } else {
        std::printf("node_parse_ms=unavailable\n");
    }
    for (const kvn::ResultsView view :
        { kvn::ResultsView::Hits, kvn::ResultsView::Table, kvn::ResultsView::Documents, kvn::ResultsView::Full }) {
        if (!onlyViews.isEmpty() && !onlyViews.contains(QLatin1String(viewName(view))))
            continue;
        QCoro::waitFor(storage.set(kvn::StorageKeys::resultsView,
            boost::json::value(kvn::toJsonString(kvn::resultsViewName(view)))));
        Took best { 1e12, 1e12 };
        Took bestAfterParse { 1e12, 1e12 };
        for (int run = 0; run < runs; ++run) {
            kvn::ResultsViewer viewer(services);
            viewer.setToggleCollapsed([](int) { });
            viewer.setCollapseAll([] { });
            viewer.setExpandAll([] { });
            viewer.resize(1280, 900);
            viewer.show();
            QCoreApplication::sendPostedEvents();
            const Stamp start;
            const double cpu0 = processCpuMs();
            kvn::JsonParseResult parsed = kvn::parseJson(std::string_view(text),
                kvn::responseStorage(qsizetype(text.size()), kvn::JsonStorage::ArenaWhenLarge));
            if (!parsed.ok()) {
                std::fprintf(stderr, "parse failed\n");
                return 1;
            }
            const Stamp parsedAt;
            {
                const Answer answer = answerOf(std::move(*parsed.value), qsizetype(text.size()));
                show(viewer, answer);
                const Took shown = since(parsedAt);
                QCoreApplication::sendPostedEvents();
                const Took laidOut = since(parsedAt);
                const QPixmap frame = viewer.grab();
                const Took took = since(start);
                const Took afterParse = since(parsedAt);
                std::printf("# %s run %d: UI thread cpu ms parse %.1f, show %.1f, posted events %.1f, paint %.1f\n",
                    viewName(view), run, took.cpu - afterParse.cpu, shown.cpu, laidOut.cpu - shown.cpu,
                    afterParse.cpu - laidOut.cpu);
                if (frame.isNull() || viewer.currentView() != view) {
                    std::fprintf(stderr, "the %s view was not shown\n", viewName(view));
                    return 1;
                }
                best.wall = std::min(best.wall, took.wall);
                best.cpu = std::min(best.cpu, processCpuMs() - cpu0);
                bestAfterParse.wall = std::min(bestAfterParse.wall, afterParse.wall);
                bestAfterParse.cpu = std::min(bestAfterParse.cpu, afterParse.cpu);
                clear(viewer);
            }
            kvn::waitForBackgroundJson();
        }
        const std::string name = viewName(view);
        print("results_first_frame_ms_" + name, best.wall);
        print("results_first_frame_cpu_ms_" + name, best.cpu);
        // What follows the parse on the UI thread: modelling the answer and painting the view.
        print("results_first_frame_after_parse_ms_" + name, bestAfterParse.wall);
        print("results_first_frame_after_parse_cpu_ms_" + name, bestAfterParse.cpu);
        if (node.wall > 0) {
            print("results_first_frame_cpu_ratio_" + name, best.cpu / node.cpu);
            print("results_first_frame_ratio_" + name, best.wall / node.wall);
        }
    }
    return 0;
}
