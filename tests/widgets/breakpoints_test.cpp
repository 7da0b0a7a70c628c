/*
 * Checks the server bar's width breakpoints row by row: the bar is compact at 960 and below, and
 * it shows the product name down to 720.
 */
#include <QtTest>

#include "widgets/breakpoints.h"

class BreakpointsTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void serverBar_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("compact");
        QTest::addColumn<bool>("productName");
        QTest::newRow("1280") << 1280 << false << true;
        QTest::newRow("961") << 961 << false << true;
        // Each boundary is tested on both sides. At 961 the bar is wide and at 960 it is compact;
        // at 720 the name still shows and at 719 it is gone.
        QTest::newRow("960") << 960 << true << true;
        QTest::newRow("900") << 900 << true << true;
        QTest::newRow("720") << 720 << true << true;
        QTest::newRow("719") << 719 << true << false;
    }

    void serverBar()
    {
        QFETCH(int, width);
        QFETCH(bool, compact);
        QFETCH(bool, productName);
        QCOMPARE(kvn::isCompactWidth(width), compact);
        QCOMPARE(kvn::showsProductName(width), productName);
    }
};

QTEST_APPLESS_MAIN(BreakpointsTest)
#include "breakpoints_test.moc"
