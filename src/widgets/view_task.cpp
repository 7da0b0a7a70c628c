/*
 * Turns a task's exception into text, and either hands it to the view's failure handler or logs
 * it. settleTask awaits the task and yields true when it completed, or false after reporting what
 * it threw.
 */
#include "widgets/view_task.h"

#include <QLoggingCategory>

using namespace Qt::StringLiterals;

namespace kvn {

namespace {

Q_LOGGING_CATEGORY(viewTasks, "kvn.view")

} // namespace

QString exceptionMessage(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(std::move(failure));
    } catch (const std::exception &e) {
        // what() is read as UTF-8.
        return QString::fromUtf8(e.what());
    } catch (...) {
        return u"unknown error"_s;
    }
}

namespace detail {

void reportTaskFailure(std::exception_ptr failure, const QPointer<QObject> &context,
    const TaskFailureHandler &onFailure)
{
    const QString message = exceptionMessage(std::move(failure));
    // The handler runs only while the view lives; with no handler, or with the view deleted, the
    // message goes to the log.
    if (context && onFailure) {
        onFailure(message);
        return;
    }
    qCWarning(viewTasks).noquote() << "a task started by a view failed:" << message;
}

QCoro::Task<bool> settleTask(QCoro::Task<> task, QPointer<QObject> context, TaskFailureHandler onFailure)
{
    std::exception_ptr failure;
    try {
        co_await std::move(task);
        co_return true;
    } catch (...) {
        failure = std::current_exception();
    }
    // Reporting happens outside the catch block, because a coroutine cannot co_await or co_return
    // from inside a handler.
    reportTaskFailure(failure, context, onFailure);
    co_return false;
}

} // namespace detail

} // namespace kvn
