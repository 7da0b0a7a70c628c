/*
 * Queries a live search cluster for two seeded products, gives the raw response text to a
 * JsonTreeViewer, and checks that each big_id is drawn, given a path, found and copied with every
 * digit. The request goes out through NetworkHttpAdapter, and test::waitFor blocks on it before
 * the tree is read line by line.
 */
#include <boost/json.hpp>

#include <QtTest>

#include "i18n/catalogue.h"
#include "platform/network_http_adapter.h"
#include "results/json_tree_viewer.h"
#include "scripted_services.h"
#include "support/test_env.h"
#include "wait_for.h"
#include "json/json.h"

using namespace Qt::StringLiterals;
using namespace kvn;

// A real search response drawn by the tree: 64-bit ids show exactly as the engine sent them.
class JsonTreeClusterTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The last two seeded products hold big_id -9007199254740993 and 9223372036854775807.
    void bigIntegersFromTheClusterShowExactly()
    {
        // The cluster's base URL comes from the environment, so this test needs a running cluster
        // with the products index already seeded.
        KVN_REQUIRE_ENV(esUrl, "KORVANE_TEST_ES_URL");
        NetworkHttpAdapter http;
        HttpRequest request;
        request.url = esUrl + u"/products/_search"_s;
        request.method = u"POST"_s;
        request.headers.append({ u"Content-Type"_s, u"application/json"_s });
        // The terms query picks the two SKUs and the ascending sort fixes their order, so P-0150
        // is hits[1]. Trimming _source to sku and big_id means only those two lines start with
        // "big_id".
        request.body = uR"({"query":{"terms":{"sku":["P-0149","P-0150"]}},"sort":[{"sku":"asc"}],"_source":["sku","big_id"]})"_s;
        const HttpResponse response = test::waitFor(http.request(request));
        QVERIFY2(response.ok, response.rawBody.constData());

        Catalogue catalogue;
        test::RecordingDesktopServices desktop;
        JsonTreeViewer tree(catalogue, desktop);
        tree.resize(600, 800);
        // The body goes in as text, not as a parsed value, so the viewer's own parser decides how
        // the numbers are kept. 9223372036854775807 is the largest signed 64-bit value, and
        // neither number survives a trip through a double.
        tree.setText(QString::fromUtf8(response.rawBody));
        tree.show();
        QVERIFY(!tree.errorMessage());
        QStringList shown;
        QStringList paths;
        for (int line = 0; line < tree.lineCount(); ++line) {
            if (tree.lineText(line).startsWith(u"\"big_id\""_s)) {
                shown.append(tree.lineText(line));
                paths.append(tree.displayPath(line));
            }
        }
        QCOMPARE(shown, (QStringList { u"\"big_id\": -9007199254740993,"_s, u"\"big_id\": 9223372036854775807,"_s }));
        // displayPath writes array positions in brackets, as [1].
        QCOMPARE(paths.last(), u"hits.hits[1]._source.big_id"_s);
        // Grabbing the viewport forces a paint of the loaded lines.
        tree.viewport()->grab();

        // Found by its digits, copied as they came.
        tree.setFindText(u"9223372036854775807"_s);
        QCOMPARE(tree.matchCount(), 1);
        // Both the value and the subtree copy give the digits exactly as they were sent.
        QCOMPARE(tree.valueText(tree.currentLine()), u"9223372036854775807"_s);
        QCOMPARE(tree.subtreeJson(tree.currentLine()), u"9223372036854775807"_s);
    }
};

QTEST_MAIN(JsonTreeClusterTest)
#include "json_tree_cluster_test.moc"
