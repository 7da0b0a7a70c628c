/*
 * Drives JsonTreeViewer as a widget. Documents go in through setText or setData, and the tests
 * read back drawn lines, paint into images, click, type and open context menus. One Catalogue and
 * one RecordingDesktopServices serve every tree, and init empties the recorded clipboard so each
 * copy check sees only its own output. The last cases load documents large enough to be counted
 * and searched on the JSON worker. They call waitForBackgroundJson and wait briefly so that any
 * late worker result has arrived before they check it changed nothing.
 */
#include <boost/json.hpp>

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtTest>

#include "i18n/catalogue.h"
#include "platform/scripted_services.h"
#include "results/json_tree_viewer.h"
#include "widgets/palette.h"
#include "json/json.h"
#include "json/json_background.h"

using namespace Qt::StringLiterals;
using namespace kvn;

namespace {

// Aborts the run on unparsable test data and returns the value itself for setData.
boost::json::value json(const QString &text)
{
    JsonParseResult parsed = parseJson(text);
    if (!parsed.ok())
        qFatal("bad test JSON: %s", qPrintable(text));
    return std::move(*parsed.value);
}

QStringList allLines(const JsonTreeViewer &tree)
{
    QStringList lines;
    for (int i = 0; i < tree.lineCount(); ++i)
        lines.append(tree.lineText(i));
    return lines;
}

// Records the presses that reach it past the tree.
class Host final : public QWidget
{
public:
    // Counts the presses that the tree lets through to its parent.
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent *) override { ++presses; }
};

} // namespace

class JsonTreeViewerTest final : public QObject
{
    Q_OBJECT

private:
    Catalogue m_catalogue;
    test::RecordingDesktopServices m_desktop;

    // The tree is shown and made active so that focus and key events reach it; if activation
    // fails, only a warning is logged.
    std::unique_ptr<JsonTreeViewer> makeTree(const QString &document, QSize size = QSize(500, 400))
    {
        auto tree = std::make_unique<JsonTreeViewer>(m_catalogue, m_desktop);
        tree->resize(size);
        tree->setText(document);
        tree->show();
        tree->activateWindow();
        if (!QTest::qWaitForWindowActive(tree.get()))
            qWarning("the tree's window did not become active");
        return tree;
    }

private Q_SLOTS:
    void init() { m_desktop.clipboard.clear(); }

    void drawsKeysValuesAndBrackets()
    {
        // A quote and a line break inside the text (moc misreads escapes inside raw strings).
        auto tree = makeTree(u"{\"s\":\"a\\\"b\\nc\","_s
            + uR"("n":-1.5,"big":1234567890123456789,"t":true,"z":null,"e":{},"l":[],"o":{"x":[1]}})"_s);
        // lineText has no indentation. The line break inside s shows as the symbol U+240A, so the
        // node stays on one line.
        QCOMPARE(allLines(*tree),
            (QStringList { u"{"_s, u"\"s\": \"a\"b\u240Ac\","_s, u"\"n\": -1.5,"_s,
                u"\"big\": 1234567890123456789,"_s, u"\"t\": true,"_s, u"\"z\": null,"_s, u"\"e\": {},"_s,
                u"\"l\": [],"_s, u"\"o\": {"_s, u"\"x\": ["_s, u"1"_s, u"]"_s, u"}"_s, u"}"_s }));
        QVERIFY(!tree->errorMessage());
        // The height is 14 lines at linePitch plus 8 more pixels.
        QCOMPARE(tree->contentHeight(), 14 * JsonTreeViewer::linePitch() + 8);
        QCOMPARE(tree->font().pixelSize(), 13);
        // A scalar document is one line.
        tree->setText(u"\"only\""_s);
        QCOMPARE(allLines(*tree), QStringList { u"\"only\""_s });
        // setData takes a parsed value, and a null value is one line.
        tree->setData(boost::json::value(nullptr));
        QCOMPARE(allLines(*tree), QStringList { u"null"_s });
    }

    // Painting runs over every kind of line, with marks, without failing; the image shows ink.
    void paintsOffscreen()
    {
        auto tree = makeTree(uR"({"a":{"b":"hello world","c":[1,2,3]},"d":"x"})"_s);
        // One highlight of each kind plus a peer value for a.b make the paint go through the
        // marking branches.
        tree->setPathHighlights({ { u"a"_s, JsonHighlight::OnlyA }, { u"a.b"_s, JsonHighlight::Changed },
            { u"d"_s, JsonHighlight::OnlyB } });
        const boost::json::value peer = json(u"\"hello there\""_s);
        tree->setPeerValues({ { u"a.b"_s, &peer } });
        tree->setFolded(4, true);
        const QImage image = tree->viewport()->grab().toImage();
        QVERIFY(!image.isNull());
        int inked = 0;
        // Samples every other pixel and counts those that are not transparent and differ from the
        // bottom-left pixel, which is used as the background.
        for (int y = 0; y < image.height(); y += 2)
            for (int x = 0; x < image.width(); x += 2)
                inked += qAlpha(image.pixel(x, y)) > 0 && image.pixel(x, y) != image.pixel(0, image.height() - 1);
        QVERIFY(inked > 100);
    }

    // Two nodes with one path ("user.name" beside "user": {"name"}) each show their own text
    // against the peer's, however they are drawn one after the other.
    void peerMarksFollowTheirOwnText()
    {
        auto tree = makeTree(uR"({"user.name":"dot","user":{"name":"Zoë Ångström"}})"_s);
        const boost::json::value peer = json(u"\"Zoe Angstrom\""_s);
        tree->setPathHighlights({ { u"user.name"_s, JsonHighlight::Changed } });
        tree->setPeerValues({ { u"user.name"_s, &peer } });
        // Two rounds of reading and painting check that one node's peer marks never leak into the
        // other node with the same path.
        for (int round = 0; round < 2; ++round) {
            QCOMPARE(tree->lineText(1), u"\"user.name\": \"dot\","_s);
            QCOMPARE(tree->lineText(3), u"\"name\": \"Zoë Ångström\""_s);
            QVERIFY(!tree->viewport()->grab().isNull());
        }
        // The same lines are read again in the reverse order.
        QCOMPARE(tree->lineText(3), u"\"name\": \"Zoë Ångström\""_s);
        QCOMPARE(tree->lineText(1), u"\"user.name\": \"dot\","_s);
    }

    // A branch cut by the bottom edge, its toggle out of view, leaves no stray glyph in the corner.
    void noToggleGlyphOutsideItsBox()
    {
        // Sixty objects make the tree taller than the window, so some branch is cut at the bottom
        // for every height tried.
        QString many = u"["_s;
        for (int i = 0; i < 60; ++i)
            many += u"{\"x\":%1},"_s.arg(i);
        many.chop(1);
        many += u']';
        auto tree = makeTree(many);
        const QColor toggle = palette::jsonValue;
        // Trying each height across three line pitches covers every offset at which a line can be
        // cut.
        for (int height = 100; height < 100 + 3 * JsonTreeViewer::linePitch(); ++height) {
            tree->resize(300, height);
            const QImage image = tree->viewport()->grab().toImage();
            // Each of the top-left four pixels must differ from the toggle colour by more than 60
            // in summed RGB.
            for (int x = 0; x < 4; ++x) {
                const QColor c = image.pixelColor(x, 0);
                QVERIFY2(std::abs(c.red() - toggle.red()) + std::abs(c.green() - toggle.green())
                        + std::abs(c.blue() - toggle.blue()) > 60,
                    qPrintable(u"height %1, x %2: %3"_s.arg(height).arg(x).arg(c.name())));
            }
        }
    }

    void notJsonShowsTheParserMessage()
    {
        // Text that isn't JSON makes the parser's message, with its line and column, replace the
        // tree.
        auto tree = makeTree(u"upstream timed out\n"_s);
        QVERIFY(tree->errorMessage());
        QVERIFY2(tree->errorMessage()->contains(u"line 1"_s), qPrintable(*tree->errorMessage()));
        QVERIFY(tree->errorMessage()->contains(u"column"_s));
        QCOMPARE(tree->lineCount(), 0);
        // There are no lines, but contentHeight stays positive to leave room for the message.
        QVERIFY(tree->contentHeight() > 0);
        tree->viewport()->grab(); // paints the message
        tree->setText(uR"({"a":1})"_s);
        QVERIFY(!tree->errorMessage());
        QCOMPARE(tree->lineCount(), 3);
    }

    void onlyPathsShowListedNodesAndAncestors()
    {
        auto tree = makeTree(uR"({"x":1,"a":{"y":2,"b":{"z":3,"c":{"deep":1}},"w":4},"v":5})"_s);
        tree->setOnlyPaths({ u"a.b.c"_s });
        QCOMPARE(allLines(*tree),
            (QStringList { u"{"_s, u"\"a\": {"_s, u"\"b\": {"_s, u"\"c\": {"_s, u"}"_s, u"}"_s, u"}"_s, u"}"_s }));
        // An empty set lifts the filter.
        tree->setOnlyPaths({});
        QCOMPARE(tree->lineCount(), 14);
    }

    // Clicking a toggle folds and unfolds; the press never reaches the widget around the tree,
    // a press elsewhere does; new data shows every branch unfolded again.
    void togglesFoldAndConsumeTheirPresses()
    {
        Host host;
        // The tree is a child of host, so any press the tree doesn't consume reaches host's
        // mousePressEvent.
        auto *tree = new JsonTreeViewer(m_catalogue, m_desktop, &host);
        auto *layout = new QVBoxLayout(&host);
        layout->addWidget(tree);
        host.resize(500, 400);
        tree->setText(uR"({"user":{"name":"Ada","langs":["en","fr"]},"n":1})"_s);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QSignalSpy heights(tree, &JsonTreeViewer::contentHeightChanged);

        QVERIFY(tree->isFoldable(1));
        QVERIFY(!tree->isFoldable(0));
        // The root has no toggle, so its rect is empty.
        QVERIFY(tree->toggleRect(0).isEmpty());
        const QRect toggle = tree->toggleRect(1);
        QCOMPARE(toggle.size(), QSize(13, 13));
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, toggle.center());
        QCOMPARE(host.presses, 0);
        QVERIFY(tree->isFolded(1));
        // A folded branch in the viewer reads {... } with a space before the closing brace.
        QCOMPARE(tree->lineText(1), u"\"user\": {... },"_s);
        // Unfolded there are 10 lines; folding user leaves the root pair, user and n.
        QCOMPARE(tree->lineCount(), 4);
        // Folding changes the content height, which emits contentHeightChanged.
        QVERIFY(!heights.isEmpty());

        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->toggleRect(1).center());
        QCOMPARE(host.presses, 0);
        QVERIFY(!tree->isFolded(1));
        QCOMPARE(tree->lineText(1), u"\"user\": {"_s);

        // A press on the text is the host's too.
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(200, toggle.center().y()));
        QCOMPARE(host.presses, 1);
        QVERIFY(!tree->isFolded(1));

        tree->setFolded(3, true); // langs
        QCOMPARE(tree->lineText(3), u"\"langs\": [... ]"_s);
        // New data resets every fold, giving 7 lines: the root pair, the user pair, the langs pair
        // and de.
        tree->setData(json(uR"({"user":{"langs":["de"]}})"_s));
        QCOMPARE(tree->lineCount(), 7);
        QVERIFY(!tree->isFolded(1));
        QVERIFY(!tree->isFolded(2));
    }

    // Assistive technology sees the lines in view; a branch says whether it is expanded and
    // offers the action that folds it.
    void announcesFoldState()
    {
        auto tree = makeTree(uR"({"a":{"b":1},"c":2})"_s);
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(tree.get());
        QVERIFY(accessible);
        QCOMPARE(accessible->role(), QAccessible::Tree);
        // The tree has one accessible child for each line in view: 6 here, and 4 once a is folded.
        QCOMPARE(accessible->childCount(), 6);
        QAccessibleInterface *branch = accessible->child(1);
        QCOMPARE(branch->role(), QAccessible::TreeItem);
        QCOMPARE(branch->text(QAccessible::Name), u"\"a\": {"_s);
        QVERIFY(branch->state().expandable);
        QVERIFY(branch->state().expanded);
        QVERIFY(!accessible->child(2)->state().expandable);
        QAccessibleActionInterface *actions = branch->actionInterface();
        QVERIFY(actions);
        actions->doAction(QAccessibleActionInterface::toggleAction());
        QVERIFY(tree->isFolded(1));
        QVERIFY(branch->state().collapsed);
        QVERIFY(!branch->state().expanded);
        QCOMPARE(accessible->childCount(), 4);
        // The branch's interface is still valid after the fold and keeps its index.
        QCOMPARE(accessible->indexOfChild(branch), 1);
    }

    void keyboardMovesAndFolds()
    {
        auto tree = makeTree(uR"({"a":{"b":1,"c":{"d":2}},"e":3})"_s);
        QVERIFY(QTest::qWaitForWindowExposed(tree.get()));
        tree->setFocus();
        QTest::keyClick(tree.get(), Qt::Key_Down);
        QCOMPARE(tree->currentLine(), 0);
        QTest::keyClick(tree.get(), Qt::Key_Down);
        QCOMPARE(tree->currentLine(), 1);
        QTest::keyClick(tree.get(), Qt::Key_Left); // folds a
        QVERIFY(tree->isFolded(1));
        QCOMPARE(tree->currentLine(), 1);
        QTest::keyClick(tree.get(), Qt::Key_Right); // unfolds a
        QVERIFY(!tree->isFolded(1));
        // Right on an open branch moves into its first child.
        QTest::keyClick(tree.get(), Qt::Key_Right); // into a
        QCOMPARE(tree->currentLine(), 2);
        QTest::keyClick(tree.get(), Qt::Key_Left); // a leaf: up to its parent
        QCOMPARE(tree->currentLine(), 1);
        QTest::keyClick(tree.get(), Qt::Key_End);
        QCOMPARE(tree->currentLine(), tree->lineCount() - 1);
        QTest::keyClick(tree.get(), Qt::Key_Home);
        QCOMPARE(tree->currentLine(), 0);
        QTest::keyClick(tree.get(), Qt::Key_Down);
        QTest::keyClick(tree.get(), Qt::Key_Down);
        QTest::keyClick(tree.get(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(m_desktop.clipboard, QStringList { u"1"_s });
    }

    void copyValuePathAndSubtree_data()
    {
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("copied");
        // Line numbers refer to the document below: 5 is user, 6 name, 7 tags, 10 user's closing
        // line and 11 id. A string value is copied without its quotes.
        QTest::newRow("text value without quotes") << 6 << u"json-tree-copy-value"_s << u"Ada Lovelace"_s;
        QTest::newRow("path") << 6 << u"json-tree-copy-path"_s << u"hits.hits[0]._source.user.name"_s;
        QTest::newRow("big integer value") << 11 << u"json-tree-copy-value"_s << u"9223372036854775807"_s;
        // A subtree is copied as JSON indented by two spaces.
        QTest::newRow("subtree as two-space JSON")
            << 5 << u"json-tree-copy-json"_s
            << u"{\n  \"name\": \"Ada Lovelace\",\n  \"tags\": [\n    \"x\"\n  ]\n}"_s;
        QTest::newRow("value of a branch is its JSON") << 7 << u"json-tree-copy-value"_s << u"[\n  \"x\"\n]"_s;
        QTest::newRow("closing line copies its branch")
            << 10 << u"json-tree-copy-path"_s << u"hits.hits[0]._source.user"_s;
    }

    void copyValuePathAndSubtree()
    {
        QFETCH(int, line);
        QFETCH(QString, action);
        QFETCH(QString, copied);
        auto tree = makeTree(uR"({"hits":{"hits":[{"_source":{"user":{"name":"Ada Lovelace","tags":["x"]},)"
                             uR"("id":9223372036854775807}}]}})"_s,
            { 500, 600 });
        QVERIFY(QTest::qWaitForWindowExposed(tree.get()));
        // The menu runs its own loop: pick the action once it is up.
        bool picked = false;
        // Queued before the event is sent, so the menu's own event loop runs it once the popup is
        // up. The action is looked up by its object name.
        QTimer::singleShot(0, tree.get(), [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu)
                return;
            if (auto *item = menu->findChild<QAction *>(action); item && item->isEnabled()) {
                item->trigger();
                picked = true;
            }
            menu->close();
        });
        const QPoint at(100, tree->toggleRect(1).center().y() + (line - 1) * JsonTreeViewer::linePitch());
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, tree->viewport()->mapToGlobal(at));
        QApplication::sendEvent(tree->viewport(), &event);
        QVERIFY(picked);
        // The right click also makes the clicked line current.
        QCOMPARE(tree->currentLine(), line);
        QCOMPARE(m_desktop.clipboard, QStringList { copied });
    }

    void findUnfoldsToEveryMatch()
    {
        auto tree = makeTree(uR"({"a":{"target":1,"b":{"c":"no TARGET here"}},"d":[{"e":"x"},{"f":"target"}]})"_s,
            { 500, 120 });
        QVERIFY(QTest::qWaitForWindowExposed(tree.get()));
        tree->setAllFolded(true);
        // With everything folded, only the root pair, a and d remain, so find must unfold to reach
        // each match.
        QCOMPARE(tree->lineCount(), 4);
        tree->setFocus();
        QTest::keyClick(tree.get(), Qt::Key_F, Qt::ControlModifier);
        QVERIFY(tree->isFindOpen());
        QVERIFY(tree->findInput()->hasFocus());
        QTest::keyClicks(tree->findInput(), u"target"_s);
        QTest::keyClick(tree->findInput(), Qt::Key_Return); // runs at once instead of after the pause
        // The key target, the value containing TARGET and the value target: three matches,
        // ignoring case.
        QCOMPARE(tree->matchCount(), 3);
        QCOMPARE(tree->currentMatch(), 0);
        QCOMPARE(tree->lineText(tree->currentLine()), u"\"target\": 1,"_s);
        auto *count = tree->findChild<QLabel *>(u"json-tree-find-count"_s);
        QCOMPARE(count->text(), u"1 of 3"_s);

        // Return in the find box goes to the next match, and Shift+Return goes back.
        QTest::keyClick(tree->findInput(), Qt::Key_Return);
        QCOMPARE(tree->lineText(tree->currentLine()), u"\"c\": \"no TARGET here\""_s);
        tree->findNext();
        QCOMPARE(tree->lineText(tree->currentLine()), u"\"f\": \"target\""_s);
        QCOMPARE(count->text(), u"3 of 3"_s);
        // The match is scrolled into view.
        const int top = tree->currentLine() * JsonTreeViewer::linePitch() - tree->verticalScrollBar()->value();
        QVERIFY(top >= 0 && top < tree->viewport()->height());
        tree->findNext(); // wraps
        QCOMPARE(tree->currentMatch(), 0);
        QTest::keyClick(tree->findInput(), Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(tree->currentMatch(), 2);
        tree->viewport()->grab(); // paints the marks

        tree->setFindText(u"nothing like it"_s);
        QCOMPARE(tree->matchCount(), 0);
        QCOMPARE(count->text(), u"No matches"_s);
        QTest::keyClick(tree->findInput(), Qt::Key_Escape);
        QVERIFY(!tree->isFindOpen());
        QVERIFY(tree->hasFocus());
    }

    void bigIntegersShowAsTheyCame()
    {
        // Includes the ends of the signed and unsigned 64-bit ranges, and 9007199254740993, which
        // a double can't hold exactly.
        auto tree = makeTree(uR"({"id":1234567890123456789,"neg":-9223372036854775808,"u":18446744073709551615,)"
                             uR"("near":9007199254740993,"d":0.1})"_s);
        QCOMPARE(tree->lineText(1), u"\"id\": 1234567890123456789,"_s);
        QCOMPARE(tree->lineText(2), u"\"neg\": -9223372036854775808,"_s);
        QCOMPARE(tree->lineText(3), u"\"u\": 18446744073709551615,"_s);
        QCOMPARE(tree->lineText(4), u"\"near\": 9007199254740993,"_s);
        // A decimal keeps its short written form.
        QCOMPARE(tree->lineText(5), u"\"d\": 0.1"_s);
    }

    // A 300,000-hit array shows and scrolls without building its lines up front.
    // A large tree is counted on the JSON worker: its first screen is painted from a walk from the
    // top meanwhile, as the counted tree paints it; scrolling past that walk or any query counts
    // it at once, and the worker's late count then changes nothing.
    void largeTreeIsCountedOnTheWorker()
    {
        // Each hit is four lines: its braces, _id and v.
        const auto bigDocument = [](int hits) {
            boost::json::array list;
            list.reserve(std::size_t(hits));
            for (int i = 0; i < hits; ++i)
                list.push_back(boost::json::object { { "_id", i }, { "v", "x" } });
            return boost::json::value(boost::json::object { { "hits", std::move(list) } });
        };
        // Four lines per hit, plus the root pair and the hits pair.
        const int lines = 20000 * 4 + 4;
        const int pitch = JsonTreeViewer::linePitch();
        auto tree = makeTree(u"{}"_s);
        tree->setData(bigDocument(20000));
        // Grabbed right after setData, so this frame is painted from the walk from the top.
        const QImage whileCounting = tree->viewport()->grab().toImage();
        QVERIFY2(tree->contentHeight() < lines * pitch, "counted before the first frame");
        QSignalSpy counted(tree.get(), &JsonTreeViewer::contentHeightChanged);
        // QTRY_VERIFY runs the event loop until the worker's count has been applied.
        QTRY_VERIFY(tree->contentHeight() >= lines * pitch);
        QVERIFY(counted.size() >= 1);
        // The scroll bar may have come up meanwhile: the lines both show are the same.
        const QImage afterCounting = tree->viewport()->grab().toImage();
        const QRect common = QRect(QPoint(), whileCounting.size()).intersected(QRect(QPoint(), afterCounting.size()));
        // A scroll bar may have appeared and narrowed the viewport, so only the area both frames
        // cover is compared.
        QCOMPARE(afterCounting.copy(common), whileCounting.copy(common));
        QCOMPARE(tree->lineCount(), lines);
        QCOMPARE(tree->lineText(2), u"{"_s);

        // A query while it is counted.
        tree->setData(bigDocument(20001));
        tree->viewport()->grab();
        // Asking for lineCount before the worker is done counts the tree at once.
        QCOMPARE(tree->lineCount(), lines + 4);
        tree->setFolded(1, true);
        // Any late worker result arrives during these waits; the fold must still hold afterwards.
        waitForBackgroundJson();
        QTest::qWait(50);
        QCOMPARE(tree->lineCount(), 3);

        // Scrolled past the lines walked from the top.
        tree->setData(bigDocument(20002));
        tree->viewport()->grab();
        QVERIFY(tree->contentHeight() < (lines + 8) * pitch);
        tree->verticalScrollBar()->setValue(3000 * pitch);
        tree->viewport()->grab();
        QVERIFY(tree->contentHeight() >= (lines + 8) * pitch);
        QVERIFY(std::abs(tree->firstVisibleLine() - 3000) <= 1);
    }

    // Find in a large tree walks it on the JSON worker: the count waits meanwhile, then the first
    // match is gone to; a find overtaken by new data or another find leaves no trace.
    void largeTreeIsSearchedOnTheWorker()
    {
        const auto bigDocument = [](int hits, int marked) {
            boost::json::array list;
            list.reserve(std::size_t(hits));
            for (int i = 0; i < hits; ++i)
                list.push_back(boost::json::object { { "_id", i }, { "v", i % marked == 0 ? "needle" : "x" } });
            return boost::json::value(boost::json::object { { "hits", std::move(list) } });
        };
        auto tree = makeTree(u"{}"_s);
        tree->setData(bigDocument(20000, 1000));
        auto *count = tree->findChild<QLabel *>(u"json-tree-find-count"_s);
        tree->setFindText(u"NEEDLE"_s);
        // While the worker searches, matchCount stays 0 and the label shows an ellipsis.
        QCOMPARE(tree->matchCount(), 0);
        QCOMPARE(count->text(), u"\u2026"_s);
        QTRY_COMPARE(tree->matchCount(), 20);
        QCOMPARE(tree->currentMatch(), 0);
        QCOMPARE(tree->lineText(tree->currentLine()), u"\"v\": \"needle\""_s);
        QCOMPARE(count->text(), u"1 of 20"_s);
        tree->findNext();
        QCOMPARE(tree->currentMatch(), 1);

        // Other data while it is searched: the old answer is dropped, the new data searched.
        tree->setFindText(u"needle"_s);
        // New data arrives mid-search, so the stale answer of 20 must be dropped and the new data
        // searched.
        tree->setData(bigDocument(20000, 500));
        QTRY_COMPARE(tree->matchCount(), 40);
        waitForBackgroundJson();
        QTest::qWait(50);
        QCOMPARE(tree->matchCount(), 40);

        // Another find while it is searched; and a closed find stays closed.
        tree->setFindText(u"needle"_s);
        // The second find overtakes the first, whose result must not show up later.
        tree->setFindText(u"nothing like it"_s);
        QTRY_COMPARE(count->text(), u"No matches"_s);
        waitForBackgroundJson();
        QTest::qWait(50);
        QCOMPARE(tree->matchCount(), 0);
        tree->setFindText(u"needle"_s);
        // Closing find while a search runs leaves no matches behind.
        tree->closeFind();
        waitForBackgroundJson();
        QTest::qWait(50);
        QCOMPARE(tree->matchCount(), 0);
    }

    void largeDocumentScrolls()
    {
        boost::json::array hits;
        hits.reserve(300000);
        for (int i = 0; i < 300000; ++i)
            hits.push_back(boost::json::object { { "_id", i }, { "v", "x" } });
        auto tree = makeTree(u"{}"_s);
        tree->setData(boost::json::value(boost::json::object { { "hits", std::move(hits) } }));
        // Asking for the count counts even a document this large at once: 300000 hits at four
        // lines each, plus 4.
        QCOMPARE(tree->lineCount(), 300000 * 4 + 4);
        tree->verticalScrollBar()->setValue(tree->verticalScrollBar()->maximum() / 2);
        tree->viewport()->grab();
        const int first = tree->firstVisibleLine();
        QVERIFY(first > 500000);
        QVERIFY(tree->lineText(first).size() > 0);
        tree->setFolded(1, true);
        QCOMPARE(tree->lineCount(), 3);
    }
};

QTEST_MAIN(JsonTreeViewerTest)
#include "json_tree_viewer_test.moc"
