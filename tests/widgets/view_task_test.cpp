/*
 * Runs QCoro tasks through kvn::startViewTask with a plain QObject as the view. The tests check
 * that a result reaches the callback and that a thrown error's message reaches the failure
 * handler. Errors with no view left or no handler must be logged as warnings, and nothing may run
 * once the view is destroyed. answerLater waits 10 ms on a timer before it returns or throws, so
 * every task finishes only after the event loop turns, which QTRY_ and qWait provide.
 */
#include <memory>
#include <stdexcept>

#include <QtTest>

#include <qcoro/qcorotimer.h>

#include "widgets/view_task.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

QCoro::Task<int> answerLater(int value, bool fail)
{
    QTimer timer;
    timer.start(10ms);
    // Waiting on the timer suspends the coroutine, so startViewTask returns before any result
    // exists.
    co_await timer;
    if (fail)
        throw std::runtime_error("the cluster went away");
    co_return value;
}

QCoro::Task<> finishLater(bool fail)
{
    co_await answerLater(0, fail);
}

} // namespace

class ViewTaskTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void resultReachesTheView()
    {
        QObject view;
        int got = 0;
        kvn::startViewTask(&view, answerLater(42, false), [&got](int value) { got = value; });
        QTRY_COMPARE(got, 42);

        bool done = false;
        kvn::startViewTask(&view, finishLater(false), [&done] { done = true; });
        QTRY_VERIFY(done);
    }

    void failureIsShownByTheView_data()
    {
        QTest::addColumn<bool>("voidTask");
        QTest::newRow("with a result") << false;
        QTest::newRow("without") << true;
    }

    void failureIsShownByTheView()
    {
        QFETCH(bool, voidTask);
        QObject view;
        bool done = false;
        QString shown;
        const auto show = [&shown](const QString &message) { shown = message; };
        if (voidTask)
            kvn::startViewTask(&view, finishLater(true), [&done] { done = true; }, show);
        else
            kvn::startViewTask(&view, answerLater(1, true), [&done](int) { done = true; }, show);
        QTRY_COMPARE(shown, u"the cluster went away"_s);
        // A failed task never calls the success callback.
        QVERIFY(!done);
    }

    void failureWithoutAViewIsLogged()
    {
        auto view = std::make_unique<QObject>();
        bool shownOrDone = false;
        kvn::startViewTask(view.get(), answerLater(1, true), [&shownOrDone](int) { shownOrDone = true; },
            [&shownOrDone](const QString &) { shownOrDone = true; });
        // The view is destroyed before the 10 ms timer fires, so neither handler may run and the
        // failure goes to the log.
        view.reset();
        // ignoreMessage must be set before the warning is printed; qWait(100) gives the task time
        // to fail.
        QTest::ignoreMessage(QtWarningMsg, "a task started by a view failed: the cluster went away");
        QTest::qWait(100);
        QVERIFY(!shownOrDone);

        // With no handler the view's failure goes to the log too.
        QObject other;
        kvn::startViewTask(&other, finishLater(true));
        QTest::ignoreMessage(QtWarningMsg, "a task started by a view failed: the cluster went away");
        QTest::qWait(100);
    }

    void successAfterTheViewIsGoneRunsNothing()
    {
        auto view = std::make_unique<QObject>();
        bool done = false;
        kvn::startViewTask(view.get(), answerLater(1, false), [&done](int) { done = true; });
        // Destroying the view before the task succeeds means the callback must never run, even
        // after the 10 ms have passed.
        view.reset();
        QTest::qWait(100);
        QVERIFY(!done);
    }
};

QTEST_GUILESS_MAIN(ViewTaskTest)
#include "view_task_test.moc"
