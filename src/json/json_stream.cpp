#include "json/json_stream.h"

#include <optional>

#include <QFuture>

#include <qcoro/qcorofuture.h>

#include "json/json_background.h"

namespace kvn {

struct BackgroundJsonStream::Shared
{
    explicit Shared(boost::json::storage_ptr storage)
        : parser(std::move(storage))
    { }

    JsonStreamParser parser;
    std::atomic<bool> cancelled = false;
    std::atomic<qint64> waiting = 0;
};

BackgroundJsonStream::BackgroundJsonStream(boost::json::storage_ptr storage)
    : m_shared(std::make_shared<Shared>(std::move(storage)))
{ }

BackgroundJsonStream::~BackgroundJsonStream()
{
    cancel();
    // The last reference goes on the worker, and with it what was built.
    runOnJsonWorker([doomed = std::move(m_shared)]() mutable { doomed.reset(); });
}

void BackgroundJsonStream::feed(QByteArray part)
{
    if (m_shared->cancelled.load(std::memory_order_relaxed) || part.isEmpty())
        return;
    m_shared->waiting.fetch_add(part.size(), std::memory_order_relaxed);
    runOnJsonWorker([shared = m_shared, part = std::move(part)] {
        if (!shared->cancelled.load(std::memory_order_relaxed))
            shared->parser.feed(std::string_view(part.constData(), std::size_t(part.size())));
        shared->waiting.fetch_sub(part.size(), std::memory_order_relaxed);
    });
}

qint64 BackgroundJsonStream::waitingBytes() const
{
    return m_shared->waiting.load(std::memory_order_relaxed);
}

void BackgroundJsonStream::cancel()
{
    m_shared->cancelled.store(true, std::memory_order_relaxed);
}

QCoro::Task<JsonParseResult> BackgroundJsonStream::finish()
{
    // Nothing of `this` is used once suspended.
    std::shared_ptr<Shared> shared = m_shared;
    // The result travels in a shared slot, not in the future: QFuture hands out copies.
    // (Made before the co_await: GCC 12 mishandles a lambda's captures inside one.)
    auto result = std::make_shared<std::optional<JsonParseResult>>();
    QFuture<void> done = runOnJsonWorker([shared = std::move(shared), result] {
        if (shared->cancelled.load(std::memory_order_relaxed)) {
            JsonParseResult cancelled;
            cancelled.error.message = QStringLiteral("Cancelled");
            result->emplace(std::move(cancelled));
        } else {
            result->emplace(shared->parser.finish());
        }
    });
    co_await done;
    co_return std::move(**result);
}

} // namespace kvn
