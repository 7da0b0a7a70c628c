/*
 * Widget tests for the results viewer, run against a SQLite store in a temporary folder plus
 * scripted dialog and desktop services. Each test stores a view preference, builds a fresh viewer
 * through makeViewer, which waits for the stored preference to be read, and then feeds times,
 * totals, hits and full responses while checking which panels, buttons and labels show. Further
 * tests cover the busy veil, the transfer line with Cancel, the virtual hits grid with keyboard
 * walking and height estimates, and the copy and compare buttons, which talk to a fake compare
 * link. Storage and platform are made once in initTestCase and shared by all tests, so each test
 * writes its own preference first.
 */
#include <memory>

#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "i18n/catalogue.h"
#include "platform/http_transfer.h"
#include "platform/sqlite_storage_adapter.h"
#include "platform/storage_keys.h"
#include "results/hit_grid_item.h"
#include "results/hits_results_grid.h"
#include "results/hits_results_table.h"
#include "results/json_tree_viewer.h"
#include "results/results_viewer.h"
#include "scripted_services.h"
#include "wait_for.h"
#include "json/json.h"
#include "json/json_background.h"

using namespace Qt::StringLiterals;
using namespace kvn;

Q_DECLARE_METATYPE(kvn::ResultsView)

namespace {

// Parses JSON text and moves the value into the shared form that setHits and setFullData take; the
// parse result is dereferenced directly, so the text must parse.
std::shared_ptr<const boost::json::value> jsonOf(const QString &text)
{
    return std::make_shared<const boost::json::value>(std::move(*parseJson(text).value));
}

// Builds an array of count hits whose _id and n equal the index, each with two tags; e.g. count 2
// gives ids "0" and "1". The trailing comma is chopped only when a hit was added, so count 0
// yields "[]".
std::shared_ptr<const boost::json::value> manyHits(int count)
{
    QString text = u"["_s;
    for (int i = 0; i < count; ++i)
        text += u"{\"_id\": \"%1\", \"_score\": 1, \"_source\": {\"n\": %1, \"tags\": [\"a\", \"b\"]}},"_s.arg(i);
    if (count > 0)
        text.chop(1);
    return jsonOf(text + u']');
}

// The compare tab as the grid sees it: two slots and a way to open it.
class FakeCompareLink final : public HitCompareLink
{
public:
    // Slots A and B hold the hit last stored through setFromHit; canCompare needs both filled.
    std::optional<boost::json::value> a;
    std::optional<boost::json::value> b;
    // Counts openCompareTab calls so a test can tell opening from storing.
    int opened = 0;
    // When set, setFromHit throws before touching any slot, and the exception text is what the
    // dialog later shows.
    bool fail = false;

    QCoro::Task<> setFromHit(HitCompareSlot slot, boost::json::value hit) override
    {
        if (fail)
            throw std::runtime_error("storage is gone");
        (slot == HitCompareSlot::A ? a : b) = std::move(hit);
        co_return;
    }
    bool canCompare() const override { return a && b; }
    void openCompareTab() override { ++opened; }
};

// A null widget counts as not shown, so a findChild lookup can be checked without a separate null
// test.
bool shown(const QWidget *widget)
{
    return widget && widget->isVisible();
}

} // namespace

class ResultsViewerTest final : public QObject
{
    Q_OBJECT

private:
    // Holds the SQLite file for the whole test object, so a stored preference persists from one
    // viewer to the next.
    QTemporaryDir m_dir;
    std::unique_ptr<SqliteStorageAdapter> m_storage;
    Catalogue m_catalogue;
    test::ScriptedDialogService m_dialogs;
    test::RecordingDesktopServices m_desktop;
    std::unique_ptr<PlatformAdapter> m_platform;
    FakeCompareLink m_compare;

    // Bundles the shared fixtures; the compare link and dialog service go in as pointers, the rest
    // as references.
    ResultsServices services()
    {
        return ResultsServices { m_catalogue, *m_platform, m_desktop, *m_storage, &m_compare, &m_dialogs };
    }

    // Width defaults to 1280 px; the viewer is shown so visibility checks mean something, and a
    // no-op collapse toggle is installed.
    std::unique_ptr<ResultsViewer> makeViewer(int width = 1280)
    {
        auto viewer = std::make_unique<ResultsViewer>(services());
        viewer->resize(width, 800);
        viewer->setToggleCollapsed([](int) { });
        viewer->show();
        // Checking first avoids waiting when the load already finished before the spy could be
        // attached; otherwise it waits up to 5 s for the change signal.
        if (!viewer->preferenceLoaded()) {
            QSignalSpy loaded(viewer.get(), &ResultsViewer::preferenceLoadedChanged);
            loaded.wait(5000);
        }
        return viewer;
    }

    void storePreference(const QString &view)
    {
        // Writes the view name as a JSON string under the results view key and blocks until the
        // write completes.
        test::waitFor(m_storage->set(StorageKeys::resultsView, boost::json::value(toJsonString(view))));
    }

    // Returns the visible view buttons in the fixed order hits, table, documents, full, found by
    // their kvn-results-view- object names.
    QStringList offeredViews(const ResultsViewer &viewer)
    {
        QStringList names;
        for (const QString &name : { u"hits"_s, u"table"_s, u"documents"_s, u"full"_s }) {
            if (shown(viewer.findChild<QPushButton *>(u"kvn-results-view-"_s + name)))
                names.append(name);
        }
        return names;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Storage lives in the temporary directory, whose validity is checked just above.
        m_storage = std::make_unique<SqliteStorageAdapter>(m_dir.path());
        m_platform = std::make_unique<PlatformAdapter>(u"1.0"_s, m_dialogs, m_desktop);
    }

    // A preferred table survives answers that cannot show one.
    void viewsFollowTheAnswers()
    {
        storePreference(u"table"_s);
        auto viewer = makeViewer();
        QVERIFY(viewer->preferenceLoaded());
        QCOMPARE(viewer->preferredView(), ResultsView::Table);

        viewer->setTime(u"10:00:00"_s);
        viewer->setTotal(1234);
        viewer->setHits(manyHits(3));
        // Full data is set so "full" is offered alongside the three list views.
        viewer->setFullData(jsonOf(u"{\"hits\": {\"hits\": []}}"_s));
        QCOMPARE(viewer->currentView(), ResultsView::Table);
        QVERIFY(shown(viewer->table()));
        // The count label shows the total from setTotal, not the number of hits given.
        QCOMPARE(viewer->findChild<QLabel *>(u"kvn-results-count"_s)->text(), u"Results: 1234"_s);
        QCOMPARE(offeredViews(*viewer), (QStringList { u"hits"_s, u"table"_s, u"documents"_s, u"full"_s }));
        QVERIFY(viewer->findChild<QPushButton *>(u"kvn-results-view-table"_s)->isChecked());

        // An empty hits list: "No results", and only "hits" and "full response" are offered.
        viewer->setHits(manyHits(0));
        QCOMPARE(viewer->currentView(), ResultsView::Hits);
        QVERIFY(shown(viewer->findChild<QLabel *>(u"kvn-results-empty"_s)));
        // With an empty list no table is built at all.
        QVERIFY(!viewer->table());
        QCOMPARE(offeredViews(*viewer), (QStringList { u"hits"_s, u"full"_s }));
        // While busy the "No results" label is hidden.
        viewer->setBusy(true);
        QVERIFY(!shown(viewer->findChild<QLabel *>(u"kvn-results-empty"_s)));
        viewer->setBusy(false);

        // No hits list (an index creation answer): the full response, labelled "Response".
        viewer->setHits(nullptr);
        // With no hits list the count label reads "Response" and only one view exists, so the
        // switcher hides.
        viewer->setFullData(jsonOf(u"{\"acknowledged\": true}"_s));
        QCOMPARE(viewer->currentView(), ResultsView::Full);
        QVERIFY(shown(viewer->findChild<QFrame *>(u"kvn-results-full"_s)));
        QCOMPARE(viewer->findChild<QLabel *>(u"kvn-results-count"_s)->text(), u"Response"_s);
        QVERIFY2(!shown(viewer->findChild<QWidget *>(u"kvn-results-view-switcher"_s)), "one view: no switcher");

        // The preference never changed, so a list with hits brings the table back.
        viewer->setHits(manyHits(2));
        QCOMPARE(viewer->currentView(), ResultsView::Table);
        QCOMPARE(viewer->preferredView(), ResultsView::Table);
    }

    void anErrorShowsAlone()
    {
        storePreference(u"documents"_s);
        auto viewer = makeViewer();
        viewer->setTime(u"10:00"_s);
        viewer->setHits(manyHits(2));
        viewer->setFullData(jsonOf(u"{}"_s));
        QCOMPARE(viewer->currentView(), ResultsView::Documents);
        // An error hides the meta line and removes both table and grid.
        viewer->setErrorText(u"index_not_found_exception\nno such index"_s);
        QVERIFY(shown(viewer->findChild<QLabel *>(u"kvn-results-error"_s)));
        QCOMPARE(viewer->findChild<QLabel *>(u"kvn-results-error"_s)->text(), u"index_not_found_exception\nno such index"_s);
        QVERIFY(!shown(viewer->findChild<QWidget *>(u"kvn-results-meta"_s)));
        QVERIFY(!viewer->table() && !viewer->grid());
        // Clearing the hits while the error shows keeps the current view.
        viewer->setHits(nullptr);
        QCOMPARE(viewer->currentView(), ResultsView::Documents);
        viewer->setErrorText(QString());
        viewer->setHits(manyHits(1));
        QCOMPARE(viewer->currentView(), ResultsView::Documents);
        // The documents view is the table widget in its Documents layout.
        QCOMPARE(viewer->table()->tableLayout(), HitsTableLayout::Documents);
    }

    void anEmptyListBeforeAnyRequest()
    {
        storePreference(u"hits"_s);
        auto viewer = makeViewer();
        viewer->setHits(manyHits(0));
        QVERIFY(shown(viewer->findChild<QLabel *>(u"kvn-results-empty"_s)));
        // No time was set, as before any request, so the meta line stays hidden even though "No
        // results" shows.
        QVERIFY(!shown(viewer->findChild<QWidget *>(u"kvn-results-meta"_s)));
    }

    void pickingAViewIsRemembered()
    {
        storePreference(u"hits"_s);
        {
            // The inner scope destroys the first viewer before the second reads the stored choice.
            auto viewer = makeViewer();
            viewer->setTime(u"t"_s);
            viewer->setHits(manyHits(2));
            viewer->findChild<QPushButton *>(u"kvn-results-view-documents"_s)->click();
            QCOMPARE(viewer->currentView(), ResultsView::Documents);
            // The storage write completes later, so QTRY retries until the stored value reads
            // "documents".
            QTRY_COMPARE(test::waitFor(m_storage->get(StorageKeys::resultsView)), boost::json::value("documents"));
        }
        auto again = makeViewer();
        QCOMPARE(again->preferredView(), ResultsView::Documents);

        // Up to 1100 px the switcher is a drop-down.
        again->setTime(u"t"_s);
        again->setHits(manyHits(2));
        // At 1000 px the view buttons give way to the drop-down; processEvents lets the resize
        // apply.
        again->resize(1000, 600);
        QApplication::processEvents();
        auto *select = again->findChild<QComboBox *>(u"kvn-results-view-select"_s);
        QVERIFY(shown(select));
        QCOMPARE(offeredViews(*again), QStringList());
        // Three entries, because no full data was set and full is not offered.
        QCOMPARE(select->count(), 3);
        QCOMPARE(select->currentData().toString(), u"documents"_s);
        select->setCurrentIndex(0);
        // setCurrentIndex does not emit activated, so the test emits it as a user choice would.
        Q_EMIT select->activated(0);
        QCOMPARE(again->currentView(), ResultsView::Hits);
    }

    // The line above the hits wraps in steps rather than cutting anything: first the tools,
    // then the time, so a long language in a narrow window shows every item whole.
    void metaLineNeverCutsAnItem_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("width");
        QTest::newRow("English, wide") << u"en"_s << 1200;
        QTest::newRow("German, 700") << u"de"_s << 700;
        QTest::newRow("Russian, 330") << u"ru"_s << 330;
    }

    void metaLineNeverCutsAnItem()
    {
        QFETCH(QString, language);
        QFETCH(int, width);
        // The language is set on the shared catalogue and put back to English before QVERIFY, so a
        // failure cannot leave a language behind for later tests.
        m_catalogue.setLanguage(language);
        storePreference(u"hits"_s);
        auto viewer = makeViewer(width);
        viewer->setCollapseAll([] { });
        viewer->setExpandAll([] { });
        viewer->setColumnsLayout(useResultsColumnsLayout(1200, 3));
        viewer->setTime(u"16 Dec 2026 07:59:03"_s);
        viewer->setHits(manyHits(4));
        auto *meta = viewer->findChild<QWidget *>(u"kvn-results-meta"_s);
        QVERIFY(meta);
        const auto allWhole = [meta] {
            for (const QString &name : { u"kvn-results-count"_s, u"kvn-results-time"_s, u"kvn-results-view-switcher"_s }) {
                const QWidget *item = meta->findChild<QWidget *>(name);
                // An item counts as whole when it is visible, at least as wide as its size hint
                // and ends inside the meta widget.
                if (!item || !item->isVisible() || item->width() < item->sizeHint().width()
                    || item->geometry().right() >= meta->width())
                    return false;
            }
            return true;
        };
        // qWaitFor polls for up to 2 s, since wrapping settles only after layout passes.
        const bool whole = QTest::qWaitFor(allWhole, 2000);
        m_catalogue.setLanguage(u"en"_s);
        QVERIFY(whole);
    }

    void metaRowControls()
    {
        storePreference(u"hits"_s);
        auto viewer = makeViewer();
        int columnsChosen = 0;
        int collapsedAll = 0;
        viewer->setSetColumns([&](int count) { columnsChosen = count; });
        viewer->setCollapseAll([&] { ++collapsedAll; });
        // An 800 px layout with preference 3 allows one or two columns, so no 3 button exists and
        // 2 is checked.
        viewer->setColumnsLayout(useResultsColumnsLayout(800, 3));
        viewer->setTime(u"t"_s);
        viewer->setHits(manyHits(4));
        QVERIFY(shown(viewer->findChild<QPushButton *>(u"kvn-results-collapse-all"_s)));
        QVERIFY2(!shown(viewer->findChild<QPushButton *>(u"kvn-results-expand-all"_s)), "no callback, no link");
        QVERIFY(!viewer->findChild<QPushButton *>(u"kvn-results-columns-3"_s));
        QVERIFY(viewer->findChild<QPushButton *>(u"kvn-results-columns-2"_s)->isChecked());
        QCOMPARE(viewer->grid()->columns(), 2);
        viewer->findChild<QPushButton *>(u"kvn-results-columns-1"_s)->click();
        QCOMPARE(columnsChosen, 1);
        viewer->findChild<QPushButton *>(u"kvn-results-collapse-all"_s)->click();
        QCOMPARE(collapsedAll, 1);

        // At 640 px the column chooser hides and the grid drops to one column.
        viewer->setColumnsLayout(useResultsColumnsLayout(640, 3));
        QVERIFY(!shown(viewer->findChild<QWidget *>(u"kvn-results-columns"_s)));
        QCOMPARE(viewer->grid()->columns(), 1);

        // Given the preference, the viewer follows its window's width; the preference stays.
        viewer->setColumnsPreference(3);
        QCOMPARE(viewer->grid()->columns(), 3);
        viewer->resize(700, 600);
        QTRY_COMPARE(viewer->grid()->columns(), 2);
        QVERIFY(!viewer->findChild<QPushButton *>(u"kvn-results-columns-3"_s));
        viewer->resize(640, 600);
        QTRY_COMPARE(viewer->grid()->columns(), 1);
        QVERIFY(!shown(viewer->findChild<QWidget *>(u"kvn-results-columns"_s)));
        viewer->resize(1200, 600);
        QTRY_COMPARE(viewer->grid()->columns(), 3);
    }

    void busyPanelsAreVeiled()
    {
        storePreference(u"table"_s);
        auto viewer = makeViewer();
        viewer->setHits(manyHits(3));
        viewer->setBusy(true);
        auto *effect = qobject_cast<QGraphicsOpacityEffect *>(viewer->table()->graphicsEffect());
        QVERIFY(effect);
        // Busy veils the table at 0.55 opacity and lays a shield widget over it.
        QCOMPARE(effect->opacity(), 0.55);
        auto *copy = viewer->table()->findChild<QPushButton *>(u"kvn-table-copy"_s);
        const qsizetype copies = m_desktop.clipboard.size();
        const QPoint onCopy = copy->mapTo(viewer.get(), copy->rect().center());
        // The shield sits over the copy button, so the click lands on it and the clipboard keeps
        // its size.
        QCOMPARE(viewer->childAt(onCopy)->objectName(), u"kvn-results-busy-shield"_s);
        QTest::mouseClick(viewer.get(), Qt::LeftButton, {}, onCopy);
        QCOMPARE(m_desktop.clipboard.size(), copies);
        viewer->setBusy(false);
        // Once not busy the effect is gone and the copy button again receives clicks.
        QVERIFY(!viewer->table()->graphicsEffect());
        QCOMPARE(viewer->childAt(onCopy), copy);
        copy->click();
        QCOMPARE(m_desktop.clipboard.size(), copies + 1);
    }

    // 10,000 hits: only the items in view exist, and W / S walk the expanded ones.
    // While the answer arrives the viewer shows how much came, and Cancel stops the request.
    void transferLineAndCancel()
    {
        // An English (US) default locale fixes the number format in sizes such as "1.5 MB".
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        auto viewer = makeViewer();
        viewer->setTime(u"10:00:00"_s);
        viewer->setHits(manyHits(2));
        HttpTransfer transfer;
        QSignalSpy aborts(&transfer, &HttpTransfer::abortRequested);
        viewer->setTransfer(&transfer);
        QVERIFY(!shown(viewer->transferRow())); // nothing runs yet

        viewer->setBusy(true);
        transfer.started();
        QVERIFY(shown(viewer->transferRow()));
        QCOMPARE(viewer->transferLabel()->text(), u"Receiving… 0 bytes"_s);
        // A total of -1 shows only the amount received; with a total both show, counted in units
        // of 1,000,000 bytes.
        transfer.setProgress(1'500'000, -1);
        QCOMPARE(viewer->transferLabel()->text(), u"Receiving… 1.5 MB"_s);
        transfer.setProgress(12'300'000, 48'100'000);
        QCOMPARE(viewer->transferLabel()->text(), u"Receiving… 12.3 MB of 48.1 MB"_s);
        QCOMPARE(viewer->cancelButton()->text(), u"Cancel"_s);

        // Cancel asks the transfer to abort once and the button then turns disabled.
        QTest::mouseClick(viewer->cancelButton(), Qt::LeftButton);
        QCOMPARE(aborts.count(), 1);
        QVERIFY(transfer.wasAborted());
        QVERIFY(!viewer->cancelButton()->isEnabled());
        transfer.finished();
        // Finishing hides the line, and a cancelled transfer shows no error.
        QVERIFY(!shown(viewer->transferRow()));
        // Cancelling is no error.
        QVERIFY(!shown(viewer->findChild<QLabel *>(u"kvn-results-error"_s)));

        m_catalogue.setLanguage(u"de"_s);
        transfer.started();
        // The label follows the catalogue language on the next start.
        QCOMPARE(viewer->transferLabel()->text(), u"Empfange… 0 bytes"_s);
        m_catalogue.setLanguage(u"en"_s);
        // A transfer that goes away takes its line with it.
        {
            // The transfer is destroyed at the end of this scope, and its line hides with it.
            HttpTransfer shortLived;
            viewer->setTransfer(&shortLived);
            shortLived.started();
            QVERIFY(shown(viewer->transferRow()));
        }
        QVERIFY(!shown(viewer->transferRow()));
    }

    void gridIsVirtualAndKeyboardWalks()
    {
        storePreference(u"hits"_s);
        auto viewer = makeViewer();
        // Positions are zero-based: 1 is the second hit and 9999 the last, both starting
        // collapsed.
        QSet<int> collapsed { 1, 9999 };
        // The toggle callback flips membership and feeds the set back to the viewer, as an owner
        // of the collapsed state would.
        viewer->setToggleCollapsed([&](int position) {
            if (!collapsed.remove(position))
                collapsed.insert(position);
            viewer->setCollapsed(collapsed);
        });
        viewer->setCollapsed(collapsed);
        viewer->setHits(manyHits(10000));
        HitsResultsGrid *grid = viewer->grid();
        QVERIFY(shown(grid));
        QVERIFY(shown(viewer->findChild<QLabel *>(u"kvn-results-hint"_s)));
        // Only items near the view exist: fewer than 30 out of 10,000.
        QVERIFY2(grid->livePositions().size() < 30, qPrintable(QString::number(grid->livePositions().size())));
        QVERIFY(grid->findChildren<HitGridItem *>().size() < 30);
        // The scroll range exceeds 10,000 headers, so every hit has room even without an item.
        QVERIFY(grid->verticalScrollBar()->maximum() > 10000 * HitGridItem::headerHeight);

        HitGridItem *first = grid->item(0);
        QVERIFY(first && first->bodyContent());
        auto *tree = qobject_cast<JsonTreeViewer *>(first->bodyContent());
        QVERIFY(tree);
        const int openHeight = first->height();
        // An open item is header plus toolbar plus the tree's content plus padding above and
        // below.
        QCOMPARE(openHeight, HitGridItem::headerHeight + HitGridItem::toolbarHeight + tree->contentHeight()
                + 2 * HitGridItem::bodyPadding);
        // Folding inside the tree shrinks its item, and the next row moves up with it.
        const int secondRowTop = grid->itemTop(1);
        tree->setAllFolded(true);
        QTRY_VERIFY(first->height() < openHeight);
        // The second row moves up by exactly what the first shrank.
        QCOMPARE(grid->itemTop(1), secondRowTop - (openHeight - first->height()));
        tree->setAllFolded(false);
        QTRY_COMPARE(first->height(), openHeight);
        // Headers show a down triangle when open and a right triangle when collapsed, with 1-based
        // numbers.
        QCOMPARE(first->header()->text(), u"\u25BE 1"_s);
        QCOMPARE(grid->item(1)->header()->text(), u"\u25B8 2"_s);
        QVERIFY(!grid->item(1)->bodyContent());
        first->focusBody();
        QVERIFY(first->hasFocusInBody());
        // W on the first item stays at the top; S skips collapsed item 1, focuses item 2 and
        // scrolls to 8 px above its top.
        QTest::keyClick(first->bodyContent(), Qt::Key_W);
        QCOMPARE(grid->verticalScrollBar()->value(), 0);
        QTest::keyClick(first->bodyContent(), Qt::Key_S);
        QTRY_VERIFY(grid->item(2) && grid->item(2)->hasFocusInBody());
        QCOMPARE(grid->verticalScrollBar()->value(), grid->itemTop(2) - 8);

        // Far down, then back: items are made as they come into view.
        grid->moveTo(9998, false);
        QVERIFY(grid->item(9998)->hasFocusInBody());
        QVERIFY(!grid->item(0));
        QTest::keyClick(grid->item(9998)->bodyContent(), Qt::Key_S);
        QVERIFY2(grid->item(9998)->hasFocusInBody(), "9999 is collapsed: nowhere to go");

        // Expanding an item focuses its body.
        grid->moveTo(0, false);
        // Clicking a collapsed header expands it through the toggle callback and focuses its body.
        QTest::mouseClick(grid->item(1)->header(), Qt::LeftButton);
        QVERIFY(!collapsed.contains(1));
        QVERIFY(grid->item(1)->bodyContent());
        QVERIFY(grid->item(1)->hasFocusInBody());
    }

    // Hits past the first ones start at their average height and get their own estimate from
    // the worker: the row at the top stays in place, and the end of the list shows the last hit.
    void gridEstimatesConverge()
    {
        storePreference(u"hits"_s);
        auto viewer = makeViewer();
        viewer->setCollapsed({});
        QString text = u"["_s;
        for (int i = 0; i < 3000; ++i) {
            QString tags;
            // Tag counts follow (i * 7) % 23, from 0 to 22, so hit heights differ; the chop is
            // skipped when there are no tags.
            for (int t = 0; t < (i * 7) % 23; ++t)
                tags += u"\"t%1\","_s.arg(t);
            tags.chop(tags.isEmpty() ? 0 : 1);
            text += u"{\"_id\": \"%1\", \"_source\": {\"n\": %1, \"tags\": [%2]}},"_s.arg(i).arg(tags);
        }
        text.chop(1);
        viewer->setHits(jsonOf(text + u']'));
        HitsResultsGrid *grid = viewer->grid();
        QVERIFY(shown(grid));
        grid->moveTo(1500, false);
        QVERIFY(grid->item(1500));
        const int topBefore = grid->item(1500)->y();
        // moveTo places the item 8 px below the viewport top.
        QCOMPARE(topBefore, 8);
        // After the background estimates arrive, the anchored item keeps its place and the scroll
        // value follows its new top.
        waitForBackgroundJson();
        QTest::qWait(50);
        QVERIFY(grid->item(1500));
        QCOMPARE(grid->item(1500)->y(), topBefore);
        QCOMPARE(grid->verticalScrollBar()->value(), grid->itemTop(1500) - 8);

        // At the end of the range the last hit's bottom meets the viewport's bottom, so the
        // estimates add up to the real heights.
        grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
        QTest::qWait(50);
        QCOMPARE(grid->verticalScrollBar()->value(), grid->verticalScrollBar()->maximum());
        HitGridItem *last = grid->item(2999);
        QVERIFY(last && last->isVisible() && last->bodyContent());
        QCOMPARE(last->height(), HitGridItem::headerHeight + HitGridItem::toolbarHeight
                + qobject_cast<JsonTreeViewer *>(last->bodyContent())->contentHeight() + 2 * HitGridItem::bodyPadding);
        QCOMPARE(last->geometry().bottom() + 1, grid->viewport()->height());
    }

    void copyAndCompareMarks()
    {
        storePreference(u"hits"_s);
        auto viewer = makeViewer();
        const auto hits = manyHits(3);
        viewer->setHits(hits);
        HitsResultsGrid *grid = viewer->grid();
        HitGridItem *one = grid->item(0);
        HitGridItem *two = grid->item(1);
        QCOMPARE(one->copyButton()->text(), u"Copy"_s);
        one->copyButton()->click();
        // Copy puts the hit's pretty JSON on the clipboard, and only the last copied item reads
        // "Copied".
        QCOMPARE(m_desktop.clipboard.constLast(), prettyJson(hits->as_array()[0]));
        QCOMPARE(one->copyButton()->text(), u"Copied"_s);
        two->copyButton()->click();
        QCOMPARE(one->copyButton()->text(), u"Copy"_s);
        QCOMPARE(two->copyButton()->text(), u"Copied"_s);

        // Resets the fake: empty slots, no opens, no failure.
        m_compare = {};
        QCOMPARE(one->compareButton(false)->text(), u"Compare as A"_s);
        one->compareButton(false)->click();
        QTRY_COMPARE(one->compareButton(false)->text(), u"Added"_s);
        // With A stored, the second hit's B button reads "Compare", and pressing it opens the tab
        // rather than storing again.
        two->compareButton(true)->click();
        QTRY_COMPARE(two->compareButton(true)->text(), u"Compare"_s);
        QCOMPARE(one->compareButton(false)->text(), u"Compare as A"_s);
        QCOMPARE(m_compare.opened, 0);
        two->compareButton(true)->click();
        QCOMPARE(m_compare.opened, 1);
        QCOMPARE(m_compare.a->at("_id"), boost::json::value("0"));
        QCOMPARE(m_compare.b->at("_id"), boost::json::value("1"));

        // A slot that cannot be stored leaves the buttons as they were.
        m_compare.fail = true;
        // A failed store shows the exception text in a dialog and leaves both buttons' labels
        // unchanged.
        one->compareButton(true)->click();
        QTRY_COMPARE(m_dialogs.messages.size(), 1);
        QCOMPARE(m_dialogs.messages.constLast(), u"storage is gone"_s);
        QCOMPARE(one->compareButton(true)->text(), u"Compare as B"_s);
        QCOMPARE(two->compareButton(true)->text(), u"Compare"_s);
        m_compare = {};

        // "Added" goes after 2000 ms.
        one->compareButton(false)->click();
        QTRY_COMPARE(one->compareButton(false)->text(), u"Added"_s);
        // "Added" reverts after 2000 ms; the 3000 ms timeout leaves a margin.
        QTRY_COMPARE_WITH_TIMEOUT(one->compareButton(false)->text(), u"Compare as A"_s, 3000);
    }
};

QTEST_MAIN(ResultsViewerTest)
#include "results_viewer_test.moc"
