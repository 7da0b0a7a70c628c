#include <QtTest>

#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include "wait_for.h"

#include "platform/platform_context.h"
#include "platform/sqlite_storage_adapter.h"
#include "platform/storage_keys.h"
#include "json/json.h"

using namespace Qt::StringLiterals;

namespace {

boost::json::value json(const char *text)
{
    auto parsed = kvn::parseJson(std::string_view(text));
    if (!parsed.ok())
        qFatal("bad JSON in test: %s", text);
    return *parsed.value;
}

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
    bool done = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"damage"_s);
        db.setDatabaseName(filePath);
        if (db.open()) {
            QSqlQuery query(db);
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
    void unusableFolderFailsWritesClearly();
    void perHostKeys();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

void StorageAdapterTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    qputenv("KORVANE_DATA_DIR", QFile::encodeName(m_dir->path()));
}

void StorageAdapterTest::valuesSurviveReopening()
{
    const boost::json::value servers
        = json(R"([{"id":"a","name":"prod","host":"https://es:9200","group_id":null}])");
    const boost::json::value big = json(R"({"n":9007199254740993,"f":0.1,"text":"Grüße ✓ \"q\"\n"})");
    {
        kvn::SqliteStorageAdapter storage(kvn::SqliteStorageAdapter::defaultDirectory());
        QVERIFY2(storage.isOpen(), qPrintable(storage.openError()));
        QCOMPARE(storage.filePath(), QDir(m_dir->path()).filePath(u"korvane.sqlite"_s));
        set(storage, kvn::StorageKeys::serversPref, servers);
        set(storage, kvn::StorageKeys::locale, boost::json::value("de"));
        set(storage, u"mixed"_s, big);
        set(storage, u"removed"_s, boost::json::value(3));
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
    kvn::test::waitFor(storage.remove(u"never_written"_s));
    QVERIFY(get(storage, u"never_written"_s).is_null());
}

void StorageAdapterTest::damagedTextReadsAsNull_data()
{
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

    QVERIFY(damage(storage.filePath(), u"damaged"_s, damagedText));
    QVERIFY(get(storage, u"damaged"_s).is_null());
    QCOMPARE(kvn::compactJson(get(storage, u"intact"_s)), u"[1,2]"_s);

    // The owner writes the whole value again and the key is healthy.
    set(storage, u"damaged"_s, json(R"({"hosts":[]})"));
    QCOMPARE(kvn::compactJson(get(storage, u"damaged"_s)), u"{\"hosts\":[]}"_s);
}

void StorageAdapterTest::deviceIdIsCreatedOnceAndKept()
{
    QString first;
    {
        kvn::SqliteStorageAdapter storage(kvn::SqliteStorageAdapter::defaultDirectory());
        first = kvn::test::waitFor(kvn::ensureDeviceId(storage));
        static const QRegularExpression v4(
            u"^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"_s);
        QVERIFY2(v4.match(first).hasMatch(), qPrintable(first));
        QCOMPARE(kvn::toQString(get(storage, kvn::StorageKeys::desktopDeviceId).as_string()), first);
        QCOMPARE(kvn::test::waitFor(kvn::ensureDeviceId(storage)), first);
    }
    kvn::SqliteStorageAdapter reopened(kvn::SqliteStorageAdapter::defaultDirectory());
    QCOMPARE(kvn::test::waitFor(kvn::ensureDeviceId(reopened)), first);
}

void StorageAdapterTest::emptyDeviceIdIsReplaced()
{
    kvn::SqliteStorageAdapter storage(kvn::SqliteStorageAdapter::defaultDirectory());
    set(storage, kvn::StorageKeys::desktopDeviceId, boost::json::value(""));
    const QString id = kvn::test::waitFor(kvn::ensureDeviceId(storage));
    QCOMPARE(id.size(), 36);
    QCOMPARE(kvn::toQString(get(storage, kvn::StorageKeys::desktopDeviceId).as_string()), id);
}

void StorageAdapterTest::serversPersistenceUsesServersPref()
{
    kvn::SqliteStorageAdapter storage(kvn::SqliteStorageAdapter::defaultDirectory());
    kvn::ServersPersistence servers(storage);
    QVERIFY(kvn::test::waitFor(servers.load()).is_null());
    const boost::json::value list = json(R"([{"id":"g1","name":"Group","is_group":true}])");
    kvn::test::waitFor(servers.save(list));
    QCOMPARE(kvn::compactJson(kvn::test::waitFor(servers.load())), kvn::compactJson(list));
    QCOMPARE(kvn::compactJson(get(storage, u"serversPref"_s)), kvn::compactJson(list));
}

void StorageAdapterTest::unusableFolderFailsWritesClearly()
{
    // A file where the folder should be.
    const QString blocked = QDir(m_dir->path()).filePath(u"not-a-folder"_s);
    QFile file(blocked);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    kvn::SqliteStorageAdapter storage(blocked);
    QVERIFY(!storage.isOpen());
    QVERIFY(get(storage, u"anything"_s).is_null());
    try {
        set(storage, u"anything"_s, boost::json::value(1));
        QFAIL("writing into an unusable folder must fail");
    } catch (const kvn::PlatformError &error) {
        QVERIFY2(error.message().contains(blocked), qPrintable(error.message()));
    }
}

void StorageAdapterTest::perHostKeys()
{
    QCOMPARE(kvn::StorageKeys::history(u"  http://localhost:9200 "_s), u"kvn_http://localhost:9200"_s);
    QCOMPARE(kvn::StorageKeys::clusterMonitoring(u"https://es:9243\n"_s),
        u"kvn_cluster_monitoring_https://es:9243"_s);
}

QTEST_GUILESS_MAIN(StorageAdapterTest)
#include "storage_adapter_test.moc"
