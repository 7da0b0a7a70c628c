#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <boost/json/value.hpp>

#include <QByteArray>
#include <QString>

// The one JSON model of the app: boost::json::value as the DOM. Objects keep member order;
// integers that fit int64/uint64 stay exact, every other number is a double.
namespace kvn {

struct JsonParseError
{
    QString message; // readable, e.g. "Unexpected character at line 3, column 7"
    qsizetype offset = 0; // byte offset into the input
    int line = 1;
    int column = 1;
};

struct JsonParseResult
{
    std::optional<boost::json::value> value;
    JsonParseError error;

    bool ok() const { return value.has_value(); }
};

// Parses a whole JSON document. A duplicate key keeps its first position and the last value;
// invalid UTF-8 inside strings becomes U+FFFD; numbers are read exactly (see json.cpp).
// `storage` lets a caller put one large response into its own arena.
JsonParseResult parseJson(std::string_view utf8, boost::json::storage_ptr storage = {});
JsonParseResult parseJson(const QByteArray &utf8, boost::json::storage_ptr storage = {});
JsonParseResult parseJson(const QString &text, boost::json::storage_ptr storage = {});

// Text of a JSON number as the app shows it everywhere: exact integers for int64/uint64,
// JavaScript's shortest round-trip form for doubles, "null" for NaN and infinities.
std::string numberText(const boost::json::value &number);
std::string doubleText(double value);
QString numberQText(const boost::json::value &number);

// Canonical form of a double as typed text: true when `text` is exactly what doubleText
// prints for the number it denotes (so "10" is, "010", "1.0" and "1e3" are not).
bool isCanonicalNumberText(std::string_view text);

// Compact and two-space-indented JSON text. Strings escape only '"', '\\' and control
// characters (\b \f \n \r \t, else \u00xx lower-case); no final line break.
std::string compactJsonUtf8(const boost::json::value &value);
std::string prettyJsonUtf8(const boost::json::value &value);
QString compactJson(const boost::json::value &value);
QString prettyJson(const boost::json::value &value);

// Blank text gives ""; text that parses gives its pretty form; anything else gives nothing.
std::optional<QString> prettyJsonText(const QString &text);

// Two-space JSON with every object's keys sorted by UTF-16 code units; equality of values
// is equality of these texts (1, 1.0 and 1e0 are one number). An absent value is "undefined".
QString canonicalJson(const boost::json::value *valueOrAbsent);
QString canonicalJson(const boost::json::value &value);
bool jsonValuesEqual(const boost::json::value *a, const boost::json::value *b);
bool jsonValuesEqual(const boost::json::value &a, const boost::json::value &b);

// Conversions between Qt text and the DOM's UTF-8 strings.
QString toQString(boost::json::string_view utf8);
boost::json::string toJsonString(const QString &text);
// Member lookup helpers that never throw: null when absent or of another kind.
const boost::json::value *jsonMember(const boost::json::value &object, std::string_view key);
QString jsonStringMember(const boost::json::value &object, std::string_view key);

} // namespace kvn
