#pragma once

#include <QSqlDatabase>
#include <QString>

#include "platform/platform_context.h"

namespace kvn {

// The key-value store on SQLite: one file korvane.sqlite with a table kv(key, value) holding
// each value's compact JSON text. Every write is one transaction, so a crash leaves either the
// old or the new value. Text that no longer parses reads as null.
class SqliteStorageAdapter final : public StorageAdapter
{
public:
    // Opens (creating when needed) korvane.sqlite in `directory`. When the database cannot be
    // opened, reads give null and writes throw PlatformError; openError() tells why.
    explicit SqliteStorageAdapter(const QString &directory);
    ~SqliteStorageAdapter() override;
    SqliteStorageAdapter(const SqliteStorageAdapter &) = delete;
    SqliteStorageAdapter &operator=(const SqliteStorageAdapter &) = delete;

    // The folder of the user's application data, or KORVANE_DATA_DIR when that is set.
    static QString defaultDirectory();
    static QString fileName() { return QStringLiteral("korvane.sqlite"); }

    QString filePath() const { return m_filePath; }
    bool isOpen() const { return m_openError.isEmpty(); }
    QString openError() const { return m_openError; }

    QCoro::Task<boost::json::value> get(QString key) override;
    // Throws PlatformError when the value cannot be written.
    QCoro::Task<> set(QString key, boost::json::value value) override;
    QCoro::Task<> remove(QString key) override;

private:
    void write(const QString &statement, const QString &key, const QString *value);

    QString m_connectionName;
    QString m_filePath;
    QString m_openError;
    QSqlDatabase m_db;
};

} // namespace kvn
