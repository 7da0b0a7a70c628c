/*
 * Table-driven tests of the pure results-view logic. They cover reading a stored JSON value as a
 * ResultsView, choosing which views an answer enables and which one shows, ResultsViewState
 * combining a stored preference with each answer, and grid column layouts by window width. The
 * state tests depend on call order: until preferenceRead arrives, setInputs leaves the current
 * view at Hits, and later answers resolve against the preference without changing it.
 */
#include <QtTest>

#include "results/results_view_logic.h"
#include "json/json.h"

using namespace Qt::StringLiterals;
using namespace kvn;

using Views = QList<ResultsView>;
// Registration lets ResultsView serve as a QTest data column and pass through QFETCH.
Q_DECLARE_METATYPE(kvn::ResultsView)

namespace {

// One-letter aliases keep the data rows short.
constexpr ResultsView H = ResultsView::Hits;
constexpr ResultsView T = ResultsView::Table;
constexpr ResultsView D = ResultsView::Documents;
constexpr ResultsView F = ResultsView::Full;

// Builds the inputs for one answer; hasError defaults to false, so most calls pass only the list,
// count and full-data flags.
ResultsInputs answer(bool hitsIsList, qsizetype hitCount, bool hasFullData, bool hasError = false)
{
    return ResultsInputs { hitsIsList, hitCount, hasFullData, hasError };
}

} // namespace

class ResultsViewLogicTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void normalize_data()
    {
        QTest::addColumn<QString>("stored"); // JSON text
        QTest::addColumn<ResultsView>("view");
        QTest::newRow("hits") << uR"("hits")"_s << H;
        QTest::newRow("table") << uR"("table")"_s << T;
        QTest::newRow("documents") << uR"("documents")"_s << D;
        QTest::newRow("full") << uR"("full")"_s << F;
        // Anything but one of the four exact lowercase names, including other text, different
        // case, null or a number, falls back to Hits.
        QTest::newRow("unknown text") << uR"("grid")"_s << H;
        QTest::newRow("case matters") << uR"("Table")"_s << H;
        QTest::newRow("missing") << u"null"_s << H;
        QTest::newRow("number") << u"2"_s << H;
    }
    void normalize()
    {
        QFETCH(QString, stored);
        QFETCH(ResultsView, view);
        QCOMPARE(normalizeResultsView(*parseJson(stored).value), view);
        // Round trip: the name written for each view must read back as the same view.
        QCOMPARE(normalizeResultsView(resultsViewName(view)), view);
    }

    void resolve_data()
    {
        QTest::addColumn<ResultsView>("preferred");
        QTest::addColumn<bool>("hitsIsList");
        QTest::addColumn<int>("hitCount");
        QTest::addColumn<bool>("hasFull");
        QTest::addColumn<Views>("enabled");
        QTest::addColumn<ResultsView>("resolved");
        QTest::newRow("table with hits") << T << true << 3 << true << Views { H, T, D, F } << T;
        QTest::newRow("documents without full") << D << true << 1 << false << Views { H, T, D } << D;
        // An empty list still offers hits, for the "No results" text, and full, but no table or
        // documents, so a preferred table falls back to hits.
        QTest::newRow("table over an empty list") << T << true << 0 << true << Views { H, F } << H;
        // Without a hits list only the full response is enabled, so it shows whatever was
        // preferred.
        QTest::newRow("documents over no list") << D << false << 0 << true << Views { F } << F;
        // Full is not offered without full data, so a preferred full falls back to hits.
        QTest::newRow("full over hits only") << F << true << 2 << false << Views { H, T, D } << H;
        // With no view enabled at all, the preference itself comes back.
        QTest::newRow("nothing enabled keeps the preference") << T << false << 0 << false << Views {} << T;
    }
    void resolve()
    {
        QFETCH(ResultsView, preferred);
        QFETCH(bool, hitsIsList);
        QFETCH(int, hitCount);
        QFETCH(bool, hasFull);
        QFETCH(Views, enabled);
        QFETCH(ResultsView, resolved);
        QCOMPARE(enabledResultsViews(hitsIsList, hitCount, hasFull), enabled);
        QCOMPARE(resolveResultsView(preferred, enabled, hitsIsList), resolved);
    }

    // Answers before the stored preference arrives stay on "hits"; the read resolves once.
    void nothingResolvesBeforeThePreferenceIsRead()
    {
        ResultsViewState state;
        state.setInputs(answer(false, 0, true));
        QCOMPARE(state.current(), H);
        QVERIFY(state.showingFull()); // no hits list: the full response shows anyway
        // Once the preference is read the held inputs resolve: there is no hits list, so full
        // shows in place of the preferred table.
        state.preferenceRead(T);
        QCOMPARE(state.current(), F);
        QCOMPARE(state.preferred(), T);
    }

    // An answer without a hits list shows in full; the next search shows as the preferred table again.
    void thePreferenceNeverChangesByItself()
    {
        ResultsViewState state;
        state.preferenceRead(D);
        state.setInputs(answer(true, 5, true));
        QCOMPARE(state.current(), D);
        // The documents view is drawn by the table widget, so showingTable holds for it.
        QVERIFY(state.showingTable());
        state.setInputs(answer(false, 0, true));
        QCOMPARE(state.current(), F);
        QVERIFY(state.showingFull());
        // An empty list drops to hits, but the preference stays documents, so the next list with
        // hits returns to it.
        state.setInputs(answer(true, 0, true));
        QCOMPARE(state.current(), H);
        QVERIFY(state.showingHits());
        state.setInputs(answer(true, 2, true));
        QCOMPARE(state.current(), D);
        QCOMPARE(state.preferred(), D);
    }

    void anErrorOrNothingEnabledKeepsTheCurrentView()
    {
        ResultsViewState state;
        state.preferenceRead(T);
        state.setInputs(answer(true, 2, true));
        // pick changes the preference as well as the current view.
        state.pick(F);
        QCOMPARE(state.preferred(), F);
        // An error answer leaves the current view where it was.
        state.setInputs(answer(false, 0, false, true));
        QCOMPARE(state.current(), F);
        // With no list and no full data nothing is enabled, so full keeps showing.
        state.setInputs(answer(false, 0, false));
        QCOMPARE(state.current(), F);
        state.setInputs(answer(true, 1, false));
        // A list with hits and no full data resolves the preferred full to hits.
        QCOMPARE(state.current(), H);
        QVERIFY(!state.showingFull());
    }

    void columnsLayout_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("preferred");
        QTest::addColumn<QList<int>>("allowed");
        QTest::addColumn<int>("effective");
        QTest::addColumn<bool>("switcher");
        // At 640 px only one column fits and no switcher shows; 641 px allows two and 901 px
        // three, and the effective count is the preference capped at the largest allowed, e.g. 641
        // px with preference 3 gives 2.
        QTest::newRow("640 px: one column") << 640 << 3 << QList<int> { 1 } << 1 << false;
        QTest::newRow("641 px") << 641 << 3 << QList<int> { 1, 2 } << 2 << true;
        QTest::newRow("900 px keeps 1") << 900 << 1 << QList<int> { 1, 2 } << 1 << true;
        QTest::newRow("901 px") << 901 << 3 << QList<int> { 1, 2, 3 } << 3 << true;
        QTest::newRow("wide, preference 2") << 1600 << 2 << QList<int> { 1, 2, 3 } << 2 << true;
    }
    void columnsLayout()
    {
        QFETCH(int, width);
        QFETCH(int, preferred);
        QFETCH(QList<int>, allowed);
        QFETCH(int, effective);
        QFETCH(bool, switcher);
        const ResultsColumnsLayout layout = useResultsColumnsLayout(width, preferred);
        QCOMPARE(layout.allowedColumnOptions, allowed);
        QCOMPARE(layout.effectiveColumns, effective);
        QCOMPARE(layout.showColumnSwitcher, switcher);
    }

    void storedColumns_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("columns");
        QTest::newRow("2") << u"2"_s << 2;
        QTest::newRow("3") << u"3"_s << 3;
        // Whole-valued numbers and numeric text are accepted; 4, 2.5, null or a list all read as
        // one column.
        QTest::newRow("3.0") << u"3.0"_s << 3;
        QTest::newRow("text 2") << uR"("2")"_s << 2;
        QTest::newRow("4") << u"4"_s << 1;
        QTest::newRow("2.5") << u"2.5"_s << 1;
        QTest::newRow("null") << u"null"_s << 1;
        QTest::newRow("list") << u"[2]"_s << 1;
    }
    void storedColumns()
    {
        QFETCH(QString, stored);
        QFETCH(int, columns);
        QCOMPARE(readResultsColumns(*parseJson(stored).value), columns);
    }
};

QTEST_APPLESS_MAIN(ResultsViewLogicTest)
#include "results_view_logic_test.moc"
