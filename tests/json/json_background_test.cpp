/*
 * Checks parseJsonInBackground against parseJson, and shows that shared large documents give their
 * memory back off the calling thread. A recording memory resource counts live allocations and
 * notes the thread of the latest deallocation. responseText builds search-response shaped input of
 * a chosen size. Sizes are set relative to kvn::backgroundJsonBytes, so the rows sit on either
 * side of that threshold.
 */
#include <atomic>
#include <string>

#include <boost/json/memory_resource.hpp>

#include <QThread>
#include <QtTest>

#include <qcoro/qcorotask.h>

#include "wait_for.h"

#include "json/json.h"
#include "json/json_background.h"

using namespace Qt::StringLiterals;

namespace {

// Records on which thread the DOM's memory was handed back.
class ThreadRecordingResource final : public boost::json::memory_resource
{
public:
    // Written on whichever thread frees memory and read later by the test thread, hence atomic. It
    // keeps only the most recent freeing thread.
    std::atomic<QThread *> freedOn { nullptr };
    std::atomic<int> live { 0 };

private:
    void *do_allocate(std::size_t n, std::size_t align) override
    {
        ++live;
        return ::operator new(n, std::align_val_t(align));
    }
    void do_deallocate(void *p, std::size_t, std::size_t align) override
    {
        --live;
        freedOn = QThread::currentThread();
        ::operator delete(p, std::align_val_t(align));
    }
    // Equal only to itself, so Boost never treats two instances as interchangeable.
    bool do_is_equal(const memory_resource &other) const noexcept override { return this == &other; }
};

// Hits with big integers and text, `bytes` long or a little more.
QByteArray responseText(qsizetype bytes)
{
    QByteArray text = R"({"hits":{"hits":[)";
    // The size is checked before each whole item is added, and the closing brackets come after.
    // The text is therefore at least bytes long, and overshoots by less than one item plus three
    // bytes.
    for (int i = 0; text.size() < bytes; ++i) {
        if (i)
            text += ',';
        text += R"({"_id":"9007199254740993","n":)" + QByteArray::number(i) + R"(,"s":"Grüße aus Köln"})";
    }
    return text + "]}}";
}

} // namespace

// Lets QFETCH carry the enum through a data column.
Q_DECLARE_METATYPE(kvn::JsonStorage)

class JsonBackgroundTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parsesLikeParseJson_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<kvn::JsonStorage>("kind");
        QTest::addColumn<bool>("inArena");
        // Twice the threshold, so the large rows are over it by a clear margin.
        const QByteArray large = responseText(kvn::backgroundJsonBytes * 2);
        const auto heap = kvn::JsonStorage::Heap;
        const auto arena = kvn::JsonStorage::ArenaWhenLarge;
        QTest::newRow("small") << responseText(1000) << heap << false;
        // The arena is used only for large text, so asking for it on 1000 bytes still gives
        // ordinary heap storage.
        QTest::newRow("small, arena asked") << responseText(1000) << arena << false;
        QTest::newRow("large, on the worker") << large << heap << false;
        QTest::newRow("large, in an arena") << large << arena << true;
        // A stray closing brace after a complete document is an error, so no value is produced.
        QTest::newRow("large and broken") << QByteArray(large).append("}") << arena << false;
        QTest::newRow("small and broken") << QByteArray("{\"a\":\n tru}") << heap << false;
    }

    void parsesLikeParseJson()
    {
        QFETCH(QByteArray, text);
        QFETCH(kvn::JsonStorage, kind);
        QFETCH(bool, inArena);
        const kvn::JsonParseResult direct = kvn::parseJson(text);
        const kvn::JsonParseResult background = kvn::test::waitFor(kvn::parseJsonInBackground(text, kind));
        QCOMPARE(background.ok(), direct.ok());
        if (direct.ok()) {
            // Boost reports is_deallocate_trivial for arena storage; here it is true only in the
            // large arena row.
            QCOMPARE(background.value->storage().is_deallocate_trivial(), inArena);
            QCOMPARE(kvn::compactJsonUtf8(*background.value), kvn::compactJsonUtf8(*direct.value));
            // The id stays a string holding 2^53+1 and is never read as a number.
            QCOMPARE(background.value->at("hits").at("hits").at(0).at("_id").as_string(), "9007199254740993");
        } else {
            QCOMPARE(background.error.message, direct.error.message);
            // Errors are compared by message and line only.
            QCOMPARE(background.error.line, direct.error.line);
        }
    }

    void largeDocumentsAreFreedOnTheWorker_data()
    {
        QTest::addColumn<qsizetype>("textBytes");
        QTest::addColumn<bool>("onWorker");
        QTest::newRow("small") << qsizetype(100) << false;
        // Exactly backgroundJsonBytes already counts as large, so the boundary value itself is
        // freed on the worker.
        QTest::newRow("large") << kvn::backgroundJsonBytes << true;
    }

    void largeDocumentsAreFreedOnTheWorker()
    {
        QFETCH(qsizetype, textBytes);
        QFETCH(bool, onWorker);
        ThreadRecordingResource resource;
        {
            // The text is about 5000 bytes in both rows; only the textBytes passed to shareJson
            // decides where the freeing happens.
            kvn::JsonParseResult parsed = kvn::parseJson(responseText(5000), boost::json::storage_ptr(&resource));
            QVERIFY(parsed.ok());
            const auto shared = kvn::shareJson(std::move(*parsed.value), textBytes);
            // Moved, not copied: still in the same storage.
            QVERIFY(shared->storage().get() == &resource);
            // This aliasing pointer to an inner node shares ownership with shared, so the document
            // lives until both go out of scope at the closing brace.
            auto alias = std::shared_ptr<const boost::json::value>(shared, &shared->at("hits"));
            QVERIFY(resource.live > 0);
        }
        // Waits for any queued background release before the count is read.
        kvn::waitForBackgroundJson();
        QCOMPARE(resource.live.load(), 0);
        QVERIFY(resource.freedOn != nullptr);
        QCOMPARE(resource.freedOn != QThread::currentThread(), onWorker);
    }
};

QTEST_GUILESS_MAIN(JsonBackgroundTest)
#include "json_background_test.moc"
