#pragma once

#include <memory>
#include <optional>

#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include "connection/connection_hooks.h"
#include "constructor/catalogue_lookup.h"
#include "constructor/cluster_data.h"

namespace kvn {

class ConnectionStore;

// The "cluster-data" store: the index catalogue of the connected cluster and the field list of
// one index. The only reader of `_alias` and `<index>/_mapping`; nothing is persisted. Requests
// go to the connected cluster (connectedHost), never to an address only typed into the bar.
class ClusterDataStore final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ClusterDataStore)

public:
    static inline const QString storeId = QStringLiteral("cluster-data");

    explicit ClusterDataStore(ConnectionStore &connection, QObject *parent = nullptr);
    ~ClusterDataStore() override;

    // What the connection store calls after a connect (the shell plugs it in).
    IndexCatalogueHook &catalogueHook();

    const IndexCatalogue &catalogue() const { return m_lookup->catalogue(); }
    const QList<IndexEntry> &indexes() const { return m_lookup->catalogue().indexes; }
    const QList<AliasGroup> &aliases() const { return m_lookup->catalogue().aliases; }
    // The catalogue prepared for the per-keystroke table filters; replaced on every load.
    CatalogueLookupPtr lookup() const { return m_lookup; }
    // catalogueContains() of the current catalogue, in constant time.
    bool contains(const QString &name) const { return m_lookup->contains(name); }

    const QList<MappingField> &fieldsMap() const { return m_fields->fields(); }
    // The field list prepared for the per-keystroke suggestions; replaced on every change.
    MappingFieldIndexPtr fieldIndex() const { return m_fields; }
    const QStringList &indexTypes() const { return m_indexTypes; }
    std::optional<QString> loadedMappingFor() const { return m_loadedMappingFor; }

    bool loadingIndexes() const { return m_loadingIndexes; }
    bool loadingMapping() const { return m_loadingMapping; }
    std::optional<QString> indexesErrorKey() const { return m_indexesErrorKey; }
    std::optional<QString> indexesErrorDetail() const { return m_indexesErrorDetail; }
    bool catalogLoaded() const { return m_catalogLoaded; }
    // Requests still on their way, retired ones included (their answers will be dropped).
    int requestsInFlight() const { return *m_requestsInFlight; }

    // Reads the alias listing and replaces the catalogue. Quiet (no loading flag) once a load
    // has finished since the last reset. Never throws.
    QCoro::Task<> loadIndexes();
    // Reads the mapping of `index` unless it is the loaded one with fields. A load of the same
    // name already under way is joined, not repeated. Never throws; failures leave no fields.
    QCoro::Task<> loadMapping(QString index);
    void clearMapping();
    void reset();

Q_SIGNALS:
    // Catalogue, its loading flag, its error or catalogLoaded changed.
    void catalogueChanged();
    // Field list, type names, loadedMappingFor or loadingMapping changed.
    void mappingChanged();

private:
    class Hook;

    void setLoadingMapping(bool loading);

    ConnectionStore &m_connection;
    std::unique_ptr<Hook> m_hook;

    CatalogueLookupPtr m_lookup;
    bool m_loadingIndexes = false;
    std::optional<QString> m_indexesErrorKey;
    std::optional<QString> m_indexesErrorDetail;
    bool m_catalogLoaded = false;
    // Only the newest catalogue load applies its answer; a reset also retires older ones.
    quint64 m_catalogueGeneration = 0;

    MappingFieldIndexPtr m_fields;
    QStringList m_indexTypes;
    std::optional<QString> m_loadedMappingFor;
    bool m_loadingMapping = false;
    // The newest mapping load wins: an answer for an index the user has left is dropped.
    quint64 m_mappingGeneration = 0;
    std::optional<QString> m_mappingInFlight;
    std::shared_ptr<int> m_requestsInFlight = std::make_shared<int>(0);
};

} // namespace kvn
