/*
 * Starts the built executable by its configured path with --version and checks for a normal exit
 * with code 0 and a fixed product-and-version line on stdout.
 */
#include <QProcess>
#include <QTest>

using namespace Qt::StringLiterals;

// The built executable itself, started as a user would.
class VersionTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void printsProductAndVersion()
    {
        QProcess process;
        process.start(QStringLiteral(KORVANE_BINARY), { u"--version"_s });
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        QCOMPARE(process.readAllStandardOutput(), QByteArray("Korvane 2.2.3\n"));
    }
};

QTEST_GUILESS_MAIN(VersionTest)
#include "version_test.moc"
