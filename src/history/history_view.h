#pragma once

#include <QList>
#include <QWidget>

#include "history/history_entry.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

// The History tab: the remembered queries of the host typed into the server bar, newest first;
// a click puts one back into its tab and runs it; the clear link forgets the host's history.
namespace kvn {

class Catalogue;
class ConnectionStore;
class HistoryApply;
class PlatformAdapter;
class StorageAdapter;

// "direct" entries: the preview text for the host, trailing blanks and line feeds removed.
QString directEntrySummary(const QString &host, const HistoryEntry &entry);

class HistoryView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HistoryView)

public:
    HistoryView(ConnectionStore &connection, HistoryApply &apply, StorageAdapter &storage, PlatformAdapter &platform,
        const Catalogue &catalogue, QWidget *parent = nullptr);
    ~HistoryView() override;

    const QList<HistoryEntry> &entries() const { return m_entries; }
    bool isLoading() const { return m_loading; }
    bool canClear() const;

    void reload();
    void clearHistory();

Q_SIGNALS:
    // The list shown changed (loaded, cleared).
    void entriesChanged();

private:
    void retranslate();
    void rebuild();

    ConnectionStore &m_connection;
    HistoryApply &m_apply;
    StorageAdapter &m_storage;
    PlatformAdapter &m_platform;
    const Catalogue &m_catalogue;

    QList<HistoryEntry> m_entries;
    bool m_loading = false;
    quint64 m_reads = 0;

    QPushButton *m_clear = nullptr;
    QLabel *m_status = nullptr;
    QVBoxLayout *m_list = nullptr;
};

} // namespace kvn
