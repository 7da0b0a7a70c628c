/*
 * Queries a live search cluster for three seeded products and checks that their big integer field
 * reaches the table model, the CSV export and the text table as exact digits. The cluster address
 * comes from an environment variable read through KVN_REQUIRE_ENV. The same hits array feeds the
 * model, through a shared pointer, and both exports.
 */
#include <memory>

#include <QtTest>

#include "platform/network_http_adapter.h"
#include "results/hits_table_model.h"
#include "results/hits_table_text.h"
#include "support/test_env.h"
#include "wait_for.h"
#include "json/json.h"

using namespace Qt::StringLiterals;
using namespace kvn;

// Hits read from the real cluster keep their 64-bit integers in the table and the exports.
class ResultsClusterTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Seeded products P-0001, P-0149 and P-0150 hold big_id 9007199254740993, -9007199254740993
    // and 9223372036854775807: none of them survives a trip through a double.
    void bigIntegersInTableAndCsv()
    {
        KVN_REQUIRE_ENV(esUrl, "KORVANE_TEST_ES_URL");
        NetworkHttpAdapter http;
        HttpRequest request;
        request.url = esUrl + u"/products/_search"_s;
        request.method = u"POST"_s;
        request.headers = { { u"Content-Type"_s, u"application/json"_s } };
        request.body = uR"({"query": {"ids": {"values": ["P-0001", "P-0149", "P-0150"]}},
            "sort": [{"sku": "asc"}], "_source": ["sku", "big_id", "dimensions"]})"_s;
        const HttpResponse response = test::waitFor(http.request(request));
        QVERIFY2(response.ok, response.rawBody.constData());

        // setHits takes the shared pointer, while the CSV and text exports below read the plain
        // array.
        const auto hits = std::make_shared<const boost::json::value>(response.data.at("hits").at("hits"));
        const boost::json::array &list = hits->as_array();
        QCOMPARE(list.size(), std::size_t(3));
        // Naming sku and big_id first puts them ahead of the nested dimensions fields, which
        // follow in the order the comparison expects.
        const QStringList columns = orderedTableColumns(collectHitColumns(list), { u"sku"_s, u"big_id"_s });
        QCOMPARE(columns,
            (QStringList { u"sku"_s, u"big_id"_s, u"dimensions.height"_s, u"dimensions.width"_s }));

        const QStringList expected { u"9007199254740993"_s, u"-9007199254740993"_s, u"9223372036854775807"_s };
        HitsTableModel model;
        model.setHits(hits);
        model.setColumns(columns);
        for (int row = 0; row < 3; ++row) {
            // Hits are sorted by sku ascending, so row 0 is P-0001, and rows 1 and 2 give 148 +
            // row = 149 and 150, zero-padded to four digits.
            QCOMPARE(model.data(model.index(row, 0)).toString(), u"P-%1"_s.arg(row == 0 ? 1 : 148 + row, 4, 10, QChar(u'0')));
            // The values are compared as text, so any rounding on the way would change the
            // trailing digits.
            QCOMPARE(model.data(model.index(row, 3)).toString(), expected.at(row));
        }

        // Four lines are expected: a header with _id and _score ahead of the chosen columns, then
        // one line per hit.
        const QStringList lines = hitsAsCsv(list, columns).split(u'\n');
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines.at(0), u"\"_id\",\"_score\",\"sku\",\"big_id\",\"dimensions.height\",\"dimensions.width\""_s);
        // Matching the value between a comma and a quote on each side shows it sits quoted, as a
        // whole cell, between other cells.
        for (int row = 0; row < 3; ++row)
            QVERIFY2(lines.at(row + 1).contains(u",\"%1\","_s.arg(expected.at(row))), qPrintable(lines.at(row + 1)));
        QVERIFY(hitsAsTextTable(list, columns).contains(u"| 9223372036854775807 |"_s));
    }
};

QTEST_GUILESS_MAIN(ResultsClusterTest)
#include "results_cluster_test.moc"
