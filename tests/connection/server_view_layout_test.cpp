/*
 * Table-driven checks of the pure layout helpers behind the server view. They cover where the
 * servers menu and the group flyout open, how wide the flyout is, where a dragged row drops, which
 * status pill mode a window width gets, and where the caret lands after the address text is
 * rewritten. Each slot fetches one row and compares one function's result, so each rule is fixed
 * only by the numbers in the rows.
 */
#include <QtTest>

#include "connection/server_view_layout.h"

using namespace kvn;
using namespace Qt::StringLiterals;

// Lets an optional size serve as a data column; it is empty when the popup has not been measured.
Q_DECLARE_METATYPE(std::optional<QSize>)

class ServerViewLayoutTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void serversMenuPosition_data();
    void serversMenuPosition();
    void groupFlyoutPosition_data();
    void groupFlyoutPosition();
    void groupFlyoutWidth_data();
    void groupFlyoutWidth();
    void dropIndex_data();
    void dropIndex();
    void statusPill_data();
    void statusPill();
    void caretAfterRewrite_data();
    void caretAfterRewrite();
};

void ServerViewLayoutTest::serversMenuPosition_data()
{
    QTest::addColumn<QRect>("button");
    QTest::addColumn<QSize>("window");
    QTest::addColumn<std::optional<QSize>>("menu");
    QTest::addColumn<QPoint>("expected");

    // Right edges line up; 4 px below the button.
    QTest::newRow("right-aligned") << QRect(600, 10, 100, 28) << QSize(1200, 900)
                                   << std::optional<QSize>(QSize(280, 300)) << QPoint(420, 42);
    // With no size the width is taken as 280, which gives the same 700 - 280 = 420 as the measured
    // row.
    QTest::newRow("unmeasured assumes 280")
        << QRect(600, 10, 100, 28) << QSize(1200, 900) << std::optional<QSize>() << QPoint(420, 42);
    // The right-aligned x, 120 - 280 = -160, is raised to 8.
    QTest::newRow("kept 8 px from the left") << QRect(20, 10, 100, 28) << QSize(1200, 900)
                                             << std::optional<QSize>(QSize(280, 300)) << QPoint(8, 42);
    // The right-aligned x, 1250 - 280 = 970, would pass 1200 - 8 - 280 = 912, so it is pulled back
    // to 912.
    QTest::newRow("kept 8 px from the right") << QRect(1150, 10, 100, 28) << QSize(1200, 900)
                                              << std::optional<QSize>(QSize(280, 300)) << QPoint(912, 42);
    // The right limit, 250 - 8 - 280 = -38, conflicts with the left limit of 8, and 8 is kept.
    QTest::newRow("left wins in a narrow window") << QRect(100, 10, 100, 28) << QSize(250, 900)
                                                  << std::optional<QSize>(QSize(280, 300)) << QPoint(8, 42);
    // Below the button the menu would end at 532 + 300 = 832, past 700 - 8 = 692, so its top
    // becomes 692 - 300 = 392.
    QTest::newRow("moves up to end 8 px above the bottom")
        << QRect(600, 500, 100, 28) << QSize(1200, 700) << std::optional<QSize>(QSize(280, 300))
        << QPoint(420, 392);
    // Moving up would give 300 - 8 - 500 = -208, so the top is held at 8.
    QTest::newRow("never above 8 px from the top") << QRect(600, 100, 100, 28) << QSize(1200, 300)
                                                   << std::optional<QSize>(QSize(280, 500)) << QPoint(420, 8);
    // A height of 0 counts as unknown: 532 is kept even though it lies below 520 - 8.
    QTest::newRow("unknown height stays under the button")
        << QRect(600, 500, 100, 28) << QSize(1200, 520) << std::optional<QSize>(QSize(280, 0))
        << QPoint(420, 532);
}

void ServerViewLayoutTest::serversMenuPosition()
{
    QFETCH(QRect, button);
    QFETCH(QSize, window);
    QFETCH(std::optional<QSize>, menu);
    QFETCH(QPoint, expected);
    QCOMPARE(kvn::serversMenuPosition(button, window, menu), expected);
}

void ServerViewLayoutTest::groupFlyoutPosition_data()
{
    QTest::addColumn<QRect>("row");
    QTest::addColumn<QSize>("window");
    QTest::addColumn<std::optional<QSize>>("flyout");
    QTest::addColumn<QPoint>("expected");

    // Unmeasured: 260 px wide, min(400, window height - 16) high.
    QTest::newRow("beside the row") << QRect(400, 100, 260, 30) << QSize(1400, 900) << std::optional<QSize>()
                                    << QPoint(664, 100);
    // 664 + 260 > 900 - 8: the flyout goes to the row's left side.
    QTest::newRow("flips left") << QRect(400, 100, 260, 30) << QSize(900, 900) << std::optional<QSize>()
                                << QPoint(136, 100);
    // Beside the row, x would be 364, and 364 + 260 = 624 > 492. Flipped, x is 100 - 260 - 4 =
    // -164, which is clamped to 8.
    QTest::newRow("flipped but at least 8")
        << QRect(100, 100, 260, 30) << QSize(500, 900) << std::optional<QSize>() << QPoint(8, 100);
    // Height assumed min(400, 900 - 16) = 400: ends 8 px above the bottom.
    QTest::newRow("moves up") << QRect(400, 700, 260, 30) << QSize(1400, 900) << std::optional<QSize>()
                              << QPoint(664, 492);
    // Short window: min(400, 300 - 16) = 284 → top 8.
    QTest::newRow("short window") << QRect(400, 200, 260, 30) << QSize(1400, 300) << std::optional<QSize>()
                                  << QPoint(664, 8);

    // Measured: the real width decides the side, and the flyout stays inside the window.
    QTest::newRow("measured fits beside") << QRect(400, 100, 260, 30) << QSize(1400, 900)
                                          << std::optional<QSize>(QSize(320, 120)) << QPoint(664, 100);
    // Beside the row, x would be 800 + 260 + 4 = 1064 and the flyout would end past 1092, so x
    // becomes 800 - 4 - 320 = 476. This is the same 4 px gap as the unmeasured 664 = 400 + 260 +
    // 4.
    QTest::newRow("measured flips left by its width")
        << QRect(800, 100, 260, 30) << QSize(1100, 900) << std::optional<QSize>(QSize(320, 120))
        << QPoint(476, 100);
    // The measured 120 px height ends at 820, inside 892, so the top stays at the row's 700, where
    // an assumed 400 would move it up.
    QTest::newRow("measured short flyout stays level")
        << QRect(400, 700, 260, 30) << QSize(1400, 900) << std::optional<QSize>(QSize(320, 120))
        << QPoint(664, 700);
    // Flipped to 150 - 4 - 300 = -154 and clamped to 8, the flyout ends at 308, inside 492.
    QTest::newRow("measured flyout never passes the right edge")
        << QRect(150, 100, 260, 30) << QSize(500, 900) << std::optional<QSize>(QSize(300, 120))
        << QPoint(8, 100);
}

void ServerViewLayoutTest::groupFlyoutPosition()
{
    QFETCH(QRect, row);
    QFETCH(QSize, window);
    QFETCH(std::optional<QSize>, flyout);
    QFETCH(QPoint, expected);
    QCOMPARE(kvn::groupFlyoutPosition(row, window, flyout), expected);
}

void ServerViewLayoutTest::groupFlyoutWidth_data()
{
    QTest::addColumn<int>("preferred");
    QTest::addColumn<int>("window");
    QTest::addColumn<int>("expected");

    // The result is the preferred width held between 300 and the smaller of 480 and window - 16;
    // for example 420 - 16 = 404.
    QTest::newRow("narrow content gets 300") << 120 << 1400 << 300;
    QTest::newRow("content width") << 350 << 1400 << 350;
    QTest::newRow("at most 480") << 900 << 1400 << 480;
    QTest::newRow("at most window - 16") << 900 << 420 << 404;
}

void ServerViewLayoutTest::groupFlyoutWidth()
{
    QFETCH(int, preferred);
    QFETCH(int, window);
    QFETCH(int, expected);
    QCOMPARE(kvn::groupFlyoutWidth(preferred, window), expected);
}

void ServerViewLayoutTest::dropIndex_data()
{
    QTest::addColumn<QList<int>>("middles");
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("expected");

    // Row middles are in ascending order. The index counts the middles not greater than y, so a
    // drop exactly on a middle lands after that row.
    const QList<int> rows { 15, 45, 75 };
    QTest::newRow("above the first middle") << rows << 3 << 0;
    QTest::newRow("between first and second") << rows << 20 << 1;
    QTest::newRow("on a middle goes after it") << rows << 45 << 2;
    QTest::newRow("below the last") << rows << 90 << 3;
    // With no rows, the only place is index 0.
    QTest::newRow("empty list") << QList<int> {} << 10 << 0;
}

void ServerViewLayoutTest::dropIndex()
{
    QFETCH(QList<int>, middles);
    QFETCH(int, y);
    QFETCH(int, expected);
    QCOMPARE(dropIndexAt(middles, y), expected);
}

void ServerViewLayoutTest::statusPill_data()
{
    QTest::addColumn<int>("windowWidth");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("maxWidth");

    // Widths above 960 are Wide, 601 to 960 are Medium, and 600 and below are Narrow.
    QTest::newRow("1200 wide: 22 rem") << 1200 << int(StatusPillMode::Wide) << 308;
    QTest::newRow("961 wide") << 961 << int(StatusPillMode::Wide) << 308;
    QTest::newRow("960 compact") << 960 << int(StatusPillMode::Medium) << 140;
    QTest::newRow("800 compact") << 800 << int(StatusPillMode::Medium) << 140;
    QTest::newRow("601 compact") << 601 << int(StatusPillMode::Medium) << 140;
    QTest::newRow("600 short") << 600 << int(StatusPillMode::Narrow) << 72;
    QTest::newRow("500 short") << 500 << int(StatusPillMode::Narrow) << 72;
}

void ServerViewLayoutTest::statusPill()
{
    QFETCH(int, windowWidth);
    QFETCH(int, mode);
    QFETCH(int, maxWidth);
    const StatusPillMode actual = statusPillModeFor(windowWidth);
    QCOMPARE(int(actual), mode);
    // The second argument is 14, and 22 × 14 gives the Wide 308; the other modes' widths are
    // checked only at this value.
    QCOMPARE(statusPillMaxWidth(actual, 14), maxWidth);
}

void ServerViewLayoutTest::caretAfterRewrite_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("caret");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("expected");

    // Adding the 7-character scheme moves the caret by 7, so 14 becomes 21.
    QTest::newRow("scheme added, caret at the end") << u"127.0.0.1:9200"_s << 14 << u"http://127.0.0.1:9200"_s << 21;
    QTest::newRow("scheme added, caret inside moves along")
        << u"127.0.0.1:9200"_s << 3 << u"http://127.0.0.1:9200"_s << 10;
    QTest::newRow("scheme added, caret at the start") << u"es:9200"_s << 0 << u"http://es:9200"_s << 7;
    // When the host itself is replaced, the caret goes to the end of the new text, 21.
    QTest::newRow("localhost replaced: the end") << u"localhost:9200"_s << 2 << u"http://127.0.0.1:9200"_s << 21;
    // A caret past the shortened text is cut to its length, 14.
    QTest::newRow("slashes dropped, caret past the new end") << u"http://es:9200//"_s << 15 << u"http://es:9200"_s << 14;
    QTest::newRow("slashes dropped, caret inside stays") << u"http://es:9200/"_s << 7 << u"http://es:9200"_s << 7;
    // Unrelated new text puts the caret at its end, 20.
    QTest::newRow("a saved server replaces the text") << u"abc"_s << 1 << u"http://10.0.0.1:9200"_s << 20;
    // An empty before gives the end, 14, not 0 + 7 as a scheme insertion would.
    QTest::newRow("empty before") << QString() << 0 << u"http://es:9200"_s << 14;
}

void ServerViewLayoutTest::caretAfterRewrite()
{
    QFETCH(QString, before);
    QFETCH(int, caret);
    QFETCH(QString, after);
    QFETCH(int, expected);
    QCOMPARE(kvn::caretAfterRewrite(before, caret, after), expected);
}

// No application object is made, since the functions under test take plain values.
QTEST_APPLESS_MAIN(ServerViewLayoutTest)
#include "server_view_layout_test.moc"
