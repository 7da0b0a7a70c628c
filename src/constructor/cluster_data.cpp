/*
 * Builds the cluster's index catalogue from an alias listing and a flat field list from a mapping
 * response. Both are filtered by case-folded substring matching on trimmed text. The free
 * functions scan their whole input on each call. MappingFieldIndex keeps the fields with their
 * folded names and a name-to-positions map, so per-keystroke filters and exact lookups avoid those
 * full passes.
 */
#include "constructor/cluster_data.h"

#include <algorithm>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <QHash>
#include <QSet>

#include "json/json.h"

using namespace Qt::StringLiterals;

namespace kvn {

namespace {

bool noTypeGiven(const std::optional<QString> &type)
{
    return !type || type->isEmpty();
}

// An absent or empty type admits every field. A named type admits only fields whose indexType
// equals it, so typeless fields (indexType nullopt) fail any named type.
bool typeQualifies(const MappingField &field, const std::optional<QString> &type)
{
    return noTypeGiven(type) || field.indexType == type;
}

// For example, "  Log " folds to "log", which matches the lower-cased name "app-logs".
QString foldedFilterText(const QString &text)
{
    return text.trimmed().toLower();
}

// Returns nullptr both when the key is missing and when its value is not an object.
const boost::json::object *objectMember(const boost::json::object &object, std::string_view key)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->value().is_object())
        return nullptr;
    return &found->value().get_object();
}

// Members of a typeless mapping's root that hold objects; never mapping type names.
bool isRootMappingParameter(std::string_view key)
{
    static const std::string_view parameters[] = { "_source", "_meta", "_routing", "_field_names",
        "_all", "_size", "_data_stream_timestamp", "runtime" };
    return std::find(std::begin(parameters), std::end(parameters), key) != std::end(parameters);
}

// Recurses through nested "properties": an object that has its own properties is descended with
// the dotted prefix and is not listed itself. For example, user{type nested, properties{name}}
// yields only "user.name", with nestedPath "user".
void collectMappingFields(const boost::json::object &container, const std::optional<QString> &type,
    const QString &prefix, const std::optional<QString> &inheritedNestedPath, QList<MappingField> &out)
{
    const boost::json::object *properties = objectMember(container, "properties");
    if (!properties)
        return;
    for (const auto &member : *properties) {
        const QString key = toQString(member.key());
        const QString name = prefix.isEmpty() ? key : prefix + u'.' + key;
        // A property whose value is not an object is still listed, with no esType.
        const boost::json::object *property
            = member.value().is_object() ? &member.value().get_object() : nullptr;
        const QString esType = property ? jsonStringMember(member.value(), "type") : QString();
        // esType is set only when "type" is a JSON string, so a missing type leaves nullopt rather
        // than an empty string.
        const bool hasTypeText = property && property->contains("type") && property->at("type").is_string();
        // A nested property sets the path for everything below it, and a deeper nested property
        // replaces that path, so the innermost one wins.
        const std::optional<QString> nestedPath
            = esType == u"nested" ? std::optional<QString>(name) : inheritedNestedPath;
        if (property && objectMember(*property, "properties")) {
            collectMappingFields(*property, type, name, nestedPath, out);
            continue;
        }
        MappingField field;
        field.name = name;
        field.indexType = type;
        if (hasTypeText)
            field.esType = esType;
        field.nestedPath = nestedPath;
        // The name is lower-cased once here so that the per-keystroke filters do not have to fold
        // it each time.
        field.folded = name.toLower();
        out.append(std::move(field));
    }
}

} // namespace

QString noAliasGroupName()
{
    return u"no alias"_s;
}

IndexCatalogue buildIndexCatalogue(const boost::json::value &listing)
{
    IndexCatalogue catalogue;
    if (!listing.is_object())
        return catalogue;
    QHash<QString, QStringList> indexesByAlias;
    QStringList withoutAlias;
    // Each top-level member is one index, and its aliases are the keys of its "aliases" object.
    for (const auto &member : listing.get_object()) {
        IndexEntry entry;
        entry.name = toQString(member.key());
        if (member.value().is_object()) {
            if (const boost::json::object *aliases = objectMember(member.value().get_object(), "aliases")) {
                for (const auto &alias : *aliases)
                    entry.aliases.append(toQString(alias.key()));
            }
        }
        // An index is filed under each of its aliases. Indexes with no alias go to the
        // pseudo-group instead.
        for (const QString &alias : std::as_const(entry.aliases))
            indexesByAlias[alias].append(entry.name);
        if (entry.aliases.isEmpty())
            withoutAlias.append(entry.name);
        catalogue.indexes.append(std::move(entry));
    }

    // QHash iteration order is unspecified, hence the sort. QString's operator< compares UTF-16
    // code units.
    QStringList aliasNames = indexesByAlias.keys();
    std::sort(aliasNames.begin(), aliasNames.end());
    // The extra slot is for the pseudo-group, which is appended last and only when some index has
    // no alias.
    catalogue.aliases.reserve(aliasNames.size() + 1);
    for (const QString &alias : std::as_const(aliasNames)) {
        QStringList indexes = indexesByAlias.value(alias);
        std::sort(indexes.begin(), indexes.end());
        catalogue.aliases.append({ alias, std::move(indexes) });
    }
    if (!withoutAlias.isEmpty()) {
        std::sort(withoutAlias.begin(), withoutAlias.end());
        catalogue.aliases.append({ noAliasGroupName(), std::move(withoutAlias) });
    }
    // Entries arrive in the listing's member order and are sorted by name here; equal names keep
    // that order.
    std::stable_sort(catalogue.indexes.begin(), catalogue.indexes.end(),
        [](const IndexEntry &a, const IndexEntry &b) { return a.name < b.name; });
    return catalogue;
}

QStringList filterNames(const QStringList &names, const QString &text)
{
    const QString folded = foldedFilterText(text);
    // An empty folded text returns the input unchanged.
    if (folded.isEmpty())
        return names;
    QStringList kept;
    for (const QString &name : names) {
        if (name.toLower().contains(folded))
            kept.append(name);
    }
    return kept;
}

QList<IndexEntry> filterIndexEntries(const QList<IndexEntry> &entries, const QString &text)
{
    const QString folded = foldedFilterText(text);
    if (folded.isEmpty())
        return entries;
    QList<IndexEntry> kept;
    for (const IndexEntry &entry : entries) {
        // Folding the already folded text again leaves it unchanged. The entry keeps only its
        // matching aliases; for example, "log" keeps entry "app" with aliases [logs, web] as
        // [logs].
        QStringList aliases = filterNames(entry.aliases, folded);
        if (entry.name.toLower().contains(folded) || !aliases.isEmpty())
            kept.append({ entry.name, std::move(aliases) });
    }
    return kept;
}

QList<AliasGroup> filterAliasGroups(const QList<AliasGroup> &groups, const QString &text)
{
    const QString folded = foldedFilterText(text);
    if (folded.isEmpty())
        return groups;
    QList<AliasGroup> kept;
    for (const AliasGroup &group : groups) {
        QStringList indexes = filterNames(group.indexes, folded);
        // The pseudo-group's own name never matches the text, so it shows up only when one of its
        // indexes matches.
        const bool realAlias = group.name != noAliasGroupName();
        if (!indexes.isEmpty() || (realAlias && group.name.toLower().contains(folded)))
            kept.append({ group.name, std::move(indexes) });
    }
    return kept;
}

bool catalogueContains(const IndexCatalogue &catalogue, const QString &name)
{
    // The comparison is case-sensitive after trimming; a blank name is never contained.
    const QString wanted = name.trimmed();
    if (wanted.isEmpty())
        return false;
    for (const IndexEntry &entry : catalogue.indexes) {
        if (entry.name == wanted || entry.aliases.contains(wanted))
            return true;
    }
    for (const AliasGroup &group : catalogue.aliases) {
        // The pseudo-group's name is not a real alias and so does not count as contained.
        if (group.name == wanted && group.name != noAliasGroupName())
            return true;
    }
    return false;
}

MappingFields parseMappingFields(const boost::json::value &response)
{
    MappingFields result;
    if (!response.is_object())
        return result;
    QStringList typeNames;
    for (const auto &index : response.get_object()) {
        if (!index.value().is_object())
            continue;
        const boost::json::object *mappings = objectMember(index.value().get_object(), "mappings");
        if (!mappings)
            continue;
        // Properties directly under "mappings" mark a typeless mapping, so its fields get no
        // indexType.
        if (objectMember(*mappings, "properties")) {
            collectMappingFields(*mappings, std::nullopt, QString(), std::nullopt, result.fields);
            continue;
        }
        for (const auto &member : *mappings) {
            // A typeless mapping without fields still carries its settings (`_source`, `dynamic`):
            // only objects that are not such settings are mapping types.
            if (member.key() == "properties" || !member.value().is_object()
                || isRootMappingParameter(member.key()))
                continue;
            const QString type = toQString(member.key());
            // Each type name is kept once, even when several indexes declare it.
            if (!typeNames.contains(type))
                typeNames.append(type);
            collectMappingFields(member.value().get_object(), type, QString(), std::nullopt, result.fields);
        }
    }
    // Two names are "_default_" and the real type (6.x sends the former first).
    if (typeNames.size() == 2)
        typeNames.removeFirst();
    std::sort(typeNames.begin(), typeNames.end());
    result.types = std::move(typeNames);
    return result;
}

QList<qsizetype> filterFieldPositions(const QList<MappingField> &fields, const std::optional<QString> &type,
    const QString &text, qsizetype limit)
{
    const QString folded = foldedFilterText(text);
    QList<qsizetype> positions;
    // A limit of 0 returns nothing; a negative limit means no limit.
    if (limit == 0)
        return positions;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const MappingField &field = fields.at(i);
        if (!typeQualifies(field, type))
            continue;
        // An empty text keeps every field the type admits.
        if (!folded.isEmpty()) {
            // Fields built by parseMappingFields carry their folded name; others fold here.
            const bool hit = field.folded.isEmpty() ? field.name.toLower().contains(folded)
                                                    : field.folded.contains(folded);
            if (!hit)
                continue;
        }
        positions.append(i);
        // The loop stops as soon as the limit is reached; for example, a limit of 3 returns the
        // first 3 matches in field order.
        if (limit > 0 && positions.size() >= limit)
            break;
    }
    return positions;
}

QList<MappingField> filterFields(const QList<MappingField> &fields, const std::optional<QString> &type,
    const QString &text, qsizetype limit)
{
    QList<MappingField> kept;
    const QList<qsizetype> positions = filterFieldPositions(fields, type, text, limit);
    kept.reserve(positions.size());
    for (qsizetype position : positions)
        kept.append(fields.at(position));
    return kept;
}

namespace {

// Returns the first field in list order whose name equals the trimmed name exactly
// (case-sensitive) and whose type qualifies.
const MappingField *firstField(
    const QList<MappingField> &fields, const std::optional<QString> &type, const QString &name)
{
    const QString wanted = name.trimmed();
    if (wanted.isEmpty())
        return nullptr;
    for (const MappingField &field : fields) {
        if (field.name == wanted && typeQualifies(field, type))
            return &field;
    }
    return nullptr;
}

} // namespace

bool fieldExists(const QList<MappingField> &fields, const std::optional<QString> &type, const QString &name)
{
    // A blank name counts as existing.
    if (name.trimmed().isEmpty())
        return true;
    return firstField(fields, type, name) != nullptr;
}

std::optional<QString> fieldNestedPath(
    const QList<MappingField> &fields, const std::optional<QString> &type, const QString &name)
{
    const MappingField *field = firstField(fields, type, name);
    // Gives nullopt both when no field matches and when the matching field has no nested path.
    return field ? field->nestedPath : std::nullopt;
}

std::optional<QString> fieldEsType(
    const QList<MappingField> &fields, const std::optional<QString> &type, const QString &name)
{
    const MappingField *field = firstField(fields, type, name);
    return field ? field->esType : std::nullopt;
}

bool isBooleanField(const QList<MappingField> &fields, const std::optional<QString> &type, const QString &name)
{
    // False when the field is missing or has no esType.
    return fieldEsType(fields, type, name) == u"boolean"_s;
}

MappingFieldIndex::MappingFieldIndex(QList<MappingField> fields)
    : m_fields(std::move(fields))
{
    m_names.reserve(m_fields.size());
    m_byName.reserve(m_fields.size());
    for (qsizetype i = 0; i < m_fields.size(); ++i) {
        m_names.append(m_fields.at(i).name);
        // Positions are appended in increasing order, so each name's list is ascending;
        // filterDistinct relies on this to stop its scan early.
        m_byName[m_fields.at(i).name].append(i);
    }
}

QList<qsizetype> MappingFieldIndex::filterPositions(
    const std::optional<QString> &type, const QString &text, qsizetype limit) const
{
    QList<qsizetype> positions;
    if (limit == 0)
        return positions;
    m_names.forEachMatch(foldedFilterText(text), [&](qsizetype position) {
        if (typeQualifies(m_fields.at(position), type))
            positions.append(position);
        // The callback returns false once limit positions have been collected; non-qualifying
        // matches do not count toward the limit.
        return limit < 0 || positions.size() < limit;
    });
    return positions;
}

QList<MappingField> MappingFieldIndex::filter(
    const std::optional<QString> &type, const QString &text, qsizetype limit) const
{
    QList<MappingField> kept;
    const QList<qsizetype> positions = filterPositions(type, text, limit);
    kept.reserve(positions.size());
    for (qsizetype position : positions)
        kept.append(m_fields.at(position));
    return kept;
}

QList<MappingField> MappingFieldIndex::filterDistinct(
    const std::optional<QString> &type, const QString &text, qsizetype limit) const
{
    QList<MappingField> kept;
    if (limit == 0)
        return kept;
    m_names.forEachMatch(foldedFilterText(text), [&](qsizetype position) {
        const MappingField &field = m_fields.at(position);
        if (!typeQualifies(field, type))
            return true;
        // An equal field has the same name, so it matches too: the first of them stands for all.
        for (qsizetype earlier : m_byName.constFind(field.name).value()) {
            if (earlier >= position)
                break;
            // The equality used here ignores the folded name. For example, the same keyword
            // "host.name" from two indexes, with the same type and nested path, is offered once.
            if (m_fields.at(earlier) == field)
                return true;
        }
        kept.append(field);
        return limit < 0 || kept.size() < limit;
    });
    return kept;
}

const MappingField *MappingFieldIndex::find(const std::optional<QString> &type, const QString &name) const
{
    // The trimmed name must match exactly; the first qualifying position in list order is the one
    // returned.
    const auto found = m_byName.constFind(name.trimmed());
    if (found == m_byName.cend())
        return nullptr;
    for (qsizetype position : *found) {
        if (typeQualifies(m_fields.at(position), type))
            return &m_fields.at(position);
    }
    return nullptr;
}

bool MappingFieldIndex::exists(const std::optional<QString> &type, const QString &name) const
{
    // A blank name counts as existing, as in fieldExists().
    return name.trimmed().isEmpty() || find(type, name) != nullptr;
}

bool MappingFieldIndex::isBoolean(const std::optional<QString> &type, const QString &name) const
{
    const MappingField *field = find(type, name);
    return field && field->esType == u"boolean"_s;
}

} // namespace kvn
