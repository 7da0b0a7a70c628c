/*
 * The constructor tab's store holds the search form, the index chooser flags, the last search
 * outcome and the result layout, and hands mapping and catalogue work to ClusterDataStore. Form
 * edits go through applyIndexText and watchIndex or the on…Changed helpers, which mostly set page
 * 1 and emit the specific signal before queryChanged. search() awaits the index mapping, resolves
 * nested field paths in the form, posts the body and applies the answer only when its ticket is
 * newer than the last applied one. A successful, applied search is then written to history. The
 * column preference is read and written through StorageAdapter.
 */
#include "constructor/constructor_store.h"

#include <cmath>
#include <utility>

#include <boost/json/array.hpp>

#include <QLocale>
#include <QPointer>

#include "connection/connection_logic.h"
#include "connection/connection_store.h"
#include "constructor/cluster_data_store.h"
#include "history/history_entry.h"
#include "history/history_store.h"
#include "i18n/translate.h"
#include "platform/platform_context.h"
#include "platform/storage_keys.h"
#include "json/json.h"
#include "json/json_background.h"

using namespace Qt::StringLiterals;

namespace kvn {

namespace {

// These are translation keys, not text: resultErrorText() passes a key through translate() only
// when no detail is set.
const QString notConnectedKey = u"connection.notConnected"_s;
const QString selectIndexKey = u"constructor.selectIndex"_s;
const QString searchFailedKey = u"constructor.searchFailed"_s;

// parseInt of the stored value's text: blanks and a sign, then digits up to the first other
// character; nothing readable gives nothing.
std::optional<long long> leadingInteger(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    bool negative = false;
    // A sign is consumed only right after the blanks, so "  -42px" gives -42, while "+" alone or
    // "abc" gives nothing because no digit follows.
    if (i < text.size() && (text.at(i) == u'+' || text.at(i) == u'-'))
        negative = text.at(i++) == u'-';
    long long value = 0;
    qsizetype digits = 0;
    // Stops after 18 digits, which keeps the value below 10^18 and inside long long. Later digits
    // are ignored, not rejected.
    while (i < text.size() && text.at(i) >= u'0' && text.at(i) <= u'9' && digits < 18) {
        value = value * 10 + (text.at(i).unicode() - u'0');
        ++i;
        ++digits;
    }
    if (digits == 0)
        return std::nullopt;
    return negative ? -value : value;
}

int normaliseStoredColumns(const boost::json::value &stored)
{
    // Examples: 2.0 gives 2, the string "3 cols" gives 3, 2.5 gives 1, null reads as empty text
    // and gives 1.
    double number = 0;
    if (stored.is_number()) {
        number = stored.to_number<double>();
    } else {
        QString text;
        if (stored.is_string())
            text = toQString(stored.get_string());
        else if (!stored.is_null())
            text = compactJson(stored);
        const std::optional<long long> read = leadingInteger(text);
        if (!read)
            return 1;
        number = double(*read);
    }
    // Only exactly 2 or 3 pass, so a stored 4 or -2 becomes 1.
    return number == 2 || number == 3 ? int(number) : 1;
}

// The error body pretty-printed when the whole of it is JSON, else as received.
QString errorDetailOf(const HttpResponse &response)
{
    const QString raw = response.rawText();
    // An empty body falls back to the status, such as "HTTP 404".
    if (raw.isEmpty())
        return u"HTTP "_s + QString::number(response.status);
    const QString trimmed = raw.trimmed();
    const JsonParseResult parsed = parseJson(trimmed);
    // A body of only blanks trims to nothing, so it is returned as received rather than parsed.
    if (!trimmed.isEmpty() && parsed.ok())
        return prettyJson(*parsed.value);
    return raw;
}

} // namespace

ConstructorStore::ConstructorStore(
    ConnectionStore &connection, ClusterDataStore &clusterData, StorageAdapter &storage, QObject *parent)
    : QObject(parent)
    , m_connection(connection)
    , m_clusterData(clusterData)
    , m_storage(storage)
    , m_transfer(new HttpTransfer(this))
{
    // A name typed in full (or restored) before the catalogue arrived gets its mapping once the
    // catalogue knows it.
    connect(&m_clusterData, &ClusterDataStore::catalogueChanged, this, [this] {
        // Runs on every catalogue change, including resets. It loads a mapping only for a name the
        // new catalogue knows and whose mapping is not already the loaded one.
        const QString index = m_query.index.trimmed();
        if (!index.isEmpty() && m_clusterData.contains(index) && m_clusterData.loadedMappingFor() != index)
            loadMappingOf(index);
        // The filtered tables depend on the catalogue, so the chooser is told to redraw even when
        // no mapping load starts.
        Q_EMIT chooserChanged();
    });
}

ConstructorStore::~ConstructorStore() = default;

// ---- Form ----

void ConstructorStore::setIndexText(const QString &text)
{
    // Identical text returns early, so re-setting the same text neither resets the page nor emits.
    if (text == m_query.index)
        return;
    applyIndexText(text);
    emitQueryChanged();
}

void ConstructorStore::applyIndexText(const QString &text)
{
    m_query.index = text;
    // watchIndex runs before indexTextChanged, so listeners already see page 1 and the mapping
    // cleared or requested. An unknown, non-empty name leaves the mapping untouched until the
    // catalogue learns it.
    watchIndex();
    Q_EMIT indexTextChanged(text);
}

void ConstructorStore::watchIndex()
{
    m_query.page = 1;
    const QString index = m_query.index.trimmed();
    if (index.isEmpty())
        m_clusterData.clearMapping();
    else if (m_clusterData.contains(index))
        loadMappingOf(index);
}

void ConstructorStore::loadMappingOf(const QString &index)
{
    // The task is started and left to run on its own; its outcome reaches the UI through the
    // cluster store's mappingChanged.
    QCoro::connect(m_clusterData.loadMapping(index), this, [] {});
}

void ConstructorStore::setIndex(const QString &name)
{
    if (name != m_query.index)
        applyIndexText(name);
    m_query.page = 1;
    // A pick closes the tables; unlike watchIndex, the mapping is requested even for a name the
    // catalogue does not contain.
    setShowIndexVariants(false);
    // Joins the load the index watch may have started for the same name.
    loadMappingOf(name);
    emitQueryChanged();
}

void ConstructorStore::clearIndex()
{
    m_query.parts.clear();
    m_query.sourceFields.clear();
    if (!m_query.index.isEmpty())
        applyIndexText(QString());
    m_query.page = 1;
    setShowIndexVariants(true);
    clearResults();
    setShowQueryPreview(false);
    // Needed when the text was already empty: applyIndexText is then skipped, so watchIndex would
    // not clear the mapping.
    m_clusterData.clearMapping();
    Q_EMIT partsChanged();
    Q_EMIT sourceFieldsChanged();
    emitQueryChanged();
}

void ConstructorStore::onIndexFocus()
{
    setShowIndexVariants(true);
}

void ConstructorStore::onIndexBlur()
{
    setShowIndexVariants(false);
}

void ConstructorStore::setSize(double size)
{
    if (size == m_query.size)
        return;
    m_query.size = size;
    emitQueryChanged();
}

void ConstructorStore::setPage(double page)
{
    if (page == m_query.page)
        return;
    m_query.page = page;
    emitQueryChanged();
}

void ConstructorStore::addFilter()
{
    FilterPart part = newFilterPart();
    // With exactly one type known for the index, a new part starts with it; with none or several,
    // the part keeps its default type.
    if (m_clusterData.indexTypes().size() == 1)
        part.type = m_clusterData.indexTypes().constFirst();
    m_query.parts.append(std::move(part));
    resetPage();
    Q_EMIT partsChanged();
    emitQueryChanged();
}

void ConstructorStore::removeFilter(int position)
{
    // Positions outside the list are ignored without any signal.
    if (position < 0 || position >= m_query.parts.size())
        return;
    m_query.parts.removeAt(position);
    resetPage();
    Q_EMIT partsChanged();
    emitQueryChanged();
}

void ConstructorStore::clearFilters()
{
    m_query.parts.clear();
    resetPage();
    Q_EMIT partsChanged();
    emitQueryChanged();
}

void ConstructorStore::setPart(int position, const FilterPart &part)
{
    if (position < 0 || position >= m_query.parts.size())
        return;
    m_query.parts[position] = part;
    onPartsChanged();
}

void ConstructorStore::setPartType(int position, const std::optional<QString> &type)
{
    if (position < 0 || position >= m_query.parts.size())
        return;
    m_query.parts[position].type = type;
    onPartTypeChange(position);
}

void ConstructorStore::onPartsChanged()
{
    resetPage();
    Q_EMIT partsChanged();
    emitQueryChanged();
}

void ConstructorStore::onPartTypeChange(int position)
{
    resetPage();
    const QString index = m_query.index.trimmed();
    // Reloads only when the part has a field and the index is in the catalogue. loadMapping itself
    // returns early when that index's fields are already loaded.
    if (position >= 0 && position < m_query.parts.size() && !m_query.parts.at(position).field.trimmed().isEmpty()
        && m_clusterData.contains(index))
        loadMappingOf(index);
    Q_EMIT partsChanged();
    emitQueryChanged();
}

void ConstructorStore::addSourceField(const QString &name)
{
    const QString trimmed = name.trimmed();
    // Names are compared after trimming, so " title " is dropped when "title" is present.
    if (trimmed.isEmpty() || m_query.sourceFields.contains(trimmed))
        return;
    m_query.sourceFields.append(trimmed);
    onSourceFieldsChanged();
}

void ConstructorStore::removeSourceField(int position)
{
    // An empty list returns silently, but a bad position on a non-empty list still resets the page
    // and emits.
    if (m_query.sourceFields.isEmpty())
        return;
    if (position >= 0 && position < m_query.sourceFields.size())
        m_query.sourceFields.removeAt(position);
    onSourceFieldsChanged();
}

void ConstructorStore::replaceSourceField(int position, const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty() || position < 0 || position >= m_query.sourceFields.size())
        return;
    const qsizetype other = m_query.sourceFields.indexOf(trimmed);
    // Example: ["a","b"] with position 0 replaced by "b" finds "b" at 1 and removes position 0,
    // leaving ["b"].
    if (other >= 0 && other != position)
        m_query.sourceFields.removeAt(position); // the two merge
    else
        m_query.sourceFields[position] = trimmed;
    onSourceFieldsChanged();
}

void ConstructorStore::clearSourceFields()
{
    m_query.sourceFields.clear();
    onSourceFieldsChanged();
}

void ConstructorStore::onSourceFieldsChanged()
{
    resetPage();
    Q_EMIT sourceFieldsChanged();
    emitQueryChanged();
}

void ConstructorStore::restoreFromHistory(const HistoryEntry &entry)
{
    if (!entry.isConstructor())
        return;
    const ConstructorQuery stored = entry.constructorQuery();
    const bool indexChanges = stored.index != m_query.index;
    m_query.size = stored.size;
    m_query.page = stored.page;
    m_query.parts = stored.parts;
    m_query.sourceFields = normaliseFieldList(stored.sourceFields);
    clearResults();
    setShowQueryPreview(false);
    // applyIndexText runs watchIndex, which sets page 1 over the stored page; entries written by
    // recordHistory carry page 1 anyway.
    if (indexChanges)
        applyIndexText(stored.index);
    Q_EMIT partsChanged();
    Q_EMIT sourceFieldsChanged();
    emitQueryChanged();
}

void ConstructorStore::resetPage()
{
    m_query.page = 1;
}

void ConstructorStore::emitQueryChanged()
{
    Q_EMIT queryChanged();
}

// ---- Chooser and preview ----

void ConstructorStore::setIndexesShowMode(const QString &mode)
{
    // Unknown mode names are ignored.
    if (mode == m_indexesShowMode || (mode != u"groupByAlias" && mode != u"indexList"))
        return;
    m_indexesShowMode = mode;
    Q_EMIT chooserChanged();
}

void ConstructorStore::setShowIndexVariants(bool show)
{
    if (show == m_showIndexVariants)
        return;
    m_showIndexVariants = show;
    Q_EMIT chooserChanged();
}

void ConstructorStore::setShowQueryPreview(bool show)
{
    if (show == m_showQueryPreview)
        return;
    m_showQueryPreview = show;
    Q_EMIT showQueryPreviewChanged(show);
}

// ---- Derived ----

bool ConstructorStore::indexSelected() const
{
    return !m_query.index.trimmed().isEmpty();
}

bool ConstructorStore::indexExists() const
{
    return m_clusterData.contains(m_query.index);
}

bool ConstructorStore::canShowIndexes() const
{
    // The tables show when asked for, or while the typed text is not a catalogue name.
    return m_showIndexVariants || !indexExists();
}

double ConstructorStore::totalPages() const
{
    // Example: a total of 45 with size 10 gives ceil(4.5) = 5. The negated test also rejects a NaN
    // size.
    if (!m_resultsTotal || *m_resultsTotal == 0 || !(m_query.size >= 1))
        return 0;
    return std::ceil(*m_resultsTotal / m_query.size);
}

QString ConstructorStore::queryPreviewCurl() const
{
    // Resolves on a copy, so the preview shows resolved paths without changing the form; search()
    // resolves on the form itself.
    ConstructorQuery query = m_query;
    resolveNestedPathsByIndex(query.parts, *m_clusterData.fieldIndex());
    return constructorCurl(m_connection.host(), query);
}

QList<IndexEntry> ConstructorStore::filteredIndexes() const
{
    return filterIndexEntries(m_clusterData.indexes(), m_query.index);
}

QList<AliasGroup> ConstructorStore::filteredAliases() const
{
    return filterAliasGroups(m_clusterData.aliases(), m_query.index);
}

// ---- Search ----

QString ConstructorStore::resultErrorText() const
{
    // HTTP error answers set only a detail, so the body wins over any key.
    if (m_resultErrorDetail && !m_resultErrorDetail->isEmpty())
        return *m_resultErrorDetail;
    if (m_resultErrorKey)
        return translate(*m_resultErrorKey);
    return QString();
}

void ConstructorStore::setError(std::optional<QString> key, std::optional<QString> detail)
{
    m_resultErrorKey = std::move(key);
    m_resultErrorDetail = std::move(detail);
    Q_EMIT resultsChanged();
}

void ConstructorStore::clearResults()
{
    const bool wasSearching = searching();
    m_searchHits.reset();
    m_resultData.reset();
    m_resultsTotal.reset();
    m_resultsTime.reset();
    m_resultErrorKey.reset();
    m_resultErrorDetail.reset();
    m_collapsed.clear();
    // Answers of searches still under way no longer count.
    m_newestApplied = m_searchesStarted;
    m_runningSearches.clear();
    Q_EMIT resultsChanged();
    Q_EMIT collapsedResultsChanged();
    if (wasSearching)
        Q_EMIT searchingChanged(false);
}

QCoro::Task<> ConstructorStore::search()
{
    if (m_connection.status() != ConnectionStatus::Connected || !m_connection.connectedHost()) {
        setError(notConnectedKey, std::nullopt);
        co_return;
    }
    if (!searchPath(m_query)) {
        setError(selectIndexKey, std::nullopt);
        co_return;
    }
    QPointer<ConstructorStore> self(this);
    const QString index = m_query.index.trimmed();
    // Only catalogue names wait for a mapping, and a load of the same index already under way is
    // joined rather than repeated.
    if (m_clusterData.contains(index))
        co_await m_clusterData.loadMapping(index);
    if (!self)
        co_return;
    const QList<FilterPart> before = m_query.parts;
    // Rewrites the form's parts in place, so the user sees resolved paths; partsChanged is emitted
    // only when something changed.
    resolveNestedPathsByIndex(m_query.parts, *m_clusterData.fieldIndex());
    if (m_query.parts != before)
        Q_EMIT partsChanged();

    // Recomputed: the form may have changed while the mapping loaded.
    const std::optional<QString> path = searchPath(m_query);
    const std::optional<QString> host = m_connection.connectedHost();
    if (!path || !host) {
        // A missing path reports the index key first; otherwise the host vanished while the
        // mapping loaded.
        setError(path ? notConnectedKey : selectIndexKey, std::nullopt);
        co_return;
    }
    const ConstructorQuery sent = m_query;
    const quint64 ticket = ++m_searchesStarted;
    m_runningSearches.insert(ticket);
    // searchingChanged(true) is sent only when the first of overlapping searches starts.
    if (m_runningSearches.size() == 1)
        Q_EMIT searchingChanged(true);
    m_resultErrorKey.reset();
    m_resultErrorDetail.reset();
    // Kept for a cancelled search, which shows it again.
    const JsonPointer previousHits = std::exchange(m_searchHits, nullptr);
    const JsonPointer previousData = std::exchange(m_resultData, nullptr);
    const std::optional<double> previousTotal = std::exchange(m_resultsTotal, std::nullopt);
    const std::optional<QString> previousTime = std::exchange(m_resultsTime, std::nullopt);
    Q_EMIT resultsChanged();

    HttpRequest request;
    // All searches share one transfer object; its aborted state selects the restore branch below.
    request.transfer = m_transfer;
    request.url = joinUrl(*host, *path);
    request.method = u"POST"_s;
    request.headers.append({ u"Content-Type"_s, u"application/json"_s });
    request.body = compactJson(boost::json::value(buildSearchBody(sent)));
    // Held whole through shareJson; what outlives it is copied to the heap (compare, exports).
    request.jsonInArena = true;

    std::optional<HttpResponse> response;
    std::optional<QString> transportFailure;
    bool failed = false;
    try {
        response = co_await m_connection.authenticatedHttp().request(request);
    } catch (...) {
        failed = true;
        transportFailure = errorMessageOf(std::current_exception());
    }
    if (!self)
        co_return;

    // Stale: a newer search completed meanwhile, or the results were cleared.
    const bool applies = ticket > m_newestApplied;
    if (applies) {
        // Example: with searches 3 and 4 running, 4 finishing first sets this to 4, so 3 later
        // fails "3 > 4" and is dropped.
        m_newestApplied = ticket;
        // An aborted transfer counts as a cancel: the result shown before is put back and no error
        // is set.
        if (failed && m_transfer->wasAborted()) {
            m_searchHits = previousHits;
            m_resultData = previousData;
            m_resultsTotal = previousTotal;
            m_resultsTime = previousTime;
        } else if (failed) {
            m_resultErrorKey = searchFailedKey;
            m_resultErrorDetail = transportFailure;
        } else if (!response->ok) {
            // The key is cleared, so resultErrorText shows the server's body or its status line.
            m_resultErrorKey.reset();
            m_resultErrorDetail = errorDetailOf(*response);
        } else {
            // A large answer is freed on a worker thread once nothing shows it any more.
            auto data = shareJson(std::move(response->data), response->bodyBytes());
            const bool hasBody = response->bodyBytes() > 0;
            const boost::json::value *hits = nullptr;
            const boost::json::value *total = nullptr;
            if (const boost::json::value *outer = jsonMember(*data, "hits")) {
                hits = jsonMember(*outer, "hits");
                total = jsonMember(*outer, "total");
            }
            // The aliasing shared_ptr keeps the whole response alive while pointing at the nested
            // hits. Without hits.hits as an array, an empty array stands in, so the view shows
            // zero hits.
            m_searchHits = hits && hits->is_array() ? JsonPointer(data, hits)
                                                    : std::make_shared<const boost::json::value>(boost::json::array());
            // An empty body leaves no raw data, even though hits still holds an empty array.
            m_resultData = hasBody ? data : nullptr;
            m_resultsTotal = hitsTotal(total);
            m_resultsTime = QLocale::system().toString(QDateTime::currentDateTime(), QLocale::ShortFormat);
            m_collapsed.clear();
            Q_EMIT collapsedResultsChanged();
        }
        Q_EMIT resultsChanged();
    }

    // Only applied, successful searches reach history; errors, cancels and stale answers do not.
    if (applies && !failed && response->ok) {
        try {
            co_await recordHistory(*host, sent);
        } catch (...) {
            if (!self)
                co_return;
            // A newer search may have applied during the history write; only the newest one
            // replaces its results with the error.
            if (ticket == m_newestApplied) {
                m_searchHits.reset();
                m_resultData.reset();
                m_resultsTotal.reset();
                m_resultsTime.reset();
                m_resultErrorKey = searchFailedKey;
                m_resultErrorDetail = errorMessageOf(std::current_exception());
                Q_EMIT resultsChanged();
            }
        }
        if (!self)
            co_return;
    }

    // remove() is false when clearResults already dropped this ticket. Otherwise
    // searchingChanged(false) fires once the last running search ends.
    if (m_runningSearches.remove(ticket) && m_runningSearches.isEmpty())
        Q_EMIT searchingChanged(false);
}

QCoro::Task<> ConstructorStore::recordHistory(QString host, ConstructorQuery sent)
{
    // Page 1 always: paging through one search keeps one entry.
    sent.page = 1;
    // History entries keep a normalised field list, whatever the form holds.
    sent.sourceFields = normaliseFieldList(sent.sourceFields);
    co_await addHistoryEntry(m_storage, host, HistoryEntry::fromConstructorQuery(sent));
}

QCoro::Task<> ConstructorStore::changePage(int step)
{
    const double page = m_query.page + step;
    // Example: total 45, size 10 gives 5 pages, so step +1 from page 5 stops here. Without a known
    // total, forward paging is allowed.
    if (page < 1)
        co_return;
    const double pages = totalPages();
    if (m_resultsTotal && *m_resultsTotal != 0 && pages > 0 && page > pages)
        co_return;
    m_query.page = page;
    emitQueryChanged();
    co_await search();
}

// ---- Result presentation ----

void ConstructorStore::toggleResultCollapsed(int position)
{
    // QSet::remove reports presence, so one lookup both tests and toggles.
    if (!m_collapsed.remove(position))
        m_collapsed.insert(position);
    Q_EMIT collapsedResultsChanged();
}

void ConstructorStore::collapseAllResults()
{
    m_collapsed.clear();
    // Marks positions 0 to count-1 of the current hits; without hits the set ends empty.
    const int count = m_searchHits && m_searchHits->is_array() ? int(m_searchHits->get_array().size()) : 0;
    for (int i = 0; i < count; ++i)
        m_collapsed.insert(i);
    Q_EMIT collapsedResultsChanged();
}

void ConstructorStore::expandAllResults()
{
    m_collapsed.clear();
    Q_EMIT collapsedResultsChanged();
}

QCoro::Task<> ConstructorStore::loadResultsColumns()
{
    QPointer<ConstructorStore> self(this);
    int columns = 1;
    try {
        // The stored value is normalised, so a stored 5 yields 1 and overwrites a 2 chosen in this
        // run.
        columns = normaliseStoredColumns(co_await m_storage.get(StorageKeys::resultsColumns));
    } catch (...) {
        co_return; // unreadable: the preference stays as it is
    }
    // The store may be gone after the await. An unchanged value sends no signal.
    if (!self || columns == m_resultsColumns)
        co_return;
    m_resultsColumns = columns;
    Q_EMIT resultsColumnsChanged(columns);
}

QCoro::Task<> ConstructorStore::setResultsColumns(int columns)
{
    // The number is applied and signalled before the write and is not normalised, unlike the value
    // read back at start.
    if (columns != m_resultsColumns) {
        m_resultsColumns = columns;
        Q_EMIT resultsColumnsChanged(columns);
    }
    try {
        co_await m_storage.set(StorageKeys::resultsColumns, boost::json::value(columns));
    } catch (...) {
        // The choice holds for this run; the next start shows the stored one.
    }
}

} // namespace kvn
