/*
 * Tests settingsPanelPosition, which turns the gear's rectangle, the window size and the panel's
 * width and height (either may be unknown) into the panel's top-left corner. The rows show how it
 * works: the panel is right-aligned to the gear and placed 4 px below it, then kept 8 px inside
 * the window. The left margin wins when both horizontal limits cannot hold, and the top margin
 * wins vertically. The result is rounded to whole pixels.
 */
#include <optional>

#include <QTest>

#include "shell/layout_geometry.h"

using namespace kvn;

using OptionalLength = std::optional<qreal>;
// Registers std::optional<qreal> with Qt's metatype system so QTest data columns can carry it.
Q_DECLARE_METATYPE(OptionalLength)

class LayoutGeometryTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void settingsPanelPosition_data()
    {
        QTest::addColumn<QRectF>("gear");
        QTest::addColumn<QSizeF>("window");
        QTest::addColumn<OptionalLength>("width");
        QTest::addColumn<OptionalLength>("height");
        QTest::addColumn<QPoint>("expected");

        // Gear 28 px square at the right end of a 1280 × 900 window.
        const QRectF gear(1240, 10, 28, 28);
        // Gear right edge 1240 + 28 = 1268, minus width 300 gives x 968. Gear bottom 10 + 28 = 38,
        // plus 4 gives y 42.
        QTest::newRow("right-aligned under the gear")
            << gear << QSizeF(1280, 900) << OptionalLength(300) << OptionalLength(200) << QPoint(968, 42);
        // With no width known, 220 is assumed: 1268 - 220 = 1048.
        QTest::newRow("220 px assumed before measured")
            << gear << QSizeF(1280, 900) << OptionalLength() << OptionalLength() << QPoint(1048, 42);
        // Gear right edge 1290 passes 1280 - 8 = 1272, so x = 1272 - 300 = 972.
        QTest::newRow("kept 8 px inside the right edge")
            << QRectF(1262, 10, 28, 28) << QSizeF(1280, 900) << OptionalLength(300) << OptionalLength(200)
            << QPoint(972, 42);
        // 128 - 300 = -172 would leave the window, so x is raised to 8.
        QTest::newRow("kept 8 px inside the left edge")
            << QRectF(100, 10, 28, 28) << QSizeF(1280, 900) << OptionalLength(300) << OptionalLength(200)
            << QPoint(8, 42);
        QTest::newRow("narrower than the panel: the left margin wins")
            << QRectF(250, 10, 28, 28) << QSizeF(280, 900) << OptionalLength(300) << OptionalLength(200)
            << QPoint(8, 42);
        // y would be 432, and 432 + 300 = 732 passes 600 - 8 = 592, so y becomes 592 - 300 = 292.
        QTest::newRow("moved up to end 8 px above the bottom")
            << QRectF(600, 400, 28, 28) << QSizeF(640, 600) << OptionalLength(300) << OptionalLength(300)
            << QPoint(328, 292);
        // 300 - 8 - 600 = -308 is above the top margin, so y stops at 8.
        QTest::newRow("never above 8 px from the top")
            << QRectF(600, 400, 28, 28) << QSizeF(640, 300) << OptionalLength(300) << OptionalLength(600)
            << QPoint(328, 8);
        QTest::newRow("unknown height is not moved up")
            << QRectF(600, 580, 28, 28) << QSizeF(640, 600) << OptionalLength(300) << OptionalLength()
            << QPoint(328, 612);
        // x = 1268.3 - 299.9 = 968.4 rounds to 968. y = 10.2 + 27.9 + 4 = 42.1 rounds to 42.
        QTest::newRow("rounded to whole pixels")
            << QRectF(1240.3, 10.2, 28, 27.9) << QSizeF(1280, 900) << OptionalLength(299.9)
            << OptionalLength(200) << QPoint(968, 42);
    }

    void settingsPanelPosition()
    {
        QFETCH(QRectF, gear);
        QFETCH(QSizeF, window);
        QFETCH(OptionalLength, width);
        QFETCH(OptionalLength, height);
        QFETCH(QPoint, expected);
        // The input is brace-initialised in the order gear, window, width, height.
        QCOMPARE(kvn::settingsPanelPosition({ gear, window, width, height }), expected);
    }
};

QTEST_APPLESS_MAIN(LayoutGeometryTest)
#include "layout_geometry_test.moc"
