/*
 * An integration test, which needs a live cluster URL in the environment, checks that two
 * documents whose big_id values differ only beyond double precision stay distinct all the way from
 * the HTTP fetch through the compare store's saved slots to the diff. A first store fills both
 * slots from fetched hits with a fixed origin host. A second store then reads them back from the
 * same SQLite folder, showing the values survived storage.
 */
#include <boost/json/value.hpp>

#include <QTemporaryDir>
#include <QtTest>

#include "compare/compare_engine.h"
#include "compare/json_compare_store.h"
#include "platform/network_http_adapter.h"
#include "platform/sqlite_storage_adapter.h"
#include "scripted_services.h"
#include "support/test_env.h"
#include "wait_for.h"
#include "json/json.h"

using namespace Qt::StringLiterals;
using namespace kvn;

namespace {

// Returns a preset origin, so a hit set into the store records that host and label without any
// further lookup.
class FixedOrigin final : public HitOriginSource
{
public:
    HitOrigin origin;
    QCoro::Task<HitOrigin> currentHitOrigin() override { co_return origin; }
};

} // namespace

// Documents read from the real cluster keep their 64-bit integers through the compare slots.
class CompareClusterTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Seeded products P-0003 and P-0004 hold big_id 9007199254740995 and ...996: one double,
    // two different longs.
    void bigIntegersCompareExactly()
    {
        KVN_REQUIRE_ENV(esUrl, "KORVANE_TEST_ES_URL");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        SqliteStorageAdapter storage(dir.path());
        test::ScriptedDialogService dialogs;
        test::RecordingDesktopServices desktop;
        PlatformAdapter platform(u"2.2.3"_s, dialogs, desktop);
        FixedOrigin origin;
        origin.origin = { esUrl, std::nullopt };
        JsonCompareStore store(storage, platform, dialogs, &origin);

        NetworkHttpAdapter http;
        const auto fetch = [&](const QString &id) {
            HttpRequest request;
            request.url = esUrl + u"/products/_doc/"_s + id;
            return test::waitFor(http.request(request));
        };
        const HttpResponse a = fetch(u"P-0003"_s);
        const HttpResponse b = fetch(u"P-0004"_s);
        QVERIFY2(a.ok && b.ok, a.rawBody.constData());
        test::waitFor(store.setFromHit(CompareSide::Left, a.data));
        test::waitFor(store.setFromHit(CompareSide::Right, b.data));

        // Built without an origin source; it only loads what the first store saved in the same
        // folder.
        JsonCompareStore again(storage, platform, dialogs);
        test::waitFor(again.load());
        QCOMPARE(again.left()->label, u"P-0003"_s);
        QCOMPARE(again.left()->host, esUrl);
        const boost::json::value &left = *again.left()->data;
        const boost::json::value &right = *again.right()->data;
        QCOMPARE(numberQText(left.at("_source").at("big_id")), u"9007199254740995"_s);
        QCOMPARE(numberQText(right.at("_source").at("big_id")), u"9007199254740996"_s);
        const QHash<QString, DiffClass> classes = diffClassMap(left, right);
        QCOMPARE(classes.value(u"_source.big_id"_s), DiffClass::Changed);
        // Both hits come from the same index, so _index is equal and must stay out of the diff.
        QVERIFY(!classes.contains(u"_index"_s));
    }
};

QTEST_GUILESS_MAIN(CompareClusterTest)
#include "compare_cluster_test.moc"
