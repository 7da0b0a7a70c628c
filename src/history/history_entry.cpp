/*
 * Converts history entries between query structures and their stored JSON objects. The two
 * builders write a "type" tag followed by the query's members in a fixed order. fromJson accepts a
 * stored object only if readConstructor or readDirect can read it, but it keeps the object itself
 * rather than the re-read result. The query accessors parse that object again on every call and
 * return a fresh default when the kind differs or the read fails. Identity is the compact JSON
 * text, so member order and number form count in equality.
 */
#include "history/history_entry.h"

#include <cmath>
#include <cstdint>

#include <boost/json/array.hpp>

#include "json/json.h"

using namespace Qt::StringLiterals;

namespace kvn {

namespace {

// Text member: absent or null reads as `fallback`; anything but text makes the entry damaged.
bool readText(const boost::json::object &object, std::string_view key, QString &out)
{
    const auto found = object.find(key);
    // When the key is absent or null, out keeps the value the caller preset; for example, a direct
    // entry without "direct_query_type" keeps the "POST" default of DirectEntryFields.
    if (found == object.end() || found->value().is_null())
        return true;
    if (!found->value().is_string())
        return false;
    out = toQString(found->value().get_string());
    return true;
}

// Unlike readText, a null is not accepted here: is_number is false for null, so "size": null
// rejects the whole constructor entry, while an absent key leaves out unchanged.
bool readNumber(const boost::json::object &object, std::string_view key, double &out)
{
    const auto found = object.find(key);
    if (found == object.end())
        return true;
    if (!found->value().is_number())
        return false;
    out = found->value().to_number<double>();
    return true;
}

// Absent and wrong-kind members both return null; only `damaged` tells them apart. The flag is
// shared by several calls and is only ever set, so the caller checks it once after the last array.
const boost::json::array *arrayMember(const boost::json::object &object, std::string_view key, bool &damaged)
{
    const auto found = object.find(key);
    if (found == object.end() || found->value().is_null())
        return nullptr;
    if (!found->value().is_array()) {
        damaged = true;
        return nullptr;
    }
    return &found->value().get_array();
}

// Reads a stored constructor entry; nothing when a member has the wrong kind.
std::optional<ConstructorQuery> readConstructor(const boost::json::object &object)
{
    ConstructorQuery query;
    if (!readText(object, "index", query.index) || !readNumber(object, "size", query.size)
        || !readNumber(object, "page", query.page))
        return std::nullopt;
    bool damaged = false;
    if (const boost::json::array *parts = arrayMember(object, "parts", damaged)) {
        for (const boost::json::value &stored : *parts) {
            // A single unreadable part rejects the whole entry; it is not skipped.
            std::optional<FilterPart> part = filterPartFromJson(stored);
            if (!part)
                return std::nullopt;
            query.parts.append(std::move(*part));
        }
    }
    if (const boost::json::array *fields = arrayMember(object, "sourceFields", damaged)) {
        for (const boost::json::value &name : *fields) {
            if (!name.is_string())
                return std::nullopt;
            query.sourceFields.append(toQString(name.get_string()));
        }
    }
    if (damaged)
        return std::nullopt;
    return query;
}

std::optional<DirectEntryFields> readDirect(const boost::json::object &object)
{
    DirectEntryFields fields;
    if (!readText(object, "direct_query_type", fields.method) || !readText(object, "direct_index", fields.index)
        || !readText(object, "direct_url", fields.url) || !readText(object, "direct_query", fields.query))
        return std::nullopt;
    bool damaged = false;
    if (const boost::json::array *variables = arrayMember(object, "direct_query_variables", damaged)) {
        for (const boost::json::value &stored : *variables) {
            // Each variable must be an object; its name and value may be absent or null and then
            // read as empty text.
            if (!stored.is_object())
                return std::nullopt;
            QString name;
            QString value;
            if (!readText(stored.get_object(), "name", name) || !readText(stored.get_object(), "value", value))
                return std::nullopt;
            fields.variables.append({ name, value });
        }
    }
    if (damaged)
        return std::nullopt;
    return fields;
}

// Whole numbers as integers: the form a stored entry reads back in.
boost::json::value storedNumber(double value)
{
    // The bound lies below 2^53, so the cast is exact and within int64 range. 20.0 is stored as
    // the integer 20, 2.5 stays a double, and an infinity fails the bound and stays a double.
    if (std::trunc(value) == value && std::fabs(value) < 9.0e15)
        return boost::json::value(static_cast<std::int64_t>(value));
    return boost::json::value(value);
}

} // namespace

HistoryEntry::HistoryEntry(Kind kind, boost::json::object json)
    : m_kind(kind)
    , m_json(std::move(json))
{ }

HistoryEntry HistoryEntry::fromConstructorQuery(const ConstructorQuery &query)
{
    // Members are inserted in this order, and a boost::json::object keeps insertion order, so this
    // order fixes the identity text of a freshly built entry.
    boost::json::object json;
    json["type"] = "constructor";
    json["index"] = toJsonString(query.index);
    json["size"] = storedNumber(query.size);
    json["page"] = storedNumber(query.page);
    boost::json::array parts;
    for (const FilterPart &part : query.parts)
        parts.emplace_back(filterPartToJson(part));
    json["parts"] = std::move(parts);
    boost::json::array fields;
    for (const QString &name : query.sourceFields)
        fields.emplace_back(toJsonString(name));
    json["sourceFields"] = std::move(fields);
    return HistoryEntry(Kind::Constructor, std::move(json));
}

HistoryEntry HistoryEntry::fromDirectFields(const DirectEntryFields &fields)
{
    boost::json::object json;
    json["type"] = "direct";
    json["direct_query_type"] = toJsonString(fields.method);
    json["direct_index"] = toJsonString(fields.index);
    json["direct_url"] = toJsonString(fields.url);
    json["direct_query"] = toJsonString(fields.query);
    boost::json::array variables;
    for (const auto &[name, value] : fields.variables) {
        boost::json::object variable;
        variable["name"] = toJsonString(name);
        variable["value"] = toJsonString(value);
        variables.emplace_back(std::move(variable));
    }
    json["direct_query_variables"] = std::move(variables);
    return HistoryEntry(Kind::Direct, std::move(json));
}

std::optional<HistoryEntry> HistoryEntry::fromJson(const boost::json::value &stored)
{
    if (!stored.is_object())
        return std::nullopt;
    const boost::json::object &object = stored.get_object();
    const QString type = jsonStringMember(stored, "type");
    if (type == u"constructor") {
        // The read only validates the object; its result is discarded.
        if (!readConstructor(object))
            return std::nullopt;
        return HistoryEntry(Kind::Constructor, object);
    }
    if (type == u"direct") {
        if (!readDirect(object))
            return std::nullopt;
        return HistoryEntry(Kind::Direct, object);
    }
    return std::nullopt;
}

QString HistoryEntry::identity() const
{
    // The object is copied into a value and serialised on every call, so each operator==
    // comparison costs two full serialisations.
    return compactJson(boost::json::value(m_json));
}

ConstructorQuery HistoryEntry::constructorQuery() const
{
    if (m_kind != Kind::Constructor)
        return newConstructorQuery();
    // Parsed afresh on each call, so a caller that needs several members should keep the returned
    // query.
    return readConstructor(m_json).value_or(newConstructorQuery());
}

DirectEntryFields HistoryEntry::directFields() const
{
    if (m_kind != Kind::Direct)
        return {};
    // A failed read gives DirectEntryFields {}, whose method is "POST".
    return readDirect(m_json).value_or(DirectEntryFields {});
}

} // namespace kvn
