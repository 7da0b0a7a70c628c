/*
 * Tests the hits results widget on screen: the grid with its frozen id column, column widths, the
 * column picker and toolbar buttons, text copies, CSV saves and the documents layout of cards.
 * Each test builds a fresh HitsResultsTable from services() and feeds it parsed hits through
 * setHits. All tables share one storage, dialog service and desktop recorder, so the clipboard
 * history and save requests build up across tests. For that reason, checks compare against the
 * last entry or a count taken beforehand. Long hit lists check how the table handles background
 * column collection and copying: late answers, replaced hits and a table destroyed mid-work.
 */
#include <algorithm>
#include <cstdlib>
#include <memory>

#include <QAbstractItemDelegate>
#include <QAbstractItemModelTester>
#include <QFile>
#include <QHeaderView>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyleOption>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include "i18n/catalogue.h"
#include "platform/sqlite_storage_adapter.h"
#include "results/hits_results_table.h"
#include "results/hits_table_model.h"
#include "scripted_services.h"
#include "wait_for.h"
#include "json/json.h"
#include "json/json_background.h"

using namespace Qt::StringLiterals;
using namespace kvn;

namespace {

// Fixtures are expected to parse: the parsed value is dereferenced at once and moved into the
// shared const value that setHits takes.
std::shared_ptr<const boost::json::value> hitsOf(const QString &text)
{
    return std::make_shared<const boost::json::value>(std::move(*parseJson(text).value));
}

// Hit 1 has an integer above 2^53 in "a", to show it stays exact, and a "long" text wide enough to
// reach the column cap. Hit 3 has no id or score, and its line break must be shown as a space.
const QString threeHits = uR"([
    {"_id": "1", "_score": 1.5, "_source": {"b": "x", "a": 9007199254740993, "long": "a long text that goes on and on and on and on and on and on and on and on and on and on and on"}},
    {"_id": "2", "_score": 0.5, "_source": {"b": "y", "a": 2}},
    {"_source": {"b": "line\nbreak"}}
])"_s;

// 2,000 hits of the columns a and b; hit 1500 adds c.d and the last one aa, past the first hits
// whose columns the table shows at once.
std::shared_ptr<const boost::json::value> longHits()
{
    boost::json::array hits;
    for (int i = 0; i < 2000; ++i) {
        // Every hit has both a and b, while c.d appears only as a nested object member, so the
        // collected column is its dotted leaf path.
        boost::json::object source { { "b", i }, { "a", "x" } };
        if (i == 1500)
            source["c"] = boost::json::object { { "d", 1 } };
        if (i == 1999)
            source["aa"] = true;
        hits.push_back(boost::json::object { { "_id", std::to_string(i) }, { "_source", std::move(source) } });
    }
    return std::make_shared<const boost::json::value>(std::move(hits));
}

// Collects the display-role horizontal header text of every column the view's model reports.
QStringList headerOf(const QTableView *table)
{
    QStringList header;
    for (int c = 0; c < table->model()->columnCount(); ++c)
        header.append(table->model()->headerData(c, Qt::Horizontal).toString());
    return header;
}

} // namespace

// The fixture objects outlive every test function, so recordings in m_desktop and m_dialogs carry
// over from one test to the next.
class HitsResultsTableTest final : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::unique_ptr<SqliteStorageAdapter> m_storage;
    Catalogue m_catalogue;
    test::ScriptedDialogService m_dialogs;
    test::RecordingDesktopServices m_desktop;
    std::unique_ptr<PlatformAdapter> m_platform;

    // Hands out references to the fixture members; m_platform and m_storage exist only after
    // initTestCase has run.
    ResultsServices services() { return ResultsServices { m_catalogue, *m_platform, m_desktop, *m_storage }; }

private Q_SLOTS:
    // Runs once before any test: storage lives in the temporary directory, and the platform
    // adapter is wired to the scripted dialogs and the recording desktop.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_storage = std::make_unique<SqliteStorageAdapter>(m_dir.path());
        m_platform = std::make_unique<PlatformAdapter>(u"1.0"_s, m_dialogs, m_desktop);
    }

    void gridShowsColumnsWithTheIdFrozen()
    {
        HitsResultsTable table(services());
        table.resize(500, 400);
        table.setPreferredColumns({ u"b"_s, u"zzz"_s });
        table.setHits(hitsOf(threeHits));
        table.show();
        QVERIFY(QTest::qWaitForWindowExposed(&table));
        // The model is exposed only as a const reference, so the cast lets the tester connect to
        // it and check model rules while the test runs.
        QAbstractItemModelTester tester(const_cast<HitsTableModel *>(&table.model()),
            QAbstractItemModelTester::FailureReportingMode::QtTest);

        auto *grid = table.findChild<QTableView *>(u"kvn-table-grid"_s);
        auto *frozen = table.findChild<QTableView *>(u"kvn-table-frozen-id"_s);
        QVERIFY(grid && frozen);
        QVERIFY(grid->isVisible() && frozen->isVisible());
        // _id and _score always lead. The preferred b comes next, the unknown zzz is dropped, and
        // the rest follow sorted: a, then long.
        QCOMPARE(headerOf(grid), (QStringList { u"_id"_s, u"_score"_s, u"b"_s, u"a"_s, u"long"_s }));
        // Row 0, column 3 is hit 1's "a", whose integer must print with all its digits rather than
        // as a rounded double.
        QCOMPARE(grid->model()->data(grid->model()->index(0, 3)).toString(), u"9007199254740993"_s);
        // Row 2, column 2 is the third hit's b, where the line break is shown as a space in the
        // grid.
        QCOMPARE(grid->model()->data(grid->model()->index(2, 2)).toString(), u"line break"_s);
        for (int c = 0; c < grid->model()->columnCount(); ++c)
            QVERIFY2(grid->columnWidth(c) <= 280, qPrintable(QString::number(grid->columnWidth(c))));
        // Column 4 is "long", whose text is wider than 280 px, so its width sits exactly at the
        // cap.
        QCOMPARE(grid->columnWidth(4), 280);
        // The frozen view is as wide as the grid's id column and hides every other column, so only
        // the id lies over the grid.
        QCOMPARE(frozen->width(), grid->columnWidth(0));
        for (int c = 1; c < grid->model()->columnCount(); ++c)
            QVERIFY(frozen->isColumnHidden(c));

        // Scrolled fully sideways, the id column still covers the left edge.
        grid->horizontalScrollBar()->setValue(grid->horizontalScrollBar()->maximum());
        // At 500 px wide the grid must really scroll, otherwise the frozen check below would prove
        // nothing.
        QVERIFY(grid->horizontalScrollBar()->maximum() > 0);
        // Even at full scroll, the frozen view stays pinned just inside the grid's frame.
        QCOMPARE(frozen->geometry().left(), grid->frameWidth());
        QVERIFY(frozen->isVisible());
    }

    // Rows cover narrow Latin text, wide glyphs, surrogate pairs, many narrow characters, texts
    // long enough to hit the cap, and a line break that must be measured as one line.
    void columnWidthFollowsTheCellText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("short") << u"ok"_s;
        QTest::newRow("wide glyphs") << u"東京都渋谷区神南一丁目"_s;
        QTest::newRow("surrogate pairs") << u"😀😀😀 🎉"_s;
        QTest::newRow("narrow characters past the measured start") << QString(70, u'i');
        QTest::newRow("long text at the cap") << QString(300, u'w');
        QTest::newRow("long wide text at the cap") << QString(100, QChar(0x6771));
        QTest::newRow("line break on one line") << u"first line\nsecond line"_s;
    }

    // The width of a column is what the cell's delegate asks for on one line, at most 280 px.
    void columnWidthFollowsTheCellText()
    {
        QFETCH(QString, text);
        boost::json::array hits;
        hits.push_back(boost::json::object { { "_id", "1" },
            { "_source", boost::json::object { { "v", text.toStdString() } } } });
        HitsResultsTable table(services());
        table.resize(900, 400);
        table.setHits(std::make_shared<const boost::json::value>(std::move(hits)));
        table.show();
        QVERIFY(QTest::qWaitForWindowExposed(&table));
        auto *grid = table.findChild<QTableView *>(u"kvn-table-grid"_s);
        QVERIFY(grid);
        QCOMPARE(grid->model()->columnCount(), 3);

        // Builds the style option the view would pass when painting, so the delegate's size hint
        // matches what the table measured.
        QStyleOptionViewItem option;
        option.initFrom(grid);
        option.widget = grid;
        option.font = grid->font();
        option.fontMetrics = grid->fontMetrics();
        const QModelIndex cell = grid->model()->index(0, 2);
        // The delegate's hint plus one pixel is taken as the cell's need, and a 2 px tolerance
        // absorbs rounding between styles.
        const int delegateWidth = grid->itemDelegateForIndex(cell)->sizeHint(option, cell).width() + 1;
        // For example, a 40 px cell under a 60 px header hint expects 60, and a 900 px text
        // expects 280.
        const int expected = std::min(280, std::max(delegateWidth, grid->horizontalHeader()->sectionSizeHint(2)));
        QVERIFY2(std::abs(grid->columnWidth(2) - expected) <= 2,
            qPrintable(u"%1 vs %2"_s.arg(grid->columnWidth(2)).arg(expected)));
    }

    // Columns past the window's width are measured once the first frame is out, with the same
    // result as those measured at once.
    void columnsPastTheWindowFollowTheirText()
    {
        boost::json::object source;
        for (int i = 0; i < 12; ++i)
            source["c" + std::to_string(10 + i)] = std::string(i % 2 ? 300 : 3, 'w');
        boost::json::array hits;
        hits.push_back(boost::json::object { { "_id", "1" }, { "_source", std::move(source) } });
        HitsResultsTable table(services());
        table.resize(600, 400);
        table.setHits(std::make_shared<const boost::json::value>(std::move(hits)));
        table.show();
        auto *grid = table.findChild<QTableView *>(u"kvn-table-grid"_s);
        // Column 13 is c21, which lies past the 600 px window, so before the first frame it has
        // not been measured up to the cap yet.
        QVERIFY2(grid->columnWidth(13) < 280, "measured before the first frame");
        QVERIFY(QTest::qWaitForWindowExposed(&table));
        QCOMPARE(grid->model()->columnCount(), 14);
        QTRY_COMPARE(grid->columnWidth(13), 280);
        // Columns 2, 4, …, 12 all hold the 3-character text, so the late-measured ones must match
        // the first one measured.
        for (int c = 2; c < 14; c += 2)
            QCOMPARE(grid->columnWidth(c), grid->columnWidth(2));
        grid->horizontalScrollBar()->setValue(grid->horizontalScrollBar()->maximum());
        // Six capped columns at 280 px each must be reachable by scrolling, less the one viewport
        // already visible.
        QVERIFY(grid->horizontalScrollBar()->maximum() >= 6 * 280 - grid->viewport()->width());
    }

    void columnPickerAndToolbar()
    {
        HitsResultsTable table(services());
        table.setHits(hitsOf(threeHits));
        table.show();
        auto *columns = table.findChild<QPushButton *>(u"kvn-table-columns"_s);
        auto *showAll = table.findChild<QPushButton *>(u"kvn-table-show-all"_s);
        auto *clear = table.findChild<QPushButton *>(u"kvn-table-clear"_s);
        auto *picker = table.findChild<QListWidget *>(u"kvn-table-picker"_s);
        // With every column shown, the button reads plain "Columns" and no "show all" link is
        // offered.
        QCOMPARE(columns->text(), u"Columns"_s);
        QVERIFY(!showAll->isVisible());
        QVERIFY(clear->isVisible());
        QVERIFY(!picker->isVisible());

        columns->click();
        QVERIFY(picker->isVisible());
        QVERIFY(columns->isChecked());
        QCOMPARE(picker->count(), 3);
        // The picker lists only source columns, sorted, so "a" is first and the fixed _id and
        // _score are not offered.
        QCOMPARE(picker->item(0)->text(), u"a"_s);
        picker->item(0)->setCheckState(Qt::Unchecked);
        QCOMPARE(table.visibleColumns(), (QStringList { u"b"_s, u"long"_s }));
        // The label counts shown against all source columns: 2 of 3 after unticking "a".
        QCOMPARE(columns->text(), u"Columns 2/3"_s);
        QVERIFY(showAll->isVisible());

        clear->click();
        QCOMPARE(table.visibleColumns(), QStringList());
        QCOMPARE(columns->text(), u"Columns 0/3"_s);
        QVERIFY(!clear->isVisible());
        QCOMPARE(picker->item(1)->checkState(), Qt::Unchecked);
        // With nothing ticked the model keeps only _id and _score.
        QCOMPARE(table.model().columnCount(), 2);

        // Ticking every column again is "all": the link to show all goes away.
        for (int i = 0; i < picker->count(); ++i)
            picker->item(i)->setCheckState(Qt::Checked);
        QVERIFY(!showAll->isVisible());
        QCOMPARE(columns->text(), u"Columns"_s);

        // New hits with other columns start from all columns again.
        picker->item(0)->setCheckState(Qt::Unchecked);
        // Replacing the hits resets the selection, so the one column of the new hits shows even
        // though "a" was just unticked.
        table.setHits(hitsOf(uR"([{"_id": "z", "_source": {"c": 1}}])"_s));
        QCOMPARE(table.visibleColumns(), QStringList { u"c"_s });
        QVERIFY(!showAll->isVisible());

        columns->click();
        // The columns button toggles the picker, so a second click hides it.
        QVERIFY(!picker->isVisible());
    }

    void copyAsTextFollowsTheLayout()
    {
        HitsResultsTable table(services());
        const auto hits = hitsOf(threeHits);
        table.setHits(hits);
        auto *copy = table.findChild<QPushButton *>(u"kvn-table-copy"_s);
        QCOMPARE(copy->text(), u"Copy as text"_s);
        copy->click();
        // The clipboard must hold exactly the text table of the currently visible columns.
        QCOMPARE(m_desktop.clipboard.constLast(), hitsAsTextTable(hits->as_array(), table.visibleColumns()));
        QCOMPARE(copy->text(), u"Copied"_s);
        // The "Copied" label reverts on its own within 3 seconds.
        QTRY_COMPARE_WITH_TIMEOUT(copy->text(), u"Copy as text"_s, 3000);

        table.setTableLayout(HitsTableLayout::Documents);
        table.findChild<QPushButton *>(u"kvn-table-clear"_s)->click();
        copy->click();
        // In the documents layout with no columns ticked, each hit is only its head line and hits
        // are separated by a blank line. The third hit has no id or score, so it gets a dash.
        QCOMPARE(m_desktop.clipboard.constLast(), u"1  _score 1.5\n\n2  _score 0.5\n\n\u2014"_s);
    }

    void noHitsNoExports()
    {
        HitsResultsTable table(services());
        table.setHits(hitsOf(u"[]"_s));
        table.show();
        // With no hits both export buttons are hidden, and calling the exports directly must still
        // neither copy nor ask where to save.
        QVERIFY(!table.findChild<QPushButton *>(u"kvn-table-copy"_s)->isVisible());
        QVERIFY(!table.findChild<QPushButton *>(u"kvn-table-download"_s)->isVisible());
        const qsizetype copies = m_desktop.clipboard.size();
        table.copyAsText();
        test::waitFor(table.downloadCsv());
        QCOMPARE(m_desktop.clipboard.size(), copies);
        QVERIFY(m_dialogs.saveRequests.isEmpty());
    }

    void downloadCsvSavesWithMarkAndUtcName()
    {
        HitsResultsTable table(services());
        const auto hits = hitsOf(threeHits);
        table.setHits(hits);
        const QString path = m_dir.filePath(u"hits.csv"_s);
        m_dialogs.savePath = path;
        // The scripted dialog answers the save request with the path set just above.
        test::waitFor(table.downloadCsv());
        QCOMPARE(m_dialogs.saveRequests.size(), 1);
        const auto &[name, filter] = m_dialogs.saveRequests.constFirst();
        // The suggested name is a fixed prefix plus date and time down to the second.
        QVERIFY2(QRegularExpression(u"^elasticsearch-hits-\\d{4}-\\d\\d-\\d\\d-\\d\\d-\\d\\d-\\d\\d\\.csv$"_s)
                     .match(name)
                     .hasMatch(),
            qPrintable(name));
        QVERIFY(filter && filter->extension == u"csv"_s);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // The file starts with the three mark bytes, then the quoted header cell, since every CSV
        // field is quoted.
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF\"_id\""));
        QCOMPARE(QString::fromUtf8(bytes.mid(3)), hitsAsCsv(hits->as_array(), table.visibleColumns()));

        // A save that cannot be written is not reported and breaks nothing.
        m_dialogs.savePath = m_dir.filePath(u"missing-folder/hits.csv"_s);
        test::waitFor(table.downloadCsv());
        QVERIFY(m_dialogs.messages.isEmpty());
        // Clearing the path leaves later save requests without an answer.
        m_dialogs.savePath.reset();
    }

    void longHitListColumnsComeFromTheWorker()
    {
        const auto hits = longHits();
        const QStringList all { u"c.d"_s, u"a"_s, u"aa"_s, u"b"_s };
        // Given preference c.d, the full column order is c.d first, then the rest sorted.
        QCOMPARE(orderedTableColumns(collectHitColumns(hits->as_array()), { u"c.d"_s }), all);

        // The first hits' columns at once, the union of all in sorted order once the worker is done.
        {
            HitsResultsTable table(services());
            table.setPreferredColumns({ u"c.d"_s });
            table.setHits(hits);
            // 2,000 hits are too many to scan at once, so only the first hits' columns are known.
            // c.d, at hit 1500, is not known yet, and its preference is dropped for now.
            QVERIFY(!table.columnsComplete());
            QCOMPARE(table.orderedColumns(), (QStringList { u"a"_s, u"b"_s }));
            QTRY_VERIFY(table.columnsComplete());
            QCOMPARE(table.orderedColumns(), all);
            QCOMPARE(table.model().columns(), all);
            auto *picker = table.findChild<QListWidget *>(u"kvn-table-picker"_s);
            QCOMPARE(picker->count(), 4);
            QCOMPARE(picker->item(0)->text(), u"c.d"_s);
        }
        // Copying before the worker is done copies every column; its late answer changes nothing.
        {
            HitsResultsTable table(services());
            table.setHits(hits);
            QVERIFY(!table.columnsComplete());
            table.copyAsText();
            // Copying needs every column, so it finishes the column collection on the spot rather
            // than waiting for the worker.
            QVERIFY(table.columnsComplete());
            const QStringList sorted { u"a"_s, u"aa"_s, u"b"_s, u"c.d"_s };
            // With no preferred columns, the full list is simply sorted.
            QCOMPARE(table.orderedColumns(), sorted);
            // A list this long is written out on the worker; the button waits for it.
            auto *copy = table.findChild<QPushButton *>(u"kvn-table-copy"_s);
            QVERIFY(!copy->isEnabled());
            QTRY_COMPARE(m_desktop.clipboard.constLast(), hitsAsTextTable(hits->as_array(), sorted));
            QVERIFY(copy->isEnabled());
            QCOMPARE(copy->text(), u"Copied"_s);
            // So is its CSV, saved as a short one is.
            const QString path = m_dir.filePath(u"long.csv"_s);
            m_dialogs.savePath = path;
            test::waitFor(table.downloadCsv());
            m_dialogs.savePath.reset();
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray bytes = file.readAll();
            QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
            QCOMPARE(QString::fromUtf8(bytes.mid(3)), hitsAsCsv(hits->as_array(), sorted));
            // Lets the worker's late column answer arrive and be processed; the order must stay as
            // it was.
            waitForBackgroundJson();
            QTest::qWait(50);
            QCOMPARE(table.orderedColumns(), sorted);
        }
        // Hits replaced before the worker is done: its answer for the old ones is dropped.
        {
            HitsResultsTable table(services());
            table.setHits(hits);
            // Three short hits are collected at once, and the worker's answer for the 2,000 old
            // hits must not overwrite them.
            table.setHits(hitsOf(threeHits));
            QVERIFY(table.columnsComplete());
            waitForBackgroundJson();
            QTest::qWait(50);
            QCOMPARE(table.orderedColumns(), (QStringList { u"a"_s, u"b"_s, u"long"_s }));
        }
        // A table gone while its copy is written out is no harm, and nothing is copied.
        {
            auto table = std::make_unique<HitsResultsTable>(services());
            table->setHits(hits);
            const qsizetype copies = m_desktop.clipboard.size();
            table->copyAsText();
            // The table is destroyed while its text is still being written out on the worker.
            table.reset();
            waitForBackgroundJson();
            QTest::qWait(50);
            QCOMPARE(m_desktop.clipboard.size(), copies);
        }
        // A table gone before the worker is done is no harm.
        {
            auto table = std::make_unique<HitsResultsTable>(services());
            table->setHits(hits);
            table.reset();
            waitForBackgroundJson();
            QTest::qWait(50);
        }
    }

    // 10,000 hits with a two-line text field check that the documents layout scales by painting
    // cards rather than building widgets.
    void documentsArePaintedCards()
    {
        HitsResultsTable table(services());
        table.resize(600, 500);
        table.setTableLayout(HitsTableLayout::Documents);
        // Many hits: cards are measured and painted as they come into view, nothing per hit is a widget.
        QString many = u"["_s;
        for (int i = 0; i < 10000; ++i)
            many += u"{\"_id\": \"%1\", \"_source\": {\"n\": %1, \"text\": \"line one\\nline two\"}},"_s.arg(i);
        many.chop(1);
        many += u']';
        table.setHits(hitsOf(many));
        table.show();
        QVERIFY(QTest::qWaitForWindowExposed(&table));
        auto *documents = table.findChild<QListView *>(u"kvn-table-documents"_s);
        QVERIFY(documents && documents->isVisible());
        QCOMPARE(documents->model()->rowCount(), 10000);
        // A widget per hit would exceed 10,000 children, so a small bound shows cards are not
        // widgets.
        QVERIFY(table.findChildren<QWidget *>().size() < 60);
        const QRect first = documents->visualRect(documents->model()->index(0, 0));
        // The first card holds a head line plus rows for n and the two-line text, so it is taller
        // than three font lines.
        QVERIFY2(first.height() > 3 * documents->fontMetrics().height(), qPrintable(QString::number(first.height())));
        QImage image(table.size(), QImage::Format_ARGB32);
        // Rendering to an image paints the visible cards without relying on the screen.
        table.render(&image);

        table.findChild<QPushButton *>(u"kvn-table-clear"_s)->click();
        table.render(&image);
        const QRect cleared = documents->visualRect(documents->model()->index(0, 0));
        // After clearing the columns, a card holds only its head, so it becomes shorter.
        QVERIFY(cleared.height() < first.height());
    }
};

QTEST_MAIN(HitsResultsTableTest)
#include "hits_results_table_test.moc"
