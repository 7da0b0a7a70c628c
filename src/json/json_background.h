#pragma once

#include <functional>
#include <memory>

#include <boost/json/value.hpp>

#include <QByteArray>
#include <QFuture>

#include <qcoro/qcorotask.h>

#include "json/json.h"

// Large documents are parsed and freed on a worker thread, so the UI thread never waits for
// either: freeing the DOM of a 50 MB response costs as much as building it.
namespace kvn {

// From this size on (the text's bytes) a document goes to the worker.
inline constexpr qsizetype backgroundJsonBytes = 256 * 1024;

// Where a response's DOM may be built: the heap, or for a large body an arena of its own
// (responseArena; json.h says how such a DOM must be held).
enum class JsonStorage { Heap, ArenaWhenLarge };

// Where the DOM of a response body of this many bytes is built: an arena only when asked for
// and the body is large (backgroundJsonBytes), else the heap.
boost::json::storage_ptr responseStorage(qsizetype textBytes, JsonStorage kind = JsonStorage::Heap);

// parseJson into responseStorage(), on a worker thread when the text is large; the result comes
// back on the thread that awaits it.
QCoro::Task<JsonParseResult> parseJsonInBackground(QByteArray utf8, JsonStorage kind = JsonStorage::Heap);

// A shared document that is never changed again. When its text was large (`textBytes`), the last
// reference to go frees it on the worker thread, which then hands the memory back to the system.
std::shared_ptr<const boost::json::value> shareJson(boost::json::value document, qsizetype textBytes);

// Runs `work` on the worker thread after everything given to it before; the future finishes once
// it has run. For reading documents nobody changes any more (a shared response). When the
// process is ending and there is no worker, it runs at once.
QFuture<void> runOnJsonWorker(std::function<void()> work);

// Frees the document on the worker thread.
void releaseInBackground(std::unique_ptr<const boost::json::value> document);

// Blocks until the worker has parsed and freed everything given to it so far (tests, benchmarks).
void waitForBackgroundJson();

} // namespace kvn
