/*
 * Tests ResultsCompareLink, which puts search hits into the A and B slots of the JSON compare
 * store and opens the compare tab on request. The link holds the compare and navigation stores of
 * an AppStores set built on a registered test context. The hits are parsed from JSON text. The
 * test checks each slot's label and data, that comparing becomes possible only once both slots are
 * filled, and the tab switch.
 */
#include <memory>

#include <QtTest>

#include "compare/json_compare_store.h"
#include "shell/app_stores.h"
#include "shell/results_compare_link.h"
#include "shell_test_context.h"
#include "wait_for.h"
#include "json/json.h"

using namespace Qt::StringLiterals;
using namespace kvn;

// A hit put into compare from the results lands in the store's slot and the tab opens on demand.
class ResultsCompareLinkTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void slotsAndTab()
    {
        test::ShellTestContext env;
        QVERIFY(env.isValid());
        env.registerIt();
        AppStores stores(*env.context(), u"constructor"_s);
        ResultsCompareLink link(stores.jsonCompare, stores.navigation);

        const auto hit = [](const char *id) {
            // 9007199254740993 is 2^53 + 1, which a double cannot hold exactly. Putting it in the
            // source lets the test check that the number's text survives the trip into the slot.
            return *parseJson(QString::fromLatin1(R"({"_id": "%1", "_source": {"n": 9007199254740993}})").arg(QLatin1String(id))).value;
        };
        test::waitFor(link.setFromHit(HitCompareSlot::A, hit("a")));
        // Only slot A is filled so far, so comparing is not yet possible.
        QVERIFY(!link.canCompare());
        // The slot's label is taken from the hit's _id.
        QCOMPARE(stores.jsonCompare.left()->label, u"a"_s);
        test::waitFor(link.setFromHit(HitCompareSlot::B, hit("b")));
        QVERIFY(link.canCompare());
        QCOMPARE(stores.jsonCompare.right()->label, u"b"_s);
        // numberQText gives the exact digits, not the nearest double.
        QCOMPARE(numberQText(stores.jsonCompare.right()->data->at("_source").at("n")), u"9007199254740993"_s);

        link.openCompareTab();
        QCOMPARE(stores.navigation.currentTab(), u"compare"_s);
    }
};

QTEST_MAIN(ResultsCompareLinkTest)
#include "results_compare_link_test.moc"
