#pragma once

#include <functional>

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include "history/history_entry.h"

// The per-host list of executed queries: stateless operations over the key-value store. Each
// host's list is one JSON array under "kvn_" + the trimmed host, newest first, at most
// historyLimit entries, no two equal.
namespace kvn {

class StorageAdapter;

inline constexpr int historyLimit = 20;

// "kvn_" + the host with blanks around it removed; nothing else is normalised here.
QString historyStorageKey(const QString &host);

// Puts the entry in front, removing an equal older one and cutting the list to `limit`.
// Adds (and clears) of one host run one after the other, so none is lost. A failed read or
// write of the store is passed on, and then nothing is written.
QCoro::Task<> addHistoryEntry(
    StorageAdapter &storage, QString host, HistoryEntry entry, int limit = historyLimit);
// Newest first; a blank host reads nothing. A stored value that is not a list reads as empty,
// and damaged elements are dropped one by one. A failed read of the store is passed on.
QCoro::Task<QList<HistoryEntry>> loadHistory(StorageAdapter &storage, QString host);
// Removes the host's whole history; a blank host touches nothing.
QCoro::Task<> clearHostHistory(StorageAdapter &storage, QString host);

// The title of an entry: the trimmed index, or for a direct entry the trimmed direct_index,
// else the trimmed direct_url. May be empty.
QString historyEntryLabel(const HistoryEntry &entry);

// The translated pieces of a summary; the history tab fills them from the catalogue.
struct HistorySummaryTexts
{
    QString selectedFieldsAll;
    std::function<QString(const QString &joinedNames)> selectedFields;
    QString filtersHeading;
    QString noFilters;
};

// "Selected fields: …", "Filters:", then "- <summary>" per part (or the no-filters line).
QString constructorEntrySummary(const HistoryEntry &entry, const HistorySummaryTexts &texts);

} // namespace kvn
