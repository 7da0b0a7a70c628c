// The constructor's per-keystroke work on a large cluster, through the real stores and the tab's
// own view (ConstructorView) fed by an in-memory cluster, under the app's font, palette and style
// sheet. A keystroke is measured from the key press to the end of the repaint it causes (the
// window's backing store, as on screen).
// mapping_suggest_us: a 10,000-field mapping parsed once; then each keystroke in a filter row's
// field: the store's part updated, filterFields, the nested path, the unknown-field mark and the
// first 30 suggestions, and the suggestion list painted (goal <= 1000 us).
// catalogue_filter_us: 10,000 indices with 2,000 aliases; each keystroke in the index field
// filters both catalogue tables and paints the visible rows of the one shown (goal <= 1000 us).
// Each figure is the 90th percentile over the keystrokes; *_cpu_us is this thread's CPU time
// (what the work costs on a busy machine), *_ratio the same keystrokes against a plain line
// edit of the same window typed and painted in the same run. *_paints counts the repaints of
// the table or list per keystroke (0 would mean nothing was drawn).
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <QApplication>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTableView>
#include <QVBoxLayout>

#include "bench_services.h"
#include "constructor/cluster_data.h"
#include "constructor/cluster_data_store.h"
#include "constructor/constructor_view.h"
#include "constructor/constructor_store.h"
#include "constructor/field_hint_list.h"
#include "constructor/filter_row.h"
#include "constructor/index_picker.h"
#include "constructor/query_filters.h"
#include "i18n/catalogue.h"
#include "shell/start_application.h"
#include "widgets/input_with_clear.h"

// GCC 12 at -O3 warns about overlapping copies inside std::string concatenation that cannot
// happen (a known false positive of -Wrestrict).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

using namespace kvn;
using namespace kvn::bench;

namespace {

// 50 groups of 200 fields: objects, multi-fields, and a nested object with nested objects in it.
std::string generateMapping()
{
    static const char *types[] = { "keyword", "text", "long", "boolean", "date", "double", "ip", "integer" };
    std::string properties;
    int count = 0;
    for (int g = 0; g < 50; ++g) {
        if (g)
            properties += ',';
        char group[32];
        std::snprintf(group, sizeof group, "\"group_%02d\":{", g);
        properties += group;
        properties += g % 5 == 0 ? R"("type":"nested","properties":{)" : R"("properties":{)";
        for (int f = 0; f < 200; ++f, ++count) {
            if (f)
                properties += ',';
            char field[160];
            const char *type = types[(g * 7 + f) % 8];
            if (f % 50 == 49) {
                std::snprintf(field, sizeof field,
                    R"("inner_%03d":{"type":"nested","properties":{"leaf_%05d":{"type":"%s"}}})", f, count, type);
            } else if (std::string(type) == "text") {
                std::snprintf(field, sizeof field,
                    R"("field_%05d":{"type":"text","fields":{"raw":{"type":"keyword"}}})", count);
            } else {
                std::snprintf(field, sizeof field, R"("field_%05d":{"type":"%s"})", count, type);
            }
            properties += field;
        }
        properties += "}}";
    }
    return R"({"bench":{"mappings":{"properties":{)" + properties + "}}}}";
}

// 10,000 indices; the first 8,000 behind 2,000 aliases (some with a second alias), the rest
// without any.
std::string generateAliasListing()
{
    static const char *areas[] = { "orders", "logs", "metrics", "events", "audit", "users", "payments", "sessions" };
    std::string text = "{";
    for (int i = 0; i < 10000; ++i) {
        if (i)
            text += ',';
        char entry[200];
        const char *area = areas[i % 8];
        if (i < 8000 && i % 10 == 0)
            std::snprintf(entry, sizeof entry, R"("%s-2024.%05d":{"aliases":{"%s-%04d":{},"recent-%s":{}}})", area,
                i, area, i % 2000, area);
        else if (i < 8000)
            std::snprintf(entry, sizeof entry, R"("%s-2024.%05d":{"aliases":{"%s-%04d":{}}})", area, i, area,
                i % 2000);
        else
            std::snprintf(entry, sizeof entry, R"("%s-2024.%05d":{"aliases":{}})", area, i);
        text += entry;
    }
    return text + "}";
}

// A key as typed: one character, or Backspace when `c` is '\b'.
void typeKey(QWidget *target, QChar c)
{
    const bool back = c == u'\b';
    const int key = back ? int(Qt::Key_Backspace) : int(c.toUpper().unicode());
    const QString text = back ? QString() : QString(c);
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
}

struct Timings
{
    std::vector<double> wall;
    std::vector<double> cpu;
    int keystrokes = 0;
};

// Counts the paint events of some widgets.
class PaintCounter final : public QObject
{
public:
    explicit PaintCounter(const QList<QWidget *> &widgets)
    {
        for (QWidget *widget : widgets)
            widget->installEventFilter(this);
    }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

// Types every word of `words` key by key, then takes it back with Backspace; each keystroke
// ends with the repaint it asked for (the posted update request of the window). The first
// round warms up and is not counted.
Timings typeWords(QWidget *target, const std::vector<QString> &words)
{
    Timings t;
    for (int round = 0; round < 4; ++round) {
        for (const QString &word : words) {
            QString keys = word + QString(word.size(), u'\b');
            for (const QChar c : keys) {
                const Stamp start;
                typeKey(target, c);
                QCoreApplication::sendPostedEvents();
                if (round > 0) {
                    const Took took = since(start);
                    t.wall.push_back(took.wall * 1000.0);
                    t.cpu.push_back(took.cpu * 1000.0);
                    ++t.keystrokes;
                }
            }
        }
    }
    return t;
}

void report(const char *name, const Timings &measured, const Timings &plain)
{
    const std::string base(name);
    print((base + "_us").c_str(), percentile(measured.wall, 0.9));
    print((base + "_median_us").c_str(), percentile(measured.wall, 0.5));
    print((base + "_cpu_us").c_str(), percentile(measured.cpu, 0.9));
    print((base + "_plain_us").c_str(), percentile(plain.wall, 0.9));
    print((base + "_ratio").c_str(), percentile(measured.cpu, 0.9) / std::max(1.0, percentile(plain.cpu, 0.9)));
    print((base + "_goal_ratio").c_str(), percentile(measured.cpu, 0.9) / 1000.0);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    TableHttp http;
    NoStorage storage;
    NoSecrets secrets;
    NoDialogs dialogs { false };
    NoDesktop desktop;
    CredentialStore credentials(secrets, storage);
    ConnectionStore connection(http, storage, credentials);
    ClusterDataStore clusterData(connection);
    connection.setIndexCatalogueHook(&clusterData.catalogueHook());
    ConstructorStore constructor(connection, clusterData, storage);
    PlatformAdapter platform(QStringLiteral("0"), dialogs, desktop);
    Catalogue catalogue;

    const std::string mapping = generateMapping();
    http.answers[QStringLiteral("bench/_mapping")] = mapping;
    http.answers[QStringLiteral("_alias")] = generateAliasListing();

    // The parse the store does once per index.
    {
        JsonParseResult parsed = parseJson(std::string_view(mapping));
        const Stamp start;
        const MappingFields fields = parseMappingFields(*parsed.value);
        print("mapping_parse_fields_ms", since(start).wall * 1000.0 / 1000.0);
        print("mapping_fields", double(fields.fields.size()));
    }

    QCoro::waitFor(connection.connect(QStringLiteral("http://bench.invalid:9200")));
    QCoro::waitFor(clusterData.loadIndexes());
    print("catalogue_indices", double(clusterData.indexes().size()));
    print("catalogue_aliases", double(clusterData.aliases().size()));

    // The app's look, as the start-up sequence sets it.
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(14);
    QApplication::setFont(font);
    QApplication::setPalette(applicationPalette());
    app.setStyleSheet(applicationStyleSheet());

    QWidget window;
    window.resize(1280, 800);
    auto *layout = new QVBoxLayout(&window);
    auto *plain = new QLineEdit(&window);
    auto *view = new ConstructorView(constructor, clusterData, connection, platform, desktop, catalogue, &window);
    layout->addWidget(plain);
    layout->addWidget(view, 1);
    window.show();
    QCoreApplication::processEvents();

    // Catalogue: the index field focused shows the tables; the one of the chosen tab is painted.
    IndexPicker *picker = view->indexPicker();
    QLineEdit *indexInput = picker->indexInput()->lineEdit();
    indexInput->setFocus();
    QCoreApplication::processEvents();
    const std::vector<QString> indexWords
        = { QStringLiteral("orders-2024"), QStringLiteral("recent-log"), QStringLiteral("pay"),
              QStringLiteral("zz-none"), QStringLiteral("sessions-2024.0999") };
    auto *aliasTable = picker->findChild<QTableView *>(QStringLiteral("alias-table"));
    auto *indexTable = picker->findChild<QTableView *>(QStringLiteral("index-table"));
    PaintCounter tablePaints({ aliasTable->viewport(), indexTable->viewport() });
    const Timings plainIndex = typeWords(plain, indexWords);
    tablePaints.count = 0;
    const Timings catalogueTimes = typeWords(indexInput, indexWords);
    print("catalogue_filter_paints", double(tablePaints.count) / double(catalogueTimes.keystrokes));
    report("catalogue_filter", catalogueTimes, plainIndex);

    // Mapping: pick the index, one filter row, type into its field.
    constructor.setIndex(QStringLiteral("bench"));
    while (clusterData.loadingMapping() || clusterData.fieldsMap().isEmpty())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    constructor.addFilter();
    QCoreApplication::processEvents();
    FilterRow *row = view->filters()->rows().constFirst();
    QLineEdit *field = row->fieldInput()->lineEdit();
    field->setFocus();
    QCoreApplication::processEvents();
    const std::vector<QString> fieldWords = { QStringLiteral("field_0123"), QStringLiteral("group_4"),
        QStringLiteral("inner_049.leaf"), QStringLiteral("zzz_nothing"), QStringLiteral("RAW") };
    PaintCounter listPaints({ row->suggestionList()->viewport() });
    const Timings plainField = typeWords(plain, fieldWords);
    listPaints.count = 0;
    const Timings mappingTimes = typeWords(field, fieldWords);
    print("mapping_suggest_paints", double(listPaints.count) / double(mappingTimes.keystrokes));
    print("mapping_suggest_shown", double(row->suggestionList()->count()));
    report("mapping_suggest", mappingTimes, plainField);
    return 0;
}
