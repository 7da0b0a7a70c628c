#pragma once

#include <optional>

#include <QHash>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include "platform/platform_context.h"
#include "platform/stored_text_reader.h"

namespace kvn {

// The key-value store on SQLite: one file korvane.sqlite with a table kv(key, value) holding
// each value's compact JSON text. Every write is one transaction, so a crash leaves either the
// old or the new value. Text that no longer parses reads as null.
//
// A file that is not a usable database is never written over: a damaged one is moved aside
// (korvane.sqlite.damaged-<time>) and a fresh one started; one that cannot be read or written
// is left alone and the run goes on in memory. startupProblem() tells what happened.
class SqliteStorageAdapter final : public StorageAdapter, public StoredTextReader
{
public:
    // Opens (creating when needed) korvane.sqlite in `directory`. A lock held by another
    // connection is waited for up to `busyTimeoutMs`.
    explicit SqliteStorageAdapter(const QString &directory, int busyTimeoutMs = 5000);
    ~SqliteStorageAdapter() override;
    SqliteStorageAdapter(const SqliteStorageAdapter &) = delete;
    SqliteStorageAdapter &operator=(const SqliteStorageAdapter &) = delete;

    // The folder of the user's application data, or KORVANE_DATA_DIR when that is set.
    static QString defaultDirectory();
    static QString fileName() { return QStringLiteral("korvane.sqlite"); }

    QString filePath() const { return m_filePath; }
    // False only when not even a store in memory could be had; openError() tells why.
    bool isOpen() const { return m_openError.isEmpty(); }
    QString openError() const { return m_openError; }
    // True when the values live in memory only, for this run.
    bool inMemory() const { return m_inMemory; }
    std::optional<StorageProblem> startupProblem() const override { return m_problem; }
    UnreadKeys unreadKeys() const override { return m_unread; }

    QCoro::Task<boost::json::value> get(QString key) override;
    QCoro::Task<std::optional<QByteArray>> getText(QString key) override;
    std::optional<StoredRevision> revision(const QString &key) override;
    // Throws PlatformError when the value cannot be written.
    QCoro::Task<> set(QString key, boost::json::value value) override;
    QCoro::Task<> remove(QString key) override;

private:
    enum class OpenResult { Ok, Busy, Damaged, Unreadable, Unwritable };
    OpenResult openFile(QString &detail);
    void openInMemory(bool copyFromFile);
    void closeDatabase();
    QString moveAside(const QString &path);
    void write(const QString &statement, const QString &key, const QString *value);
    void markUnread(const QString &key, const QString &detail);
    // Runs the read of one key; false when the key is absent. Throws as get() does.
    bool readValue(QSqlQuery &query, const QString &column, const QString &key);

    QString m_connectionName;
    QString m_filePath;
    QString m_openError;
    int m_busyTimeoutMs = 5000;
    bool m_inMemory = false;
    std::optional<StorageProblem> m_problem;
    // Keys whose last read failed: writing them would replace a value nobody has seen.
    QSet<QString> m_unreadKeys;
    QHash<QString, quint64> m_writes; // per key, for revision()
    UnreadKeys m_unread;
    QSqlDatabase m_db;
};

} // namespace kvn
