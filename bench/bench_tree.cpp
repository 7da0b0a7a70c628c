// The JSON tree on a 10,000-hit `_search` response: the first frame, folding and unfolding the
// branch of the hits (about a million lines), and scrolling a page anywhere in it. Prints
// name=value lines; the goal for tree_fold_ms and tree_scroll_ms is one frame (16 ms).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <time.h>

#include <QApplication>
#include <QImage>
#include <QScrollBar>

#include "i18n/catalogue.h"
#include "platform/platform_context.h"
#include "results/json_tree_viewer.h"
#include "search_response_generator.h"
#include "json/json.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double frameMs = 1000.0 / 60.0;

class NoDesktop final : public kvn::DesktopServices
{
public:
    void openExternalUrl(const QString &) override { }
    bool writeClipboardText(const QString &) override { return true; }
};

// Wall time and this thread's CPU time: on a busy machine the second shows what the work costs.
struct Stamp
{
    Clock::time_point wall = Clock::now();
    double cpu = cpuMs();

    static double cpuMs()
    {
        timespec t {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
    }
};

struct Took
{
    double wall = 0;
    double cpu = 0;
};

Took since(const Stamp &start)
{
    return { std::chrono::duration<double, std::milli>(Clock::now() - start.wall).count(), Stamp::cpuMs() - start.cpu };
}

void paint(kvn::JsonTreeViewer &tree, QImage &image)
{
    image.fill(Qt::transparent);
    tree.viewport()->render(&image);
}

int lineStartingWith(const kvn::JsonTreeViewer &tree, const QString &text)
{
    for (int line = 0; line < std::min(tree.lineCount(), 200); ++line) {
        if (tree.lineText(line) == text)
            return line;
    }
    std::fprintf(stderr, "no line %s\n", qPrintable(text));
    std::exit(1);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double worst(const std::vector<double> &values)
{
    return *std::max_element(values.begin(), values.end());
}

void print(const char *name, double value)
{
    std::printf("%s=%.3f\n", name, value);
}

// Wall and CPU samples of one measure.
struct Samples
{
    std::vector<double> wall;
    std::vector<double> cpu;
    void add(const Took &took)
    {
        wall.push_back(took.wall);
        cpu.push_back(took.cpu);
    }
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    kvn::Catalogue catalogue;
    NoDesktop desktop;

    const std::string text = kvn::bench::generateSearchResponse(10000);
    kvn::JsonParseResult parsed = kvn::parseJson(std::string_view(text));
    if (!parsed.ok()) {
        std::fprintf(stderr, "parse failed\n");
        return 1;
    }
    const auto document = std::make_shared<const boost::json::value>(std::move(*parsed.value));
    QImage image(1000, 900, QImage::Format_ARGB32_Premultiplied);

    // First frame: counting the lines of the whole response and painting the top.
    kvn::JsonTreeViewer tree(catalogue, desktop);
    tree.resize(image.size());
    tree.show();
    Stamp start;
    tree.setData(document);
    const int counted = tree.lineCount();
    const Took index = since(start);
    paint(tree, image);
    const Took first = since(start);
    print("tree_index_cpu_ms", index.cpu);
    if (counted <= 0)
        return 1;
    print("tree_first_frame_ms", first.wall);
    print("tree_first_frame_cpu_ms", first.cpu);
    const int allLines = tree.lineCount();
    print("tree_lines", allLines);

    // Folding and unfolding the hits array, painted each time.
    const int hitsLine = lineStartingWith(tree, QStringLiteral("\"hits\": ["));
    Samples folds;
    int branchLines = 0;
    for (int run = 0; run < 5; ++run) {
        start = Stamp();
        tree.setFolded(hitsLine, true);
        paint(tree, image);
        folds.add(since(start));
        branchLines = allLines - tree.lineCount() + 1;
        start = Stamp();
        tree.setFolded(hitsLine, false);
        paint(tree, image);
        folds.add(since(start));
    }
    print("tree_branch_lines", branchLines);

    // Unfolding a branch that was never drawn: its line table is built on the way.
    {
        kvn::JsonTreeViewer cold(catalogue, desktop);
        cold.resize(image.size());
        cold.show();
        cold.setData(document);
        cold.setAllFolded(true);
        paint(cold, image);
        const int outer = lineStartingWith(cold, QStringLiteral("\"hits\": {... }"));
        start = Stamp();
        cold.setFolded(outer, false);
        paint(cold, image);
        const Took took = since(start);
        print("tree_unfold_cold_ms", took.wall);
        print("tree_unfold_cold_cpu_ms", took.cpu);
        folds.add(took);
    }
    print("tree_fold_median_ms", median(folds.wall));
    print("tree_fold_cpu_ms", worst(folds.cpu));
    print("tree_fold_ms", worst(folds.wall));
    print("tree_fold_frame_ratio", worst(folds.wall) / frameMs);

    // A page down from 200 places spread over the response, each painted before and after.
    QScrollBar *bar = tree.verticalScrollBar();
    std::mt19937 random(20240115);
    std::uniform_int_distribution<int> place(0, std::max(0, bar->maximum() - bar->pageStep()));
    Samples scrolls;
    for (int i = 0; i < 200; ++i) {
        bar->setValue(place(random));
        paint(tree, image);
        start = Stamp();
        bar->setValue(bar->value() + bar->pageStep());
        paint(tree, image);
        scrolls.add(since(start));
    }
    print("tree_scroll_median_ms", median(scrolls.wall));
    print("tree_scroll_cpu_ms", worst(scrolls.cpu));
    print("tree_scroll_ms", worst(scrolls.wall));
    print("tree_scroll_frame_ratio", worst(scrolls.wall) / frameMs);
    return 0;
}
