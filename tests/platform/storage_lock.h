#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

namespace kvn::test {

// Another connection holding the database file's exclusive lock, as a second running copy of
// the app in the middle of a write would; released when it goes out of scope or on release().
class ExclusiveLock final
{
public:
    explicit ExclusiveLock(const QString &filePath)
        : m_name(QStringLiteral("exclusive-lock-%1").arg(quintptr(this)))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(filePath);
        if (!db.open())
            return;
        QSqlQuery query(db);
        m_held = query.exec(QStringLiteral("BEGIN EXCLUSIVE"));
    }
    ~ExclusiveLock() { release(); }
    ExclusiveLock(const ExclusiveLock &) = delete;
    ExclusiveLock &operator=(const ExclusiveLock &) = delete;

    bool held() const { return m_held; }

    void release()
    {
        if (m_name.isEmpty())
            return;
        {
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            if (m_held) {
                QSqlQuery query(db);
                query.exec(QStringLiteral("ROLLBACK"));
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
        m_name.clear();
        m_held = false;
    }

private:
    QString m_name;
    bool m_held = false;
};

} // namespace kvn::test
