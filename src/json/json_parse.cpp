#include "json/json.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/value_stack.hpp>

#include "json/json_arena.h"
#include "json/json_events.h"
#include "json/json_internal.h"
#include "json/json_stream.h"

namespace kvn {

namespace {

using boost::json::error_code;
using boost::json::string_view;

// Length of the leading part of [p, end) that is complete, valid UTF-8.
std::size_t validUtf8Prefix(const unsigned char *const begin, const unsigned char *const end)
{
    const unsigned char *p = begin;
    while (p < end) {
        while (end - p >= 8) {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            if (w & 0x8080808080808080ULL)
                break;
            p += 8;
        }
        if (p == end)
            break;
        const unsigned c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        if (c >= 0xC2 && c <= 0xDF) {
            if (end - p < 2 || (p[1] & 0xC0) != 0x80)
                break;
            p += 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            if (end - p < 3)
                break;
            const unsigned lo = c == 0xE0 ? 0xA0 : 0x80;
            const unsigned hi = c == 0xED ? 0x9F : 0xBF;
            if (p[1] < lo || p[1] > hi || (p[2] & 0xC0) != 0x80)
                break;
            p += 3;
        } else if (c >= 0xF0 && c <= 0xF4) {
            if (end - p < 4)
                break;
            const unsigned lo = c == 0xF0 ? 0x90 : 0x80;
            const unsigned hi = c == 0xF4 ? 0x8F : 0xBF;
            if (p[1] < lo || p[1] > hi || (p[2] & 0xC0) != 0x80 || (p[3] & 0xC0) != 0x80)
                break;
            p += 4;
        } else {
            break;
        }
    }
    return std::size_t(p - begin);
}

// WHATWG's UTF-8 decoder, kept as bytes: valid sequences pass through, each maximal invalid
// subpart becomes one U+FFFD. Its state carries an unfinished sequence across string parts.
class Utf8Repair final
{
public:
    bool idle() const { return m_needed == 0; }

    void feed(std::string &out, const unsigned char *p, const unsigned char *end)
    {
        while (p < end) {
            const unsigned c = *p;
            if (m_needed == 0) {
                if (c < 0x80) {
                    out.push_back(char(c));
                } else if (c >= 0xC2 && c <= 0xDF) {
                    start(c, 1);
                } else if (c >= 0xE0 && c <= 0xEF) {
                    start(c, 2);
                    if (c == 0xE0)
                        m_lower = 0xA0;
                    if (c == 0xED)
                        m_upper = 0x9F;
                } else if (c >= 0xF0 && c <= 0xF4) {
                    start(c, 3);
                    if (c == 0xF0)
                        m_lower = 0x90;
                    if (c == 0xF4)
                        m_upper = 0x8F;
                } else {
                    replacement(out);
                }
                ++p;
                continue;
            }
            if (c < m_lower || c > m_upper) {
                m_needed = 0;
                replacement(out);
                continue; // the byte starts afresh
            }
            m_lower = 0x80;
            m_upper = 0xBF;
            m_bytes[m_seen++] = char(c);
            if (m_seen == m_needed + 1) {
                out.append(m_bytes, m_seen);
                m_needed = 0;
            }
            ++p;
        }
    }

    void finish(std::string &out)
    {
        if (m_needed != 0) {
            m_needed = 0;
            replacement(out);
        }
    }

private:
    void start(unsigned lead, int needed)
    {
        m_needed = needed;
        m_seen = 1;
        m_bytes[0] = char(lead);
        m_lower = 0x80;
        m_upper = 0xBF;
    }
    static void replacement(std::string &out) { out.append("\xEF\xBF\xBD", 3); }

    char m_bytes[4] = {};
    int m_needed = 0;
    int m_seen = 0;
    unsigned m_lower = 0x80;
    unsigned m_upper = 0xBF;
};

// Builds the DOM with value_stack, as boost::json::parser does, but reads every non-integer
// number from its text with std::from_chars (Boost 1.81 rounds some 17-digit doubles wrongly).
// When `repairText` is set, Boost passes invalid UTF-8 through and the builder repairs it;
// otherwise every string is known to be valid.
class DomBuilder final
{
public:
    // The DOM's own limits, so that the parser reports them with a position.
    static constexpr std::size_t max_object_size = boost::json::object::max_size();
    static constexpr std::size_t max_array_size = boost::json::array::max_size();
    static constexpr std::size_t max_key_size = boost::json::string::max_size();
    static constexpr std::size_t max_string_size = boost::json::string::max_size();

    DomBuilder(boost::json::storage_ptr storage, bool repairText)
        : m_stack({}, m_stackBuffer, sizeof m_stackBuffer)
        , m_repairText(repairText)
    {
        m_stack.reset(std::move(storage));
    }

    boost::json::value release() { return m_stack.release(); }
    // From here on strings may hold invalid UTF-8 (a text read in parts, checked part by part).
    void repairFromHere() { m_repairText = true; }
    // A value no JSON text gives: marks where a split parse puts the other thread's elements.
    void pushPlaceholder() { m_stack.push_double(std::numeric_limits<double>::quiet_NaN()); }

    bool on_document_begin(error_code &) { return true; }
    bool on_document_end(error_code &) { return true; }
    bool on_object_begin(error_code &) { return true; }
    bool on_array_begin(error_code &) { return true; }
    bool on_object_end(std::size_t n, error_code &)
    {
        // Boost's object construction keeps the first position and the last value of a
        // duplicate key, as JSON.parse does.
        m_stack.push_object(n);
        return true;
    }
    bool on_array_end(std::size_t n, error_code &)
    {
        m_stack.push_array(n);
        return true;
    }
    bool on_key_part(string_view s, std::size_t, error_code &)
    {
        textPart(s);
        return true;
    }
    bool on_key(string_view s, std::size_t, error_code &)
    {
        if (!m_repairText
            || (m_repair.idle() && validUtf8Prefix(bytes(s), bytes(s) + s.size()) == s.size())) {
            m_stack.push_key(s);
        } else {
            repairInto(s, true);
            m_stack.push_key(m_scratch);
        }
        return true;
    }
    bool on_string_part(string_view s, std::size_t, error_code &)
    {
        textPart(s);
        return true;
    }
    bool on_string(string_view s, std::size_t, error_code &)
    {
        if (!m_repairText
            || (m_repair.idle() && validUtf8Prefix(bytes(s), bytes(s) + s.size()) == s.size())) {
            m_stack.push_string(s);
        } else {
            repairInto(s, true);
            m_stack.push_string(m_scratch);
        }
        return true;
    }
    bool on_number_part(string_view s, error_code &)
    {
        appendNumberText(s);
        return true;
    }
    bool on_int64(std::int64_t i, string_view, error_code &)
    {
        m_numberLength = 0; // Boost's integers are exact
        m_stack.push_int64(i);
        return true;
    }
    bool on_uint64(std::uint64_t u, string_view, error_code &)
    {
        m_numberLength = 0;
        m_stack.push_uint64(u);
        return true;
    }
    bool on_double(double, string_view s, error_code &)
    {
        const char *first = s.data();
        const char *last = first + s.size();
        if (m_numberLength != 0) {
            appendNumberText(s);
            first = bufferedNumber();
            last = first + m_numberLength;
        }
        double value = 0;
        if (!readShortDouble(first, last, value))
            value = readDouble(first, last);
        m_stack.push_double(value);
        m_numberLength = 0;
        return true;
    }
    bool on_bool(bool b, error_code &)
    {
        m_stack.push_bool(b);
        return true;
    }
    bool on_null(error_code &)
    {
        m_stack.push_null();
        return true;
    }
    bool on_comment_part(string_view, error_code &) { return true; }
    bool on_comment(string_view, error_code &) { return true; }

private:
    static const unsigned char *bytes(string_view s)
    {
        return reinterpret_cast<const unsigned char *>(s.data());
    }

    void textPart(string_view s)
    {
        if (!m_repairText) {
            m_stack.push_chars(s);
            return;
        }
        const std::size_t valid = m_repair.idle() ? validUtf8Prefix(bytes(s), bytes(s) + s.size()) : 0;
        if (valid == s.size()) {
            m_stack.push_chars(s);
            return;
        }
        m_stack.push_chars(s.substr(0, valid));
        repairInto(s.substr(valid), false);
        m_stack.push_chars(m_scratch);
    }

    void repairInto(string_view s, bool last)
    {
        m_scratch.clear();
        m_repair.feed(m_scratch, bytes(s), bytes(s) + s.size());
        if (last)
            m_repair.finish(m_scratch);
    }

    // Number text split over several input buffers: a small fixed buffer, a string for the rare
    // literal that does not fit.
    void appendNumberText(string_view s)
    {
        if (m_numberLength + s.size() <= sizeof m_number) {
            std::memcpy(m_number + m_numberLength, s.data(), s.size());
        } else {
            if (m_numberLength <= sizeof m_number)
                m_longNumber.assign(m_number, m_numberLength);
            m_longNumber.append(s.data(), s.size());
        }
        m_numberLength += s.size();
    }
    const char *bufferedNumber() const
    {
        return m_numberLength <= sizeof m_number ? m_number : m_longNumber.data();
    }

    // Clinger's fast path: with at most 15 digits the mantissa is an exact double, as is 10^k for
    // k <= 22, so one correctly rounded multiplication or division gives the nearest double, for
    // a fraction of from_chars' work. Scores, prices and coordinates are mostly that short.
    static bool readShortDouble(const char *p, const char *last, double &out)
    {
        static constexpr double kPow10[] = { 1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11,
            1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22 };
        constexpr int kMaxDigits = 15;
        // Sign, 15 digits and the point take 17 characters; an exponent adds at most 5. Longer
        // text without one is rejected before reading, as the doubles printed in full are.
        if (last - p > 17) {
            bool exponentPart = false;
            for (const char *q = last - 5; q < last; ++q)
                exponentPart = exponentPart || (*q | 0x20) == 'e';
            if (!exponentPart || last - p > 22)
                return false;
        }
        const bool negative = *p == '-';
        if (negative)
            ++p;
        std::uint64_t mantissa = 0;
        int digits = 0;
        int exponent = 0;
        for (; p < last && *p >= '0' && *p <= '9'; ++p) {
            if (++digits > kMaxDigits)
                return false;
            mantissa = mantissa * 10 + std::uint64_t(*p - '0');
        }
        if (p < last && *p == '.') {
            for (++p; p < last && *p >= '0' && *p <= '9'; ++p) {
                if (++digits > kMaxDigits)
                    return false;
                mantissa = mantissa * 10 + std::uint64_t(*p - '0');
                --exponent;
            }
        }
        if (p < last) {
            ++p; // 'e' or 'E'
            const bool negativeExponent = p < last && *p == '-';
            if (p < last && (*p == '-' || *p == '+'))
                ++p;
            if (last - p > 3)
                return false;
            int written = 0;
            for (; p < last; ++p)
                written = written * 10 + (*p - '0');
            exponent += negativeExponent ? -written : written;
        }
        if (exponent < -22 || exponent > 22)
            return false;
        const double x = double(mantissa);
        const double magnitude = exponent < 0 ? x / kPow10[-exponent] : x * kPow10[exponent];
        out = negative ? -magnitude : magnitude;
        return true;
    }

    static double readDouble(const char *first, const char *last)
    {
        double value = 0;
        const auto [end, ec] = std::from_chars(first, last, value);
        if (ec != std::errc::result_out_of_range)
            return value;
        // Out of range: infinity when the magnitude is huge, else zero, as JSON.parse gives.
        const bool negative = *first == '-';
        const char *p = first + (negative ? 1 : 0);
        long long magnitude = 0; // decimal exponent of the first significant digit, roughly
        bool seenDigit = false;
        bool inFraction = false;
        for (; p < last && *p != 'e' && *p != 'E'; ++p) {
            if (*p == '.') {
                inFraction = true;
            } else if (*p != '0' || seenDigit) {
                if (!seenDigit && inFraction)
                    --magnitude;
                seenDigit = true;
                if (!inFraction)
                    ++magnitude;
            } else if (inFraction) {
                --magnitude;
            }
        }
        // The cap only guards the sum against overflow: a long literal's digit count can
        // outweigh any smaller exponent ("1" + 200000 zeros + "e-1000000" is zero).
        long long exponent = 0;
        if (p < last) {
            ++p;
            const bool negativeExponent = *p == '-';
            if (*p == '-' || *p == '+')
                ++p;
            for (; p < last && exponent < 100'000'000'000'000LL; ++p)
                exponent = exponent * 10 + (*p - '0');
            if (negativeExponent)
                exponent = -exponent;
        }
        const double huge = std::numeric_limits<double>::infinity();
        const double result = magnitude + exponent > 0 ? huge : 0.0;
        return negative ? -result : result;
    }

    unsigned char m_stackBuffer[4096];
    boost::json::value_stack m_stack;
    bool m_repairText = false;
    Utf8Repair m_repair;
    std::string m_scratch;
    char m_number[64];
    std::size_t m_numberLength = 0;
    std::string m_longNumber;
};

QString errorText(const boost::json::error_code &ec, const char *at, const char *end)
{
    using boost::json::error;
    if (ec == error::incomplete)
        return QStringLiteral("Unexpected end of input");
    if (ec == error::extra_data)
        return QStringLiteral("Unexpected text after the JSON value");
    if (ec == error::exponent_overflow)
        return QStringLiteral("Number exponent too large");
    if (ec == error::too_deep)
        return QStringLiteral("Nesting deeper than %1 levels").arg(jsonMaxDepth);
    if (ec == error::object_too_large)
        return QStringLiteral("Object with too many members");
    if (ec == error::array_too_large)
        return QStringLiteral("Array with too many elements");
    if (ec == error::key_too_large || ec == error::string_too_large)
        return QStringLiteral("String too long");
    if (ec == error::expected_hex_digit)
        return QStringLiteral("Invalid \\u escape");
    if (ec == error::illegal_leading_surrogate || ec == error::illegal_trailing_surrogate
        || ec == error::expected_utf16_escape)
        return QStringLiteral("Invalid surrogate escape");
    if (at < end) {
        const char c = *at;
        if (c > 0x20 && c < 0x7F)
            return QStringLiteral("Unexpected character '%1'").arg(QChar::fromLatin1(c));
        if (static_cast<unsigned char>(c) < 0x20)
            return QStringLiteral("Unexpected control character");
        return QStringLiteral("Unexpected character");
    }
    return QStringLiteral("Unexpected end of input");
}

JsonParseError errorAt(const QString &what, std::size_t offset, int line, int column)
{
    JsonParseError error;
    error.offset = qsizetype(offset);
    error.line = line;
    error.column = column;
    error.message = QStringLiteral("%1 at line %2, column %3").arg(what).arg(error.line).arg(error.column);
    return error;
}

JsonParseError makeError(const QString &what, std::string_view text, std::size_t offset)
{
    offset = std::min(offset, text.size());
    int line = 1;
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++line;
            lineStart = i + 1;
        }
    }
    // Columns count UTF-16 units, as the text editors showing the document do.
    int column = 1;
    for (std::size_t i = lineStart; i < offset; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c & 0xC0) != 0x80)
            column += c >= 0xF0 ? 2 : 1;
    }
    return errorAt(what, offset, line, column);
}

bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

unsigned hexValue(const char *p)
{
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) {
        const char c = p[i];
        v = v * 16 + unsigned(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    return v;
}

// JSON.parse accepts lone surrogate escapes ("\ud800"), Boost rejects them. Rewrites each into
// "\ufffd" (same length, so error positions stay); false when there was none.
bool replaceLoneSurrogates(std::string &text)
{
    bool changed = false;
    bool inString = false;
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n; ++i) {
        const char c = text[i];
        if (!inString) {
            inString = c == '"';
            continue;
        }
        if (c == '"') {
            inString = false;
            continue;
        }
        if (c != '\\' || i + 1 >= n)
            continue;
        if (text[i + 1] != 'u') {
            ++i;
            continue;
        }
        if (i + 5 >= n || !isHex(text[i + 2]) || !isHex(text[i + 3]) || !isHex(text[i + 4])
            || !isHex(text[i + 5])) {
            ++i;
            continue;
        }
        const unsigned unit = hexValue(&text[i + 2]);
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 11 < n && text[i + 6] == '\\' && text[i + 7] == 'u'
            && isHex(text[i + 8]) && isHex(text[i + 9]) && isHex(text[i + 10]) && isHex(text[i + 11])) {
            const unsigned low = hexValue(&text[i + 8]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                i += 11; // a proper pair
                continue;
            }
        }
        if (unit >= 0xD800 && unit <= 0xDFFF) {
            text.replace(i + 2, 4, "fffd");
            changed = true;
        }
        i += 5;
    }
    return changed;
}

struct Attempt
{
    std::optional<boost::json::value> value;
    boost::json::error_code ec;
    std::size_t offset = 0;
};

enum class TextCheck {
    Checked, // the whole text is valid UTF-8 already
    Repair, // strings may hold invalid UTF-8, which becomes U+FFFD
};

Attempt parseOnce(std::string_view text, const boost::json::storage_ptr &storage, TextCheck check)
{
    boost::json::parse_options options;
    options.max_depth = jsonMaxDepth;
    // Boost checks UTF-8 one character at a time, which is half of its reading time on text
    // that is not ASCII; checked text needs no second look.
    options.allow_invalid_utf8 = true;
    const bool repairText = check == TextCheck::Repair;
    Attempt attempt;
    try {
        boost::json::basic_parser<DomBuilder> parser(options, storage, repairText);
        const std::size_t used = parser.write_some(false, text.data(), text.size(), attempt.ec);
        if (!attempt.ec && used < text.size())
            attempt.ec = boost::json::error::extra_data;
        attempt.offset = used;
        if (!attempt.ec)
            attempt.value = parser.handler().release();
    } catch (const std::bad_alloc &) {
        attempt.ec = boost::system::errc::make_error_code(boost::system::errc::not_enough_memory);
    } catch (const std::length_error &) {
        attempt.ec = boost::system::errc::make_error_code(boost::system::errc::value_too_large);
    } catch (const boost::system::system_error &) {
        // the DOM's size limits
        attempt.ec = boost::system::errc::make_error_code(boost::system::errc::value_too_large);
    }
    return attempt;
}

// --- A large text read by two threads ----------------------------------------------------------
//
// The second thread starts at what looks like the boundary between two elements of a large
// array (a search answer's hits) and reads the rest of that array; the first reads up to there
// and checks that it really stopped between two elements of an array. Only then are the second
// thread's elements put in place of a placeholder; otherwise the first thread simply reads on,
// so the result, error and position included, is always the one-thread reading's.

bool isJsonSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Forwards to DomBuilder and keeps track of the containers open at the moment, so the reader
// can tell where it stands and find that place again in the finished DOM.
class SplitBuilder final
{
public:
    static constexpr std::size_t max_object_size = DomBuilder::max_object_size;
    static constexpr std::size_t max_array_size = DomBuilder::max_array_size;
    static constexpr std::size_t max_key_size = DomBuilder::max_key_size;
    static constexpr std::size_t max_string_size = DomBuilder::max_string_size;

    SplitBuilder(
        boost::json::storage_ptr storage, std::string_view text, bool keys, const std::atomic<bool> *cancel)
        : m_dom(std::move(storage), false)
        , m_text(text)
        , m_keys(keys)
        , m_cancel(cancel)
    {
        m_levels.reserve(64);
    }

    boost::json::value release() { return m_dom.release(); }
    void stopTracking() { m_track = false; }
    // The last thing read completed an element of the innermost open container, an array.
    bool afterArrayElement() const { return m_completed && !m_levels.empty() && m_levels.back().array; }
    std::size_t depth() const { return m_levels.size(); }
    std::size_t deepest() const { return m_deepest; }
    void expectPlaceholder() { m_placeholder = Placeholder::Expected; }
    bool placed() const { return m_placeholder == Placeholder::Placed; }

    // The array holding the placeholder in the finished DOM, and its index there; null when the
    // DOM dropped it (a later duplicate key replaced an object member on its way).
    boost::json::array *placeholderArray(boost::json::value &root, std::size_t &index) const
    {
        boost::json::value *at = &root;
        for (std::size_t i = 0; i < m_levels.size(); ++i) {
            const Level &level = m_levels[i];
            if (level.array) {
                boost::json::array *array = at->if_array();
                if (!array || level.count >= array->size())
                    return nullptr;
                const boost::json::value &element = (*array)[level.count];
                if (i + 1 == m_levels.size()) {
                    index = level.count;
                    return element.is_double() && std::isnan(element.get_double()) ? array : nullptr;
                }
                at = &(*array)[level.count];
            } else {
                boost::json::object *object = at->if_object();
                if (!object)
                    return nullptr;
                const auto member = object->find(
                    level.ownKey ? string_view(m_ownKeys[i]) : string_view(level.key, level.keyLength));
                if (member == object->end())
                    return nullptr;
                at = &member->value();
            }
        }
        return nullptr;
    }

    bool on_document_begin(error_code &ec) { return m_dom.on_document_begin(ec); }
    bool on_document_end(error_code &ec) { return m_dom.on_document_end(ec); }
    bool on_object_begin(error_code &ec)
    {
        if (m_track)
            open(false);
        return m_dom.on_object_begin(ec);
    }
    bool on_array_begin(error_code &ec)
    {
        if (m_track)
            open(true);
        return m_dom.on_array_begin(ec);
    }
    bool on_object_end(std::size_t n, error_code &ec)
    {
        if (cancelled(ec))
            return false;
        if (m_track)
            close();
        return m_dom.on_object_end(n, ec);
    }
    bool on_array_end(std::size_t n, error_code &ec)
    {
        if (cancelled(ec))
            return false;
        if (m_track)
            close();
        return m_dom.on_array_end(n, ec);
    }
    bool on_key_part(string_view s, std::size_t n, error_code &ec)
    {
        if (m_track) {
            m_completed = false;
            if (m_keys)
                m_keyParts.append(s.data(), s.size());
        }
        return m_dom.on_key_part(s, n, ec);
    }
    bool on_key(string_view s, std::size_t n, error_code &ec)
    {
        if (m_track) {
            m_completed = false;
            if (m_keys)
                noteKey(s);
        }
        return m_dom.on_key(s, n, ec);
    }
    bool on_string_part(string_view s, std::size_t n, error_code &ec)
    {
        m_completed = false;
        return m_dom.on_string_part(s, n, ec);
    }
    bool on_string(string_view s, std::size_t n, error_code &ec)
    {
        completed();
        return m_dom.on_string(s, n, ec);
    }
    bool on_number_part(string_view s, error_code &ec)
    {
        m_completed = false;
        return m_dom.on_number_part(s, ec);
    }
    bool on_int64(std::int64_t i, string_view s, error_code &ec)
    {
        completed();
        return m_dom.on_int64(i, s, ec);
    }
    bool on_uint64(std::uint64_t u, string_view s, error_code &ec)
    {
        completed();
        return m_dom.on_uint64(u, s, ec);
    }
    bool on_double(double d, string_view s, error_code &ec)
    {
        completed();
        return m_dom.on_double(d, s, ec);
    }
    bool on_bool(bool b, error_code &ec)
    {
        completed();
        return m_dom.on_bool(b, ec);
    }
    bool on_null(error_code &ec)
    {
        if (m_placeholder == Placeholder::Expected) {
            m_placeholder = Placeholder::Placed;
            m_dom.pushPlaceholder();
            return true;
        }
        completed();
        return m_dom.on_null(ec);
    }
    bool on_comment_part(string_view s, error_code &ec) { return m_dom.on_comment_part(s, ec); }
    bool on_comment(string_view s, error_code &ec) { return m_dom.on_comment(s, ec); }

private:
    struct Level
    {
        bool array = false;
        bool ownKey = false; // the key is in m_ownKeys, not in the text
        std::size_t count = 0; // elements or members completed
        const char *key = nullptr; // of the member being read
        std::size_t keyLength = 0;
    };
    enum class Placeholder { None, Expected, Placed };

    void open(bool array)
    {
        m_completed = false;
        m_levels.push_back({ array, false, 0, nullptr, 0 });
        m_deepest = std::max(m_deepest, m_levels.size());
    }
    void close()
    {
        m_levels.pop_back();
        completed();
    }
    void completed()
    {
        if (!m_track)
            return;
        m_completed = true;
        if (!m_levels.empty())
            ++m_levels.back().count;
    }
    bool cancelled(error_code &ec) const
    {
        if (!m_cancel || !m_cancel->load(std::memory_order_relaxed))
            return false;
        ec = boost::json::error::exception;
        return true;
    }
    void noteKey(string_view s)
    {
        Level &level = m_levels.back();
        const auto first = reinterpret_cast<std::uintptr_t>(s.data());
        const auto textFirst = reinterpret_cast<std::uintptr_t>(m_text.data());
        if (m_keyParts.empty() && first >= textFirst && first + s.size() <= textFirst + m_text.size()) {
            level.ownKey = false;
            level.key = s.data();
            level.keyLength = s.size();
            return;
        }
        // Escaped, or split over two writes: the parser's buffer does not last.
        const std::size_t at = m_levels.size() - 1;
        if (m_ownKeys.size() <= at)
            m_ownKeys.resize(at + 1);
        m_ownKeys[at].assign(m_keyParts).append(s.data(), s.size());
        m_keyParts.clear();
        level.ownKey = true;
    }

    DomBuilder m_dom;
    std::string_view m_text;
    bool m_keys;
    const std::atomic<bool> *m_cancel;
    bool m_track = true;
    bool m_completed = false;
    Placeholder m_placeholder = Placeholder::None;
    std::vector<Level> m_levels;
    std::size_t m_deepest = 0;
    std::vector<std::string> m_ownKeys;
    std::string m_keyParts;
};

// What the two readers tell each other.
struct Handoff
{
    enum State : int { Searching, Announced, GaveUp, Abandoned };
    std::atomic<int> state { Searching };
    std::size_t split = 0; // set before Announced
    std::atomic<bool> cancel { false };
    bool rightValid = false; // the second reader's part is valid UTF-8; read after joining it
};

// The second reader's result: the elements of the array it read, and where that array ends.
struct Tail
{
    bool ok = false;
    std::optional<boost::json::value> elements;
    std::size_t close = 0; // offset of the closing ']'
    std::size_t deepest = 0; // nesting, its own array counted
};

boost::json::parse_options checkedTextOptions()
{
    boost::json::parse_options options;
    options.max_depth = jsonMaxDepth;
    options.allow_invalid_utf8 = true; // checked before
    return options;
}

// After "}," and white space comes "{": likely the start of an array element.
std::size_t nextElementStart(std::string_view text, std::size_t from)
{
    for (std::size_t i = text.find("},", from); i != std::string_view::npos; i = text.find("},", i + 1)) {
        std::size_t j = i + 2;
        while (j < text.size() && isJsonSpace(text[j]))
            ++j;
        if (j < text.size() && text[j] == '{')
            return i + 2;
    }
    return std::string_view::npos;
}

// The second reader. A start whose array closes within `settle` bytes was a small array inside
// an element (or no boundary at all): it tries the next one.
void readTail(std::string_view text, const jsondetail::SplitTuning &tuning, std::size_t from, std::size_t cut,
    const boost::json::storage_ptr &storage, Handoff &handoff, Tail &tail) noexcept
{
    handoff.rightValid = isValidUtf8(text.substr(cut));
    if (!handoff.rightValid) {
        handoff.state.store(Handoff::GaveUp);
        handoff.state.notify_all();
        return;
    }
    try {
        const jsondetail::SecondLane lane; // of the arena, if it is one
        const boost::json::parse_options options = checkedTextOptions();
        std::size_t searchFrom = from;
        for (int tries = 0; tries < 64 && !handoff.cancel.load(std::memory_order_relaxed); ++tries) {
            const std::size_t start = tuning.exactly ? from : nextElementStart(text, searchFrom);
            if (start == std::string_view::npos)
                break;
            boost::json::basic_parser<SplitBuilder> parser(options, storage, text, false, &handoff.cancel);
            error_code ec;
            parser.write_some(true, "[", 1, ec);
            std::size_t read = 0;
            if (!tuning.exactly) {
                const std::size_t settle = std::min(tuning.settle, text.size() - start);
                read = parser.write_some(true, text.data() + start, settle, ec);
                if (ec || parser.done()) {
                    searchFrom = ec ? start : start + read;
                    continue;
                }
            }
            handoff.split = start;
            int searching = Handoff::Searching;
            if (!handoff.state.compare_exchange_strong(searching, Handoff::Announced))
                return; // the first reader went on alone
            handoff.state.notify_all();
            read += parser.write_some(false, text.data() + start + read, text.size() - start - read, ec);
            if (ec)
                return;
            std::size_t close = start + read;
            while (close > start && isJsonSpace(text[close - 1]))
                --close;
            if (close == start || text[close - 1] != ']')
                return;
            tail.close = close - 1;
            tail.deepest = parser.handler().deepest();
            tail.elements.emplace(parser.handler().release());
            tail.ok = true;
            return;
        }
    } catch (...) {
        // as if nothing was found: the first reader reads on
    }
    int searching = Handoff::Searching;
    if (handoff.state.compare_exchange_strong(searching, Handoff::GaveUp))
        handoff.state.notify_all();
}

void stopReader(Handoff &handoff, std::thread &reader)
{
    handoff.cancel.store(true, std::memory_order_relaxed);
    if (reader.joinable())
        reader.join();
}

// The first reader: up to the second one's start, then on from the end of its array.
Attempt readHead(std::string_view text, const boost::json::storage_ptr &storage,
    const jsondetail::SplitTuning &tuning, std::size_t from, Handoff &handoff, Tail &tail,
    std::thread &reader)
{
    Attempt attempt;
    bool again = false; // read the whole text on one thread after all
    try {
        boost::json::basic_parser<SplitBuilder> parser(checkedTextOptions(), storage, text, true, nullptr);
        SplitBuilder &builder = parser.handler();
        std::size_t at = 0; // what the parser has read of the text
        // Reads up to `end`, more to come; false when the document stopped there.
        const auto readTo = [&](std::size_t end) {
            if (end == at)
                return true;
            const std::size_t used = parser.write_some(true, text.data() + at, end - at, attempt.ec);
            if (attempt.ec) {
                attempt.offset = at + used;
                return false;
            }
            if (parser.done()) {
                again = true; // text after a complete value: the one-thread reading says what
                return false;
            }
            at = end;
            return true;
        };
        if (!readTo(from)) {
            stopReader(handoff, reader);
            return again ? parseOnce(text, storage, TextCheck::Checked) : attempt;
        }
        if (tuning.waitForStart)
            handoff.state.wait(Handoff::Searching);
        int state = Handoff::Searching;
        handoff.state.compare_exchange_strong(state, Handoff::Abandoned);
        if (state == Handoff::GaveUp && !handoff.rightValid)
            return attempt; // not UTF-8 after all: read leniently
        if (state == Handoff::Announced) {
            const std::size_t split = handoff.split;
            if (!readTo(split)) {
                stopReader(handoff, reader);
                return again ? parseOnce(text, storage, TextCheck::Checked) : attempt;
            }
            if (split > 0 && text[split - 1] == ',' && builder.afterArrayElement()) {
                builder.stopTracking();
                reader.join();
                if (tail.ok && builder.depth() - 1 + tail.deepest <= jsonMaxDepth
                    && !tail.elements->as_array().empty()) {
                    builder.expectPlaceholder();
                    // The parser waits for an element here: it takes the placeholder.
                    parser.write_some(true, "null", 4, attempt.ec);
                    if (attempt.ec || !builder.placed()) {
                        stopReader(handoff, reader);
                        return parseOnce(text, storage, TextCheck::Checked);
                    }
                    at = tail.close;
                }
            }
        }
        builder.stopTracking();
        stopReader(handoff, reader);
        const std::size_t used = parser.write_some(false, text.data() + at, text.size() - at, attempt.ec);
        attempt.offset = at + used;
        if (!attempt.ec && attempt.offset < text.size())
            attempt.ec = boost::json::error::extra_data;
        if (attempt.ec)
            return attempt;
        boost::json::value root = builder.release();
        if (builder.placed()) {
            std::size_t index = 0;
            if (boost::json::array *target = builder.placeholderArray(root, index)) {
                boost::json::array &elements = tail.elements->as_array();
                (*target)[index] = std::move(elements[0]);
                target->insert(target->begin() + std::ptrdiff_t(index) + 1,
                    std::make_move_iterator(elements.begin() + 1), std::make_move_iterator(elements.end()));
            }
        }
        attempt.value.emplace(std::move(root));
    } catch (const std::bad_alloc &) {
        attempt.value.reset();
        attempt.ec = boost::system::errc::make_error_code(boost::system::errc::not_enough_memory);
    } catch (const std::length_error &) {
        attempt.value.reset();
        attempt.ec = boost::system::errc::make_error_code(boost::system::errc::value_too_large);
    } catch (const boost::system::system_error &) {
        attempt.value.reset();
        attempt.ec = boost::system::errc::make_error_code(boost::system::errc::value_too_large);
    }
    return attempt;
}

// Each thread also checks the UTF-8 of its part; nothing when the text is not valid.
std::optional<Attempt> parseInTwo(
    std::string_view text, const boost::json::storage_ptr &storage, const jsondetail::SplitTuning &tuning)
{
    const std::size_t from
        = std::min(tuning.from == std::string_view::npos ? text.size() / 2 : tuning.from, text.size());
    // Both readers build in the same storage, so the elements move into place without a copy.
    // The second holds the arena without counting references: its values end up inside the
    // first one's DOM, which holds it (and their counts would be one more cache line that both
    // threads write all the time).
    const boost::json::storage_ptr tailStorage
        = jsondetail::ResponseArena::holds(storage) ? boost::json::storage_ptr(storage.get()) : storage;
    // The two checks part before a character's first byte, so none is cut in two.
    std::size_t cut = from;
    while (cut > 0 && cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    Handoff handoff;
    Tail tail;
    std::thread reader;
    try {
        reader = std::thread(readTail, text, std::cref(tuning), from, cut, std::cref(tailStorage),
            std::ref(handoff), std::ref(tail));
    } catch (const std::system_error &) {
        if (!isValidUtf8(text))
            return std::nullopt;
        return parseOnce(text, storage, TextCheck::Checked);
    }
    struct Joiner
    {
        Handoff &handoff;
        std::thread &reader;
        ~Joiner() { stopReader(handoff, reader); }
    } joiner { handoff, reader };
    if (!isValidUtf8(text.substr(0, cut)))
        return std::nullopt;
    Attempt attempt = readHead(text, storage, tuning, from, handoff, tail, reader);
    stopReader(handoff, reader);
    if (!handoff.rightValid)
        return std::nullopt;
    return attempt;
}

bool twoThreadsAllowed(const boost::json::storage_ptr &storage)
{
    // The heap may be used by any thread; other resources than our arena perhaps not.
    return storage.get() == boost::json::storage_ptr().get() || jsondetail::ResponseArena::holds(storage);
}

} // namespace

JsonParseResult parseJson(std::string_view utf8, boost::json::storage_ptr storage)
{
    return jsondetail::parseJsonVia(jsondetail::ParsePath::Fast, utf8, std::move(storage));
}

namespace {

JsonParseResult parseJsonWith(jsondetail::ParsePath path, std::string_view utf8,
    boost::json::storage_ptr storage, const jsondetail::SplitTuning *split)
{
    using jsondetail::ParsePath;
    // A byte order mark is dropped, as a browser's text decoding does.
    std::size_t skipped = 0;
    if (utf8.size() >= 3 && std::memcmp(utf8.data(), "\xEF\xBB\xBF", 3) == 0)
        skipped = 3;
    const std::string_view body = utf8.substr(skipped);

    // Valid text is the rule: one vectorised UTF-8 check of the whole text lets the parser skip
    // its own. Only a document that fails either is read a second time, leniently, which also
    // finds its real syntax error.
    Attempt attempt;
    bool lenient = path == ParsePath::Lenient;
    if (!lenient) {
        std::optional<Attempt> read;
        if (split && body.size() >= split->minBytes && twoThreadsAllowed(storage))
            read = parseInTwo(body, storage, *split);
        else if (isValidUtf8(body))
            read = parseOnce(body, storage, TextCheck::Checked);
        lenient = !read || (read->ec && read->ec != boost::system::errc::not_enough_memory);
        if (read)
            attempt = std::move(*read);
    }
    if (lenient) {
        // Every surrogate escape starts with \ud or \uD; only then is the text worth a copy.
        std::string repaired;
        if (body.find("\\ud") != std::string_view::npos || body.find("\\uD") != std::string_view::npos)
            repaired.assign(body);
        const bool surrogates = !repaired.empty() && replaceLoneSurrogates(repaired);
        attempt = parseOnce(surrogates ? std::string_view(repaired) : body, storage, TextCheck::Repair);
    }

    JsonParseResult result;
    if (!attempt.ec) {
        result.value = std::move(attempt.value);
        return result;
    }
    QString what;
    if (attempt.ec == boost::system::errc::not_enough_memory)
        what = QStringLiteral("Not enough memory for the document");
    else if (attempt.ec == boost::system::errc::value_too_large)
        what = QStringLiteral("Document too large");
    else
        what = errorText(
            attempt.ec, body.data() + std::min(attempt.offset, body.size()), body.data() + body.size());
    result.error = makeError(what, utf8, attempt.offset + skipped);
    return result;
}

} // namespace

JsonParseResult jsondetail::parseJsonVia(ParsePath path, std::string_view utf8, boost::json::storage_ptr storage)
{
    // A second core reads half of a large text.
    static const bool twoCores = std::thread::hardware_concurrency() >= 2;
    static const SplitTuning tuning;
    const SplitTuning *split = path == ParsePath::Fast && twoCores ? &tuning : nullptr;
    return parseJsonWith(path, utf8, std::move(storage), split);
}

JsonParseResult jsondetail::parseJsonSplit(
    std::string_view utf8, boost::json::storage_ptr storage, const SplitTuning &tuning)
{
    return parseJsonWith(ParsePath::Fast, utf8, std::move(storage), &tuning);
}

JsonParseResult parseJson(const QByteArray &utf8, boost::json::storage_ptr storage)
{
    return parseJson(std::string_view(utf8.constData(), std::size_t(utf8.size())), std::move(storage));
}

JsonParseResult parseJson(const QString &text, boost::json::storage_ptr storage)
{
    return parseJson(text.toUtf8(), std::move(storage));
}

// --- a document read in parts

struct JsonStreamParser::State
{
    explicit State(boost::json::storage_ptr storage)
        : parser(options(), std::move(storage), false)
    { }

    static boost::json::parse_options options()
    {
        boost::json::parse_options options;
        options.max_depth = jsonMaxDepth;
        // Each part is checked as a whole before it is read, as parseJson checks the text.
        options.allow_invalid_utf8 = true;
        return options;
    }

    // UTF-16 units in [p, p + n), as makeError counts them: a unit per byte that does not
    // continue a character, two for the lead of a four-byte one. Eight bytes at a time: a line
    // of a minified answer is the whole answer.
    static qint64 units(const char *p, std::size_t n)
    {
        constexpr std::uint64_t high = 0x8080808080808080ULL;
        qint64 count = 0;
        std::size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            // Runs of ASCII, the bulk of an answer, 32 bytes at a time.
            while (i + 32 <= n) {
                std::uint64_t run[4];
                std::memcpy(run, p + i, 32);
                if (((run[0] | run[1] | run[2] | run[3]) & high) != 0)
                    break;
                count += 32;
                i += 32;
            }
            if (i + 8 > n)
                break;
            std::uint64_t w;
            std::memcpy(&w, p + i, 8);
            // Per byte, bit 7 of: 10xxxxxx (continues), 1111xxxx (leads four).
            const std::uint64_t continues = w & ~(w << 1) & high;
            const std::uint64_t leadsFour = w & (w << 1) & (w << 2) & (w << 3) & high;
            // The marks summed by one multiplication (no popcount instruction in the baseline).
            const auto marks = [](std::uint64_t bits) { return qint64(((bits >> 7) * 0x0101010101010101ULL) >> 56); };
            count += 8 - marks(continues) + marks(leadsFour);
        }
        for (; i < n; ++i) {
            const auto c = static_cast<unsigned char>(p[i]);
            count += int((c & 0xC0) != 0x80) + int(c >= 0xF0);
        }
        return count;
    }

    // Moves the position over text read without error.
    void account(const char *p, std::size_t n)
    {
        if (n == 0)
            return;
        if (const void *newline = ::memrchr(p, '\n', n)) {
            line += int(std::count(p, p + n, '\n'));
            const char *after = static_cast<const char *>(newline) + 1;
            column = units(after, std::size_t(p + n - after));
        } else {
            column += units(p, n);
        }
        read += qint64(n);
    }

    void fail(const boost::json::error_code &ec, const char *original, std::size_t used, std::size_t n)
    {
        if (ec == boost::system::errc::not_enough_memory || ec == boost::system::errc::value_too_large) {
            // Where parseJson places them: at the start of the document.
            error = errorAt(ec == boost::system::errc::not_enough_memory
                    ? QStringLiteral("Not enough memory for the document")
                    : QStringLiteral("Document too large"),
                skipped, 1, skipped ? 2 : 1);
            return;
        }
        used = std::min(used, n);
        const QString what = errorText(ec, original + used, original + n);
        account(original, used);
        error = errorAt(what, std::size_t(read), line, int(column + 1));
    }

    // Gives [p, p + n) to the parser; `original` is the text as it came (of the same length).
    bool write(const char *p, std::size_t n, const char *original, bool more = true)
    {
        if (n == 0 && more)
            return true;
        boost::json::error_code ec;
        std::size_t used = 0;
        try {
            used = parser.write_some(more, p, n, ec);
            if (!ec && used < n)
                ec = boost::json::error::extra_data;
        } catch (const std::bad_alloc &) {
            ec = boost::system::errc::make_error_code(boost::system::errc::not_enough_memory);
        } catch (const std::length_error &) {
            ec = boost::system::errc::make_error_code(boost::system::errc::value_too_large);
        } catch (const boost::system::system_error &) {
            ec = boost::system::errc::make_error_code(boost::system::errc::value_too_large);
        }
        if (ec) {
            fail(ec, original, used, n);
            return false;
        }
        account(original, n);
        return true;
    }

    // [from, to) of `text`, with the lone surrogate escapes found in it written as "\ufffd".
    bool writeRewritten(std::string_view text, std::size_t from, std::size_t to)
    {
        std::size_t at = from;
        for (const std::size_t escape : rewrites) {
            if (escape < from || escape >= to)
                continue;
            if (!write(text.data() + at, escape + 2 - at, text.data() + at)
                || !write("fffd", 4, text.data() + escape + 2))
                return false;
            at = escape + 6;
        }
        return write(text.data() + at, to - at, text.data() + at);
    }

    // Where the text must stop for now: at an escape that needs what follows to tell a lone
    // surrogate from a pair, or a character not complete yet. Notes the lone surrogates before,
    // as parseJson's lenient reading rewrites them. Every backslash met is the start of an
    // escape: each is stepped over with the character it escapes, and a stop is always at a
    // backslash. Backslashes outside strings are errors wherever they stand.
    std::size_t scan(std::string_view text, bool final)
    {
        rewrites.clear();
        const std::size_t end = text.size();
        const char *data = text.data();
        std::size_t pos = 0;
        while (pos < end) {
            const void *found = std::memchr(data + pos, '\\', end - pos);
            if (!found)
                break;
            const std::size_t p = std::size_t(static_cast<const char *>(found) - data);
            if (p + 1 >= end)
                return final ? end : p;
            if (data[p + 1] != 'u') {
                pos = p + 2;
                continue;
            }
            if (p + 6 > end)
                return final ? end : p;
            if (!isHex(data[p + 2]) || !isHex(data[p + 3]) || !isHex(data[p + 4]) || !isHex(data[p + 5])) {
                pos = p + 2;
                continue;
            }
            const unsigned unit = hexValue(data + p + 2);
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                if (p + 12 > end) {
                    if (!final)
                        return p;
                } else if (data[p + 6] == '\\' && data[p + 7] == 'u' && isHex(data[p + 8]) && isHex(data[p + 9])
                    && isHex(data[p + 10]) && isHex(data[p + 11])) {
                    const unsigned low = hexValue(data + p + 8);
                    if (low >= 0xDC00 && low <= 0xDFFF) {
                        pos = p + 12;
                        continue;
                    }
                }
            }
            if (unit >= 0xD800 && unit <= 0xDFFF)
                rewrites.push_back(p);
            pos = p + 6;
        }
        if (final)
            return end;
        // A literal cut at the end waits for the rest: Boost places an error in one that was
        // begun in an earlier part at the start of the next part, not at the literal.
        const auto letter = [data](std::size_t i) { return data[i] >= 'a' && data[i] <= 'z'; };
        std::size_t word = end;
        while (word > pos && end - word < 5 && letter(word - 1))
            --word;
        if (word < end && (word == pos || !letter(word - 1)))
            return word;
        // A character cut at the end waits for its other bytes.
        for (std::size_t i = end; i > 0 && end - i < 4;) {
            const auto c = static_cast<unsigned char>(data[--i]);
            if ((c & 0xC0) == 0x80)
                continue;
            const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            return end - i < length ? i : end;
        }
        return end;
    }

    // Reads what it can of `buffer`; returns how much it took.
    std::size_t process(std::string_view buffer, bool final)
    {
        std::size_t start = 0;
        if (!started) {
            constexpr std::string_view mark = "\xEF\xBB\xBF";
            if (!final && buffer.size() < mark.size() && mark.starts_with(buffer))
                return 0;
            started = true;
            if (buffer.starts_with(mark)) {
                // Dropped as parseJson drops it, and counted in positions as it does.
                skipped = mark.size();
                account(buffer.data(), skipped);
                start = skipped;
            }
        }
        const std::string_view text = buffer.substr(start);
        const std::size_t ready = scan(text, final);
        if (!repair && !isValidUtf8(text.substr(0, ready))) {
            // The valid part as checked text, the rest the lenient way.
            const std::size_t valid = validUtf8Prefix(reinterpret_cast<const unsigned char *>(text.data()),
                reinterpret_cast<const unsigned char *>(text.data()) + ready);
            if (!writeRewritten(text, 0, valid))
                return buffer.size();
            repair = true;
            parser.handler().repairFromHere();
            writeRewritten(text, valid, ready);
        } else {
            writeRewritten(text, 0, ready);
        }
        return start + ready;
    }

    boost::json::basic_parser<DomBuilder> parser;
    std::string pending; // what waits for the next part: a cut character or escape
    std::vector<std::size_t> rewrites;
    std::optional<JsonParseError> error;
    qint64 fed = 0;
    qint64 read = 0; // bytes given to the parser (or dropped as the mark) without error
    int line = 1;
    qint64 column = 0; // UTF-16 units since the start of the line
    std::size_t skipped = 0; // the byte order mark
    bool started = false; // whether the text starts with the mark is known
    bool repair = false; // invalid UTF-8 was met
    bool finished = false;
};

JsonStreamParser::JsonStreamParser(boost::json::storage_ptr storage)
    : d(std::make_unique<State>(std::move(storage)))
{ }

JsonStreamParser::~JsonStreamParser() = default;

void JsonStreamParser::feed(std::string_view part)
{
    d->fed += qint64(part.size());
    // Parts are read in place; only a cut character or escape is carried over, together with
    // the start of the next part.
    while (!part.empty() && !d->error) {
        if (d->pending.empty()) {
            const std::size_t used = d->process(part, false);
            if (!d->error)
                d->pending.assign(part.substr(used));
            return;
        }
        const std::size_t take = std::min<std::size_t>(part.size(), 64);
        d->pending.append(part.data(), take);
        part.remove_prefix(take);
        const std::size_t used = d->process(d->pending, false);
        d->pending.erase(0, used);
    }
}

JsonParseResult JsonStreamParser::finish()
{
    JsonParseResult result;
    if (!d->error && !d->finished) {
        d->finished = true;
        d->process(d->pending, true);
        d->pending.clear();
        if (!d->error)
            d->write("", 0, "", false);
    }
    if (d->error) {
        result.error = *d->error;
        return result;
    }
    result.value = d->parser.handler().release();
    return result;
}

bool JsonStreamParser::failed() const
{
    return d->error.has_value();
}

qint64 JsonStreamParser::bytesFed() const
{
    return d->fed;
}

} // namespace kvn
