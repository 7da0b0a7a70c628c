#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

namespace kvn {

// Shows what a task started from a view threw, in the view's own way (a message dialog, an error
// line). Called only while the view still exists.
using TaskFailureHandler = std::function<void(const QString &message)>;

// The text of a thrown exception: what() of a std::exception, else a fixed text.
QString exceptionMessage(std::exception_ptr failure);

namespace detail {

// Hands the failure to `onFailure` while `context` lives, else writes it to the log
// (category kvn.view).
void reportTaskFailure(std::exception_ptr failure, const QPointer<QObject> &context,
    const TaskFailureHandler &onFailure);

QCoro::Task<bool> settleTask(QCoro::Task<> task, QPointer<QObject> context, TaskFailureHandler onFailure);

template <typename T>
QCoro::Task<std::optional<T>> settleTask(
    QCoro::Task<T> task, QPointer<QObject> context, TaskFailureHandler onFailure)
{
    std::exception_ptr failure;
    try {
        co_return std::optional<T>(co_await std::move(task));
    } catch (...) {
        failure = std::current_exception();
    }
    reportTaskFailure(failure, context, onFailure);
    co_return std::nullopt;
}

} // namespace detail

// Starts `task` on behalf of the view `context`. When it completes and the view still exists,
// `onDone` runs (with the result when it takes one). When it throws, the failure goes to
// `onFailure` (or the log when there is none or the view is gone) and `onDone` does not run.
// A view never drops what its task threw.
template <typename T, typename Callback>
void startViewTask(QObject *context, QCoro::Task<T> task, Callback onDone, TaskFailureHandler onFailure = {})
{
    auto settled = detail::settleTask(std::move(task), QPointer<QObject>(context), std::move(onFailure));
    if constexpr (std::is_void_v<T>) {
        QCoro::connect(std::move(settled), context, [onDone = std::move(onDone)](bool completed) {
            if (completed)
                onDone();
        });
    } else {
        QCoro::connect(std::move(settled), context, [onDone = std::move(onDone)](std::optional<T> &&result) {
            if (!result)
                return;
            if constexpr (std::is_invocable_v<const Callback &, T &&>)
                onDone(std::move(*result));
            else
                onDone();
        });
    }
}

// The same when nothing is to be done with the result.
template <typename T>
void startViewTask(QObject *context, QCoro::Task<T> task)
{
    startViewTask(context, std::move(task), [] { });
}

} // namespace kvn
