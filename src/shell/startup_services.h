#pragma once

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

namespace kvn {

class PlatformContext;
class StorageAdapter;
struct StorageProblem;
struct UnreadKeys;

// The two background services run once after the layout is shown; neither ever fails towards
// its caller. Their failures go to the diagnostic output only, as "[usage-tracking] …" and
// "[updater] …" lines.
QCoro::Task<> sendUsagePing(PlatformContext &context);
QCoro::Task<> runUpdateCheck(PlatformContext &context);

// What happened to the local store's file at start: which file, what failed and, for a damaged
// one, where it was kept.
QString storageProblemMessage(const StorageProblem &problem);
// Shows that once in a message dialog; nothing when the store opened as it was.
QCoro::Task<> reportStorageProblem(PlatformContext &context);

// What the reads so far could not read from the local store, naming each setting as the user
// knows it; empty when every read succeeded.
QString unreadKeysMessage(const UnreadKeys &unread);
// Shows that once in a message dialog; nothing when every read succeeded.
QCoro::Task<> reportUnreadKeys(PlatformContext &context);

// "windows", "macos", "linux" or "unknown" from texts naming the operating system, tested in
// that order.
QString platformName(const QString &description, const QString &extra);
// The same for the running system.
QString platformName();

// https://<host>/api/desktop-active; empty for an empty host, which turns the ping off.
QString usageEndpointFor(const QString &websiteHost);

// Whether the user lets the usage ping run: on unless switched off in the settings panel.
QCoro::Task<bool> usagePingEnabled(StorageAdapter &storage);

// The settings panel's switch for the usage ping, persisted under "usage_ping_enabled".
class UsagePingStore final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UsagePingStore)

public:
    static QString storeId() { return QStringLiteral("usage-ping"); }

    explicit UsagePingStore(StorageAdapter &storage, QObject *parent = nullptr);

    QString id() const { return storeId(); }
    bool enabled() const { return m_enabled; }
    QCoro::Task<> load();
    // Shown at once; stored before the task completes.
    QCoro::Task<> setEnabled(bool enabled);

Q_SIGNALS:
    void enabledChanged(bool enabled);

private:
    StorageAdapter &m_storage;
    bool m_enabled = true;
};

} // namespace kvn
