#pragma once

#include <atomic>
#include <memory>
#include <string_view>

#include <boost/json/storage_ptr.hpp>

#include <QByteArray>

#include <qcoro/qcorotask.h>

#include "json/json.h"

// A document read as its text arrives, so the whole text and the whole DOM never have to be
// held at once.
namespace kvn {

// Reads one JSON document given in parts split anywhere (inside strings, escapes, numbers,
// characters): the value or error parseJson gives for the whole text, positions counted over
// the whole text. Parts are not kept once read.
class JsonStreamParser final
{
public:
    explicit JsonStreamParser(boost::json::storage_ptr storage = {});
    ~JsonStreamParser();
    JsonStreamParser(const JsonStreamParser &) = delete;
    JsonStreamParser &operator=(const JsonStreamParser &) = delete;

    // Once the text is known to be broken the rest is only counted.
    void feed(std::string_view part);
    // The end of the text: the document, or the first error in it. Call once.
    JsonParseResult finish();

    bool failed() const;
    qint64 bytesFed() const;

private:
    struct State;
    std::unique_ptr<State> d;
};

// A JsonStreamParser run on the JSON worker, one part after the other in the order given; the
// thread that feeds it never waits. What it built is freed on the worker.
class BackgroundJsonStream final
{
public:
    explicit BackgroundJsonStream(boost::json::storage_ptr storage = {});
    ~BackgroundJsonStream();
    BackgroundJsonStream(const BackgroundJsonStream &) = delete;
    BackgroundJsonStream &operator=(const BackgroundJsonStream &) = delete;

    // Shared, not copied; let go of once read.
    void feed(QByteArray part);
    // The result once every part given has been read. Call once.
    QCoro::Task<JsonParseResult> finish();
    // Parts not read yet are dropped; what was built is freed. Any thread.
    void cancel();
    // Bytes given and not read yet: a feeder that outpaces the worker waits while they pile up.
    qint64 waitingBytes() const;

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};

} // namespace kvn
