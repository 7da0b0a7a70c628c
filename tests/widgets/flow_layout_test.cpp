/*
 * Places fixed-size widgets in a FlowLayout and checks where they land at chosen widths, which
 * lines wrap, and what sizes the layout asks for. Row owns a host widget, the layout on it and the
 * items in order. layOut makes the host as tall as the layout needs at a width, then applies that
 * rectangle, so each item's position can be read back. The numbers show a gap of 10 between items
 * on a line and 4 between lines.
 */
#include <QtTest>

#include "widgets/flow_layout.h"

// Items of fixed sizes in a FlowLayout on a plain widget, laid out at a given width.
class FlowLayoutTest final : public QObject
{
    Q_OBJECT

    struct Row
    {
        QWidget host;
        kvn::FlowLayout *layout = new kvn::FlowLayout(&host, 10, 4);
        QList<QWidget *> items;

        explicit Row(const QList<QSize> &sizes)
        {
            for (const QSize &size : sizes) {
                auto *item = new QWidget(&host);
                item->setFixedSize(size);
                layout->addWidget(item);
                items.append(item);
            }
        }
        void layOut(int width)
        {
            // The host gets exactly the height heightForWidth reports, and setGeometry then places
            // the items within that same rectangle.
            host.resize(width, layout->heightForWidth(width));
            layout->setGeometry(QRect(0, 0, width, host.height()));
        }
    };

private Q_SLOTS:
    void wrapsWhereTheNextItemDoesNotFit_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QList<QPoint>>("places");
        QTest::addColumn<int>("height");
        // Items 100x20, 50x30, 80x20: a line is as tall as its tallest item, smaller ones centred.
        QTest::newRow("one line") << 400 << QList<QPoint> { { 0, 5 }, { 110, 0 }, { 170, 5 } } << 30;
        // 250 is exactly 100+10+50+10+80, so all three items still fit on one line.
        QTest::newRow("exactly one line") << 250 << QList<QPoint> { { 0, 5 }, { 110, 0 }, { 170, 5 } } << 30;
        // At 249 the third item would end at 170+80=250, one pixel too far, so it wraps. The first
        // line is 30 tall, plus 4 gives y 34, and the height is 34+20=54.
        QTest::newRow("last wraps") << 249 << QList<QPoint> { { 0, 5 }, { 110, 0 }, { 0, 34 } } << 54;
        // At 120 only one item fits per line, so nothing is centred: y is 0, then 20+4=24, then
        // 24+30+4=58, and the height is 58+20=78.
        QTest::newRow("one per line") << 120 << QList<QPoint> { { 0, 0 }, { 0, 24 }, { 0, 58 } } << 78;
    }
    void wrapsWhereTheNextItemDoesNotFit()
    {
        QFETCH(int, width);
        QFETCH(QList<QPoint>, places);
        QFETCH(int, height);
        Row row({ { 100, 20 }, { 50, 30 }, { 80, 20 } });
        row.layOut(width);
        QCOMPARE(row.layout->heightForWidth(width), height);
        for (int i = 0; i < places.size(); ++i)
            QCOMPARE(row.items[i]->pos(), places[i]);
    }

    void neverAsksForMoreThanItsWidestItem()
    {
        Row row({ { 100, 20 }, { 150, 30 }, { 80, 20 } });
        QCOMPARE(row.layout->minimumSize(), QSize(150, 30));
        // The hint puts every item on one line with its gaps: 350 wide, as tall as the tallest
        // item.
        QCOMPARE(row.layout->sizeHint(), QSize(100 + 10 + 150 + 10 + 80, 30));
        // A hidden item takes no place, and the next one moves up to where it was.
        row.items[1]->hide();
        QCOMPARE(row.layout->minimumSize(), QSize(100, 20));
        row.layOut(200);
        QCOMPARE(row.items[2]->pos(), QPoint(110, 0));
        QCOMPARE(row.layout->heightForWidth(200), 20);
    }

    void mirrorsRightToLeft()
    {
        Row row({ { 100, 20 }, { 50, 20 } });
        row.host.setLayoutDirection(Qt::RightToLeft);
        row.layOut(300);
        // Mirrored, the first item ends at the right edge, 300-100=200, and the second sits 10 to
        // its left, 200-10-50=140.
        QCOMPARE(row.items[0]->geometry(), QRect(200, 0, 100, 20));
        QCOMPARE(row.items[1]->geometry(), QRect(140, 0, 50, 20));
    }
};

QTEST_MAIN(FlowLayoutTest)
#include "flow_layout_test.moc"
