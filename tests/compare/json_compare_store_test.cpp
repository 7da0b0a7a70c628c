#include <chrono>
#include <optional>

#include <boost/json/memory_resource.hpp>
#include <boost/json/monotonic_resource.hpp>
#include <boost/json/value.hpp>

#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include "compare/compare_engine.h"
#include "compare/json_compare_store.h"
#include "platform/sqlite_storage_adapter.h"
#include "platform/storage_keys.h"
#include "scripted_services.h"
#include "wait_for.h"
#include "json/json.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace kvn;

namespace {

boost::json::value json(const QString &text)
{
    JsonParseResult parsed = parseJson(text);
    if (!parsed.ok())
        qFatal("bad test JSON: %s", qPrintable(text));
    return std::move(*parsed.value);
}

// The real store underneath; a read can be made slow or made to fail, as a busy or broken
// database file does. It tells about stored texts as the real one does, so the compare store
// takes the same path as in the app.
class ObservedStorage final : public StorageAdapter, public StoredTextReader
{
public:
    explicit ObservedStorage(SqliteStorageAdapter &inner)
        : m_inner(inner)
    { }

    std::chrono::milliseconds readDelay { 0 };
    std::optional<QString> readFailure;
    int writes = 0;
    int parsedReads = 0; // reads that hand out a value or text to be parsed

    QCoro::Task<boost::json::value> get(QString key) override
    {
        if (readFailure)
            throw PlatformError(*readFailure);
        ++parsedReads;
        boost::json::value value = co_await m_inner.get(key);
        // The value reaches the caller late, as from a busy database.
        if (readDelay.count() > 0)
            co_await QCoro::sleepFor(readDelay);
        co_return value;
    }
    QCoro::Task<std::optional<QByteArray>> getText(QString key) override
    {
        if (readFailure)
            throw PlatformError(*readFailure);
        ++parsedReads;
        std::optional<QByteArray> text = co_await m_inner.getText(key);
        if (readDelay.count() > 0)
            co_await QCoro::sleepFor(readDelay);
        co_return text;
    }
    std::optional<StoredRevision> revision(const QString &key) override
    {
        if (readFailure)
            throw PlatformError(*readFailure);
        return m_inner.revision(key);
    }
    QCoro::Task<> set(QString key, boost::json::value value) override
    {
        ++writes;
        co_await m_inner.set(key, std::move(value));
    }
    QCoro::Task<> remove(QString key) override
    {
        ++writes;
        co_await m_inner.remove(key);
    }

private:
    SqliteStorageAdapter &m_inner;
};

class FixedOrigin final : public HitOriginSource
{
public:
    HitOrigin origin;
    int asked = 0;
    QCoro::Task<HitOrigin> currentHitOrigin() override
    {
        ++asked;
        co_return origin;
    }
};

// Counts the blocks an arena holds from it, so a test sees when the arena is gone.
class CountingResource final : public boost::json::memory_resource
{
public:
    int live = 0;

private:
    void *do_allocate(std::size_t n, std::size_t align) override
    {
        ++live;
        return ::operator new(n, std::align_val_t(align));
    }
    void do_deallocate(void *p, std::size_t, std::size_t align) override
    {
        --live;
        ::operator delete(p, std::align_val_t(align));
    }
    bool do_is_equal(const memory_resource &other) const noexcept override { return this == &other; }
};

QString dataText(const std::optional<CompareSlotEntry> &entry)
{
    return entry && entry->data ? compactJson(*entry->data) : u"none"_s;
}

} // namespace

class JsonCompareStoreTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_dir.emplace().isValid());
        qputenv("KORVANE_DATA_DIR", m_dir->path().toUtf8());
        m_sqlite.emplace(SqliteStorageAdapter::defaultDirectory());
        QVERIFY(m_sqlite->isOpen());
        m_storage.emplace(*m_sqlite);
        m_dialogs.emplace();
        m_platform.emplace(u"2.2.3"_s, *m_dialogs, m_desktop);
        m_store.emplace(*m_storage, *m_platform, *m_dialogs, &m_origin);
    }

    void cleanup()
    {
        m_store.reset();
        m_platform.reset();
        m_storage.reset();
        m_sqlite.reset();
        m_dir.reset();
    }

    void setsPersistAndReplace()
    {
        QSignalSpy changed(&*m_store, &JsonCompareStore::slotsChanged);
        m_origin.origin = { u"  http://localhost:9200 "_s, u" Prod / Main "_s };
        const SlotSetResult first = test::waitFor(m_store->setFromHit(
            CompareSide::Left, json(uR"({"_index":"logs","_id":"a1","_source":{"n":1}})"_s)));
        QCOMPARE(first, SlotSetResult::Set);
        QCOMPARE(changed.count(), 1);
        QVERIFY(!m_store->canCompare());
        QCOMPARE(m_store->left()->host, u"http://localhost:9200"_s);
        QCOMPARE(m_store->left()->alias, std::optional<QString>(u"Prod / Main"_s));
        QCOMPARE(m_store->left()->label, u"a1"_s);
        QCOMPARE(m_origin.asked, 1);

        QCOMPARE(
            test::waitFor(m_store->setFromManual(CompareSide::Right, json(u"42"_s))), SlotSetResult::Set);
        QVERIFY(m_store->canCompare());
        QCOMPARE(m_store->right()->host, u"manual"_s);
        QCOMPARE(m_store->right()->alias, std::nullopt);
        QCOMPARE(m_store->right()->label, u"(no _id)"_s);
        QCOMPARE(m_origin.asked, 1); // a pasted document has no origin to ask for

        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        QCOMPARE(test::waitFor(m_store->setFromManual(CompareSide::Left, json(uR"({"_id":7,"x":[]})"_s))),
            SlotSetResult::Replaced);
        QCOMPARE(m_store->left()->label, u"7"_s);
        QVERIFY(m_store->left()->addedAt >= double(before));
        QCOMPARE(dataText(m_store->left()), uR"({"_id":7,"x":[]})"_s);

        // What is on disk, field by field and in order.
        const boost::json::value stored = test::waitFor(m_sqlite->get(StorageKeys::jsonCompare));
        const boost::json::object &slots = stored.as_object();
        QCOMPARE(slots.size(), std::size_t(2));
        QCOMPARE(slots.begin()->key(), "left");
        const boost::json::object &left = slots.at("left").as_object();
        QStringList fields;
        for (const auto &member : left)
            fields.append(toQString(member.key()));
        QCOMPARE(
            fields, (QStringList { u"id"_s, u"host"_s, u"alias"_s, u"label"_s, u"addedAt"_s, u"data"_s }));
        QVERIFY(left.at("alias").is_null());
        QCOMPARE(toQString(left.at("id").as_string()), m_store->left()->id);

        // A new run reads the same slots.
        JsonCompareStore again(*m_storage, *m_platform, *m_dialogs);
        test::waitFor(again.load());
        QCOMPARE(again.left()->id, m_store->left()->id);
        QCOMPARE(dataText(again.left()), dataText(m_store->left()));
        QCOMPARE(again.right()->addedAt, m_store->right()->addedAt);
        QCOMPARE(dataText(again.right()), u"42"_s);
        QVERIFY(m_dialogs->messages.isEmpty());
    }

    void storedForms_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("leftData");
        QTest::addColumn<QString>("rightData");
        const QString a = uR"({"id":"a","host":"h","data":{"n":1}})"_s;
        const QString b = uR"({"id":"b","host":"manual","data":[2]})"_s;
        const QString c = uR"({"id":"c","host":"h","data":3})"_s;
        QTest::newRow("object form") << u"{\"left\":%1,\"right\":%2}"_s.arg(a, b) << uR"({"n":1})"_s
                                     << u"[2]"_s;
        QTest::newRow("object with only right") << u"{\"right\":%1}"_s.arg(b) << u"none"_s << u"[2]"_s;
        QTest::newRow("object with nulls") << uR"({"left":null,"right":null})"_s << u"none"_s << u"none"_s;
        QTest::newRow("older list form: first two of three")
            << u"[%1,%2,%3]"_s.arg(a, b, c) << uR"({"n":1})"_s << u"[2]"_s;
        QTest::newRow("older list form: invalid elements dropped")
            << u"[1,{\"id\":\"\",\"host\":\"h\"},{\"id\":\"x\"},%1,null,{\"id\":5,\"host\":\"h\"},%2]"_s.arg(
                   c, a)
            << u"3"_s << uR"({"n":1})"_s;
        QTest::newRow("older list form: one entry") << u"[%1]"_s.arg(b) << u"[2]"_s << u"none"_s;
        QTest::newRow("damaged entry empties its slot only")
            << u"{\"left\":{\"id\":\"a\",\"host\":7},\"right\":%1}"_s.arg(c) << u"none"_s << u"3"_s;
        QTest::newRow("object without slots") << uR"({"a":1})"_s << u"none"_s << u"none"_s;
        QTest::newRow("a text") << uR"("left")"_s << u"none"_s << u"none"_s;
        QTest::newRow("a number") << u"12"_s << u"none"_s << u"none"_s;
        QTest::newRow("missing key") << QString() << u"none"_s << u"none"_s;
        QTest::newRow("data missing reads as null")
            << uR"({"left":{"id":"a","host":"h"}})"_s << u"null"_s << u"none"_s;
    }

    void storedForms()
    {
        QFETCH(QString, stored);
        QFETCH(QString, leftData);
        QFETCH(QString, rightData);
        if (!stored.isNull()) {
            test::waitFor(m_sqlite->set(StorageKeys::jsonCompare, json(stored)));
            // A stored value read as spent gives what a copying read gives.
            const boost::json::value value = json(stored);
            const CompareSlots copied = readCompareSlots(value, 0);
            const CompareSlots moved = readCompareSlots(boost::json::value(value), 0);
            QCOMPARE(dataText(moved.left), dataText(copied.left));
            QCOMPARE(dataText(moved.right), dataText(copied.right));
            QCOMPARE(dataText(copied.left), leftData);
            QCOMPARE(dataText(copied.right), rightData);
        }
        test::waitFor(m_store->load());
        QCOMPARE(dataText(m_store->left()), leftData);
        QCOMPARE(dataText(m_store->right()), rightData);
        QVERIFY(m_dialogs->messages.isEmpty());
    }

    void entryFieldsAreValidated()
    {
        const double now = 1700000000000;
        const std::optional<CompareSlotEntry> kept = readCompareEntry(
            json(uR"({"id":"x","host":"","alias":"  Main ","label":"L","addedAt":1.5,"data":null})"_s), now);
        QVERIFY(kept);
        QCOMPARE(kept->host, QString());
        QCOMPARE(kept->alias, std::optional<QString>(u"  Main "_s)); // kept as stored, not trimmed
        QCOMPARE(kept->label, u"L"_s);
        QCOMPARE(kept->addedAt, 1.5);
        const std::optional<CompareSlotEntry> defaults = readCompareEntry(
            json(uR"({"id":"x","host":"h","alias":"   ","label":"","addedAt":"1"})"_s), now);
        QVERIFY(defaults);
        QCOMPARE(defaults->alias, std::nullopt);
        QCOMPARE(defaults->label, u"(no _id)"_s);
        QCOMPARE(defaults->addedAt, now);
        QVERIFY(!readCompareEntry(json(uR"({"id":"x","host":null})"_s), now));
        QVERIFY(!readCompareEntry(json(uR"(["x","h"])"_s), now));
    }

    void damagedValueReadsAsEmptyAndIsReplaced()
    {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"damage"_s);
            db.setDatabaseName(m_sqlite->filePath());
            QVERIFY(db.open());
            QSqlQuery query(db);
            QVERIFY(query.exec(
                u"INSERT OR REPLACE INTO kv (key, value) VALUES ('kvn_json_compare', '{\"left\": {\"id\": ')"_s));
            db.close();
        }
        QSqlDatabase::removeDatabase(u"damage"_s);
        test::waitFor(m_store->load());
        QVERIFY(!m_store->left() && !m_store->right());
        QCOMPARE(
            test::waitFor(m_store->setFromManual(CompareSide::Right, json(u"[1]"_s))), SlotSetResult::Set);
        JsonCompareStore again(*m_storage, *m_platform, *m_dialogs);
        test::waitFor(again.load());
        QCOMPARE(dataText(again.right()), u"[1]"_s);
    }

    void bigIntegersSurviveStorage()
    {
        const QString doc = uR"({"id":9007199254740993,"u":18446744073709551615,"n":-9223372036854775808})"_s;
        test::waitFor(m_store->setFromManual(CompareSide::Left, json(doc)));
        test::waitFor(m_store->setFromManual(CompareSide::Right, json(u"{\"id\":9007199254740992}"_s)));
        JsonCompareStore again(*m_storage, *m_platform, *m_dialogs);
        test::waitFor(again.load());
        QCOMPARE(dataText(again.left()), doc);
        const DiffSets diffs = classifyDiffs(*again.left()->data, *again.right()->data);
        QCOMPARE(diffs.changed, QSet<QString> { u"id"_s });
    }

    void hitOfAnArenaAnswerKeepsNoArena()
    {
        // A large answer lives in an arena of its own; the slot must not keep it alive.
        CountingResource blocks;
        {
            const boost::json::storage_ptr upstream(&blocks);
            const JsonParseResult answer = parseJson(
                std::string_view(R"({"hits":{"hits":[{"_id":"a1","_source":{"id":9007199254740993}}]}})"),
                boost::json::make_shared_resource<boost::json::monotonic_resource>(std::size_t(1024), upstream));
            QVERIFY(answer.ok());
            QVERIFY(blocks.live > 0);
            // Passed as a copy, which stays in the answer's arena.
            test::waitFor(m_store->setFromHit(CompareSide::Left, answer.value->at("hits").at("hits").at(0)));
        }
        QCOMPARE(blocks.live, 0);
        QVERIFY(m_store->left()->data->storage().get() == boost::json::storage_ptr().get());
        QCOMPARE(dataText(m_store->left()), uR"({"_id":"a1","_source":{"id":9007199254740993}})"_s);
        QCOMPARE(m_store->left()->label, u"a1"_s);
    }

    void clearSideKeepsTheOther()
    {
        test::waitFor(m_store->setFromManual(CompareSide::Left, json(u"1"_s)));
        test::waitFor(m_store->setFromManual(CompareSide::Right, json(u"2"_s)));
        test::waitFor(m_store->clearSide(CompareSide::Left));
        QVERIFY(!m_store->left());
        QCOMPARE(dataText(m_store->right()), u"2"_s);
        QCOMPARE(compactJson(test::waitFor(m_sqlite->get(StorageKeys::jsonCompare))).left(12),
            u"{\"left\":null"_s);
    }

    void clearAllAsksFirst_data()
    {
        QTest::addColumn<bool>("answer");
        QTest::newRow("declined") << false;
        QTest::newRow("confirmed") << true;
    }

    void clearAllAsksFirst()
    {
        QFETCH(bool, answer);
        test::waitFor(m_store->setFromManual(CompareSide::Left, json(u"1"_s)));
        test::waitFor(m_store->setFromManual(CompareSide::Right, json(u"2"_s)));
        m_dialogs->confirmAnswer = answer;
        QCOMPARE(test::waitFor(m_store->clearAll()), answer);
        QCOMPARE(m_dialogs->messages, QStringList { u"Clear all documents from JSON compare?"_s });
        QCOMPARE(m_dialogs->confirmTitles, QStringList { u"Confirm"_s });
        QCOMPARE(m_store->canCompare(), !answer);
        const boost::json::value stored = test::waitFor(m_sqlite->get(StorageKeys::jsonCompare));
        QCOMPARE(stored.is_null(), answer); // the key is gone, not written empty
    }

    void setsRunOneAfterTheOther()
    {
        // Both reads would see empty slots if the second set did not wait for the first write.
        m_storage->readDelay = 30ms;
        std::optional<SlotSetResult> left;
        std::optional<SlotSetResult> right;
        QCoro::connect(m_store->setFromManual(CompareSide::Left, json(u"\"a\""_s)), this,
            [&left](SlotSetResult result) { left = result; });
        QCoro::connect(m_store->setFromManual(CompareSide::Right, json(u"\"b\""_s)), this,
            [&right](SlotSetResult result) { right = result; });
        QCoro::connect(
            m_store->setFromManual(CompareSide::Left, json(u"\"c\""_s)), this, [](SlotSetResult) {});
        QTRY_VERIFY(left && right);
        QTRY_COMPARE(dataText(m_store->left()), u"\"c\""_s);
        QCOMPARE(dataText(m_store->right()), u"\"b\""_s);
        JsonCompareStore again(*m_storage, *m_platform, *m_dialogs);
        test::waitFor(again.load());
        QCOMPARE(dataText(again.left()), u"\"c\""_s);
        QCOMPARE(dataText(again.right()), u"\"b\""_s);
    }

    void failedReadIsNotAnEmptyValue()
    {
        test::waitFor(m_store->setFromManual(CompareSide::Left, json(u"1"_s)));
        test::waitFor(m_store->setFromManual(CompareSide::Right, json(u"2"_s)));
        const int writes = m_storage->writes;
        m_storage->readFailure = u"database is locked"_s;
        QSignalSpy loading(&*m_store, &JsonCompareStore::loadingChanged);

        test::waitFor(m_store->load());
        test::waitFor(m_store->load());
        QCOMPARE(m_dialogs->messages, QStringList { u"database is locked"_s }); // once
        QVERIFY(m_store->canCompare()); // what was shown stays
        QCOMPARE(loading.count(), 4);
        QVERIFY(!m_store->loading());

        QVERIFY_THROWS_EXCEPTION(
            PlatformError, test::waitFor(m_store->setFromManual(CompareSide::Left, json(u"3"_s))));
        QVERIFY_THROWS_EXCEPTION(PlatformError, test::waitFor(m_store->clearSide(CompareSide::Right)));
        QCOMPARE(m_storage->writes, writes); // nothing written over the unread value
        QCOMPARE(dataText(m_store->left()), u"1"_s);

        // A read that works again ends the failure; the next one is shown again.
        m_storage->readFailure.reset();
        test::waitFor(m_store->load());
        QCOMPARE(dataText(m_store->left()), u"1"_s);
        m_storage->readFailure = u"disk I/O error"_s;
        test::waitFor(m_store->load());
        QCOMPARE(m_dialogs->messages.size(), 2);
    }

    void unchangedSlotsAreNotReadAgain()
    {
        test::waitFor(m_store->setFromManual(CompareSide::Left, json(u"{\"n\":1}"_s)));
        test::waitFor(m_store->setFromManual(CompareSide::Right, json(u"{\"n\":2}"_s)));
        const auto documentA = m_store->left()->data;
        const int reads = m_storage->parsedReads;
        QSignalSpy changed(&*m_store, &JsonCompareStore::slotsChanged);
        test::waitFor(m_store->load());
        test::waitFor(m_store->load());
        QCOMPARE(m_storage->parsedReads, reads); // what it wrote itself is still there
        QCOMPARE(changed.count(), 0);
        QCOMPARE(m_store->left()->data, documentA);

        // Another instance of the app changes B in the same file: the next load reads it, and a
        // set reads it before writing, so A's set keeps that B.
        {
            SqliteStorageAdapter another(SqliteStorageAdapter::defaultDirectory());
            JsonCompareStore other(another, *m_platform, *m_dialogs);
            test::waitFor(other.setFromManual(CompareSide::Right, json(u"{\"n\":3}"_s)));
        }
        test::waitFor(m_store->load());
        QCOMPARE(dataText(m_store->right()), u"{\"n\":3}"_s);
        QCOMPARE(m_store->left()->data, documentA); // the same entry keeps its document
        QCOMPARE(changed.count(), 1);
        {
            SqliteStorageAdapter another(SqliteStorageAdapter::defaultDirectory());
            JsonCompareStore other(another, *m_platform, *m_dialogs);
            test::waitFor(other.setFromManual(CompareSide::Right, json(u"{\"n\":4}"_s)));
        }
        test::waitFor(m_store->setFromManual(CompareSide::Left, json(u"{\"n\":5}"_s)));
        QCOMPARE(dataText(m_store->right()), u"{\"n\":4}"_s);
        JsonCompareStore again(*m_sqlite, *m_platform, *m_dialogs);
        test::waitFor(again.load());
        QCOMPARE(dataText(again.left()), u"{\"n\":5}"_s);
        QCOMPARE(dataText(again.right()), u"{\"n\":4}"_s);

        // A second store on the same connection writes too: its write is seen as well.
        test::waitFor(again.clearSide(CompareSide::Left));
        test::waitFor(m_store->load());
        QVERIFY(!m_store->left());
        QCOMPARE(dataText(m_store->right()), u"{\"n\":4}"_s);

        // And a value damaged behind its back reads as two empty slots, as before.
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"damage"_s);
            db.setDatabaseName(m_sqlite->filePath());
            QVERIFY(db.open());
            QSqlQuery query(db);
            QVERIFY(query.exec(u"UPDATE kv SET value = '{\"left\": ' WHERE key = 'kvn_json_compare'"_s));
            db.close();
        }
        QSqlDatabase::removeDatabase(u"damage"_s);
        test::waitFor(m_store->load());
        QVERIFY(!m_store->left() && !m_store->right());
    }

    void modeStaysInMemory()
    {
        QSignalSpy changed(&*m_store, &JsonCompareStore::modeChanged);
        QCOMPARE(m_store->mode(), CompareMode::Diff);
        m_store->setMode(CompareMode::Full);
        m_store->setMode(CompareMode::Full);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(m_store->mode(), CompareMode::Full);
        JsonCompareStore again(*m_storage, *m_platform, *m_dialogs);
        QCOMPARE(again.mode(), CompareMode::Diff);
    }

private:
    std::optional<QTemporaryDir> m_dir;
    std::optional<SqliteStorageAdapter> m_sqlite;
    std::optional<ObservedStorage> m_storage;
    std::optional<test::ScriptedDialogService> m_dialogs;
    test::RecordingDesktopServices m_desktop;
    std::optional<PlatformAdapter> m_platform;
    FixedOrigin m_origin;
    std::optional<JsonCompareStore> m_store;
};

QTEST_GUILESS_MAIN(JsonCompareStoreTest)
#include "json_compare_store_test.moc"
