#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

namespace kvn {

class ConnectionStore;
class ConstructorStore;
class DirectQueryStore;
class HistoryEntry;
class HostConnectedHook;
class StorageAdapter;

// Which tab is shown and how to show another, by route name ("constructor", "direct", …). The
// shell's navigation stands behind it.
struct TabNavigator
{
    std::function<QString()> currentTab;
    std::function<void(const QString &name)> openTab;
};

// Puts remembered queries back into their tab and runs them: when the user clicks an entry,
// when the first cluster of a run is connected with both forms empty (its newest entry), and
// when the user moves to another cluster (the visible tab's query again). No state of its own.
class HistoryApply final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HistoryApply)

public:
    HistoryApply(ConnectionStore &connection, ConstructorStore &constructor, DirectQueryStore &direct,
        StorageAdapter &storage, TabNavigator navigator, QObject *parent = nullptr);
    ~HistoryApply() override;

    // What the connection store calls after a connect to another host (the shell plugs it in).
    HostConnectedHook &hostConnectedHook();

    // Constructor entries always; direct entries unless their method is PUT or DELETE.
    static bool shouldAutoRunHistoryEntry(const HistoryEntry &entry);
    static bool constructorFormHasQuery(const ConstructorStore &constructor);
    static bool directFormHasQuery(const DirectQueryStore &direct);

    // Each finishes its steps in order and never throws; failures show in the query's own tab.
    QCoro::Task<> applyHistoryEntry(HistoryEntry entry);
    QCoro::Task<> restoreLastHistoryQuery();
    QCoro::Task<> rerunCurrentFormQuery();
    QCoro::Task<> onHostConnected(std::optional<QString> previousHost);

Q_SIGNALS:
    // A reaction to a connect has finished (tests wait for it).
    void hostConnectedHandled();

private:
    class Hook;

    ConnectionStore &m_connection;
    ConstructorStore &m_constructor;
    DirectQueryStore &m_direct;
    StorageAdapter &m_storage;
    TabNavigator m_navigator;
    std::unique_ptr<Hook> m_hook;
};

} // namespace kvn
