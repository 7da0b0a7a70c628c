// The compare tab on two 5 MB documents with 1 % of their leaves changed: the rows, the classes
// and the first frame of both trees, from opening the tab with both slots filled, against Node's
// JSON.parse of both texts in the same run. The slots are kept in the app's own SQLite store (in a
// temporary folder), which the tab reads each time it opens. Prints name=value lines; the goal for
// compare_ratio is 1. On a machine shared with other work the wall times swell; compare_cpu_ratio
// shows the cost.
#include <cstdio>
#include <string>

#include <QApplication>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include "bench_fakes.h"
#include "bench_support.h"
#include "compare/compare_view.h"
#include "compare/json_compare_store.h"
#include "i18n/catalogue.h"
#include "platform/sqlite_storage_adapter.h"
#include "search_response_generator.h"
#include "json/json.h"

using kvn::bench::print;
using kvn::bench::since;
using kvn::bench::Stamp;
using kvn::bench::Took;

namespace {

// Changes every hundredth text or number: a text gets a mark at its end, a number grows by one.
void changeEveryHundredthLeaf(boost::json::value &value, std::size_t &leaves, std::size_t &changed)
{
    if (boost::json::object *object = value.if_object()) {
        for (auto &member : *object)
            changeEveryHundredthLeaf(member.value(), leaves, changed);
    } else if (boost::json::array *array = value.if_array()) {
        for (boost::json::value &element : *array)
            changeEveryHundredthLeaf(element, leaves, changed);
    } else if (value.is_string() || value.is_number()) {
        if (++leaves % 100 != 0)
            return;
        ++changed;
        if (value.is_string())
            value.get_string().append("~");
        else if (value.is_int64())
            value = value.get_int64() + 1;
        else if (value.is_uint64())
            value = value.get_uint64() - 1;
        else
            value = value.get_double() + 1.0;
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    kvn::Catalogue catalogue;
    const QTemporaryDir folder;
    kvn::SqliteStorageAdapter storage(folder.path());
    if (!folder.isValid() || !storage.isOpen() || storage.inMemory()) {
        std::fprintf(stderr, "no store\n");
        return 1;
    }
    kvn::bench::NoDialogs dialogs { true };
    kvn::bench::NoDesktop desktop;
    kvn::PlatformAdapter platform(QStringLiteral("bench"), dialogs, desktop);

    const std::string textA = kvn::bench::generateSearchResponse(1000);
    kvn::JsonParseResult parsed = kvn::parseJson(std::string_view(textA));
    if (!parsed.ok())
        return 1;
    boost::json::value a = std::move(*parsed.value);
    boost::json::value b = a;
    std::size_t leaves = 0;
    std::size_t changed = 0;
    changeEveryHundredthLeaf(b, leaves, changed);
    const std::string textB = kvn::compactJsonUtf8(b);
    print("compare_text_mb", double(textA.size() + textB.size()) / (2 * 1024.0 * 1024.0));
    print("compare_leaves", leaves);
    print("compare_changed_leaves", changed);

    kvn::JsonCompareStore store(storage, platform, dialogs);
    QCoro::waitFor(store.setFromManual(kvn::CompareSide::Left, std::move(a)));
    QCoro::waitFor(store.setFromManual(kvn::CompareSide::Right, std::move(b)));

    Took best { 1e12, 1e12 };
    int differences = 0;
    for (int run = 0; run < 3; ++run) {
        const Stamp start;
        kvn::CompareView view(store, catalogue, desktop);
        view.resize(1400, 900);
        view.show();
        QCoreApplication::sendPostedEvents();
        const QPixmap frame = view.grab();
        const Took took = since(start);
        differences = view.differenceCount();
        if (frame.isNull() || differences == 0) {
            std::fprintf(stderr, "nothing compared\n");
            return 1;
        }
        best.wall = std::min(best.wall, took.wall);
        best.cpu = std::min(best.cpu, took.cpu);
    }
    print("compare_differences", std::size_t(differences));
    print("compare_ms", best.wall);
    print("compare_cpu_ms", best.cpu);

    const Took node = kvn::bench::nodeParse({ &textA, &textB });
    if (node.wall <= 0) {
        std::printf("node_parse_ms=unavailable\n");
        return 0;
    }
    print("node_parse_both_ms", node.wall);
    print("node_parse_both_cpu_ms", node.cpu);
    print("compare_cpu_ratio", best.cpu / node.cpu);
    print("compare_ratio", best.wall / node.wall);
    return 0;
}
