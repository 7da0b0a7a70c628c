/*
 * Holds the editable direct query, the built-in and user template lists, the index picker's state
 * and the outcome of the last run. Field edits go through setters that emit queryChanged, plus
 * variablesChanged when the variables or the index change. User templates are read from and
 * written to storage under one key as a whole list. exec checks the connection, the path and the
 * body, asks before a DELETE, sends through the connection's authenticated HTTP and records the
 * query in history. A generation counter ties each answer to its request, and every coroutine
 * stops after an await once the store is gone.
 */
#include "direct/direct_query_store.h"

#include <utility>

#include <boost/json/array.hpp>

#include <QDateTime>
#include <QLocale>
#include <QPointer>
#include <QTimer>

#include <qcoro/qcorotimer.h>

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

// Translation keys: resultErrorText passes a stored key through translate, while a stored detail
// text takes its place.
const QString notConnectedKey = u"connection.notConnected"_s;
const QString urlRequiredKey = u"direct.urlRequired"_s;
const QString invalidJsonKey = u"direct.invalidJson"_s;
const QString execFailedKey = u"direct.execFailed"_s;
const QString pathOutsideKey = u"direct.pathOutsideCluster"_s;
const QString deleteQuestionKey = u"direct.deleteRequest"_s;

// Milliseconds since the epoch as a double, the type of template ids; used for new user templates
// and as the fallback id of stored ones.
double nowMs()
{
    return double(QDateTime::currentMSecsSinceEpoch());
}

// The error body pretty-printed when the whole of it is JSON, else as received.
QString errorDetailOf(const HttpResponse &response)
{
    const QString raw = response.rawText();
    // An empty error body becomes the status line, e.g. status 503 with no text gives "HTTP 503".
    const QString text = raw.isEmpty() ? u"HTTP "_s + QString::number(response.status) : raw;
    return prettyJsonText(text).value_or(text);
}

bool sameVariables(const QList<DirectVariable> &a, const QList<DirectVariable> &b)
{
    // Exact comparison in list order of untrimmed names and values, so renaming "a" to " a" counts
    // as a change.
    return a == b;
}

QString storageMessage(const std::exception_ptr &error)
{
    return errorMessageOf(error).value_or(u"storage failure"_s);
}

} // namespace

DirectQueryStore::DirectQueryStore(ConnectionStore &connection, ClusterDataStore &clusterData,
    StorageAdapter &storage, DialogService &dialogs, QObject *parent)
    : QObject(parent)
    , m_connection(connection)
    , m_clusterData(clusterData)
    , m_storage(storage)
    , m_dialogs(dialogs)
    , m_query(emptyDirectQuery())
    , m_defaultTemplates(defaultDirectTemplates())
    , m_transfer(new HttpTransfer(this))
{
    // The index filters and indexExists read the catalogue, so a catalogue change must refresh the
    // chooser.
    connect(&m_clusterData, &ClusterDataStore::catalogueChanged, this, &DirectQueryStore::chooserChanged);
}

DirectQueryStore::~DirectQueryStore() = default;

// ---- Query ----

void DirectQueryStore::setQuery(DirectQuery query)
{
    // direct_index is the value of the variable named index, so it counts with the variables;
    // queryChanged is emitted even when nothing differs.
    const bool variables = query.direct_query_variables != m_query.direct_query_variables
        || query.direct_index != m_query.direct_index;
    m_query = std::move(query);
    if (variables)
        Q_EMIT variablesChanged();
    Q_EMIT queryChanged();
}

void DirectQueryStore::setMethod(const QString &method)
{
    if (method == m_query.direct_query_type)
        return;
    m_query.direct_query_type = method;
    Q_EMIT queryChanged();
}

void DirectQueryStore::setUrl(const QString &url)
{
    if (url == m_query.direct_url)
        return;
    m_query.direct_url = url;
    Q_EMIT queryChanged();
}

void DirectQueryStore::setBody(const QString &body)
{
    if (body == m_query.direct_query)
        return;
    m_query.direct_query = body;
    Q_EMIT queryChanged();
}

void DirectQueryStore::setVariableName(int position, const QString &name)
{
    // Out-of-range positions and unchanged text are ignored; the name is stored untrimmed and
    // trimmed only where it is looked up.
    if (position < 0 || position >= m_query.direct_query_variables.size()
        || m_query.direct_query_variables.at(position).name == name)
        return;
    m_query.direct_query_variables[position].name = name;
    Q_EMIT variablesChanged();
    Q_EMIT queryChanged();
}

void DirectQueryStore::setVariableValue(int position, const QString &value)
{
    if (position < 0 || position >= m_query.direct_query_variables.size()
        || m_query.direct_query_variables.at(position).value == value)
        return;
    m_query.direct_query_variables[position].value = value;
    Q_EMIT variablesChanged();
    Q_EMIT queryChanged();
}

void DirectQueryStore::addVariable()
{
    // The new variable has an empty name, which knownVariableNames leaves out until it is filled
    // in.
    m_query.direct_query_variables.append(DirectVariable {});
    Q_EMIT variablesChanged();
    Q_EMIT queryChanged();
}

void DirectQueryStore::ensureVariable(const QString &name)
{
    const QString trimmed = name.trimmed();
    // Duplicates are judged by trimmed name, so an existing " id " keeps "id" from being added.
    if (trimmed.isEmpty() || hasVariableName(trimmed))
        return;
    m_query.direct_query_variables.append({ trimmed, QString() });
    Q_EMIT variablesChanged();
    Q_EMIT queryChanged();
}

bool DirectQueryStore::hasVariableName(const QString &name) const
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return false;
    for (const DirectVariable &variable : m_query.direct_query_variables) {
        if (variable.name.trimmed() == trimmed)
            return true;
    }
    return false;
}

void DirectQueryStore::insertVariableToken(const QString &field, const QString &name, qsizetype start, qsizetype end)
{
    const QString trimmed = name.trimmed();
    // Only the "url" and "body" fields take a token; any other field name changes nothing.
    if (trimmed.isEmpty() || (field != u"url" && field != u"body"))
        return;
    // The variable is added before the text changes, so the new placeholder already names a known
    // variable when the text signal fires.
    ensureVariable(trimmed);
    QString text = field == u"url" ? m_query.direct_url : m_query.direct_query;
    // Out-of-range bounds are clamped and end never falls below start: for "abc" with start 5 and
    // end 1, start becomes 3 and end 3, giving "abc<id>".
    start = std::clamp<qsizetype>(start, 0, text.size());
    end = std::clamp<qsizetype>(end, start, text.size());
    text.replace(start, end - start, u'<' + trimmed + u'>');
    if (field == u"url")
        setUrl(text);
    else
        setBody(text);
}

void DirectQueryStore::removeVariable(int position)
{
    if (position < 0 || position >= m_query.direct_query_variables.size())
        return;
    m_query.direct_query_variables.removeAt(position);
    Q_EMIT variablesChanged();
    Q_EMIT queryChanged();
}

void DirectQueryStore::prettyBodyIfValid()
{
    // Text that does not parse is left as typed; pretty text equal to the body emits nothing
    // because setBody ignores unchanged text.
    if (const std::optional<QString> pretty = prettyJsonText(m_query.direct_query))
        setBody(*pretty);
}

// ---- Index picker ----

void DirectQueryStore::setDirectIndex(const QString &name)
{
    // The variants close first, even when the name is unchanged, so picking the current index
    // still hides the list.
    setShowIndexVariants(false);
    if (name == m_query.direct_index)
        return;
    m_query.direct_index = name;
    Q_EMIT variablesChanged();
    Q_EMIT queryChanged();
    // The filtered lists depend on direct_index, so the chooser is refreshed too.
    Q_EMIT chooserChanged();
}

void DirectQueryStore::onIndexFocus()
{
    // Raising the generation cancels any hide that a blur has scheduled.
    ++m_indexFocusGeneration;
    setShowIndexVariants(true);
}

void DirectQueryStore::onIndexBlur()
{
    const quint64 generation = m_indexFocusGeneration;
    // Hiding waits 150 ms; a focus within that time raises the generation and the timer then
    // leaves the list shown.
    QTimer::singleShot(150, this, [this, generation] {
        if (generation == m_indexFocusGeneration)
            setShowIndexVariants(false);
    });
}

void DirectQueryStore::setIndexesShowMode(const QString &mode)
{
    // Only "groupByAlias" and "indexList" are accepted; other modes are ignored.
    if (mode == m_indexesShowMode || (mode != u"groupByAlias" && mode != u"indexList"))
        return;
    m_indexesShowMode = mode;
    Q_EMIT chooserChanged();
}

void DirectQueryStore::setShowIndexVariants(bool show)
{
    if (show == m_showIndexVariants)
        return;
    m_showIndexVariants = show;
    Q_EMIT chooserChanged();
}

void DirectQueryStore::setEditorTab(const QString &tab)
{
    // Accepts only "editor", "viewer" and "hide".
    if (tab == m_editorTab || (tab != u"editor" && tab != u"viewer" && tab != u"hide"))
        return;
    m_editorTab = tab;
    Q_EMIT editorTabChanged(tab);
}

// ---- Templates ----

QCoro::Task<> DirectQueryStore::loadUserTemplates()
{
    QPointer<DirectQueryStore> self(this);
    boost::json::value stored;
    std::optional<QString> failure;
    try {
        stored = co_await m_storage.get(StorageKeys::queryTemplates);
    } catch (...) {
        failure = storageMessage(std::current_exception());
    }
    // The store was destroyed while storage was read; nothing may be touched.
    if (!self)
        co_return;
    // A successful read clears an earlier storage error.
    m_templatesStorageError = failure;
    if (failure) {
        // Unreadable: the list known so far stays.
        Q_EMIT templatesChanged();
        co_return;
    }
    QList<DirectTemplate> templates;
    // A stored value that is not an array gives an empty list; elements rejected by
    // normalizeUserTemplate are dropped.
    if (stored.is_array()) {
        const double now = nowMs();
        for (const boost::json::value &element : stored.get_array()) {
            if (std::optional<DirectTemplate> tmpl = normalizeUserTemplate(element, now))
                templates.append(std::move(*tmpl));
        }
    }
    m_userTemplates = std::move(templates);
    Q_EMIT templatesChanged();
}

QCoro::Task<bool> DirectQueryStore::writeUserTemplates()
{
    // The whole user list is written each time; the result is false on failure or when the store
    // is gone.
    boost::json::array list;
    for (const DirectTemplate &tmpl : std::as_const(m_userTemplates))
        list.emplace_back(directTemplateToJson(tmpl));
    QPointer<DirectQueryStore> self(this);
    std::optional<QString> failure;
    try {
        co_await m_storage.set(StorageKeys::queryTemplates, boost::json::value(std::move(list)));
    } catch (...) {
        failure = storageMessage(std::current_exception());
    }
    if (!self)
        co_return false;
    m_templatesStorageError = failure;
    co_return !failure;
}

QCoro::Task<bool> DirectQueryStore::saveUserTemplate(QString name, QString mode)
{
    const QString trimmed = name.trimmed();
    // A blank name saves nothing and returns false.
    if (trimmed.isEmpty())
        co_return false;
    DirectTemplate tmpl;
    tmpl.name = trimmed;
    tmpl.group = u"my"_s;
    tmpl.query = m_query;
    // Edit mode overwrites the entry with the active template's id, or appends it when no entry
    // has that id any more.
    if (mode == u"edit" && isUserTemplateActive()) {
        tmpl.id = m_activeTemplate->id;
        const auto found = std::find_if(m_userTemplates.begin(), m_userTemplates.end(),
            [&tmpl](const DirectTemplate &stored) { return stored.id == tmpl.id; });
        if (found != m_userTemplates.end())
            *found = tmpl;
        else
            m_userTemplates.append(tmpl);
    } else {
        tmpl.id = nowMs();
        // Two saves within one millisecond still get ids of their own.
        for (const DirectTemplate &stored : std::as_const(m_userTemplates))
            tmpl.id = std::max(tmpl.id, stored.id + 1);
        m_userTemplates.append(tmpl);
    }
    // Selection and list change in memory before the write; a failed write only sets
    // m_templatesStorageError, reported by the second templatesChanged.
    m_activeTemplate = tmpl;
    m_selectedTemplateName = tmpl.name;
    m_selectedTemplateId = tmpl.id;
    Q_EMIT templatesChanged();
    QPointer<DirectQueryStore> self(this);
    co_await writeUserTemplates();
    if (self)
        Q_EMIT templatesChanged();
    co_return true;
}

QCoro::Task<bool> DirectQueryStore::deleteActiveUserTemplate()
{
    if (!isUserTemplateActive())
        co_return false;
    const double id = m_activeTemplate->id;
    // Every entry with the active id is removed.
    m_userTemplates.removeIf([id](const DirectTemplate &stored) { return stored.id == id; });
    m_activeTemplate.reset();
    m_selectedTemplateName.reset();
    m_selectedTemplateId.reset();
    Q_EMIT templatesChanged();
    QPointer<DirectQueryStore> self(this);
    co_await writeUserTemplates();
    if (self)
        Q_EMIT templatesChanged();
    co_return true;
}

void DirectQueryStore::applyTemplate(const DirectTemplate &tmpl)
{
    m_selectedTemplateName = tmpl.name;
    m_selectedTemplateId = tmpl.id;
    m_activeTemplate = tmpl;
    // Unlike clearResults, this leaves m_generation and the executing flag alone, so a request
    // under way still delivers its answer.
    setQuery(tmpl.query);
    setEditorTab(u"hide"_s);
    m_resultData.reset();
    m_resultTime.reset();
    m_resultErrorKey.reset();
    m_resultErrorDetail.reset();
    Q_EMIT templatesChanged();
    Q_EMIT resultsChanged();
}

void DirectQueryStore::restoreFromHistory(const HistoryEntry &entry)
{
    if (!entry.isDirect())
        return;
    const DirectQuery restored = directQueryFromEntry(entry.directFields());
    setQuery(restored);
    // A restored query with variables opens with the editor hidden; one without opens in the
    // editor tab.
    setEditorTab(restored.direct_query_variables.isEmpty() ? u"editor"_s : u"hide"_s);
    m_selectedTemplateName.reset();
    m_selectedTemplateId.reset();
    m_activeTemplate.reset();
    Q_EMIT templatesChanged();
    clearResults();
}

// ---- Derived ----

bool DirectQueryStore::isUserTemplateActive() const
{
    return m_activeTemplate && m_activeTemplate->group == u"my";
}

// Only the five query members are compared; `extra` and the template's name do not count as
// changes.
bool DirectQueryStore::hasUserTemplateChanges() const
{
    if (!isUserTemplateActive())
        return false;
    const DirectQuery &stored = m_activeTemplate->query;
    return m_query.direct_query_type != stored.direct_query_type || m_query.direct_url != stored.direct_url
        || m_query.direct_query != stored.direct_query || m_query.direct_index != stored.direct_index
        || !sameVariables(m_query.direct_query_variables, stored.direct_query_variables);
}

QString DirectQueryStore::previewText() const
{
    return kvn::previewText(m_connection.host(), m_query);
}

QString DirectQueryStore::queryPreviewCurl() const
{
    return directQueryCurl(m_connection.host(), m_query);
}

void DirectQueryStore::checkBody() const
{
    // m_checkedBody caches the last checked text, so repeated reads of the error detail and
    // position parse once per body.
    if (m_checkedBody && *m_checkedBody == m_query.direct_query)
        return;
    m_checkedBody = m_query.direct_query;
    m_bodyError.reset();
    m_bodyErrorPosition.reset();
    const QString &body = m_query.direct_query;
    const QString trimmed = body.trimmed();
    if (trimmed.isEmpty())
        return;
    const JsonParseResult parsed = parseJson(trimmed);
    if (parsed.ok())
        return;
    // An empty parser message still yields a non-empty error text.
    m_bodyError = parsed.error.message.isEmpty() ? u"Invalid JSON"_s : parsed.error.message;
    // The parser counted from the first non-blank character; the field counts from the start.
    qsizetype lead = 0;
    while (lead < body.size() && body.at(lead).isSpace())
        ++lead;
    const QStringView leading = QStringView(body).first(lead);
    const int leadLines = int(leading.count(u'\n'));
    int column = parsed.error.column;
    if (parsed.error.line == 1)
        column += int(lead - (leading.lastIndexOf(u'\n') + 1));
    m_bodyErrorPosition = std::pair { parsed.error.line + leadLines, column };
}

std::optional<QString> DirectQueryStore::bodyJsonErrorDetail() const
{
    checkBody();
    return m_bodyError;
}

std::optional<std::pair<int, int>> DirectQueryStore::bodyJsonErrorPosition() const
{
    checkBody();
    return m_bodyErrorPosition;
}

bool DirectQueryStore::hasIndexVariable() const
{
    return hasVariableName(u"index"_s);
}

bool DirectQueryStore::indexExists() const
{
    return m_clusterData.contains(m_query.direct_index);
}

bool DirectQueryStore::canShowIndexes() const
{
    // The list shows when focus asked for it, or when an index variable exists whose value names
    // nothing in the catalogue.
    return m_showIndexVariants || (hasIndexVariable() && !indexExists());
}

QList<IndexEntry> DirectQueryStore::filteredIndexes() const
{
    return filterIndexEntries(m_clusterData.indexes(), m_query.direct_index);
}

QList<AliasGroup> DirectQueryStore::filteredAliases() const
{
    return filterAliasGroups(m_clusterData.aliases(), m_query.direct_index);
}

// ---- Execution ----

QString DirectQueryStore::resultErrorText() const
{
    // A non-empty detail text wins over the translated key.
    if (m_resultErrorDetail && !m_resultErrorDetail->isEmpty())
        return *m_resultErrorDetail;
    if (m_resultErrorKey)
        return translate(*m_resultErrorKey);
    return QString();
}

void DirectQueryStore::setError(const QString &key, std::optional<QString> detail)
{
    // An error replaces any earlier answer and its time.
    m_resultData.reset();
    m_resultTime.reset();
    m_resultErrorKey = key;
    m_resultErrorDetail = std::move(detail);
    Q_EMIT resultsChanged();
}

void DirectQueryStore::setExecuting(bool executing)
{
    if (executing == m_executing)
        return;
    m_executing = executing;
    Q_EMIT executingChanged(executing);
}

void DirectQueryStore::clearResults()
{
    m_resultData.reset();
    m_resultTime.reset();
    m_resultErrorKey.reset();
    m_resultErrorDetail.reset();
    // Answers of requests still under way no longer count.
    ++m_generation;
    setExecuting(false);
    Q_EMIT resultsChanged();
}

QCoro::Task<> DirectQueryStore::exec(Confirmation confirm)
{
    const std::optional<QString> host = m_connection.connectedHost();
    // Not connected, or connected without a known host, stops before anything is sent.
    if (m_connection.status() != ConnectionStatus::Connected || !host) {
        setError(notConnectedKey, std::nullopt);
        co_return;
    }
    if (resolveDirectPath(m_query).isEmpty()) {
        setError(urlRequiredKey, std::nullopt);
        co_return;
    }
    // The resolved path must not lead away from the connected cluster, since the request carries
    // its credentials.
    if (directPathLeavesCluster(resolveDirectPath(m_query))) {
        setError(pathOutsideKey, std::nullopt);
        co_return;
    }
    QPointer<DirectQueryStore> self(this);
    if (m_query.direct_query_type == u"DELETE") {
        bool yes = false;
        try {
            // An injected confirm replaces the dialog; a failed question counts as no.
            yes = confirm ? co_await confirm() : co_await m_dialogs.askYesNo(translate(deleteQuestionKey));
        } catch (...) {
            yes = false; // no answer is no
        }
        if (!self || !yes)
            co_return;
    }
    // What the user confirmed is what is sent, whatever is typed meanwhile.
    const DirectQuery sent = m_query;
    // The body is validated before GET, HEAD and DELETE drop it, so invalid JSON stops even a GET.
    const ResolvedBody resolved = resolveDirectBody(sent);
    if (!resolved.ok()) {
        setError(invalidJsonKey, resolved.error);
        co_return;
    }
    const QString method = sent.direct_query_type;
    std::optional<QString> body = resolved.body;
    if (method == u"GET" || method == u"HEAD" || method == u"DELETE")
        body.reset();

    // This request's generation; a later exec or clearResults raises the counter and its answer is
    // then ignored.
    const quint64 generation = ++m_generation;
    // Kept for a cancelled request, which shows it again.
    const JsonPointer previousData = std::exchange(m_resultData, nullptr);
    const std::optional<QString> previousTime = std::exchange(m_resultTime, std::nullopt);
    m_resultErrorKey.reset();
    m_resultErrorDetail.reset();
    setExecuting(true);
    Q_EMIT resultsChanged();

    HttpRequest request;
    request.transfer = m_transfer;
    request.url = directRequestUrl(*host, sent);
    request.method = method;
    if (body)
        request.headers.append({ u"Content-Type"_s, u"application/json"_s });
    request.body = body;
    // Held whole through shareJson; what outlives it is copied to the heap (compare, exports).
    request.jsonInArena = true;

    std::optional<HttpResponse> response;
    std::optional<QString> failure;
    bool failed = false;
    try {
        response = co_await m_connection.authenticatedHttp().request(request);
    } catch (...) {
        failed = true;
        failure = errorMessageOf(std::current_exception());
    }
    // Dropped when the store is gone or a newer generation exists; that newer call then owns the
    // executing flag.
    if (!self || generation != m_generation)
        co_return;

    // An aborted transfer restores the previous answer and its time and leaves no error.
    if (failed && m_transfer->wasAborted()) {
        m_resultData = previousData;
        m_resultTime = previousTime;
        Q_EMIT resultsChanged();
    } else if (failed) {
        setError(execFailedKey, failure);
    } else if (!response->ok) {
        setError(execFailedKey, errorDetailOf(*response));
    } else {
        // An empty answer, e.g. from HEAD, clears the data but still records the time.
        if (response->bodyBytes() == 0)
            m_resultData.reset();
        else
            // A large answer is freed on a worker thread once nothing shows it any more.
            m_resultData = shareJson(std::move(response->data), response->bodyBytes());
        m_resultTime = QLocale::system().toString(QDateTime::currentDateTime(), QLocale::ShortFormat);
        // The request may have created or removed indices or aliases.
        QCoro::connect(m_clusterData.loadIndexes(), this, [] {});
        try {
            // A failed history write turns the run into an execFailed error, which also clears the
            // answer shown.
            co_await addHistoryEntry(m_storage, *host, HistoryEntry::fromDirectFields(directEntryFields(sent)));
        } catch (...) {
            if (!self)
                co_return;
            if (generation == m_generation)
                setError(execFailedKey, errorMessageOf(std::current_exception()));
        }
        if (!self)
            co_return;
        if (generation == m_generation)
            Q_EMIT resultsChanged();
    }
    // Only the current request clears the executing flag, so a dropped older answer never hides a
    // newer run.
    if (generation == m_generation)
        setExecuting(false);
}

} // namespace kvn
