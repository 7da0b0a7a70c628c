#pragma once

#include <optional>
#include <utility>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <QList>
#include <QString>

#include "constructor/filter_parts.h"

// One remembered query, tagged "constructor" or "direct". It carries no time, host or id: the
// host is in the storage key, the position gives the age and the content is the identity.
namespace kvn {

// The five members of a direct query, as the direct query tab hands them over.
struct DirectEntryFields
{
    QString method = QStringLiteral("POST"); // direct_query_type
    QString index; // direct_index
    QString url; // direct_url
    QString query; // direct_query
    QList<std::pair<QString, QString>> variables; // direct_query_variables: name, value

    friend bool operator==(const DirectEntryFields &, const DirectEntryFields &) = default;
};

class HistoryEntry final
{
public:
    enum class Kind { Constructor, Direct };

    // The query's members after the "constructor" tag, as they stand (the caller sets page 1).
    static HistoryEntry fromConstructorQuery(const ConstructorQuery &query);
    static HistoryEntry fromDirectFields(const DirectEntryFields &fields);
    // A stored element; nothing when it is damaged (not an object, an unknown tag, a member of
    // the wrong kind). The stored form is kept as it is, extra members included.
    static std::optional<HistoryEntry> fromJson(const boost::json::value &stored);

    Kind kind() const { return m_kind; }
    bool isConstructor() const { return m_kind == Kind::Constructor; }
    bool isDirect() const { return m_kind == Kind::Direct; }

    // The stored form: "type" first, then the record's members in their order.
    const boost::json::object &json() const { return m_json; }
    // Compact serialised form; two entries are equal when these are identical.
    QString identity() const;

    // Constructor entries: the query with every part completed from the defaults.
    ConstructorQuery constructorQuery() const;
    // Direct entries.
    DirectEntryFields directFields() const;

    friend bool operator==(const HistoryEntry &a, const HistoryEntry &b) { return a.identity() == b.identity(); }

private:
    HistoryEntry(Kind kind, boost::json::object json);

    Kind m_kind;
    boost::json::object m_json;
};

} // namespace kvn
