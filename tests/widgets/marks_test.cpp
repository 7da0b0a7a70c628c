/*
 * Checks three small marks. A CopiedMark stays active for a set time after start, tracks the item
 * copied last and emits changed on each switch. An ElidedLabel elides its text to fit its width. A
 * StatusPill shows elided text with a style class for its kind and hides when cleared.
 */
#include <QSignalSpy>
#include <QtTest>

#include "widgets/copied_mark.h"
#include "widgets/elided_label.h"
#include "widgets/status_pill.h"
#include "widgets/style_class.h"

using namespace Qt::StringLiterals;

class MarksTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void copiedMarkLastsItsTime()
    {
        // A 200 ms mark emits changed once when it starts and once more when it runs out; the 1000
        // ms wait leaves room for a slow timer.
        kvn::CopiedMark mark(nullptr, 200);
        QSignalSpy changed(&mark, &kvn::CopiedMark::changed);
        mark.start();
        QVERIFY(mark.isActive());
        QCOMPARE(changed.count(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!mark.isActive(), 1000);
        QCOMPARE(changed.count(), 2);
    }

    void secondCopyRestartsTheTime()
    {
        kvn::CopiedMark mark(nullptr, 300);
        QElapsedTimer clock;
        clock.start();
        mark.start();
        // The second start comes 200 ms into the 300 ms, so if the time restarts the mark cannot
        // end before secondAt plus 300.
        QTest::qWait(200);
        const qint64 secondAt = clock.elapsed();
        mark.start();
        QTRY_VERIFY_WITH_TIMEOUT(!mark.isActive(), 2000);
        // It ended measured from the second copy, not the first.
        QVERIFY(clock.elapsed() >= secondAt + 300);
    }

    void markMovesToTheItemCopiedLast()
    {
        kvn::CopiedMark mark;
        // Without a time argument the mark lasts copiedMarkMs, 2000 ms.
        QCOMPARE(kvn::copiedMarkMs, 2000);
        QSignalSpy changed(&mark, &kvn::CopiedMark::changed);
        mark.start(3);
        mark.start(7);
        QCOMPARE(changed.count(), 2);
        QVERIFY(mark.isActiveFor(7));
        QVERIFY(!mark.isActiveFor(3));
        // Starting again on the item already marked emits nothing, while moving to another item or
        // stopping emits once each.
        mark.start(7);
        QCOMPARE(changed.count(), 2);
        mark.stop();
        QVERIFY(!mark.isActiveFor(7));
        QCOMPARE(changed.count(), 3);
    }

    void elidedLabel()
    {
        kvn::ElidedLabel label(u"production-cluster-eu-west-with-a-long-name"_s);
        label.resize(80, 20);
        QVERIFY(label.shownText().endsWith(u'…'));
        QVERIFY(label.minimumSizeHint().width() < 80);
        label.resize(1000, 20);
        QCOMPARE(label.shownText(), label.text());
    }

    void statusPill()
    {
        kvn::StatusPill pill;
        QVERIFY(pill.isHidden());
        const QString text = u"connected · production · Elasticsearch 8.15.0"_s;
        // With 90 as the third argument the shown text is elided, while the full text stays in the
        // tooltip and the accessible name.
        pill.showStatus(text, kvn::StatusKind::Success, 90);
        QVERIFY(!pill.isHidden());
        QVERIFY(pill.text().endsWith(u'…'));
        QCOMPARE(pill.toolTip(), text);
        QCOMPARE(pill.accessibleName(), text);
        QVERIFY(kvn::hasStyleClass(&pill, u"success"_s));
        // A fourth argument replaces the shown text, and the new kind's class replaces the old
        // one.
        pill.showStatus(text, kvn::StatusKind::Error, 500, u"failed"_s);
        QCOMPARE(pill.text(), u"failed"_s);
        QVERIFY(kvn::hasStyleClass(&pill, u"error"_s));
        QVERIFY(!kvn::hasStyleClass(&pill, u"success"_s));
        pill.clearStatus();
        QVERIFY(pill.isHidden());
        QVERIFY(pill.toolTip().isEmpty());
    }
};

QTEST_MAIN(MarksTest)
#include "marks_test.moc"
