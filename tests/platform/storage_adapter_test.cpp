/*
 * Exercises the SQLite storage adapter against real files in a temporary folder that init creates
 * for every test run. Each test builds adapters on that folder, writes and reads JSON values
 * through the adapter's coroutine methods, and drives them to completion with the test waitFor so
 * that errors arrive as exceptions. Some tests change the file from the side through a separate Qt
 * SQL connection, hold its exclusive lock, or put a damaged file or folder in its place. The tests
 * then check what the adapter must do in each case: report a startup problem, throw PlatformError,
 * or read the value as null.
 */
#include <QtTest>

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include "storage_lock.h"
#include "wait_for.h"

#include "platform/platform_context.h"
#include "platform/sqlite_storage_adapter.h"
#include "platform/storage_keys.h"
#include "json/json.h"

using namespace Qt::StringLiterals;

namespace {

// Parses JSON written into the test and aborts the whole run on a syntax error, so a typo in a
// literal fails loudly instead of passing a null into the check being made.
boost::json::value json(const char *text)
{
    auto parsed = kvn::parseJson(std::string_view(text));
    if (!parsed.ok())
        qFatal("bad JSON in test: %s", text);
    return *parsed.value;
}

// Blocking wrappers around the adapter's tasks: waitFor runs the event loop until the task ends
// and rethrows any exception here, so a failed read or write reaches the test as a catchable
// PlatformError.
boost::json::value get(kvn::StorageAdapter &storage, const QString &key)
{
    return kvn::test::waitFor(storage.get(key));
}

void set(kvn::StorageAdapter &storage, const QString &key, const boost::json::value &value)
{
    kvn::test::waitFor(storage.set(key, value));
}

// Overwrites a stored text behind the adapter's back, as a damaged file would hold it.
bool damage(const QString &filePath, const QString &key, const QString &text)
{
    // done stays false unless the connection opens and exactly one row changes, so a key that was
    // never stored and a file that cannot be opened both fail the caller's QVERIFY.
    bool done = false;
    {
        // A connection name of its own keeps this apart from the adapter's connections; the inner
        // block destroys db before removeDatabase, because Qt wants no live handle to a connection
        // while it is removed.
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"damage"_s);
        db.setDatabaseName(filePath);
        if (db.open()) {
            QSqlQuery query(db);
            // Writing the text column directly skips the adapter's serialization, so the row can
            // hold any text, including text that is not JSON; this relies on the table being named
            // kv with key and value columns.
            query.prepare(u"UPDATE kv SET value = ? WHERE key = ?"_s);
            query.addBindValue(text);
            query.addBindValue(key);
            done = query.exec() && query.numRowsAffected() == 1;
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(u"damage"_s);
    return done;
}

} // namespace

class StorageAdapterTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void valuesSurviveReopening();
    void neverWrittenKeyIsNull();
    void damagedTextReadsAsNull_data();
    void damagedTextReadsAsNull();
    void deviceIdIsCreatedOnceAndKept();
    void emptyDeviceIdIsReplaced();
    void serversPersistenceUsesServersPref();
    void unusableFolderRunsInMemory();
    void failedReadIsNotAnEmptyValue();
    void damagedFileIsKeptAside_data();
    void damagedFileIsKeptAside();
    void lockedFileAtStartIsNotDamaged();
    void perHostKeys();
    void storedTextAndRevision();

private:
    // Replaced in each init; reassigning the unique_ptr destroys the previous QTemporaryDir and,
    // with it, the previous folder.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void StorageAdapterTest::init()
{
    // init runs before every test function and every data row, so no run sees another's file; the
    // environment variable makes defaultDirectory() resolve to this folder, as
    // valuesSurviveReopening checks through filePath().
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    qputenv("KORVANE_DATA_DIR", QFile::encodeName(m_dir->path()));
}

void StorageAdapterTest::valuesSurviveReopening()
{
    const boost::json::value servers
        = json(R"([{"id":"a","name":"prod","host":"https://es:9200","group_id":null}])");
    // 9007199254740993 is 2^53 + 1, which a double cannot hold exactly; together with 0.1,
    // non-ASCII text, an escaped quote and a newline, a match of the compact text after reopening
    // shows that every part of the value survived.
    const boost::json::value big = json(R"({"n":9007199254740993,"f":0.1,"text":"Grüße ✓ \"q\"\n"})");
    {
        // The scope closes this adapter before the file is reopened, so the second adapter can
        // only read what reached the file.
        kvn::SqliteStorageAdapter storage(kvn::SqliteStorageAdapter::defaultDirectory());
        QVERIFY2(storage.isOpen(), qPrintable(storage.openError()));
        QCOMPARE(storage.filePath(), QDir(m_dir->path()).filePath(u"korvane.sqlite"_s));
        set(storage, kvn::StorageKeys::serversPref, servers);
        set(storage, kvn::StorageKeys::locale, boost::json::value("de"));
        set(storage, u"mixed"_s, big);
        set(storage, u"removed"_s, boost::json::value(3));
        // A removed key must read back as null, the same as one never written, and the overwrite
        // below must replace the whole value rather than merge into it.
        kvn::test::waitFor(storage.remove(u"removed"_s));
        set(storage, u"overwritten"_s, boost::json::value(1));
        set(storage, u"overwritten"_s, json(R"({"second":true})"));
    }
    QVERIFY(QFile::exists(QDir(m_dir->path()).filePath(u"korvane.sqlite"_s)));

    kvn::SqliteStorageAdapter reopened(kvn::SqliteStorageAdapter::defaultDirectory());
    QCOMPARE(kvn::canonicalJson(get(reopened, kvn::StorageKeys::serversPref)), kvn::canonicalJson(servers));
    QCOMPARE(kvn::compactJson(get(reopened, kvn::StorageKeys::locale)), u"\"de\""_s);
    QCOMPARE(kvn::compactJson(get(reopened, u"mixed"_s)), kvn::compactJson(big));
    QVERIFY(get(reopened, u"removed"_s).is_null());
    QCOMPARE(kvn::compactJson(get(reopened, u"overwritten"_s)), u"{\"second\":true}"_s);
}

void StorageAdapterTest::neverWrittenKeyIsNull()
{
    kvn::SqliteStorageAdapter storage(kvn::SqliteStorageAdapter::defaultDirectory());
    QVERIFY(get(storage, u"never_written"_s).is_null());
    // Removing a key that was never stored must not throw, and the key stays null.
    kvn::test::waitFor(storage.remove(u"never_written"_s));
    QVERIFY(get(storage, u"never_written"_s).is_null());
}

void StorageAdapterTest::damagedTextReadsAsNull_data()
{
    // Three ways stored text can fail to parse: JSON cut off in the middle of a string, control
    // bytes that are not JSON at all, and an empty string.
    QTest::addColumn<QString>("damagedText");
    QTest::newRow("cut off") << u"{\"hosts\":[\"http://a"_s;
    QTest::newRow("not JSON") << u"\x01garbage\x02"_s;
    QTest::newRow("empty") << QString(u""_s);
}

void StorageAdapterTest::damagedTextReadsAsNull()
{
    QFETCH(QString, damagedText);
    kvn::SqliteStorageAdapter storage(kvn::SqliteStorageAdapter::defaultDirectory());
    set(storage, u"damaged"_s, json(R"({"hosts":["http://a"]})"));
    set(storage, u"intact"_s, json(R"([1,2])"));

    // The text is changed while this adapter still has the file open; only that key may then read
    // as null, and a neighbouring key must still parse.
    QVERIFY(damage(storage.filePath(), u"damaged"_s, damagedText));
    QVERIFY(get(storage, u"damaged"_s).is_null());
    QCOMPARE(kvn::compactJson(get(storage, u"intact"_s)), u"[1,2]"_s);

    // The owner writes the whole value again and the key is healthy.
    set(storage, u"damaged"_s, json(R"({"hosts":[]})"));
    QCOMPARE(kvn::compactJson(get(storage, u"damaged"_s)), u"{\"hosts\":[]}"_s);
}

void StorageAdapterTest::deviceIdIsCreatedOnceAndKept()
{
    // first is declared outside the scope so that the reopened adapter can be checked against it.
    QString first;
    {
        kvn::SqliteStorageAdapter storage(kvn::SqliteStorageAdapter::defaultDirectory());
        first = kvn::test::waitFor(kvn::ensureDeviceId(storage));
        // Pattern for a lower-case random (version 4) UUID: the third group starts with 4, and the
        // fourth group starts with 8, 9, a or b.
        static const QRegularExpression v4(
            u"^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"_s);
        QVERIFY2(v4.match(first).hasMatch(), qPrintable(first));
        // The id is stored as a JSON string under desktopDeviceId, and a second call must return
        // that stored id instead of making a new one.
        QCOMPARE(kvn::toQString(get(storage, kvn::StorageKeys::desktopDeviceId).as_string()), first);
        QCOMPARE(kvn::test::waitFor(kvn::ensureDeviceId(storage)), first);
    }
    kvn::SqliteStorageAdapter reopened(kvn::SqliteStorageAdapter::defaultDirectory());
    // The reopened adapter proves that the id came from the file and not from anything the first
    // instance held.
    QCOMPARE(kvn::test::waitFor(kvn::ensureDeviceId(reopened)), first);
}

void StorageAdapterTest::emptyDeviceIdIsReplaced()
{
    kvn::SqliteStorageAdapter storage(kvn::SqliteStorageAdapter::defaultDirectory());
    set(storage, kvn::StorageKeys::desktopDeviceId, boost::json::value(""));
    const QString id = kvn::test::waitFor(kvn::ensureDeviceId(storage));
    // An empty stored string counts as no id, so a new one is written; 36 is the length of a UUID
    // with hyphens (32 hex digits plus 4 hyphens).
    QCOMPARE(id.size(), 36);
    QCOMPARE(kvn::toQString(get(storage, kvn::StorageKeys::desktopDeviceId).as_string()), id);
}

void StorageAdapterTest::serversPersistenceUsesServersPref()
{
    kvn::SqliteStorageAdapter storage(kvn::SqliteStorageAdapter::defaultDirectory());
    kvn::ServersPersistence servers(storage);
    // Before any save, ServersPersistence loads null rather than an empty list; after a save, the
    // raw key serversPref holds the same value.
    QVERIFY(kvn::test::waitFor(servers.load()).is_null());
    const boost::json::value list = json(R"([{"id":"g1","name":"Group","is_group":true}])");
    kvn::test::waitFor(servers.save(list));
    QCOMPARE(kvn::compactJson(kvn::test::waitFor(servers.load())), kvn::compactJson(list));
    QCOMPARE(kvn::compactJson(get(storage, u"serversPref"_s)), kvn::compactJson(list));
}

void StorageAdapterTest::unusableFolderRunsInMemory()
{
    // A file where the folder should be.
    const QString blocked = QDir(m_dir->path()).filePath(u"not-a-folder"_s);
    QFile file(blocked);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("mine");
    file.close();

    // The path given to the adapter is an existing file, so no folder can be made there. The
    // adapter must still open in memory and report an Unwritable problem that names the path, and
    // nothing is moved aside.
    kvn::SqliteStorageAdapter storage(blocked);
    QVERIFY(storage.isOpen());
    QVERIFY(storage.inMemory());
    const std::optional<kvn::StorageProblem> problem = storage.startupProblem();
    QVERIFY(problem);
    QCOMPARE(problem->kind, kvn::StorageProblem::Kind::Unwritable);
    QVERIFY2(problem->detail.contains(blocked), qPrintable(problem->detail));
    QVERIFY(problem->movedTo.isEmpty());

    // The run goes on with its values in memory; the file in the way is left as it was.
    set(storage, u"anything"_s, boost::json::value(1));
    QCOMPARE(kvn::compactJson(get(storage, u"anything"_s)), u"1"_s);
    // Reading the file that is in the way again shows that the adapter neither replaced it nor
    // wrote into it.
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("mine"));
}

void StorageAdapterTest::storedTextAndRevision()
{
    kvn::SqliteStorageAdapter storage(kvn::SqliteStorageAdapter::defaultDirectory());
    // Going through the StoredTextReader reference checks the interface the adapter offers, not
    // only the concrete class.
    kvn::StoredTextReader &reader = storage;
    const QString key = u"doc"_s;
    QVERIFY(!kvn::test::waitFor(reader.getText(key)));
    // A key that was never written still has a mark; the checks below only need it to differ from
    // the mark taken after a write.
    const std::optional<kvn::StoredRevision> never = reader.revision(key);
    QVERIFY(never);

    // The stored text as it is: compact, UTF-8, exact integers.
    set(storage, key, json(R"({"name": "Zoë 東京", "id": 9007199254740993})"));
    const std::optional<QByteArray> text = kvn::test::waitFor(reader.getText(key));
    QVERIFY(text);
    QCOMPARE(*text, QByteArray(R"({"name":"Zoë 東京","id":9007199254740993})"));
    // The parsed value's compact form must equal the stored bytes exactly, so get and getText
    // agree on one representation.
    QCOMPARE(kvn::compactJson(get(storage, key)), QString::fromUtf8(*text));

    // Writes of the key change its mark; reads and other keys do not.
    const std::optional<kvn::StoredRevision> written = reader.revision(key);
    // Comparing the two optionals holds only when the marks differ; never is known to be set, from
    // the check above.
    QVERIFY(written && written != never);
    get(storage, key);
    set(storage, u"other"_s, json("1"));
    // Reading this key and writing another key leave the mark unchanged, so anything polling
    // revision is not woken by unrelated activity.
    QCOMPARE(reader.revision(key), written);
    kvn::test::waitFor(storage.remove(key));
    // Removing the key changes its mark, and getText then returns an empty optional rather than an
    // empty text.
    QVERIFY(reader.revision(key) != written);
    QVERIFY(!kvn::test::waitFor(reader.getText(key)));

    // So does a change another instance of the app makes to the file.
    set(storage, key, json("[1]"));
    const std::optional<kvn::StoredRevision> mine = reader.revision(key);
    {
        // A second adapter on the same file acts as another running copy of the app. It is closed
        // before the check, and the first adapter must see its write with no call between them.
        kvn::SqliteStorageAdapter another(kvn::SqliteStorageAdapter::defaultDirectory());
        set(another, key, json("[2]"));
    }
    QVERIFY(reader.revision(key) != mine);
    QCOMPARE(*kvn::test::waitFor(reader.getText(key)), QByteArray("[2]"));

    // A damaged text comes out as it is (the caller's parse tells).
    QVERIFY(damage(storage.filePath(), key, u"[1,"_s));
    // getText hands back the raw bytes without parsing them, unlike get, which turns damaged text
    // into null.
    QCOMPARE(*kvn::test::waitFor(reader.getText(key)), QByteArray("[1,"));
}

void StorageAdapterTest::failedReadIsNotAnEmptyValue()
{
    // The extra argument 200 is also given in lockedFileAtStartIsNotDamaged; with it, both tests
    // expect reads under an exclusive lock to throw instead of waiting.
    kvn::SqliteStorageAdapter storage(kvn::SqliteStorageAdapter::defaultDirectory(), 200);
    QVERIFY(!storage.startupProblem());
    set(storage, kvn::StorageKeys::serversPref, json(R"([{"id":"1"}])"));
    set(storage, kvn::StorageKeys::locale, boost::json::value("de"));
    QVERIFY(get(storage, kvn::StorageKeys::locale).is_string());

    // ExclusiveLock opens its own connection and starts an exclusive transaction, so this adapter
    // cannot read the file until release().
    kvn::test::ExclusiveLock lock(storage.filePath());
    QVERIFY(lock.held());
    // A locked read throws instead of returning null, so a busy file is never taken for a value
    // that is absent; the same holds for getText.
    QVERIFY_THROWS_EXCEPTION(kvn::PlatformError, get(storage, kvn::StorageKeys::serversPref));
    QVERIFY_THROWS_EXCEPTION(kvn::PlatformError, kvn::test::waitFor(storage.getText(kvn::StorageKeys::locale)));
    // A value nobody could read has no mark: its reader reads it again.
    QVERIFY(!storage.revision(kvn::StorageKeys::serversPref));
    lock.release();
    // After the lock is released, the same adapter reads again without being reopened.
    QCOMPARE(*kvn::test::waitFor(storage.getText(kvn::StorageKeys::locale)), QByteArray("\"de\""));

    // Still unseen: a write would replace a value nobody could read. Other keys write as usual.
    try {
        set(storage, kvn::StorageKeys::serversPref, json("[]"));
        // Reaching this line means the write went through. The catch requires the error message to
        // name the refused key, while locale, which was read successfully, can still be written.
        QFAIL("a key whose read failed must not be written");
    } catch (const kvn::PlatformError &error) {
        QVERIFY2(error.message().contains(kvn::StorageKeys::serversPref), qPrintable(error.message()));
    }
    set(storage, kvn::StorageKeys::locale, boost::json::value("fr"));

    // A later read that succeeds makes the key writable again.
    QCOMPARE(kvn::compactJson(get(storage, kvn::StorageKeys::serversPref)), u"[{\"id\":\"1\"}]"_s);
    set(storage, kvn::StorageKeys::serversPref, json("[]"));
    QCOMPARE(kvn::compactJson(get(storage, kvn::StorageKeys::serversPref)), u"[]"_s);
}

void StorageAdapterTest::damagedFileIsKeptAside_data()
{
    // Three kinds of unusable file at startup: random bytes, a real database cut to half its
    // length, and a folder where the file should be.
    QTest::addColumn<QString>("damage");
    QTest::newRow("random bytes") << u"random"_s;
    QTest::newRow("truncated") << u"truncated"_s;
    QTest::newRow("a folder in its place") << u"folder"_s;
}

void StorageAdapterTest::damagedFileIsKeptAside()
{
    QFETCH(QString, damage);
    // The name comes from fileName(), so the test follows whatever name the adapter uses.
    const QString path = QDir(m_dir->path()).filePath(kvn::SqliteStorageAdapter::fileName());
    if (damage == u"random"_s) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // 64 KiB of random bytes: there is a file at the path, but it is not a database the
        // adapter can open.
        QByteArray bytes(64 * 1024, Qt::Uninitialized);
        for (char &byte : bytes)
            byte = char(QRandomGenerator::global()->bounded(256));
        file.write(bytes);
    } else if (damage == u"truncated"_s) {
        {
            kvn::SqliteStorageAdapter storage(m_dir->path());
            // 40 values of 2000 characters each make about 80,000 bytes of text, which pushes the
            // file above the 64 KiB checked next, so halving it surely cuts into its data.
            for (int i = 0; i < 40; ++i)
                set(storage, u"key%1"_s.arg(i), boost::json::value(kvn::toJsonString(QString(2000, QChar(u'a' + i % 26)))));
        }
        QFile file(path);
        QVERIFY(file.size() > 64 * 1024);
        QVERIFY(file.resize(file.size() / 2));
    } else {
        // A folder with a file inside, so the later check can show that the folder was moved as a
        // whole rather than made again.
        QVERIFY(QDir().mkpath(path));
        QFile inside(QDir(path).filePath(u"note.txt"_s));
        QVERIFY(inside.open(QIODevice::WriteOnly));
        inside.write("kept");
    }
    // before stays empty in the folder case; for a file it holds the exact bytes, so the copy
    // moved aside can be compared byte for byte.
    QByteArray before;
    if (QFileInfo(path).isFile()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        before = file.readAll();
    }

    kvn::SqliteStorageAdapter storage(m_dir->path());
    const std::optional<kvn::StorageProblem> problem = storage.startupProblem();
    // The adapter must report Damaged with the original path and a detail that is not empty, and
    // it must rename the bad file or folder to that path plus ".damaged-" and a suffix rather than
    // delete it.
    QVERIFY(problem);
    QCOMPARE(problem->kind, kvn::StorageProblem::Kind::Damaged);
    QCOMPARE(problem->filePath, path);
    QVERIFY(!problem->detail.isEmpty());
    QVERIFY2(problem->movedTo.startsWith(path + u".damaged-"_s), qPrintable(problem->movedTo));

    // The damaged file lies where the problem says, as it was.
    if (damage == u"folder"_s) {
        QFile inside(QDir(problem->movedTo).filePath(u"note.txt"_s));
        QVERIFY(inside.open(QIODevice::ReadOnly));
        QCOMPARE(inside.readAll(), QByteArray("kept"));
    } else {
        QFile kept(problem->movedTo);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QVERIFY(kept.readAll() == before);
    }

    // A fresh store in its place, starting from defaults.
    QVERIFY(!storage.inMemory());
    // key1 was written in the truncated case; null here shows that the new store starts empty
    // instead of saving any rows.
    QVERIFY(get(storage, u"key1"_s).is_null());
    set(storage, kvn::StorageKeys::locale, boost::json::value("de"));
    // Opened while the first adapter is still alive: the new file must be healthy, with no startup
    // problem, and must hold the locale just written.
    kvn::SqliteStorageAdapter reopened(m_dir->path());
    QVERIFY(!reopened.startupProblem());
    QCOMPARE(kvn::compactJson(get(reopened, kvn::StorageKeys::locale)), u"\"de\""_s);
}

void StorageAdapterTest::lockedFileAtStartIsNotDamaged()
{
    {
        // Writes a value and closes the adapter, so that a valid database exists before another
        // connection locks it.
        kvn::SqliteStorageAdapter storage(m_dir->path());
        set(storage, kvn::StorageKeys::locale, boost::json::value("de"));
    }
    const QString path = QDir(m_dir->path()).filePath(kvn::SqliteStorageAdapter::fileName());
    kvn::test::ExclusiveLock lock(path);
    QVERIFY(lock.held());
    kvn::SqliteStorageAdapter storage(m_dir->path(), 200);
    // A lock held by another connection at startup must not be taken for damage and must not send
    // the adapter into memory; only the read fails.
    QVERIFY(!storage.startupProblem());
    QVERIFY(!storage.inMemory());
    QVERIFY_THROWS_EXCEPTION(kvn::PlatformError, get(storage, kvn::StorageKeys::locale));
    lock.release();
    QCOMPARE(kvn::compactJson(get(storage, kvn::StorageKeys::locale)), u"\"de\""_s);
    // QDir::Files lists only files, and the database file is the only one, so no ".damaged-" copy
    // was made.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList { kvn::SqliteStorageAdapter::fileName() });
}

void StorageAdapterTest::perHostKeys()
{
    QCOMPARE(kvn::StorageKeys::history(u"  http://localhost:9200 "_s), u"kvn_http://localhost:9200"_s);
    QCOMPARE(kvn::StorageKeys::clusterMonitoring(u"https://es:9243\n"_s),
        u"kvn_cluster_monitoring_https://es:9243"_s);
}

QTEST_GUILESS_MAIN(StorageAdapterTest)
#include "storage_adapter_test.moc"
