/*
 * Tests the platform layer with scripted dialogs and recording desktop services in place of real
 * windows. It covers the save-file filter chosen from a file name, saving text through
 * PlatformAdapter, confirmation titles, and the global context registry with the store built on
 * it. The dialog service answers with preset values and records each request, so tests set the
 * answers first and inspect the records afterwards. waitFor drives every asynchronous call to its
 * end, and files go into QTemporaryDir folders that are removed when each test ends.
 */
#include <QtTest>

#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include "wait_for.h"

#include "platform/network_http_adapter.h"
#include "platform/platform_context.h"
#include "platform/platform_store.h"
#include "platform/sqlite_storage_adapter.h"
#include "scripted_services.h"

using namespace Qt::StringLiterals;
using kvn::test::RecordingDesktopServices;
using kvn::test::ScriptedDialogService;

namespace {

// A missing or unreadable file reads as empty.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

kvn::SaveTextFileRequest saveRequest(const QString &contents, const QString &defaultFileName)
{
    kvn::SaveTextFileRequest request;
    request.contents = contents;
    request.defaultFileName = defaultFileName;
    return request;
}

} // namespace

class PlatformContextTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void saveFileFilter_data();
    void saveFileFilter();
    void saveTextFileCancelledWritesNothing();
    void saveTextFileWritesUtf8ReplacingTheFile();
    void saveTextFileWriteFailureIsError();
    void confirmTitle();
    void registeredContextAndStore();
};

void PlatformContextTest::saveFileFilter_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("name"); // empty: no filter
    QTest::addColumn<QString>("extension");

    // The filter comes from the text after the last dot, kept in its original case, with an
    // upper-case name. So a.b.csv gives CSV and csv, and Hits.Csv gives CSV and Csv.
    QTest::newRow("results.json") << u"results.json"_s << u"JSON"_s << u"json"_s;
    QTest::newRow("query.json") << u"query.json"_s << u"JSON"_s << u"json"_s;
    QTest::newRow("a.b.csv") << u"a.b.csv"_s << u"CSV"_s << u"csv"_s;
    QTest::newRow("mixed case") << u"Hits.Csv"_s << u"CSV"_s << u"Csv"_s;
    // A name that is only a leading-dot extension, that ends in a dot, that has no dot, or that is
    // empty gets no filter.
    QTest::newRow(".env") << u".env"_s << QString() << QString();
    QTest::newRow("notes.") << u"notes."_s << QString() << QString();
    QTest::newRow("README") << u"README"_s << QString() << QString();
    QTest::newRow("empty") << QString() << QString() << QString();
}

void PlatformContextTest::saveFileFilter()
{
    QFETCH(QString, fileName);
    QFETCH(QString, name);
    QFETCH(QString, extension);

    const std::optional<kvn::FileFilter> filter = kvn::saveFileFilterFor(fileName);
    QCOMPARE(filter.has_value(), !name.isEmpty());
    if (filter) {
        QCOMPARE(filter->name, name);
        QCOMPARE(filter->extension, extension);
    }
}

void PlatformContextTest::saveTextFileCancelledWritesNothing()
{
    QTemporaryDir dir;
    ScriptedDialogService dialogs;
    RecordingDesktopServices desktop;
    kvn::PlatformAdapter platform(u"2.2.3"_s, dialogs, desktop);

    // An empty optional and an empty path both count as a cancel, and neither makes saveTextFile
    // report success.
    for (const auto &cancelled : { std::optional<QString>(), std::optional<QString>(QString()) }) {
        dialogs.savePath = cancelled;
        QVERIFY(!kvn::test::waitFor(platform.saveTextFile(saveRequest(u"a,b"_s, u"hits.csv"_s))));
    }
    // The dialog is still asked both times, with the default name and the filter derived from it.
    QCOMPARE(dialogs.saveRequests.size(), 2);
    QCOMPARE(dialogs.saveRequests.at(0).first, u"hits.csv"_s);
    QCOMPARE(dialogs.saveRequests.at(0).second->name, u"CSV"_s);
    QVERIFY(QDir(dir.path()).isEmpty());
}

void PlatformContextTest::saveTextFileWritesUtf8ReplacingTheFile()
{
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(u"export.csv"_s);
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        // The old 5000-byte file is longer than the new contents, which checks that the file is
        // replaced and not overwritten in place.
        old.write(QByteArray(5000, 'o'));
    }
    ScriptedDialogService dialogs;
    dialogs.savePath = path;
    RecordingDesktopServices desktop;
    kvn::PlatformAdapter platform(u"2.2.3"_s, dialogs, desktop);

    // CRLF line ends and non-ASCII letters must reach the file unchanged, as UTF-8 bytes.
    const QString contents = u"name,city\r\n\"Zoë\",Zürich ✓\r\n"_s;
    QVERIFY(kvn::test::waitFor(platform.saveTextFile(saveRequest(contents, u"export"_s))));
    QCOMPARE(fileBytes(path), contents.toUtf8());
    // A default name without an extension leads to no filter.
    QVERIFY(!dialogs.saveRequests.at(0).second.has_value());
}

void PlatformContextTest::saveTextFileWriteFailureIsError()
{
    QTemporaryDir dir;
    ScriptedDialogService dialogs;
    // The parent folder does not exist, so creating the file fails.
    dialogs.savePath = QDir(dir.path()).filePath(u"missing-folder/out.json"_s);
    RecordingDesktopServices desktop;
    kvn::PlatformAdapter platform(u"2.2.3"_s, dialogs, desktop);

    try {
        kvn::test::waitFor(platform.saveTextFile(saveRequest(u"{}"_s, u"out.json"_s)));
        QFAIL("writing into a missing folder must fail");
    } catch (const kvn::PlatformError &error) {
        // The error message must include the target path.
        QVERIFY2(error.message().contains(*dialogs.savePath), qPrintable(error.message()));
    }
    // The failed write leaves no file behind.
    QVERIFY(!QFile::exists(*dialogs.savePath));
}

void PlatformContextTest::confirmTitle()
{
    ScriptedDialogService dialogs;
    RecordingDesktopServices desktop;
    kvn::PlatformAdapter plain(u"2.2.3"_s, dialogs, desktop);
    // The extra callback supplies the default title used when no title is passed.
    kvn::PlatformAdapter translated(u"2.2.3"_s, dialogs, desktop, [] { return u"Bestätigen"_s; });

    dialogs.confirmAnswer = true;
    QVERIFY(kvn::test::waitFor(plain.confirm(u"Delete the server?"_s)));
    dialogs.confirmAnswer = false;
    QVERIFY(!kvn::test::waitFor(plain.confirm(u"Clear the history?"_s, u"Clear"_s)));
    QVERIFY(!kvn::test::waitFor(translated.confirm(u"Clear?"_s)));
    // The titles in order are the built-in Confirm, the explicit title passed as the second
    // argument, and then the translated default.
    QCOMPARE(dialogs.confirmTitles, QStringList({ u"Confirm"_s, u"Clear"_s, u"Bestätigen"_s }));
    QCOMPARE(dialogs.messages.first(), u"Delete the server?"_s);
}

void PlatformContextTest::registeredContextAndStore()
{
    QTemporaryDir dir;
    auto dialogs = std::make_unique<ScriptedDialogService>();
    auto desktop = std::make_unique<RecordingDesktopServices>();
    // A raw pointer is kept before ownership moves into services, so the test can still inspect
    // the recorder afterwards.
    RecordingDesktopServices *desktopSeen = desktop.get();
    kvn::PlatformServices services;
    services.http = std::make_unique<kvn::NetworkHttpAdapter>();
    services.storage = std::make_unique<kvn::SqliteStorageAdapter>(dir.path());
    services.dialogs = std::move(dialogs);
    services.desktop = std::move(desktop);
    services.appVersion = u"2.2.3"_s;
    auto context = std::make_shared<kvn::PlatformContext>(std::move(services));

    // Registration makes the context global; getContext returns it, and openExternalLink reaches
    // the desktop services through it.
    kvn::registerContext(context);
    QCOMPARE(&kvn::getContext(), context.get());
    kvn::openExternalLink(u"https://korvane.app/docs"_s);
    QCOMPARE(desktopSeen->openedUrls, QStringList { u"https://korvane.app/docs"_s });

    kvn::PlatformStore store(kvn::getContext());
    QCOMPARE(store.id(), u"platform"_s);
    QCOMPARE(store.platformId(), u"native"_s);
    QCOMPARE(store.appVersion(), u"2.2.3"_s);
    QCOMPARE(&store.context(), context.get());

    // Saving servers through the context lands in storage under serversPref, and the read-back is
    // checked as a one-element array.
    kvn::test::waitFor(store.context().servers().save(boost::json::value(boost::json::array { 1 })));
    QCOMPARE(kvn::test::waitFor(context->storage().get(u"serversPref"_s)).as_array().size(), std::size_t(1));
    // Registering null clears the global, so nothing later reaches this context after its
    // temporary folder is gone.
    kvn::registerContext(nullptr);
}

QTEST_GUILESS_MAIN(PlatformContextTest)
#include "platform_context_test.moc"
