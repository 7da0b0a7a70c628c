#include "json/json_background.h"

#include <optional>

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <qcoro/qcorofuture.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kvn {

namespace {

QThreadPool *createWorkers()
{
    auto *pool = new QThreadPool;
    // One thread keeps parses and frees in the order they were asked for and leaves the other
    // core to the UI.
    pool->setMaxThreadCount(1);
    pool->setObjectName(QStringLiteral("kvn-json"));
    return pool;
}

Q_GLOBAL_STATIC_WITH_ARGS(std::unique_ptr<QThreadPool>, jsonWorkers, (createWorkers()))

QThreadPool *workers()
{
    return jsonWorkers.isDestroyed() ? nullptr : jsonWorkers->get();
}

// glibc keeps freed small blocks for reuse; a freed response would otherwise stay resident.
void handBackFreedMemory()
{
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

} // namespace

boost::json::storage_ptr responseStorage(qsizetype textBytes, JsonStorage kind)
{
    // A small answer gains nothing from an arena and may be held in every way a heap value can.
    if (kind == JsonStorage::ArenaWhenLarge && textBytes >= backgroundJsonBytes)
        return responseArena(std::size_t(textBytes));
    return {};
}

QFuture<void> runOnJsonWorker(std::function<void()> work)
{
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> done = promise->future();
    promise->start();
    QThreadPool *pool = workers();
    const auto run = [](QPromise<void> &promise, std::function<void()> &work) {
        try {
            work();
        } catch (...) {
            promise.setException(std::current_exception());
        }
        work = nullptr; // what it holds goes where it ran, not to the awaiting thread
        promise.finish();
    };
    if (!pool) {
        run(*promise, work);
        return done;
    }
    pool->start([promise, work = std::move(work), run]() mutable { run(*promise, work); });
    return done;
}

QCoro::Task<JsonParseResult> parseJsonInBackground(QByteArray utf8, JsonStorage kind)
{
    boost::json::storage_ptr storage = responseStorage(utf8.size(), kind);
    if (utf8.size() < backgroundJsonBytes || !workers())
        co_return parseJson(utf8, std::move(storage));

    // The result travels in a shared slot, not in the future: QFuture hands out copies.
    // (Made before the co_await: GCC 12 mishandles a lambda's captures inside one.)
    auto result = std::make_shared<std::optional<JsonParseResult>>();
    QFuture<void> done = runOnJsonWorker([result, utf8 = std::move(utf8), storage = std::move(storage)]() mutable {
        result->emplace(parseJson(utf8, std::move(storage)));
    });
    co_await done;
    co_return std::move(**result);
}

void releaseInBackground(std::unique_ptr<const boost::json::value> document)
{
    if (!document)
        return;
    QThreadPool *pool = workers();
    if (!pool)
        return; // freed here, while the process ends
    pool->start([doomed = std::shared_ptr<const boost::json::value>(std::move(document))]() mutable {
        doomed.reset();
        handBackFreedMemory();
    });
}

std::shared_ptr<const boost::json::value> shareJson(boost::json::value document, qsizetype textBytes)
{
    // Move construction keeps the document's storage; nothing is copied.
    auto owned = std::make_unique<const boost::json::value>(std::move(document));
    if (textBytes < backgroundJsonBytes)
        return std::shared_ptr<const boost::json::value>(std::move(owned));
    return std::shared_ptr<const boost::json::value>(owned.release(), [](const boost::json::value *doomed) {
        releaseInBackground(std::unique_ptr<const boost::json::value>(doomed));
    });
}

void waitForBackgroundJson()
{
    if (QThreadPool *pool = workers())
        pool->waitForDone();
}

} // namespace kvn
