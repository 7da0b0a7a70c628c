#pragma once

#include <exception>
#include <optional>
#include <type_traits>

#include <qcoro/qcorotask.h>

namespace kvn::test {

// QCoro::waitFor() of QCoro 0.8 never returns when the task throws: the exception stays in a
// helper coroutine and the nested event loop keeps running. This waits for the task and
// rethrows its exception in the caller, so a test can check the error.
template<typename T> T waitFor(QCoro::Task<T> task)
{
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        auto guarded = [](QCoro::Task<T> inner, std::exception_ptr &failure) -> QCoro::Task<> {
            try {
                co_await std::move(inner);
            } catch (...) {
                failure = std::current_exception();
            }
        }(std::move(task), error);
        QCoro::waitFor(std::move(guarded));
        if (error)
            std::rethrow_exception(error);
    } else {
        auto guarded
            = [](QCoro::Task<T> inner, std::exception_ptr &failure) -> QCoro::Task<std::optional<T>> {
            try {
                co_return co_await std::move(inner);
            } catch (...) {
                failure = std::current_exception();
                co_return std::nullopt;
            }
        }(std::move(task), error);
        std::optional<T> result = QCoro::waitFor(std::move(guarded));
        if (error)
            std::rethrow_exception(error);
        return std::move(*result);
    }
}

} // namespace kvn::test
