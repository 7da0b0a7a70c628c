#include "platform/sqlite_storage_adapter.h"

#include <atomic>

#include <QDir>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>

#include "json/json.h"

using namespace Qt::StringLiterals;

namespace kvn {

namespace {

QString nextConnectionName()
{
    static std::atomic<quint64> counter { 0 };
    return u"korvane-storage-%1"_s.arg(++counter);
}

QString queryError(const QSqlQuery &query)
{
    return query.lastError().text();
}

} // namespace

QString SqliteStorageAdapter::defaultDirectory()
{
    const QString overridden = qEnvironmentVariable("KORVANE_DATA_DIR");
    if (!overridden.isEmpty())
        return overridden;
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

SqliteStorageAdapter::SqliteStorageAdapter(const QString &directory)
    : m_connectionName(nextConnectionName())
    , m_filePath(QDir(directory).filePath(fileName()))
{
    if (directory.isEmpty() || !QDir().mkpath(directory)) {
        m_openError = u"Cannot create the data folder: "_s + directory;
        return;
    }
    m_db = QSqlDatabase::addDatabase(u"QSQLITE"_s, m_connectionName);
    m_db.setDatabaseName(m_filePath);
    // A second running copy of the app may hold the write lock for a moment.
    m_db.setConnectOptions(u"QSQLITE_BUSY_TIMEOUT=5000"_s);
    if (!m_db.open()) {
        m_openError = m_db.lastError().text();
        return;
    }
    QSqlQuery query(m_db);
    // Values removed from the plain store (old credentials moved to the keychain) must not
    // linger in free pages of the file.
    query.exec(u"PRAGMA secure_delete = ON"_s);
    if (!query.exec(u"CREATE TABLE IF NOT EXISTS kv (key TEXT PRIMARY KEY, value TEXT NOT NULL)"_s))
        m_openError = queryError(query);
}

SqliteStorageAdapter::~SqliteStorageAdapter()
{
    if (m_db.isValid())
        m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connectionName);
}

QCoro::Task<boost::json::value> SqliteStorageAdapter::get(QString key)
{
    if (!isOpen())
        co_return boost::json::value();
    QSqlQuery query(m_db);
    query.prepare(u"SELECT value FROM kv WHERE key = ?"_s);
    query.addBindValue(key);
    if (!query.exec() || !query.next())
        co_return boost::json::value();
    JsonParseResult parsed = parseJson(query.value(0).toString());
    co_return parsed.ok() ? std::move(*parsed.value) : boost::json::value();
}

QCoro::Task<> SqliteStorageAdapter::set(QString key, boost::json::value value)
{
    const QString text = compactJson(value);
    write(u"INSERT OR REPLACE INTO kv (key, value) VALUES (?, ?)"_s, key, &text);
    co_return;
}

QCoro::Task<> SqliteStorageAdapter::remove(QString key)
{
    write(u"DELETE FROM kv WHERE key = ?"_s, key, nullptr);
    co_return;
}

void SqliteStorageAdapter::write(const QString &statement, const QString &key, const QString *value)
{
    if (!isOpen())
        throw PlatformError(u"The local store cannot be opened: "_s + m_openError);
    if (!m_db.transaction())
        throw PlatformError(u"The local store cannot be written: "_s + m_db.lastError().text());
    QSqlQuery query(m_db);
    query.prepare(statement);
    query.addBindValue(key);
    if (value)
        query.addBindValue(*value);
    if (!query.exec()) {
        const QString error = queryError(query);
        query.finish();
        m_db.rollback();
        throw PlatformError(u"The local store cannot be written: "_s + error);
    }
    query.finish();
    if (!m_db.commit()) {
        const QString error = m_db.lastError().text();
        m_db.rollback();
        throw PlatformError(u"The local store cannot be written: "_s + error);
    }
}

} // namespace kvn
