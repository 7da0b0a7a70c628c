#include "constructor/cluster_data_store.h"

#include <QPointer>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include "connection/connection_logic.h"
#include "connection/connection_store.h"
#include "platform/platform_context.h"

using namespace Qt::StringLiterals;

namespace kvn {

namespace {

const QString indexesLoadFailedKey = u"constructor.indexesLoadFailed"_s;

// An answer with an error status is a failure with the status as its text.
class StatusError final : public std::runtime_error
{
public:
    explicit StatusError(int status)
        : std::runtime_error("HTTP error status")
        , text(u"HTTP "_s + QString::number(status))
    { }
    QString text;
};

// Counts the request while it is on its way; the counter outlives the store if need be.
QCoro::Task<HttpResponse> counted(std::shared_ptr<int> counter, QCoro::Task<HttpResponse> request)
{
    ++*counter;
    struct Done
    {
        std::shared_ptr<int> counter;
        ~Done() { --*counter; }
    } done { counter };
    co_return co_await std::move(request);
}

} // namespace

class ClusterDataStore::Hook final : public IndexCatalogueHook
{
public:
    explicit Hook(ClusterDataStore &store)
        : m_store(store)
    { }
    void loadIndexes() override { QCoro::connect(m_store.loadIndexes(), &m_store, [] {}); }
    void reset() override { m_store.reset(); }

private:
    ClusterDataStore &m_store;
};

ClusterDataStore::ClusterDataStore(ConnectionStore &connection, QObject *parent)
    : QObject(parent)
    , m_connection(connection)
    , m_hook(std::make_unique<Hook>(*this))
    , m_lookup(std::make_shared<CatalogueLookup>())
    , m_fields(std::make_shared<MappingFieldIndex>())
{ }

ClusterDataStore::~ClusterDataStore() = default;

IndexCatalogueHook &ClusterDataStore::catalogueHook()
{
    return *m_hook;
}

QCoro::Task<> ClusterDataStore::loadIndexes()
{
    const std::optional<QString> host = m_connection.connectedHost();
    if (!host || host->trimmed().isEmpty())
        co_return;
    const quint64 generation = ++m_catalogueGeneration;
    const bool quiet = m_catalogLoaded;
    if (!quiet)
        m_loadingIndexes = true;
    m_indexesErrorKey.reset();
    m_indexesErrorDetail.reset();
    Q_EMIT catalogueChanged();

    QPointer<ClusterDataStore> self(this);
    std::optional<IndexCatalogue> loaded;
    std::optional<QString> failureText;
    try {
        HttpRequest request;
        request.url = joinUrl(host->trimmed(), u"_alias"_s);
        const HttpResponse response = co_await counted(m_requestsInFlight, m_connection.authenticatedHttp().request(request));
        if (!response.ok)
            throw StatusError(response.status);
        // An empty body counts as an empty listing; text that is not JSON builds nothing either.
        loaded = buildIndexCatalogue(response.dataIsJson ? response.data : boost::json::value(boost::json::object()));
    } catch (const StatusError &error) {
        failureText = error.text;
    } catch (...) {
        failureText = errorMessageOf(std::current_exception());
        if (!failureText)
            failureText = QString(); // a failure without text: the key alone is shown
    }
    if (!self || generation != m_catalogueGeneration)
        co_return;

    if (loaded) {
        m_lookup = std::make_shared<CatalogueLookup>(std::move(*loaded));
    } else {
        m_lookup = std::make_shared<CatalogueLookup>();
        m_indexesErrorKey = indexesLoadFailedKey;
        if (failureText && !failureText->isEmpty())
            m_indexesErrorDetail = *failureText;
    }
    if (!quiet)
        m_loadingIndexes = false;
    m_catalogLoaded = true;
    Q_EMIT catalogueChanged();
}

QCoro::Task<> ClusterDataStore::loadMapping(QString index)
{
    const std::optional<QString> host = m_connection.connectedHost();
    if (index.trimmed().isEmpty() || !host || host->trimmed().isEmpty())
        co_return;
    if (m_loadedMappingFor == index && !fieldsMap().isEmpty())
        co_return;

    QPointer<ClusterDataStore> self(this);
    if (m_mappingInFlight == index) {
        // The same index is being read already: wait for that answer instead of asking again.
        const quint64 joined = m_mappingGeneration;
        // Polled rather than awaited on mappingChanged: under QCoro 0.8 a coroutine resumed from
        // a signal awaiter's slot that awaits the signal again frees the awaiter it runs in.
        while (self && m_mappingInFlight == index && m_mappingGeneration == joined) {
            QTimer tick;
            tick.setSingleShot(true);
            tick.start(std::chrono::milliseconds(20));
            co_await tick;
        }
        co_return;
    }

    const quint64 generation = ++m_mappingGeneration;
    m_mappingInFlight = index;
    setLoadingMapping(true);

    std::optional<MappingFields> parsed;
    try {
        HttpRequest request;
        request.url = joinUrl(host->trimmed(), index + u"/_mapping"_s);
        const HttpResponse response = co_await counted(m_requestsInFlight, m_connection.authenticatedHttp().request(request));
        if (response.ok && response.dataIsJson)
            parsed = parseMappingFields(response.data);
    } catch (...) {
        // No message: the constructor works on without suggestions; the next call tries again.
    }
    if (!self || generation != m_mappingGeneration)
        co_return;

    m_mappingInFlight.reset();
    if (parsed) {
        m_fields = std::make_shared<MappingFieldIndex>(std::move(parsed->fields));
        m_indexTypes = std::move(parsed->types);
        m_loadedMappingFor = index;
    } else {
        m_fields = std::make_shared<MappingFieldIndex>();
        m_indexTypes.clear();
        m_loadedMappingFor.reset();
    }
    m_loadingMapping = false;
    Q_EMIT mappingChanged();
}

void ClusterDataStore::clearMapping()
{
    // Retires a load under way, so its answer cannot bring back the fields of a left index.
    ++m_mappingGeneration;
    const bool changed = !fieldsMap().isEmpty() || !m_indexTypes.isEmpty() || m_loadedMappingFor || m_loadingMapping;
    m_mappingInFlight.reset();
    if (!fieldsMap().isEmpty())
        m_fields = std::make_shared<MappingFieldIndex>();
    m_indexTypes.clear();
    m_loadedMappingFor.reset();
    m_loadingMapping = false;
    if (changed)
        Q_EMIT mappingChanged();
}

void ClusterDataStore::reset()
{
    ++m_catalogueGeneration;
    m_lookup = std::make_shared<CatalogueLookup>();
    m_loadingIndexes = false;
    m_indexesErrorKey.reset();
    m_indexesErrorDetail.reset();
    m_catalogLoaded = false;
    Q_EMIT catalogueChanged();
    clearMapping();
}

void ClusterDataStore::setLoadingMapping(bool loading)
{
    if (m_loadingMapping == loading)
        return;
    m_loadingMapping = loading;
    Q_EMIT mappingChanged();
}

} // namespace kvn
