/*
 * Drives the JSON compare page through its real widgets, with documents stored by a SQLite adapter
 * in a fresh temporary directory for each test function. `init` builds storage, platform, dialogs
 * and the compare store in dependency order, and `cleanup` tears them down in reverse. Each test
 * then shows a `CompareView` inside a scroll area, pastes or sets documents, and checks the tree
 * lines, panel bodies, status text and the colours painted behind lines. `FailingStorage` sits
 * between the store and SQLite so a test can make writes throw.
 */
#include <optional>

#include <boost/json/value.hpp>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <qcoro/qcorotask.h>

#include "compare/compare_panel.h"
#include "compare/compare_view.h"
#include "compare/json_compare_store.h"
#include "i18n/catalogue.h"
#include "platform/sqlite_storage_adapter.h"
#include "results/json_tree_viewer.h"
#include "scripted_services.h"
#include "wait_for.h"
#include "widgets/input_with_clear.h"
#include "json/json.h"

using namespace Qt::StringLiterals;
using namespace kvn;

namespace {

// Parses test input with the application's own parser and aborts the whole run through qFatal on
// bad input, so a typo in a literal cannot pass as an empty document.
boost::json::value json(const QString &text)
{
    JsonParseResult parsed = parseJson(text);
    if (!parsed.ok())
        qFatal("bad test JSON: %s", qPrintable(text));
    return std::move(*parsed.value);
}

// Collects the lines the viewer currently reports, so folded content shows only as its folded line
// and filtered-out paths are absent; the expected lists below are compared against this.
QStringList allLines(const JsonTreeViewer &tree)
{
    QStringList lines;
    for (int i = 0; i < tree.lineCount(); ++i)
        lines.append(tree.lineText(i));
    return lines;
}

// The real SQLite store underneath; writes can be made to fail, as on a full disk.
class FailingStorage final : public StorageAdapter
{
public:
    explicit FailingStorage(StorageAdapter &inner)
        : m_inner(inner)
    { }

    // While set, every `set` throws a `PlatformError` carrying this message before the inner store
    // is touched, so nothing is written; `get` and `remove` always pass through.
    std::optional<QString> writeFailure;

    QCoro::Task<boost::json::value> get(QString key) override { co_return co_await m_inner.get(key); }
    QCoro::Task<> set(QString key, boost::json::value value) override
    {
        if (writeFailure)
            throw PlatformError(*writeFailure);
        co_await m_inner.set(key, std::move(value));
    }
    QCoro::Task<> remove(QString key) override { co_await m_inner.remove(key); }

private:
    StorageAdapter &m_inner;
};

// The mark drawn behind a tree line, read from the painted view at the line's right end.
enum class Tint { None, Blue, Red, Amber, Other };

// Samples one pixel near the right edge of the viewport, 8 pixels in, at the vertical middle of
// the line, so the tint is read from the background rather than from text.
Tint tintAt(QWidget &view, JsonTreeViewer &tree, int line)
{
    const QImage image = view.grab().toImage();
    const int y = 4 + line * JsonTreeViewer::linePitch() + JsonTreeViewer::linePitch() / 2;
    const QPoint at = tree.viewport()->mapTo(&view, QPoint(tree.viewport()->width() - 8, y));
    // `grab` returns device pixels while `mapTo` works in logical ones, so the point is scaled by
    // the image's pixel ratio before sampling.
    const QColor c = image.pixelColor(at * image.devicePixelRatio());
    const int r = c.red();
    const int g = c.green();
    const int b = c.blue();
    // Order matters: a nearly grey pixel such as (250,250,250), with a spread of 0, is None before
    // any hue test. (200,220,255) gives b-r = 55, so Blue. (255,200,200) gives r-g = 55 and |g-b|
    // = 0, so Red. (255,230,180) fails both, then r-b = 75 and g-b = 50 give Amber.
    if (std::max({ r, g, b }) - std::min({ r, g, b }) < 12)
        return Tint::None;
    if (b - r > 30)
        return Tint::Blue;
    if (r - g > 30 && std::abs(g - b) < 15)
        return Tint::Red;
    if (r - b > 30 && g - b > 20)
        return Tint::Amber;
    return Tint::Other;
}

} // namespace

class CompareViewTest final : public QObject
{
    Q_OBJECT

private:
    // These members are optional so that `init` can build a new instance of each for every test
    // function and `cleanup` can destroy them in a chosen order; `m_desktop` and `m_catalogue`
    // live as long as the test object.
    std::optional<QTemporaryDir> m_dir;
    std::optional<SqliteStorageAdapter> m_sqlite;
    std::optional<FailingStorage> m_storage;
    std::optional<test::ScriptedDialogService> m_dialogs;
    test::RecordingDesktopServices m_desktop;
    std::optional<PlatformAdapter> m_platform;
    std::optional<JsonCompareStore> m_store;
    Catalogue m_catalogue;
    // Owns the view through `setWidget`, so resetting this pointer destroys the view that a test
    // is still holding as a raw pointer.
    std::unique_ptr<QScrollArea> m_window;

    // The view in a window of the given size that scrolls, as the application's page does.
    CompareView *makeView(QSize size = QSize(1200, 900))
    {
        // A widget-resizable scroll area makes the view take the window's size, which the
        // column-layout checks depend on.
        m_window = std::make_unique<QScrollArea>();
        m_window->setWidgetResizable(true);
        auto *view = new CompareView(*m_store, m_catalogue, m_desktop);
        m_window->setWidget(view);
        m_window->resize(size);
        m_window->show();
        // Both waits only warn on timeout; a test that goes on without exposure or loaded slots
        // fails later at its own comparisons.
        if (!QTest::qWaitForWindowExposed(m_window.get()))
            qWarning("the view's window was not exposed");
        // The tab reads the slots when shown.
        if (!QTest::qWaitFor([this] { return !m_store->loading(); }, 5000))
            qWarning("the slots were not read");
        return view;
    }

    // Does not wait: storing runs asynchronously, so callers either wait for the body to change or
    // poll with QTRY.
    static void paste(CompareView &view, CompareSide side, const QString &text)
    {
        ComparePanel *panel = view.panel(side);
        panel->pasteEdit()->setPlainText(text);
        QTest::mouseClick(panel->setButton(), Qt::LeftButton);
    }

    // Pastes and waits until the slot shows its document.
    static bool pasteAndWait(CompareView &view, CompareSide side, const QString &text)
    {
        paste(view, side, text);
        // Returns false if the panel still shows the paste form after five seconds, which also
        // covers a paste the store rejected.
        return QTest::qWaitFor([&] { return view.panel(side)->body() != ComparePanel::Body::PasteForm; }, 5000);
    }

    // Reports a hidden status label as an empty string, so "no status" is checked by comparing
    // with `QString()`.
    static QString statusText(const CompareView &view)
    {
        return view.statusLabel()->isVisibleTo(&const_cast<CompareView &>(view)) ? view.statusLabel()->text()
                                                                                   : QString();
    }

private Q_SLOTS:
    // A fixed English (US) default locale keeps locale-dependent text the same on every machine
    // running this.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void init()
    {
        QVERIFY(m_dir.emplace().isValid());
        // The environment variable is set before `defaultDirectory` is asked for, so the adapter
        // opens its database in this function's new temporary directory.
        qputenv("KORVANE_DATA_DIR", m_dir->path().toUtf8());
        m_sqlite.emplace(SqliteStorageAdapter::defaultDirectory());
        QVERIFY(m_sqlite->isOpen());
        // The store writes through `FailingStorage`, so any test can switch write failures on and
        // off without reaching SQLite.
        m_storage.emplace(*m_sqlite);
        m_dialogs.emplace();
        m_platform.emplace(u"2.2.3"_s, *m_dialogs, m_desktop);
        m_store.emplace(*m_storage, *m_platform, *m_dialogs);
        // Resets the language each time, because `followsTheLanguage` switches it to German.
        m_catalogue.setLanguage(u"en"_s);
    }

    void cleanup()
    {
        // The window goes first because the view holds references to the store; the store goes
        // before the platform and storage it was built on.
        m_window.reset();
        m_store.reset();
        m_platform.reset();
        m_storage.reset();
        m_sqlite.reset();
        m_dir.reset();
    }

    void oneSideShowsAPlainTree()
    {
        auto view = makeView();
        ComparePanel *a = view->panel(CompareSide::Left);
        ComparePanel *b = view->panel(CompareSide::Right);
        QCOMPARE(a->body(), ComparePanel::Body::PasteForm);
        QCOMPARE(b->body(), ComparePanel::Body::PasteForm);
        QCOMPARE(statusText(*view), u"Set both A and B to compare."_s);
        QVERIFY(!view->filterInput()->isEnabled());
        QVERIFY(!view->clearAllButton()->isVisibleTo(view));
        QVERIFY(!a->clearButton()->isVisibleTo(view));
        QCOMPARE(a->pasteEdit()->placeholderText(), u"Paste JSON object, e.g. hit with _id and _source"_s);
        QCOMPARE(a->setButton()->text(), u"Set as A"_s);
        QCOMPARE(b->setButton()->text(), u"Set as B"_s);

        // The blanks around the object are trimmed before parsing, and `pasteText` is emptied once
        // the document is stored.
        QVERIFY(pasteAndWait(*view, CompareSide::Left, uR"(  {"_id":"d1","n":1,"s":"x"}  )"_s));
        QCOMPARE(a->body(), ComparePanel::Body::Tree);
        QCOMPARE(allLines(*a->tree()), (QStringList { u"{"_s, u"\"_id\": \"d1\","_s, u"\"n\": 1,"_s,
                                           u"\"s\": \"x\""_s, u"}"_s }));
        QCOMPARE(tintAt(*view, *a->tree(), 2), Tint::None); // no marks without B
        QVERIFY(a->pasteText().isEmpty());
        QCOMPARE(b->body(), ComparePanel::Body::PasteForm);
        QCOMPARE(statusText(*view), u"Set both A and B to compare."_s);
        QVERIFY(!view->filterInput()->isEnabled());
        // "Clear all" and the panel's own "Clear" appear as soon as either slot holds a document.
        QVERIFY(view->clearAllButton()->isVisibleTo(view));
        QVERIFY(a->clearButton()->isVisibleTo(view));
        QVERIFY(!b->clearButton()->isVisibleTo(view));
        // A pasted document is recorded with host `manual` and its `_id` as the label.
        QCOMPARE(m_store->left()->host, u"manual"_s);
        QCOMPARE(m_store->left()->label, u"d1"_s);
    }

    void differencesAreMarkedAndCounted()
    {
        auto view = makeView();
        QVERIFY(pasteAndWait(*view, CompareSide::Left,
            uR"({"id":9007199254740993,"same":1,"name":"alpha","gone":true,"tags":["x"]})"_s));
        QVERIFY(pasteAndWait(*view, CompareSide::Right,
            uR"({"same":1,"name":"alpHa","id":9007199254740992,"tags":["x","y"],"extra":null})"_s));
        QVERIFY(m_store->canCompare());
        // The count follows JSON paths, not lines: the array grows by one element, so only
        // `tags.1` differs, not `tags` itself.
        QCOMPARE(view->differenceCount(), 5); // id, name, gone, tags.1, extra
        QCOMPARE(statusText(*view), QString());
        QVERIFY(view->filterInput()->isEnabled());

        // Differences only: each tree keeps the differing leaves of its own document and the way
        // to them; 64-bit integers one apart are different values and are drawn as they came.
        JsonTreeViewer *a = view->panel(CompareSide::Left)->tree();
        JsonTreeViewer *b = view->panel(CompareSide::Right)->tree();
        // A's tags stay as the way to B's tags.1.
        QCOMPARE(allLines(*a), (QStringList { u"{"_s, u"\"id\": 9007199254740993,"_s, u"\"name\": \"alpha\","_s,
                                   u"\"gone\": true,"_s, u"\"tags\": ["_s, u"]"_s, u"}"_s }));
        // Each tree keeps its own document's key order, so B lists `name` before `id` even though
        // A has them the other way round.
        QCOMPARE(allLines(*b), (QStringList { u"{"_s, u"\"name\": \"alpHa\","_s, u"\"id\": 9007199254740992,"_s,
                                   u"\"tags\": ["_s, u"\"y\""_s, u"],"_s, u"\"extra\": null"_s, u"}"_s }));
        QCOMPARE(tintAt(*view, *a, 1), Tint::Amber); // changed
        QCOMPARE(tintAt(*view, *a, 3), Tint::Blue); // only in A
        QCOMPARE(tintAt(*view, *b, 4), Tint::Red); // only in B
        QCOMPARE(tintAt(*view, *b, 2), Tint::Amber);

        // The full documents: equal leaves come back unmarked.
        QTest::mouseClick(view->modeButton(CompareMode::Full), Qt::LeftButton);
        QCOMPARE(m_store->mode(), CompareMode::Full);
        QVERIFY(view->modeButton(CompareMode::Full)->isChecked());
        QVERIFY(!view->modeButton(CompareMode::Diff)->isChecked());
        // Full mode shows all 9 lines of A: braces, id, same, name, gone, the opening and closing
        // of tags, and "x".
        QCOMPARE(a->lineCount(), 9);
        QCOMPARE(a->lineText(2), u"\"same\": 1,"_s);
        QCOMPARE(tintAt(*view, *a, 2), Tint::None);
        QCOMPARE(tintAt(*view, *a, 1), Tint::Amber);
        QTest::mouseClick(view->modeButton(CompareMode::Diff), Qt::LeftButton);
        QCOMPARE(m_store->mode(), CompareMode::Diff);
        // Going back to Diff drops `same` and the equal "x", which brings A back to 7 lines.
        QCOMPARE(a->lineCount(), 7);
    }

    void equalDocuments()
    {
        // Both slots are filled through the store before the view exists, so the view has to pick
        // them up when it is first shown.
        test::waitFor(m_store->setFromManual(CompareSide::Left, json(uR"({"a":1,"b":[1,2]})"_s)));
        // Key order is ignored and 1 equals 1.0, so these documents count as equal.
        test::waitFor(m_store->setFromManual(CompareSide::Right, json(uR"({"b":[1,2],"a":1.0})"_s)));
        auto view = makeView();
        const QString none = u"No differences between these documents."_s;
        QCOMPARE(statusText(*view), none);
        for (const CompareSide side : { CompareSide::Left, CompareSide::Right }) {
            // In Diff mode an empty result replaces both trees with a message rather than showing
            // empty trees.
            QCOMPARE(view->panel(side)->body(), ComparePanel::Body::Message);
            QCOMPARE(view->panel(side)->messageLabel()->text(), none);
        }
        m_store->setMode(CompareMode::Full);
        QCOMPARE(statusText(*view), QString());
        JsonTreeViewer *b = view->panel(CompareSide::Right)->tree();
        QCOMPARE(view->panel(CompareSide::Right)->body(), ComparePanel::Body::Tree);
        // B is drawn in its own key order, and its 1.0 is written as 1.
        QCOMPARE(allLines(*b), (QStringList { u"{"_s, u"\"b\": ["_s, u"1,"_s, u"2"_s, u"],"_s, u"\"a\": 1"_s, u"}"_s }));
        for (int line = 0; line < b->lineCount(); ++line)
            QCOMPARE(tintAt(*view, *b, line), Tint::None);
    }

    void filterNarrowsPathsAndValues()
    {
        test::waitFor(m_store->setFromManual(CompareSide::Left,
            json(uR"({"user":{"name":"Ann","age":42},"city":"Oslo","note":null,"v":1})"_s)));
        test::waitFor(m_store->setFromManual(CompareSide::Right,
            json(uR"({"user":{"name":"Bob","age":42},"city":"Rome","note":"x","v":1})"_s)));
        auto view = makeView();
        JsonTreeViewer *a = view->panel(CompareSide::Left)->tree();
        QLineEdit *filter = view->filterInput()->lineEdit();
        QCOMPARE(filter->placeholderText(), u"one of: path or value, comma-separated"_s);
        // Seven lines: both braces, the `user` opening and closing lines, and the differing
        // `name`, `city` and `note`; the equal `age` and `v` are left out.
        QCOMPARE(a->lineCount(), 7); // user.name, city, note

        // Terms combine with "or", letter case ignored, in paths and in values.
        QTest::keyClicks(filter, u"NAME, rome"_s);
        // `city` stays in A although "Oslo" matches no term: B's "Rome" matches, and a match on
        // either side keeps the path in both trees.
        QCOMPARE(allLines(*a), (QStringList { u"{"_s, u"\"user\": {"_s, u"\"name\": \"Ann\""_s, u"},"_s,
                                   u"\"city\": \"Oslo\""_s, u"}"_s }));
        QCOMPARE(statusText(*view), QString());

        // Only differences: the equal age is left out although it matches.
        filter->clear();
        QTest::keyClicks(filter, u"age"_s);
        // `age` matches by path, but Diff mode only keeps differing leaves, so nothing is left and
        // both panels show the message.
        QCOMPARE(statusText(*view), u"No paths match this filter."_s);
        QCOMPARE(view->panel(CompareSide::Left)->body(), ComparePanel::Body::Message);
        QCOMPARE(view->panel(CompareSide::Right)->messageLabel()->text(), u"No paths match this filter."_s);

        // The full documents show equal leaves that match, unmarked.
        m_store->setMode(CompareMode::Full);
        // Even in Full mode the filter applies, so only `user.age` and the objects leading to it
        // remain.
        QCOMPARE(allLines(*a), (QStringList { u"{"_s, u"\"user\": {"_s, u"\"age\": 42"_s, u"}"_s, u"}"_s }));
        QCOMPARE(tintAt(*view, *a, 2), Tint::None);
        QCOMPARE(tintAt(*view, *a, 0), Tint::None);

        // The term null finds null values; commas and blanks alone are no filter.
        m_store->setMode(CompareMode::Diff);
        filter->clear();
        QTest::keyClicks(filter, u"null"_s);
        // The term matches A's null value for `note`; B's "x" does not matter, because the match
        // on A keeps the path in both trees.
        QCOMPARE(allLines(*a), (QStringList { u"{"_s, u"\"note\": null"_s, u"}"_s }));
        QTest::mouseClick(view->filterInput()->clearButton(), Qt::LeftButton);
        QTest::keyClicks(filter, u" , ,"_s);
        // A filter made only of separators and blanks counts as empty, so all 7 difference lines
        // come back with no status.
        QCOMPARE(a->lineCount(), 7);
        QCOMPARE(statusText(*view), QString());
    }

    void pasteErrors_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");
        // Text that is empty after trimming gets "Paste JSON first"; only non-blank text that
        // fails to parse as a single value gets "Invalid JSON".
        QTest::newRow("empty") << u""_s << u"Paste JSON first"_s;
        QTest::newRow("blanks") << u"  \n\t "_s << u"Paste JSON first"_s;
        QTest::newRow("broken") << uR"({"a":)"_s << u"Invalid JSON"_s;
        // Two top-level values fail as a whole instead of the first one being taken.
        QTest::newRow("two values") << u"1 2"_s << u"Invalid JSON"_s;
    }

    void pasteErrors()
    {
        QFETCH(QString, text);
        QFETCH(QString, error);
        auto view = makeView();
        ComparePanel *b = view->panel(CompareSide::Right);
        paste(*view, CompareSide::Right, text);
        QCOMPARE(b->pasteError(), error);
        QVERIFY(b->pasteErrorLabel()->isVisibleTo(view));
        QCOMPARE(b->pasteText(), text); // kept for correcting
        QCOMPARE(b->body(), ComparePanel::Body::PasteForm);
        // A rejected paste leaves the slot empty, and the error label becomes visible inside the
        // view.
        QVERIFY(!m_store->right());

        // A good document replaces the error; Ctrl+Enter sets it as the button does.
        b->pasteEdit()->setPlainText(u"[1]"_s);
        b->pasteEdit()->setFocus();
        // Ctrl+Return in the editor starts the same asynchronous set as the button, so the tree
        // body is polled for.
        QTest::keyClick(b->pasteEdit(), Qt::Key_Return, Qt::ControlModifier);
        QTRY_COMPARE(b->body(), ComparePanel::Body::Tree);
        QVERIFY(b->pasteError().isEmpty());
        QVERIFY(m_store->right());
    }

    void scalarAgainstObject()
    {
        auto view = makeView();
        QVERIFY(pasteAndWait(*view, CompareSide::Left, uR"({"a":1})"_s));
        QVERIFY(pasteAndWait(*view, CompareSide::Right, u"42"_s));
        // A type change at the top level is reported under the path name `(root)`, which appears
        // in the display's visible paths.
        QCOMPARE(view->differenceCount(), 2);
        QVERIFY(view->display().visiblePaths->contains(u"(root)"_s));
        JsonTreeViewer *b = view->panel(CompareSide::Right)->tree();
        QCOMPARE(allLines(*b), QStringList { u"42"_s });
        // A scalar document is a single line, tinted as only in B.
        QCOMPARE(tintAt(*view, *b, 0), Tint::Red);
    }

    void failedStoreKeepsTheText()
    {
        auto view = makeView();
        ComparePanel *a = view->panel(CompareSide::Left);
        m_storage->writeFailure = u"disk full"_s;
        paste(*view, CompareSide::Left, u"{\"a\":1}"_s);
        // The `PlatformError` message is shown as the panel's paste error once the asynchronous
        // write fails.
        QTRY_COMPARE(a->pasteError(), u"disk full"_s);
        // After the failure the editor and button are enabled again and the text is kept, so the
        // same click can retry.
        QVERIFY(a->pasteEdit()->isEnabled());
        QVERIFY(a->setButton()->isEnabled());
        QCOMPARE(a->pasteText(), u"{\"a\":1}"_s);
        QCOMPARE(a->body(), ComparePanel::Body::PasteForm);
        QVERIFY(!m_store->left());

        m_storage->writeFailure.reset();
        // With failures switched off, the kept text is stored with no need to paste it again.
        QTest::mouseClick(a->setButton(), Qt::LeftButton);
        QTRY_COMPARE(a->body(), ComparePanel::Body::Tree);
    }

    void clearOneSideAndAll()
    {
        test::waitFor(m_store->setFromManual(CompareSide::Left, json(uR"({"a":1})"_s)));
        test::waitFor(m_store->setFromManual(CompareSide::Right, json(uR"({"a":2})"_s)));
        auto view = makeView();
        ComparePanel *a = view->panel(CompareSide::Left);
        ComparePanel *b = view->panel(CompareSide::Right);
        QCOMPARE(a->body(), ComparePanel::Body::Tree);
        QCOMPARE(a->clearButton()->text(), u"Clear"_s);

        // Clearing one side empties only that slot; the other tree stays as it was, and the view
        // goes back to asking for both.
        QTest::mouseClick(b->clearButton(), Qt::LeftButton);
        QTRY_COMPARE(b->body(), ComparePanel::Body::PasteForm);
        QVERIFY(b->pasteText().isEmpty());
        QVERIFY(m_store->left());
        QCOMPARE(a->body(), ComparePanel::Body::Tree);
        QCOMPARE(allLines(*a->tree()), (QStringList { u"{"_s, u"\"a\": 1"_s, u"}"_s }));
        QCOMPARE(statusText(*view), u"Set both A and B to compare."_s);
        QVERIFY(!view->filterInput()->isEnabled());

        // Declined: nothing changes. Confirmed: both slots go and "Clear all" with them.
        m_dialogs->confirmAnswer = false;
        QTest::mouseClick(view->clearAllButton(), Qt::LeftButton);
        QTRY_COMPARE(m_dialogs->messages.size(), 1);
        QCOMPARE(m_dialogs->messages.first(), u"Clear all documents from JSON compare?"_s);
        // The declined confirmation left both slots in place.
        QVERIFY(m_store->left());
        m_dialogs->confirmAnswer = true;
        QTest::mouseClick(view->clearAllButton(), Qt::LeftButton);
        QTRY_VERIFY(!m_store->left());
        QCOMPARE(a->body(), ComparePanel::Body::PasteForm);
        // Once both slots are empty, "Clear all" hides again.
        QVERIFY(!view->clearAllButton()->isVisibleTo(view));
    }

    void slotsAndModeOutliveTheView()
    {
        {
            auto view = makeView();
            QVERIFY(pasteAndWait(*view, CompareSide::Left, u"[1,2]"_s));
            QVERIFY(pasteAndWait(*view, CompareSide::Right, u"[2,1]"_s));
            QTest::keyClicks(view->filterInput()->lineEdit(), u"0"_s);
            QTest::mouseClick(view->modeButton(CompareMode::Full), Qt::LeftButton);
            // Destroys the view while the store lives on; the store is then rebuilt over the same
            // SQLite data.
            m_window.reset();
        }
        // A new run of the store reads the slots; the view starts with an empty filter.
        m_store.emplace(*m_storage, *m_platform, *m_dialogs);
        auto view = makeView();
        // A rebuilt store reloads the slots from storage but starts in Diff mode, whatever mode
        // the earlier view used.
        QCOMPARE(m_store->mode(), CompareMode::Diff);
        QVERIFY(view->filterInput()->text().isEmpty());
        // Arrays are compared by position, so [1,2] against [2,1] differs at both indices.
        QCOMPARE(view->differenceCount(), 2); // positions 0 and 1 both changed
        QCOMPARE(allLines(*view->panel(CompareSide::Left)->tree()),
            (QStringList { u"["_s, u"1,"_s, u"2"_s, u"]"_s }));
    }

    void foldsOutliveTheView()
    {
        const QString a = uR"({"user":{"name":"a","tags":["x","y"]},"n":1})"_s;
        const QString b = uR"({"user":{"name":"b","tags":["x","y"]},"n":2})"_s;
        {
            auto view = makeView();
            QVERIFY(pasteAndWait(*view, CompareSide::Left, a));
            QVERIFY(pasteAndWait(*view, CompareSide::Right, b));
            QTest::mouseClick(view->modeButton(CompareMode::Full), Qt::LeftButton);
            JsonTreeViewer *tree = view->panel(CompareSide::Left)->tree();
            QCOMPARE(tree->lineText(3), u"\"tags\": ["_s);
            tree->setFolded(3, true);
            tree->setFolded(1, true);
            QCOMPARE(allLines(*tree), (QStringList { u"{"_s, u"\"user\": {... },"_s, u"\"n\": 1"_s, u"}"_s }));
            m_window.reset();
        }
        int changes = 0;
        // Counts slot change signals while the same store is shown in a new view, to prove that
        // rereading equal slots emits none.
        connect(&*m_store, &JsonCompareStore::slotsChanged, this, [&changes] { ++changes; });
        auto view = makeView();
        // Reading the same slots again is no change: the trees stay as they were left.
        QCOMPARE(changes, 0);
        JsonTreeViewer *tree = view->panel(CompareSide::Left)->tree();
        QCOMPARE(allLines(*tree), (QStringList { u"{"_s, u"\"user\": {... },"_s, u"\"n\": 1"_s, u"}"_s }));
        tree->setFolded(1, false);
        // Unfolding `user` reveals the `tags` fold, which was kept separately.
        QVERIFY(tree->isFolded(3)); // the inner fold was kept too
        // The store was not rebuilt, so Full mode remains and B shows all 10 lines of its
        // document.
        QCOMPARE(allLines(*view->panel(CompareSide::Right)->tree()).size(), 10);

        // A new document in the slot starts unfolded.
        QTest::mouseClick(view->panel(CompareSide::Left)->clearButton(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return view->panel(CompareSide::Left)->body() == ComparePanel::Body::PasteForm; }, 5000));
        QVERIFY(pasteAndWait(*view, CompareSide::Left, a));
        // The same viewer object is reused after the clear, and a document set anew is drawn with
        // no folds, all 10 lines.
        QCOMPARE(allLines(*tree).size(), 10);
    }

    void columnsFollowTheWindow_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("oneColumn");
        QTest::addColumn<int>("bodyHeight");
        // Each row pairs a window size with whether the panels stack and the expected height of
        // A's body widget, found by its object name.
        QTest::newRow("wide and tall") << QSize(1280, 1200) << false << 640;
        QTest::newRow("wide") << QSize(1000, 800) << false << 480;
        QTest::newRow("narrow") << QSize(720, 700) << true << 420;
    }

    void columnsFollowTheWindow()
    {
        QFETCH(QSize, size);
        QFETCH(bool, oneColumn);
        QFETCH(int, bodyHeight);
        auto view = makeView(size);
        QTRY_COMPARE(m_window->size(), size);
        QCOMPARE(view->isOneColumn(), oneColumn);
        ComparePanel *a = view->panel(CompareSide::Left);
        ComparePanel *b = view->panel(CompareSide::Right);
        QTRY_COMPARE(a->findChild<QWidget *>(u"compare-body-a"_s)->height(), bodyHeight);
        if (oneColumn) {
            // In one column B starts below A's bottom edge; in two columns the panels share a top
            // edge and differ in width by at most one pixel.
            QVERIFY(b->y() >= a->y() + a->height());
        } else {
            QCOMPARE(b->y(), a->y());
            QVERIFY(std::abs(a->width() - b->width()) <= 1);
        }
    }

    void followsTheLanguage()
    {
        auto view = makeView();
        // An empty paste leaves an error on A, so switching the language must retranslate text
        // already shown as well as the fixed labels.
        paste(*view, CompareSide::Left, QString());
        m_catalogue.setLanguage(u"de"_s);
        // Expected strings come straight from the German catalogue; dereferencing assumes each key
        // exists there.
        const auto de = [](const QString &key) { return *Catalogue::rawText(u"de"_s, key); };
        QCOMPARE(view->modeButton(CompareMode::Diff)->text(), de(u"compare.modeDiff"_s));
        QCOMPARE(view->panel(CompareSide::Left)->pasteError(), de(u"compare.manualEmpty"_s));
        QCOMPARE(statusText(*view), de(u"compare.needBoth"_s));
        QCOMPARE(view->panel(CompareSide::Right)->setButton()->text(), de(u"compare.setB"_s));
    }
};

// The moc include is needed because the `Q_OBJECT` class is declared in this source file.
QTEST_MAIN(CompareViewTest)
#include "compare_view_test.moc"
