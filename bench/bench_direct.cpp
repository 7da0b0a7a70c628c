// Typing in a 1 MB request body of the Direct query tab, through the real store and view:
// each keystroke reaches the store, the highlighter re-reads its line (and, beside a bracket,
// finds the pair), and the field repaints. direct_typing_us is the 90th percentile per keystroke;
// *_cpu_us this thread's CPU time; *_ratio the same keystrokes in a plain QPlainTextEdit holding
// the same text, typed and painted in the same run (goal: fluid, well inside a 16 ms frame).
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QPlainTextEdit>

#include "bench_services.h"
#include "constructor/cluster_data_store.h"
#include "direct/direct_query_store.h"
#include "direct/direct_query_view.h"
#include "direct/direct_variable_field.h"
#include "i18n/catalogue.h"

// GCC 12 at -O3 warns about overlapping copies inside std::string concatenation that cannot
// happen (a known false positive of -Wrestrict).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

using namespace kvn;
using namespace kvn::bench;

namespace {

// About 1 MB of two-space-indented JSON: a bool query with many term clauses.
QString generateBody()
{
    QString body = QStringLiteral("{\n  \"query\": {\n    \"bool\": {\n      \"should\": [\n");
    for (int i = 0; body.size() < 1000000; ++i) {
        if (i)
            body += QStringLiteral(",\n");
        body += QStringLiteral("        {\n          \"term\": {\n            \"field_%1\": \"value number %1 of <index>\"\n"
                               "          }\n        }")
                    .arg(i);
    }
    return body + QStringLiteral("\n      ]\n    }\n  },\n  \"size\": 10\n}");
}

struct Timings
{
    std::vector<double> wall;
    std::vector<double> cpu;
};

// Puts the caret at `position`, then types `keys` (a backspace for every '\b').
template<typename Paint> Timings typeAt(QPlainTextEdit *edit, int position, const QString &keys, Paint paint)
{
    QTextCursor cursor = edit->textCursor();
    cursor.setPosition(position);
    edit->setTextCursor(cursor);
    QCoreApplication::processEvents();
    Timings t;
    for (const QChar c : keys) {
        const bool back = c == u'\b';
        const int key = back ? int(Qt::Key_Backspace) : int(c.toUpper().unicode());
        const QString text = back ? QString() : QString(c);
        const Stamp start;
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(edit, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QApplication::sendEvent(edit, &release);
        QCoreApplication::sendPostedEvents();
        paint();
        t.wall.push_back(since(start).wall * 1000.0);
        t.cpu.push_back(since(start).cpu * 1000.0);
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
    DirectQueryStore store(connection, clusterData, storage, dialogs);
    Catalogue catalogue;

    const QString body = generateBody();
    print("direct_body_mb", double(body.toUtf8().size()) / 1e6);
    store.addVariable();
    store.setVariableName(0, QStringLiteral("index"));
    store.setBody(body);
    store.setEditorTab(QStringLiteral("editor"));

    DirectQueryView view(store, connection, clusterData, catalogue, dialogs, desktop);
    view.resize(1280, 900);
    view.show();
    QPlainTextEdit plain;
    plain.resize(800, 300);
    plain.setPlainText(body);
    plain.show();
    QCoreApplication::processEvents();

    DirectVariableField *field = view.bodyField();
    field->setFocus();
    QImage frame(1280, 900, QImage::Format_ARGB32_Premultiplied);
    const auto paint = [&frame](QPlainTextEdit *edit) {
        QPainter painter(&frame);
        edit->viewport()->render(&painter);
    };

    // In the middle of a string value, then just after an opening brace (the bracket pair is
    // looked up at each keystroke there).
    const int inString = int(body.indexOf(QStringLiteral("value number 6000 ")) + 6);
    const int afterBrace = int(body.indexOf(QStringLiteral("{\n          \"term\": {\n            \"field_7000\"")) + 1);
    QString keys;
    for (int i = 0; i < 40; ++i)
        keys += QChar(u'a' + i % 26);
    keys += QString(40, u'\b');

    const Timings plainString = typeAt(&plain, inString, keys, [&] { paint(&plain); });
    const Timings fieldString = typeAt(field, inString, keys, [&] { paint(field); });
    report("direct_typing", fieldString, plainString);

    const Timings plainBrace = typeAt(&plain, afterBrace, QStringLiteral(" ") + QString(1, u'\b') + QStringLiteral("  ")
        + QString(2, u'\b'), [&] { paint(&plain); });
    const Timings fieldBrace = typeAt(field, afterBrace, QStringLiteral(" ") + QString(1, u'\b') + QStringLiteral("  ")
        + QString(2, u'\b'), [&] { paint(field); });
    report("direct_typing_bracket", fieldBrace, plainBrace);
    return 0;
}
