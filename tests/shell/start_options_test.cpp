/*
 * Table-driven check of parseStartOptions: each row gives an argument list and the initial tab,
 * start address and positional arguments expected back. The rows fix the parser's rules. The tab
 * falls back to "constructor" when it is absent, unknown or given no value, and both "--tab NAME"
 * and "--tab=NAME" are accepted. Unknown options are dropped, and the first positional becomes the
 * start address. After "--", every argument is positional.
 */
#include <QTest>

#include "shell/start_options.h"

using namespace kvn;
using namespace Qt::StringLiterals;

class StartOptionsTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parse_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("startUrl");
        QTest::addColumn<QStringList>("positional");

        QTest::newRow("nothing") << QStringList() << u"constructor"_s << QString() << QStringList();
        QTest::newRow("--tab NAME") << QStringList { u"--tab"_s, u"cluster"_s } << u"cluster"_s << QString()
                                    << QStringList();
        QTest::newRow("--tab=NAME") << QStringList { u"--tab=history"_s } << u"history"_s << QString()
                                    << QStringList();
        // "settings" is not an accepted tab name, so the default is kept rather than the unknown
        // name passing through.
        QTest::newRow("unknown tab") << QStringList { u"--tab"_s, u"settings"_s } << u"constructor"_s
                                     << QString() << QStringList();
        QTest::newRow("--tab without a name")
            << QStringList { u"--tab"_s } << u"constructor"_s << QString() << QStringList();
        QTest::newRow("address and tab")
            << QStringList { u"http://10.0.0.5:9200"_s, u"--tab"_s, u"direct"_s, u"extra"_s } << u"direct"_s
            << u"http://10.0.0.5:9200"_s << QStringList { u"http://10.0.0.5:9200"_s, u"extra"_s };
        QTest::newRow("unknown options are skipped")
            << QStringList { u"--verbose"_s, u"localhost:9200"_s } << u"constructor"_s << u"localhost:9200"_s
            << QStringList { u"localhost:9200"_s };
        // "--tab" after "--" is a plain positional, so it becomes the start address and no tab is
        // set.
        QTest::newRow("after -- everything is positional") << QStringList { u"--"_s,
            u"--tab"_s } << u"constructor"_s << u"--tab"_s << QStringList { u"--tab"_s };
    }

    void parse()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, tab);
        QFETCH(QString, startUrl);
        QFETCH(QStringList, positional);
        const StartOptions options = parseStartOptions(arguments);
        QCOMPARE(options.initialTab, tab);
        QCOMPARE(options.startUrl, startUrl);
        QCOMPARE(options.positional, positional);
    }
};

QTEST_APPLESS_MAIN(StartOptionsTest)
#include "start_options_test.moc"
