#pragma once

#include <memory>
#include <optional>

#include <boost/json/value.hpp>

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include "constructor/folded_names.h"

// The index catalogue of a cluster and the field list of one index's mapping, with the filters
// the index chooser, the field suggestions and the nested-path rule use. Pure functions; all
// sorting is ordinal (UTF-16 code units, case-sensitive).
namespace kvn {

// The name of the pseudo-group that collects indexes without an alias; views show the
// translated "constructor.noAlias" in its place.
QString noAliasGroupName();

struct IndexEntry
{
    QString name;
    QStringList aliases; // in the order the alias listing gives them

    friend bool operator==(const IndexEntry &, const IndexEntry &) = default;
};

struct AliasGroup
{
    QString name; // or noAliasGroupName()
    QStringList indexes; // sorted

    friend bool operator==(const AliasGroup &, const AliasGroup &) = default;
};

struct IndexCatalogue
{
    QList<IndexEntry> indexes; // sorted by name
    QList<AliasGroup> aliases; // real aliases sorted, then "no alias" when any index has none

    friend bool operator==(const IndexCatalogue &, const IndexCatalogue &) = default;
};

struct MappingField
{
    QString name; // full dotted path
    std::optional<QString> indexType; // mapping type of a typed (6.x) mapping
    std::optional<QString> esType; // "keyword", "text", "nested", …
    std::optional<QString> nestedPath; // innermost enclosing nested property
    QString folded; // name lower-cased once, for the per-keystroke filter

    friend bool operator==(const MappingField &a, const MappingField &b)
    {
        return a.name == b.name && a.indexType == b.indexType && a.esType == b.esType
            && a.nestedPath == b.nestedPath;
    }
};

struct MappingFields
{
    QList<MappingField> fields;
    QStringList types; // mapping type names after the type rule; empty for typeless mappings
};

// `_alias` listing → catalogue. Anything that is not an object gives two empty lists.
IndexCatalogue buildIndexCatalogue(const boost::json::value &listing);

QStringList filterNames(const QStringList &names, const QString &text);
QList<IndexEntry> filterIndexEntries(const QList<IndexEntry> &entries, const QString &text);
QList<AliasGroup> filterAliasGroups(const QList<AliasGroup> &groups, const QString &text);
// Exact, case-sensitive, after trimming; patterns and comma lists are not resolved.
bool catalogueContains(const IndexCatalogue &catalogue, const QString &name);

// `<index>/_mapping` response → fields and type names. Typeless (7.x and later) and typed (6.x)
// mappings; multi-fields under `fields` are not listed; a field shared by several indexes is
// listed once per index.
MappingFields parseMappingFields(const boost::json::value &response);

// An absent or empty type means "any type".
QList<MappingField> filterFields(const QList<MappingField> &fields, const std::optional<QString> &type,
    const QString &text, qsizetype limit = -1);
// Positions in `fields` instead of copies; stops after `limit` matches (-1: no limit).
QList<qsizetype> filterFieldPositions(const QList<MappingField> &fields,
    const std::optional<QString> &type, const QString &text, qsizetype limit = -1);
bool fieldExists(const QList<MappingField> &fields, const std::optional<QString> &type, const QString &name);
std::optional<QString> fieldNestedPath(
    const QList<MappingField> &fields, const std::optional<QString> &type, const QString &name);
std::optional<QString> fieldEsType(
    const QList<MappingField> &fields, const std::optional<QString> &type, const QString &name);
bool isBooleanField(const QList<MappingField> &fields, const std::optional<QString> &type, const QString &name);

// A mapping's fields prepared once for the lookups made at every keystroke: the answers of
// filterFieldPositions() and fieldExists()/fieldNestedPath()/fieldEsType() without a pass over
// every field.
class MappingFieldIndex final
{
public:
    MappingFieldIndex() = default;
    explicit MappingFieldIndex(QList<MappingField> fields);

    const QList<MappingField> &fields() const { return m_fields; }

    QList<qsizetype> filterPositions(
        const std::optional<QString> &type, const QString &text, qsizetype limit = -1) const;
    QList<MappingField> filter(const std::optional<QString> &type, const QString &text, qsizetype limit = -1) const;
    // As filter(), for a list to pick from: a field that several indexes map alike (an alias over
    // them) is offered once; `limit` counts the entries offered.
    QList<MappingField> filterDistinct(
        const std::optional<QString> &type, const QString &text, qsizetype limit = -1) const;
    // The first field named `name` (trimmed) that `type` admits; nullptr when there is none.
    const MappingField *find(const std::optional<QString> &type, const QString &name) const;
    bool exists(const std::optional<QString> &type, const QString &name) const;
    bool isBoolean(const std::optional<QString> &type, const QString &name) const;

private:
    QList<MappingField> m_fields;
    FoldedNames m_names;
    QHash<QString, QList<qsizetype>> m_byName;
};

using MappingFieldIndexPtr = std::shared_ptr<const MappingFieldIndex>;

} // namespace kvn
