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
    qsizetype offset = 0; // byte offset into the input (its UTF-8 form for a QString)
    int line = 1;
    int column = 1; // in UTF-16 code units, as a text editor counts
};

struct JsonParseResult
{
    std::optional<boost::json::value> value;
    JsonParseError error;

    bool ok() const { return value.has_value(); }
};

// Parses a whole JSON document. A duplicate key keeps its first position and the last value;
// invalid UTF-8 inside strings becomes U+FFFD (one per maximal invalid subpart), lone surrogate
// escapes too; a leading byte order mark is skipped. Numbers: integers that fit stay int64
// (uint64 above INT64_MAX), every other literal is the nearest double (infinity or zero beyond
// the double range), read with std::from_chars. Nesting is limited to 1000 levels.
//
// Storage: the heap by default. A large response may go into responseArena() instead: for a
// 50 MB search response it builds about as fast, frees 3-5x faster and stays resident at 2.4x
// the text instead of 3.4x (bench/bench_json prints the numbers), but mind Boost's storage rules:
// move-assigning it into an existing value (`m_data = std::move(*r.value)`) deep-copies it into
// that value's storage, and every copy of a part stays in the arena and keeps all of it alive.
// Hold an arena DOM only by construction (optional::emplace, a new struct) and copy parts you
// keep with `boost::json::value(part, boost::json::storage_ptr())`.
JsonParseResult parseJson(std::string_view utf8, boost::json::storage_ptr storage = {});
JsonParseResult parseJson(const QByteArray &utf8, boost::json::storage_ptr storage = {});
JsonParseResult parseJson(const QString &text, boost::json::storage_ptr storage = {});
// A fresh bump arena for one large document (frees do nothing; it goes as a whole with the last
// value that uses it), which two threads may fill at once. Given the length of the text, its
// first block holds the whole DOM of a typical response.
boost::json::storage_ptr responseArena(std::size_t textBytes = 0);

// Text of a JSON number as the app shows it everywhere: exact integers for int64/uint64,
// JavaScript's shortest round-trip form for doubles, "null" for NaN and infinities.
// numberText of a value that is not a number is empty.
std::string numberText(const boost::json::value &number);
std::string doubleText(double value);
QString numberQText(const boost::json::value &number);

// Canonical form of a double as typed text: true when `text` is exactly what doubleText
// prints for the number it denotes (so "10" is, "010", "1.0" and "1e3" are not).
// "9007199254740993" is not: a double cannot hold it, so it prints as ...992 and stays text.
bool isCanonicalNumberText(std::string_view text);
// The number a canonical text denotes, as parseJson would store it (int64 when integral and in
// range, else double); nothing when the text is not canonical.
std::optional<boost::json::value> canonicalNumberValue(std::string_view text);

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
std::string canonicalJsonUtf8(const boost::json::value &value);
bool jsonValuesEqual(const boost::json::value *a, const boost::json::value *b);
bool jsonValuesEqual(const boost::json::value &a, const boost::json::value &b);

// Conversions between Qt text and the DOM's UTF-8 strings.
QString toQString(boost::json::string_view utf8);
boost::json::string toJsonString(const QString &text);
// Member lookup helpers that never throw: null when absent or of another kind.
const boost::json::value *jsonMember(const boost::json::value &object, std::string_view key);
QString jsonStringMember(const boost::json::value &object, std::string_view key);

} // namespace kvn
