/*
 * Checks HitsTableModel on its own, without a GUI application. Rows follow the hits array. Columns
 * are _id and _score followed by those passed to setColumns, in the order given. Cells have a
 * display text that may be shortened to one line, a full-text role with the raw text, and a
 * tooltip whose markup is escaped. The model tester watches every change for model consistency.
 */
#include <memory>

#include <QAbstractItemModelTester>
#include <QtTest>

#include "results/hits_table_model.h"
#include "json/json.h"

using namespace Qt::StringLiterals;
using namespace kvn;

namespace {

std::shared_ptr<const boost::json::value> hitsOf(const QString &text)
{
    // Fixtures are expected to parse; the value is moved into the shared const form setHits takes.
    return std::make_shared<const boost::json::value>(std::move(*parseJson(text).value));
}

} // namespace

class HitsTableModelTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cellsHeaderAndTooltips()
    {
        HitsTableModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Three rows: a full hit, one with a numeric id and an object value, and an entry that is
        // not a hit object at all.
        model.setHits(hitsOf(uR"([
            {"_id": "1", "_score": 1.5, "_source": {"a": "two\nlines", "big": 9223372036854775807, "t": ["x", 2]}},
            {"_id": 22, "_source": {"a": {"k": null}}},
            "not a hit"
        ])"_s));
        // The header follows this order as given; the model does not sort columns.
        model.setColumns({ u"big"_s, u"a"_s, u"t"_s });

        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.columnCount(), 5);
        QStringList header;
        for (int c = 0; c < model.columnCount(); ++c)
            header.append(model.headerData(c, Qt::Horizontal).toString());
        QCOMPARE(header, (QStringList { u"_id"_s, u"_score"_s, u"big"_s, u"a"_s, u"t"_s }));

        const auto text = [&](int row, int column, int role = Qt::DisplayRole) {
            return model.data(model.index(row, column), role).toString();
        };
        QCOMPARE(text(0, 0), u"1"_s);
        QCOMPARE(text(0, 1), u"1.5"_s);
        // The largest 64-bit integer must be printed exactly.
        QCOMPARE(text(0, 2), u"9223372036854775807"_s);
        // Display shows the line break as a space, while the full-text role and the tooltip keep
        // it.
        QCOMPARE(text(0, 3), u"two lines"_s);
        QCOMPARE(text(0, 3, HitsTableModel::FullTextRole), u"two\nlines"_s);
        QCOMPARE(text(0, 3, Qt::ToolTipRole), u"two\nlines"_s);
        // A list of scalars is joined with a comma and a space.
        QCOMPARE(text(0, 4), u"x, 2"_s);
        QCOMPARE(text(1, 0), u"22"_s);
        QCOMPARE(text(1, 1), QString());
        // An object value is shown as compact JSON.
        QCOMPARE(text(1, 3), uR"({"k":null})"_s);
        // A missing value has no tooltip at all, not an empty one.
        QVERIFY(!model.data(model.index(1, 2), Qt::ToolTipRole).isValid());
        QVERIFY2(!model.data(model.index(0, 0), Qt::ToolTipRole).isValid(), "the id column has no tooltip");
        // A row that is not a hit object has empty cells throughout, including id and score.
        for (int c = 0; c < 5; ++c)
            QCOMPARE(text(2, c), QString());

        model.setColumns({});
        QCOMPARE(model.columnCount(), 2);
        // An object instead of an array gives no rows, and so does a null pointer.
        model.setHits(hitsOf(u"{\"hits\": []}"_s));
        QCOMPARE(model.rowCount(), 0);
        model.setHits(nullptr);
        QCOMPARE(model.rowCount(), 0);
    }

    void longCellsShowWhatACellCanHold_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        // Display keeps at most 128 UTF-16 units before an ellipsis.
        const QString a128(128, u'a');
        QTest::newRow("as long as shown") << a128 << a128;
        QTest::newRow("one more") << a128 + u'b' << a128 + u'\u2026';
        QTest::newRow("a pair across the cut stays whole")
            << QString(127, u'a') + u"\U0001F600tail"_s << QString(127, u'a') + u"\U0001F600\u2026"_s;
        QTest::newRow("line breaks before the cut")
            << u"x\ny"_s + QString(300, u'z') << u"x y"_s + QString(125, u'z') + u'\u2026';
    }

    // A cell shows the start of a long text and an ellipsis; the whole text stays in the
    // tooltip and in the full-text role (copies, the documents layout).
    void longCellsShowWhatACellCanHold()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        boost::json::array hits;
        hits.push_back(boost::json::object { { "_id", "1" }, { "_source", boost::json::object { { "v", text.toStdString() } } } });
        HitsTableModel model;
        model.setHits(std::make_shared<const boost::json::value>(std::move(hits)));
        model.setColumns({ u"v"_s });
        // Column 2 is v, after _id and _score.
        const QModelIndex cell = model.index(0, 2);
        QCOMPARE(model.data(cell).toString(), shown);
        QCOMPARE(model.data(cell, HitsTableModel::FullTextRole).toString(), text);
        QCOMPARE(model.data(cell, Qt::ToolTipRole).toString(), text);
    }

    // A document's text that looks like markup reaches the tooltip escaped, never as markup.
    void tooltipsCarryMarkupAsText()
    {
        HitsTableModel model;
        // Both the field name and the values hold markup characters, to check the tooltips of the
        // header and of cells.
        model.setHits(hitsOf(uR"([{"_id": "1", "_source": {"<i>f</i>": "<b>bold</b> & <img src=x>", "p": "a < b"}}])"_s));
        model.setColumns({ u"<i>f</i>"_s, u"p"_s });
        const QString cell = model.data(model.index(0, 2), Qt::ToolTipRole).toString();
        QVERIFY2(!cell.contains(u"<b>"_s) && !cell.contains(u"<img"_s), qPrintable(cell));
        QVERIFY2(cell.contains(u"&lt;b&gt;bold&lt;/b&gt; &amp; &lt;img src=x&gt;"_s), qPrintable(cell));
        QVERIFY2(model.data(model.index(0, 3), Qt::ToolTipRole).toString().contains(u"a &lt; b"_s),
            qPrintable(model.data(model.index(0, 3), Qt::ToolTipRole).toString()));
        const QString header = model.headerData(2, Qt::Horizontal, Qt::ToolTipRole).toString();
        QVERIFY2(!header.contains(u"<i>"_s) && header.contains(u"&lt;i&gt;f&lt;/i&gt;"_s), qPrintable(header));
        // What the cell and the header show stays the text itself.
        QCOMPARE(model.headerData(2, Qt::Horizontal).toString(), u"<i>f</i>"_s);
        QCOMPARE(model.data(model.index(0, 2)).toString(), u"<b>bold</b> & <img src=x>"_s);
    }
};

QTEST_GUILESS_MAIN(HitsTableModelTest)
#include "hits_table_model_test.moc"
