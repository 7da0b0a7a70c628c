/*
 * Qt Test checks for the per-host query history. addHistoryEntry, loadHistory and clearHostHistory
 * run over SQLite storage in a fresh temporary folder, and the label and summary helpers are
 * checked on built entries. Entries are compared by their serialised form, kept newest first under
 * a "kvn_" key made from the trimmed host, and capped at a limit; damaged records are dropped one
 * by one on load. SlowStorage wraps the real storage so that every call waits on a short timer and
 * can be made to throw, which lets overlapping adds interleave and lets storage failures be
 * injected.
 */
#include <boost/json/array.hpp>

#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <qcoro/qcorotimer.h>

#include "history/history_store.h"
#include "platform/sqlite_storage_adapter.h"
#include "wait_for.h"
#include "json/json.h"

using namespace Qt::StringLiterals;
using namespace kvn;

namespace {

// Aborts the run on bad test JSON; as a value-returning helper it cannot use QVERIFY.
boost::json::value json(const QString &text)
{
    JsonParseResult parsed = parseJson(text);
    if (!parsed.ok())
        qFatal("bad JSON in test: %s", qPrintable(text));
    return std::move(*parsed.value);
}

// The real store, with every operation answering a little later (as a slow disk would), and
// a switch that makes reads or writes fail.
class SlowStorage final : public StorageAdapter
{
public:
    explicit SlowStorage(StorageAdapter &inner)
        : m_inner(inner)
    { }
    // When set, get throws after its pause without reaching the wrapped storage.
    bool failReads = false;
    // When set, set throws after its pause; remove is not affected.
    bool failWrites = false;

    QCoro::Task<boost::json::value> get(QString key) override
    {
        co_await pause();
        // The failure comes after the pause, so it reaches the caller asynchronously, as a real
        // disk error would.
        if (failReads)
            throw PlatformError(u"disk read error"_s);
        co_return co_await m_inner.get(key);
    }
    QCoro::Task<> set(QString key, boost::json::value value) override
    {
        co_await pause();
        if (failWrites)
            throw PlatformError(u"disk full"_s);
        co_await m_inner.set(key, std::move(value));
    }
    QCoro::Task<> remove(QString key) override
    {
        co_await pause();
        co_await m_inner.remove(key);
    }

private:
    // Each call waits on a 5 ms single-shot timer and returns to the event loop, so concurrent
    // tasks interleave between storage steps.
    static QCoro::Task<> pause()
    {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(5);
        co_await timer;
    }
    // The wrapped storage must outlive this wrapper.
    StorageAdapter &m_inner;
};

// parts is JSON text listing filter parts, each converted with filterPartFromJson; the result is
// dereferenced, so only valid parts may be passed.
HistoryEntry search(const QString &index, const QStringList &sourceFields = {}, const QString &parts = u"[]"_s)
{
    ConstructorQuery query;
    query.index = index;
    query.sourceFields = sourceFields;
    const boost::json::value list = json(parts);
    for (const boost::json::value &part : list.as_array())
        query.parts.append(*filterPartFromJson(part));
    return HistoryEntry::fromConstructorQuery(query);
}

QStringList labels(const QList<HistoryEntry> &entries)
{
    QStringList out;
    for (const HistoryEntry &entry : entries)
        out.append(historyEntryLabel(entry));
    return out;
}

// Texts fed to constructorEntrySummary: the no-fields line, a builder for a field list, the
// filters heading, and the empty-filters line.
HistorySummaryTexts englishTexts()
{
    return { u"Selected fields: all"_s, [](const QString &names) { return u"Selected fields: "_s + names; },
        u"Filters:"_s, u"(none)"_s };
}

} // namespace

class HistoryStoreTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each test gets a fresh folder and storage, so history from one test does not reach the next.
    void init()
    {
        QVERIFY(m_dir.emplace().isValid());
        m_storage.emplace(m_dir->path());
    }
    void cleanup()
    {
        // The storage is closed before its folder is deleted.
        m_storage.reset();
        m_dir.reset();
    }

    void newestFirstWithoutRepeats()
    {
        StorageAdapter &storage = *m_storage;
        // The padded host and the plain one share a history; adding "a" again moves it to the
        // front instead of repeating it, giving a, b.
        test::waitFor(addHistoryEntry(storage, u"http://h:9200"_s, search(u"a"_s)));
        test::waitFor(addHistoryEntry(storage, u" http://h:9200 "_s, search(u"b"_s)));
        test::waitFor(addHistoryEntry(storage, u"http://h:9200"_s, search(u"a"_s)));
        QCOMPARE(labels(test::waitFor(loadHistory(storage, u"http://h:9200"_s))), (QStringList { u"a"_s, u"b"_s }));
        // Only blanks are trimmed from the host.
        QVERIFY(test::waitFor(loadHistory(storage, u"http://h:9200/"_s)).isEmpty());
        // Read raw under "kvn_" plus the host: two stored records, no duplicate.
        QCOMPARE(json(compactJson(test::waitFor(storage.get(u"kvn_http://h:9200"_s)))).as_array().size(), 2u);
    }

    void identityIsTheSerialisedForm()
    {
        StorageAdapter &storage = *m_storage;
        const QString host = u"h"_s;
        test::waitFor(addHistoryEntry(storage, host, search(u"i"_s, { u" title"_s, u"year"_s })));
        // After normalising, both field lists read title, year, so this add replaces the first.
        test::waitFor(addHistoryEntry(storage, host, search(u"i"_s, { u"title"_s, u"year"_s, u"title"_s })));
        QCOMPARE(test::waitFor(loadHistory(storage, host)).size(), 1); // normalised before comparing
        test::waitFor(addHistoryEntry(storage, host, search(u"i"_s, { u"year"_s, u"title"_s })));
        test::waitFor(addHistoryEntry(storage, host, search(u" i"_s, { u"year"_s, u"title"_s })));
        const QList<HistoryEntry> entries = test::waitFor(loadHistory(storage, host));
        QCOMPARE(entries.size(), 3); // order and untrimmed index make different entries
        QCOMPARE(entries.first().constructorQuery().sourceFields, (QStringList { u"year"_s, u"title"_s }));
        QCOMPARE(entries.first().constructorQuery().index, u" i"_s);
    }

    void limitDropsTheOldest()
    {
        StorageAdapter &storage = *m_storage;
        for (int i = 1; i <= 21; ++i)
            test::waitFor(addHistoryEntry(storage, u"h"_s, search(QString::number(i))));
        const QList<HistoryEntry> entries = test::waitFor(loadHistory(storage, u"h"_s));
        // Newest first, 21 adds leave labels 21 down to 2: the oldest, 1, was dropped.
        QCOMPARE(entries.size(), historyLimit);
        QCOMPARE(historyEntryLabel(entries.first()), u"21"_s);
        QCOMPARE(historyEntryLabel(entries.last()), u"2"_s);
        // A limit passed as the fourth argument trims the stored list to 3 on this add.
        test::waitFor(addHistoryEntry(storage, u"h"_s, search(u"x"_s), 3));
        QCOMPARE(test::waitFor(loadHistory(storage, u"h"_s)).size(), 3);
    }

    void overlappingAddsLoseNothing()
    {
        SlowStorage slow(*m_storage);
        // QCoro tasks start at once, so these four calls run concurrently, each pausing in
        // SlowStorage on every read and write.
        auto first = addHistoryEntry(slow, u"h"_s, search(u"one"_s));
        auto second = addHistoryEntry(slow, u"h"_s, search(u"two"_s));
        auto clear = clearHostHistory(slow, u"other"_s);
        auto third = addHistoryEntry(slow, u" h"_s, search(u"three"_s));
        // Awaited in a different order from the calls; the result does not depend on that order.
        test::waitFor(std::move(third));
        test::waitFor(std::move(first));
        test::waitFor(std::move(second));
        test::waitFor(std::move(clear));
        // All three adds survive in call order, newest first, so no add wrote over another's; " h"
        // trims to the same host, and clearing another host leaves this one alone.
        QCOMPARE(labels(test::waitFor(loadHistory(slow, u"h"_s))), (QStringList { u"three"_s, u"two"_s, u"one"_s }));
    }

    void failuresPassOnAndKeepTheList()
    {
        SlowStorage slow(*m_storage);
        test::waitFor(addHistoryEntry(slow, u"h"_s, search(u"kept"_s)));
        slow.failWrites = true;
        // A failed write passes its PlatformError on to the caller.
        QVERIFY_THROWS_EXCEPTION(PlatformError, test::waitFor(addHistoryEntry(slow, u"h"_s, search(u"new"_s))));
        slow.failWrites = false;
        slow.failReads = true;
        // A failed read is not an empty history: nothing is written over the stored list.
        QVERIFY_THROWS_EXCEPTION(PlatformError, test::waitFor(addHistoryEntry(slow, u"h"_s, search(u"new"_s))));
        // Loading passes a read failure on as well, instead of returning an empty list.
        QVERIFY_THROWS_EXCEPTION(PlatformError, test::waitFor(loadHistory(slow, u"h"_s)));
        slow.failReads = false;
        QCOMPARE(labels(test::waitFor(loadHistory(slow, u"h"_s))), QStringList { u"kept"_s });
        // The key is free again after the failures.
        test::waitFor(addHistoryEntry(slow, u"h"_s, search(u"after"_s)));
        QCOMPARE(test::waitFor(loadHistory(slow, u"h"_s)).size(), 2);
    }

    void damagedEntriesDroppedOneByOne()
    {
        StorageAdapter &storage = *m_storage;
        // Only the first record and the well-formed direct one are valid here; the others are not
        // objects, carry an unknown type, or hold a member of the wrong JSON kind.
        test::waitFor(storage.set(u"kvn_h"_s, json(uR"([
            {"type":"constructor","index":"good","size":10,"page":1,"parts":[{"field":"a","extra":true}],"sourceFields":[]},
            5, "text", null, {"type":"other"},
            {"type":"constructor","index":7},
            {"type":"constructor","index":"x","parts":[{"field":["bad"]}]},
            {"type":"constructor","index":"y","sourceFields":[1]},
            {"type":"direct","direct_query_type":"GET","direct_index":"","direct_url":"_cat/indices","direct_query":"","direct_query_variables":[{"name":"index","value":"v"}]},
            {"type":"direct","direct_url":"x","direct_query_variables":[{"name":1}]}
        ])"_s)));
        const QList<HistoryEntry> entries = test::waitFor(loadHistory(storage, u"h"_s));
        // A direct entry with a blank index is labelled by its url.
        QCOMPARE(labels(entries), (QStringList { u"good"_s, u"_cat/indices"_s }));
        // Extra members stay with their part.
        QCOMPARE(entries.first().constructorQuery().parts.first().extra.at("extra"), boost::json::value(true));
        QCOMPARE(entries.last().directFields().variables.first(), std::pair(u"index"_s, u"v"_s));

        // Adding keeps the good ones and drops the damaged for good.
        test::waitFor(addHistoryEntry(storage, u"h"_s, search(u"new"_s)));
        // The new entry plus the two good ones: the damaged records are not written back.
        QCOMPARE(json(compactJson(test::waitFor(storage.get(u"kvn_h"_s)))).as_array().size(), 3u);

        // A stored value that is not a list reads as an empty history.
        test::waitFor(storage.set(u"kvn_h"_s, json(uR"({"not":"a list"})"_s)));
        QVERIFY(test::waitFor(loadHistory(storage, u"h"_s)).isEmpty());
    }

    void blankHostsAndClearing()
    {
        StorageAdapter &storage = *m_storage;
        test::waitFor(addHistoryEntry(storage, u"a"_s, search(u"1"_s)));
        test::waitFor(addHistoryEntry(storage, u"b"_s, search(u"2"_s)));
        // A blank host has no history, and clearing it below leaves the other hosts alone.
        QVERIFY(test::waitFor(loadHistory(storage, u"  "_s)).isEmpty());
        test::waitFor(clearHostHistory(storage, u" "_s));
        test::waitFor(clearHostHistory(storage, u" a "_s));
        // Clearing removes the key itself, after trimming the host.
        QVERIFY(test::waitFor(storage.get(u"kvn_a"_s)).is_null());
        QCOMPARE(test::waitFor(loadHistory(storage, u"b"_s)).size(), 1);
    }

    void labelsAndSummaries()
    {
        DirectEntryFields direct;
        // A direct entry's label is its trimmed index when that is not blank, otherwise its
        // trimmed url; with neither, the label is empty.
        direct.index = u"  "_s;
        direct.url = u" _search "_s;
        QCOMPARE(historyEntryLabel(HistoryEntry::fromDirectFields(direct)), u"_search"_s);
        direct.index = u" logs "_s;
        QCOMPARE(historyEntryLabel(HistoryEntry::fromDirectFields(direct)), u"logs"_s);
        QCOMPARE(historyEntryLabel(HistoryEntry::fromDirectFields({})), QString());
        // The entry hands back the fields as given, blanks included.
        QCOMPARE(HistoryEntry::fromDirectFields(direct).directFields(), direct);

        // With no fields and no parts, the summary uses the "all" and "(none)" texts.
        QCOMPARE(constructorEntrySummary(search(u" idx "_s), englishTexts()),
            u"Selected fields: all\nFilters:\n(none)"_s);
        // The first part names no globalType or filterType and reads "must match". In the range
        // part, with no rangeFrom given, 18 reads as "18 ≤ x", and rangeTo lt gives "< 65".
        QCOMPARE(constructorEntrySummary(search(u"idx"_s, { u"title"_s, u"year"_s },
                     uR"([{"field":"title","value":"foo"},{"field":"age","globalType":"filter","filterType":"range","valueFrom":"18","rangeTo":"lt","valueTo":"65"}])"_s),
                     englishTexts()),
            u"Selected fields: title, year\nFilters:\n- title must match foo\n- age filter range 18 ≤ x < 65"_s);
    }

    void storedFormKeepsRecordOrder()
    {
        ConstructorQuery query;
        query.index = u"i"_s;
        query.parts.append(newFilterPart());
        // The identity is compact JSON with members in a fixed record order and every part member
        // spelled out, and the query read back from the entry equals the one stored.
        QCOMPARE(HistoryEntry::fromConstructorQuery(query).identity(),
            uR"({"type":"constructor","index":"i","size":10,"page":1,"parts":[{"type":null,"field":"","nestedPath":"","globalType":"must","filterType":"match","value":"","rangeFrom":"gte","valueFrom":"","rangeTo":"lte","valueTo":""}],"sourceFields":[]})"_s);
        QCOMPARE(HistoryEntry::fromConstructorQuery(query).constructorQuery(), query);
        // An empty direct entry serialises with method POST and empty strings and variables.
        QCOMPARE(HistoryEntry::fromDirectFields({}).identity(),
            uR"({"type":"direct","direct_query_type":"POST","direct_index":"","direct_url":"","direct_query":"","direct_query_variables":[]})"_s);
    }

private:
    std::optional<QTemporaryDir> m_dir;
    // Optional so init can open storage in each new folder.
    std::optional<SqliteStorageAdapter> m_storage;
};

QTEST_GUILESS_MAIN(HistoryStoreTest)
#include "history_store_test.moc"
