/*
 * Restores and reruns queries when a host connects. The nested Hook is the HostConnectedHook
 * handed out by hostConnectedHook. It starts onHostConnected and emits hostConnectedHandled when
 * that task ends. On a first connection it reopens the first saved history entry for the host, and
 * only when both forms are empty. On a switch from another host it clears both result sets and
 * reruns the current tab's query. In these paths PUT and DELETE direct queries are never run on
 * their own.
 */
#include "history/history_apply.h"

#include <QPointer>

#include "connection/connection_hooks.h"
#include "connection/connection_store.h"
#include "constructor/constructor_store.h"
#include "direct/direct_query_store.h"
#include "history/history_entry.h"
#include "history/history_store.h"

using namespace Qt::StringLiterals;

namespace kvn {

class HistoryApply::Hook final : public HostConnectedHook
{
public:
    explicit Hook(HistoryApply &owner)
        : m_owner(owner)
    { }

    void onHostConnected(std::optional<QString> previousHost) override
    {
        // owner is also the context of the connection, so the completion callback is tied to the
        // owner's lifetime.
        HistoryApply *owner = &m_owner;
        QCoro::connect(owner->onHostConnected(std::move(previousHost)), owner,
            [owner] { Q_EMIT owner->hostConnectedHandled(); });
    }

private:
    HistoryApply &m_owner;
};

HistoryApply::HistoryApply(ConnectionStore &connection, ConstructorStore &constructor, DirectQueryStore &direct,
    StorageAdapter &storage, TabNavigator navigator, QObject *parent)
    : QObject(parent)
    , m_connection(connection)
    , m_constructor(constructor)
    , m_direct(direct)
    , m_storage(storage)
    , m_navigator(std::move(navigator))
    , m_hook(std::make_unique<Hook>(*this))
{ }

HistoryApply::~HistoryApply() = default;

HostConnectedHook &HistoryApply::hostConnectedHook()
{
    return *m_hook;
}

bool HistoryApply::shouldAutoRunHistoryEntry(const HistoryEntry &entry)
{
    if (entry.isConstructor())
        return true;
    const QString method = entry.directFields().method;
    // Constructor entries always run; a direct entry runs unless its method is PUT or DELETE, so
    // GET and POST run.
    return method != u"PUT" && method != u"DELETE";
}

bool HistoryApply::constructorFormHasQuery(const ConstructorStore &constructor)
{
    // A constructor form counts as filled when its index is not blank or it holds any filter
    // parts.
    return !constructor.query().index.trimmed().isEmpty() || !constructor.query().parts.isEmpty();
}

bool HistoryApply::directFormHasQuery(const DirectQueryStore &direct)
{
    return !direct.query().direct_url.trimmed().isEmpty() || !direct.query().direct_query.trimmed().isEmpty();
}

QCoro::Task<> HistoryApply::applyHistoryEntry(HistoryEntry entry)
{
    const bool run = shouldAutoRunHistoryEntry(entry);
    if (entry.isConstructor()) {
        m_constructor.restoreFromHistory(entry);
        if (m_navigator.openTab)
            m_navigator.openTab(u"constructor"_s);
        if (run)
            co_await m_constructor.search();
        co_return;
    }
    m_direct.restoreFromHistory(entry);
    if (m_navigator.openTab)
        m_navigator.openTab(u"direct"_s);
    if (run)
        co_await m_direct.exec();
}

QCoro::Task<> HistoryApply::restoreLastHistoryQuery()
{
    if (m_connection.status() != ConnectionStatus::Connected)
        co_return;
    const QString host = m_connection.host().trimmed();
    if (host.isEmpty())
        co_return;
    // Guards against this object being destroyed while loadHistory is awaited.
    QPointer<HistoryApply> self(this);
    QList<HistoryEntry> entries;
    try {
        entries = co_await loadHistory(m_storage, host);
    } catch (...) {
        // Entries are taken in the order loadHistory returns them, and the first one is applied.
        co_return; // an unreadable history reopens nothing
    }
    if (!self || entries.isEmpty())
        co_return;
    co_await applyHistoryEntry(entries.constFirst());
}

QCoro::Task<> HistoryApply::rerunCurrentFormQuery()
{
    // Results from the previous host are cleared even when nothing is rerun.
    m_constructor.clearResults();
    m_direct.clearResults();
    // Without a currentTab callback the tab is empty, matches neither branch, and nothing reruns.
    const QString tab = m_navigator.currentTab ? m_navigator.currentTab() : QString();
    if (tab == u"constructor") {
        if (constructorFormHasQuery(m_constructor) && m_constructor.indexSelected())
            co_await m_constructor.search();
    } else if (tab == u"direct") {
        const QString method = m_direct.query().direct_query_type;
        // A path that resolves to nothing, or a PUT or DELETE, leaves the cleared form as it is.
        if (resolveDirectPath(m_direct.query()).isEmpty() || method == u"PUT" || method == u"DELETE")
            co_return;
        co_await m_direct.exec();
    }
}

QCoro::Task<> HistoryApply::onHostConnected(std::optional<QString> previousHost)
{
    // An absent or blank previous host counts as a first connection.
    if (!previousHost || previousHost->trimmed().isEmpty()) {
        if (!constructorFormHasQuery(m_constructor) && !directFormHasQuery(m_direct))
            co_await restoreLastHistoryQuery();
        co_return;
    }
    co_await rerunCurrentFormQuery();
}

} // namespace kvn
