#pragma once

#include <exception>
#include <optional>

#include <QString>

#include <qcoro/qcorotask.h>

#include "connection/connection_logic.h"

namespace kvn::test {

// QCoro::waitFor never returns when the awaited task throws, so tests wait for this instead:
// the failure's message, or nothing when the task completed.
template<typename T> QCoro::Task<std::optional<QString>> failureOf(QCoro::Task<T> task)
{
    std::exception_ptr failure;
    try {
        co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return std::nullopt;
    co_return errorMessageOf(failure).value_or(QStringLiteral("(a failure without a message)"));
}

} // namespace kvn::test
