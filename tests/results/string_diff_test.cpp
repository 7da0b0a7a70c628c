#include <QtTest>

#include "results/string_diff.h"

using namespace Qt::StringLiterals;
using namespace kvn;

namespace {

// Segments written as "=text" (equal) or "!text" (unequal).
QStringList marked(const QList<DiffSegment> &list)
{
    QStringList out;
    for (const DiffSegment &segment : list)
        out.append((segment.equal ? u"="_s : u"!"_s) + segment.text);
    return out;
}

} // namespace

class StringDiffTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void segments_data()
    {
        QTest::addColumn<QString>("own");
        QTest::addColumn<QString>("peer");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("date") << u"2024-01-15"_s << u"2024-02-15"_s
                              << QStringList { u"=2024-0"_s, u"!1"_s, u"=-15"_s };
        QTest::newRow("words") << u"hello world"_s << u"hello there"_s
                               << QStringList { u"=hello "_s, u"!wo"_s, u"=r"_s, u"!ld"_s };
        QTest::newRow("tie steps back in the peer") << u"ab"_s << u"ba"_s << QStringList { u"!a"_s, u"=b"_s };
        QTest::newRow("units only in the peer never show")
            << u"abc"_s << u"abxc"_s << QStringList { u"=abc"_s };
        QTest::newRow("flaw lawn") << u"flaw"_s << u"lawn"_s << QStringList { u"!f"_s, u"=law"_s };
        QTest::newRow("equal") << u"same"_s << u"same"_s << QStringList { u"=same"_s };
        QTest::newRow("both empty") << QString() << QString() << QStringList { u"="_s };
        QTest::newRow("empty own") << QString() << u"peer"_s << QStringList {};
        QTest::newRow("empty peer") << u"own"_s << QString() << QStringList { u"!own"_s };
        QTest::newRow("nothing shared") << u"abc"_s << u"xyz"_s << QStringList { u"!abc"_s };
        // 601 x 601 cells exceed the cap: prefix and suffix only.
        QTest::newRow("affix above the cap")
            << QString(400, u'x') + u'A' + QString(200, u'y') << QString(300, u'x') + u'B' + QString(300, u'y')
            << QStringList { u"="_s + QString(300, u'x'), u"!"_s + QString(100, u'x') + u'A',
                   u"="_s + QString(200, u'y') };
        // 500 x 500 is exactly the cap: still the full comparison, which finds the shared middle.
        QTest::newRow("at the cap")
            << u"a"_s + QString(498, u'm') + u"b"_s << u"c"_s + QString(498, u'm') + u"d"_s
            << QStringList { u"!a"_s, u"="_s + QString(498, u'm'), u"!b"_s };
        QTest::newRow("affix without prefix or suffix")
            << QString(501, u'a') << QString(500, u'b') << QStringList { u"!"_s + QString(501, u'a') };
        // The affix comparison does not merge: shared prefix and suffix stay two segments.
        QTest::newRow("affix own inside peer")
            << QString(300, u'a') + QString(300, u'c') << QString(300, u'a') + u'b' + QString(300, u'c')
            << QStringList { u"="_s + QString(300, u'a'), u"="_s + QString(300, u'c') };
        // A long own text against a one-unit peer is over the cap in cells, not in the shorter side.
        QTest::newRow("long against one unit")
            << QString(250001, u'q') + u'z' << u"z"_s
            << QStringList { u"!"_s + QString(250001, u'q'), u"=z"_s };
        // Code units, not characters: the shared high surrogate of two emoji is equal.
        QTest::newRow("utf-16 units") << u"\U0001F600"_s << u"\U0001F601"_s
                                      << QStringList { u"=\xD83D"_s, u"!\xDE00"_s };
    }

    void segments()
    {
        QFETCH(QString, own);
        QFETCH(QString, peer);
        QFETCH(QStringList, expected);
        const QList<DiffSegment> result = stringDiffSegments(own, peer);
        QCOMPARE(marked(result), expected);
        QString joined;
        for (const DiffSegment &segment : result)
            joined += segment.text;
        if (!result.isEmpty())
            QCOMPARE(joined, own);
    }
};

QTEST_APPLESS_MAIN(StringDiffTest)
#include "string_diff_test.moc"
