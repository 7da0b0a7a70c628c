/*
 * Implements the key-value StorageAdapter on a SQLite file with one kv table of keys and compact
 * JSON text. The constructor opens and checks the file; when that fails it moves a damaged file
 * aside or falls back to an in-memory database, copying the file's rows when the file reads but
 * refuses writes, and records a StorageProblem. Every keyed read goes through readValue, which
 * tracks keys whose last read failed, and set() refuses those keys until a read succeeds. write()
 * runs each change in its own transaction and counts writes per key; revision() pairs that count
 * with SQLite's data_version.
 */
#include "platform/sqlite_storage_adapter.h"

#include <atomic>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>

#include "json/json.h"

using namespace Qt::StringLiterals;

namespace kvn {

namespace {

QString nextConnectionName()
{
    // Qt registers connections by name, so each adapter needs a distinct one; the atomic counter
    // keeps names unique across threads.
    static std::atomic<quint64> counter { 0 };
    return u"korvane-storage-%1"_s.arg(++counter);
}

QString queryError(const QSqlQuery &query)
{
    return query.lastError().text();
}

// SQLite's primary result codes that tell a lock, damage and a refused write apart.
constexpr int sqliteBusy = 5;
constexpr int sqliteLocked = 6;
constexpr int sqliteReadOnly = 8;
constexpr int sqliteCorrupt = 11;
constexpr int sqliteFull = 13;
constexpr int sqliteNotADatabase = 26;

int sqliteCode(const QSqlError &error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    // SQLite's extended codes keep the primary code in the low byte, so 261 (a busy variant) &
    // 0xff gives 5. Text that does not parse gives -1 and falls to the default branch of the
    // mapping.
    return ok ? (code & 0xff) : -1;
}

} // namespace

QString SqliteStorageAdapter::defaultDirectory()
{
    // An empty variable counts as unset.
    const QString overridden = qEnvironmentVariable("KORVANE_DATA_DIR");
    if (!overridden.isEmpty())
        return overridden;
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

SqliteStorageAdapter::SqliteStorageAdapter(const QString &directory, int busyTimeoutMs)
    : m_connectionName(nextConnectionName())
    , m_filePath(QDir(directory).filePath(fileName()))
    , m_busyTimeoutMs(busyTimeoutMs)
{
    // No usable folder means nothing can be written: Unwritable, an empty in-memory store, and no
    // copy.
    if (directory.isEmpty() || !QDir().mkpath(directory)) {
        m_problem = StorageProblem { StorageProblem::Kind::Unwritable, m_filePath,
            u"Cannot create the data folder: "_s + directory, {} };
        openInMemory(false);
        return;
    }
    const QFileInfo info(m_filePath);
    if (info.exists() && !info.isFile()) {
        // A folder (or anything else) where the file belongs: keep it, start a fresh file.
        const QString moved = moveAside(m_filePath);
        // An empty result means the rename failed: Unreadable and memory only. Otherwise the
        // problem is Damaged and a fresh file is opened at the freed path.
        m_problem = StorageProblem { moved.isEmpty() ? StorageProblem::Kind::Unreadable : StorageProblem::Kind::Damaged,
            m_filePath, u"Not a file"_s, moved };
        if (moved.isEmpty()) {
            openInMemory(false);
            return;
        }
    }
    QString detail;
    switch (openFile(detail)) {
    case OpenResult::Ok:
        return;
    case OpenResult::Busy:
        // Another running copy holds the file: it is not damaged; reads report the lock.
        return;
    case OpenResult::Damaged: {
        // The connection is closed before the rename so the file is not held open; if the rename
        // or a second open fails, the store runs in memory.
        closeDatabase();
        const QString moved = moveAside(m_filePath);
        m_problem = StorageProblem { moved.isEmpty() ? StorageProblem::Kind::Unreadable : StorageProblem::Kind::Damaged,
            m_filePath, detail, moved };
        QString again;
        if (moved.isEmpty() || openFile(again) != OpenResult::Ok) {
            closeDatabase();
            openInMemory(false);
        }
        return;
    }
    case OpenResult::Unreadable:
        // closeDatabase() removes the named connection before openInMemory() registers a new one
        // under the same name.
        closeDatabase();
        m_problem = StorageProblem { StorageProblem::Kind::Unreadable, m_filePath, detail, {} };
        openInMemory(false);
        return;
    case OpenResult::Unwritable:
        closeDatabase();
        m_problem = StorageProblem { StorageProblem::Kind::Unwritable, m_filePath, detail, {} };
        // true copies the file's rows so this run still sees the stored values.
        openInMemory(true);
        return;
    }
}

SqliteStorageAdapter::~SqliteStorageAdapter()
{
    closeDatabase();
}

SqliteStorageAdapter::OpenResult SqliteStorageAdapter::openFile(QString &detail)
{
    // Known codes decide the result; any other code depends on the step, so a failed write step
    // means Unwritable and a failed read step means Unreadable.
    const auto failed = [&detail](const QSqlError &error, bool writing) {
        detail = error.text();
        switch (sqliteCode(error)) {
        case sqliteBusy:
        case sqliteLocked:
            return OpenResult::Busy;
        case sqliteCorrupt:
        case sqliteNotADatabase:
            return OpenResult::Damaged;
        case sqliteReadOnly:
        case sqliteFull:
            return OpenResult::Unwritable;
        default:
            return writing ? OpenResult::Unwritable : OpenResult::Unreadable;
        }
    };

    m_db = QSqlDatabase::addDatabase(u"QSQLITE"_s, m_connectionName);
    m_db.setDatabaseName(m_filePath);
    // The timeout lets a briefly locked file be waited for before SQLite reports busy.
    m_db.setConnectOptions(u"QSQLITE_BUSY_TIMEOUT=%1"_s.arg(m_busyTimeoutMs));
    if (!m_db.open())
        return failed(m_db.lastError(), false);
    QSqlQuery query(m_db);
    // Values removed from the plain store (old credentials moved to the keychain) must not
    // linger in free pages of the file.
    query.exec(u"PRAGMA secure_delete = ON"_s);
    if (!query.exec(u"PRAGMA quick_check"_s))
        return failed(query.lastError(), false);
    // An intact file yields a single "ok" row; otherwise the first row describes the damage and
    // becomes the detail.
    if (!query.next() || query.value(0).toString() != u"ok"_s) {
        detail = query.lastError().isValid() ? query.lastError().text() : query.value(0).toString();
        return OpenResult::Damaged;
    }
    // Releases the check's statement before the same query object runs the next one.
    query.finish();
    if (!query.exec(u"CREATE TABLE IF NOT EXISTS kv (key TEXT PRIMARY KEY, value TEXT NOT NULL)"_s))
        return failed(query.lastError(), true);
    // Find out now, not at the first change the user makes, whether the file takes writes.
    if (!m_db.transaction())
        return failed(m_db.lastError(), true);
    QSqlQuery probe(m_db);
    // A throwaway row is written inside a transaction that is always rolled back, so the file is
    // unchanged whether the write succeeds or not.
    const bool written = probe.exec(u"INSERT OR REPLACE INTO kv (key, value) VALUES ('', '')"_s);
    const QSqlError probeError = probe.lastError();
    probe.finish();
    // The rollback comes before the result is checked, so no transaction stays open on either
    // path.
    m_db.rollback();
    if (!written)
        return failed(probeError, true);
    return OpenResult::Ok;
}

void SqliteStorageAdapter::openInMemory(bool copyFromFile)
{
    m_inMemory = true;
    // m_inMemory is set even if the open fails; failures are kept in m_openError, which reads and
    // writes report.
    m_db = QSqlDatabase::addDatabase(u"QSQLITE"_s, m_connectionName);
    m_db.setDatabaseName(u":memory:"_s);
    if (!m_db.open()) {
        m_openError = m_db.lastError().text();
        return;
    }
    QSqlQuery query(m_db);
    if (!query.exec(u"CREATE TABLE kv (key TEXT PRIMARY KEY, value TEXT NOT NULL)"_s)) {
        m_openError = queryError(query);
        return;
    }
    if (!copyFromFile)
        return;
    // A file that reads but takes no writes: this run still sees its values.
    const QString sourceName = m_connectionName + u"-source"_s;
    {
        QSqlDatabase source = QSqlDatabase::addDatabase(u"QSQLITE"_s, sourceName);
        source.setDatabaseName(m_filePath);
        source.setConnectOptions(u"QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=%1"_s.arg(m_busyTimeoutMs));
        if (source.open()) {
            QSqlQuery rows(source);
            if (rows.exec(u"SELECT key, value FROM kv"_s)) {
                QSqlQuery insert(m_db);
                insert.prepare(u"INSERT OR REPLACE INTO kv (key, value) VALUES (?, ?)"_s);
                // Rows are copied as their stored text, without parsing.
                while (rows.next()) {
                    insert.addBindValue(rows.value(0).toString());
                    insert.addBindValue(rows.value(1).toString());
                    insert.exec();
                }
            }
        }
        source.close();
    }
    QSqlDatabase::removeDatabase(sourceName);
}

void SqliteStorageAdapter::closeDatabase()
{
    if (m_db.isValid())
        m_db.close();
    // m_db is emptied before removeDatabase() so no handle still refers to the connection.
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connectionName);
}

QString SqliteStorageAdapter::moveAside(const QString &path)
{
    const QString stamp = QDateTime::currentDateTime().toString(u"yyyyMMdd-HHmmss"_s);
    // The name is path.damaged-STAMP, then path.damaged-STAMP-2, -3 and so on while a name is
    // taken.
    QString target = path + u".damaged-"_s + stamp;
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = path + u".damaged-"_s + stamp + u'-' + QString::number(n);
    // An empty return tells the caller the file could not be moved and is still in place.
    if (!QDir().rename(path, target))
        return {};
    // A journal left by the damaged file must not be played into the fresh one.
    for (const QString &suffix : { u"-journal"_s, u"-wal"_s, u"-shm"_s }) {
        if (QFileInfo::exists(path + suffix))
            QDir().rename(path + suffix, target + suffix);
    }
    return target;
}

bool SqliteStorageAdapter::readValue(QSqlQuery &query, const QString &column, const QString &key)
{
    if (!isOpen()) {
        markUnread(key, m_openError);
        throw PlatformError(u"The local store cannot be read: "_s + m_openError);
    }
    // The column is spliced into the SQL and the key is bound; callers pass only fixed column
    // expressions.
    query.prepare(u"SELECT %1 FROM kv WHERE key = ?"_s.arg(column));
    query.addBindValue(key);
    const bool ran = query.exec();
    const bool found = ran && query.next();
    // No row and no error means the key is absent; an error raised while stepping counts as a
    // failed read.
    if (!ran || (!found && query.lastError().isValid())) {
        const QString error = queryError(query);
        markUnread(key, error);
        throw PlatformError(u"The local store cannot be read: "_s + error);
    }
    // A successful read, even one that finds nothing, clears the key's unread mark.
    m_unreadKeys.remove(key);
    m_unread.keys.removeAll(key);
    return found;
}

QCoro::Task<boost::json::value> SqliteStorageAdapter::get(QString key)
{
    QSqlQuery query(m_db);
    if (!readValue(query, u"value"_s, key))
        co_return boost::json::value();
    JsonParseResult parsed = parseJson(query.value(0).toString());
    // Text that is not valid JSON is returned as null, the same as an absent key.
    co_return parsed.ok() ? std::move(*parsed.value) : boost::json::value();
}

QCoro::Task<std::optional<QByteArray>> SqliteStorageAdapter::getText(QString key)
{
    // A text column comes out of Qt as UTF-16; as a blob it is the stored bytes, which are
    // UTF-8 unless the file was made with another encoding.
    bool utf8 = false;
    // When the store is not open, utf8 stays false, and readValue() then throws anyway.
    if (isOpen()) {
        QSqlQuery encoding(m_db);
        utf8 = encoding.exec(u"PRAGMA encoding"_s) && encoding.next() && encoding.value(0).toString() == u"UTF-8"_s;
    }
    QSqlQuery query(m_db);
    if (!readValue(query, utf8 ? u"CAST(value AS BLOB)"_s : u"value"_s, key))
        co_return std::nullopt;
    // The UTF-8 blob is returned as raw bytes; otherwise the UTF-16 text is re-encoded.
    co_return utf8 ? query.value(0).toByteArray() : query.value(0).toString().toUtf8();
}

std::optional<StoredRevision> SqliteStorageAdapter::revision(const QString &key)
{
    // A value nobody could read has no mark to keep.
    if (!isOpen() || m_unreadKeys.contains(key))
        return std::nullopt;
    // Changes when another connection (another instance of the app) commits to the file; this
    // connection's own writes are counted per key.
    QSqlQuery query(m_db);
    if (!query.exec(u"PRAGMA data_version"_s) || !query.next()) {
        const QString error = queryError(query);
        throw PlatformError(u"The local store cannot be read: "_s + error);
    }
    // Both parts of the mark must match for a value to count as unchanged: the file-wide version
    // and this key's local write count.
    return StoredRevision { query.value(0).toLongLong(), m_writes.value(key) };
}

QCoro::Task<> SqliteStorageAdapter::set(QString key, boost::json::value value)
{
    // A key whose last read failed is never overwritten; a successful get() or remove() clears the
    // block.
    if (m_unreadKeys.contains(key)) {
        throw PlatformError(
            u"The local store did not write \"%1\": its stored value could not be read, and this would replace it."_s
                .arg(key));
    }
    const QString text = compactJson(value);
    // A failed write throws, and the error reaches the caller's await.
    write(u"INSERT OR REPLACE INTO kv (key, value) VALUES (?, ?)"_s, key, &text);
    co_return;
}

QCoro::Task<> SqliteStorageAdapter::remove(QString key)
{
    write(u"DELETE FROM kv WHERE key = ?"_s, key, nullptr);
    // Reached only if the delete succeeded, since write() throws otherwise.
    m_unreadKeys.remove(key); // known now: absent
    m_unread.keys.removeAll(key);
    co_return;
}

void SqliteStorageAdapter::markUnread(const QString &key, const QString &detail)
{
    m_unreadKeys.insert(key);
    if (!m_unread.keys.contains(key))
        m_unread.keys.append(key);
    // The keys keep the order they first failed in, and the detail always holds the latest error.
    m_unread.detail = detail;
}

void SqliteStorageAdapter::write(const QString &statement, const QString &key, const QString *value)
{
    if (!isOpen())
        throw PlatformError(u"The local store cannot be opened: "_s + m_openError);
    // Counted before it is tried: a value that might have changed is read again.
    ++m_writes[key];
    if (!m_db.transaction())
        throw PlatformError(u"The local store cannot be written: "_s + m_db.lastError().text());
    QSqlQuery query(m_db);
    query.prepare(statement);
    query.addBindValue(key);
    if (value)
        query.addBindValue(*value);
    if (!query.exec()) {
        const QString error = queryError(query);
        // The statement is finished before the rollback or commit so it does not hold the
        // transaction open.
        query.finish();
        m_db.rollback();
        throw PlatformError(u"The local store cannot be written: "_s + error);
    }
    query.finish();
    if (!m_db.commit()) {
        const QString error = m_db.lastError().text();
        // A failed commit is rolled back so the connection is never left inside a transaction.
        m_db.rollback();
        throw PlatformError(u"The local store cannot be written: "_s + error);
    }
}

} // namespace kvn
