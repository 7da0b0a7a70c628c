/*
 * Prints JSON numbers the way JavaScript's Number-to-String does, and tells which number texts
 * survive a round trip through a double. formatDouble handles non-finite values, zero and integers
 * below 2^53 directly. For everything else it takes std::to_chars' shortest scientific digits and
 * lays them out in plain, fractional, leading-zero or exponent form, chosen by the decimal
 * exponent. Every public function writes into a stack buffer of kMaxNumberText chars.
 * isCanonicalNumberText and canonicalNumberValue accept a text only when reprinting its double
 * gives the same text.
 */
#include "json/json.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "json/json_internal.h"

namespace kvn {

namespace jsondetail {

std::size_t formatDouble(char *out, double value)
{
    // JSON has no literal for NaN or infinity, so they print as null.
    if (!std::isfinite(value)) {
        std::memcpy(out, "null", 4);
        return 4;
    }
    if (value == 0) { // -0 too: JavaScript prints it as 0
        out[0] = '0';
        return 1;
    }
    // Integral values below 2^53 are the common case (counts, ids, epoch millis).
    if (std::fabs(value) < 9007199254740992.0 && value == std::trunc(value))
        return std::to_chars(out, out + kMaxNumberText, static_cast<std::int64_t>(value)).ptr - out;

    // Shortest round-trip digits, then laid out as JavaScript's Number-to-String does.
    char sci[kMaxNumberText];
    const char *sciEnd = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific).ptr;
    const char *p = sci;
    char *o = out;
    if (*p == '-') {
        *o++ = '-';
        ++p;
    }
    char digits[20];
    int k = 0;
    // Keeps the significant digits without the point: "1.23e-03" gives digits 123, k = 3.
    for (; p < sciEnd && *p != 'e'; ++p) {
        if (*p != '.')
            digits[k++] = *p;
    }
    int exponent = 0;
    // Skips 'e' and an optional '+'; from_chars reads a '-' itself. "e-03" gives exponent -3, so n
    // = -2.
    std::from_chars(p + (p[1] == '+' ? 2 : 1), sciEnd, exponent);
    const int n = exponent + 1; // value = 0.d1d2...dk × 10^n

    // All digits before the point, padded with zeros: 1.5e+03 gives digits 15, n = 4, text "1500".
    if (k <= n && n <= 21) {
        std::memcpy(o, digits, k);
        o += k;
        std::memset(o, '0', n - k);
        o += n - k;
    } else if (0 < n && n <= 21) {
        std::memcpy(o, digits, n);
        o += n;
        *o++ = '.';
        std::memcpy(o, digits + n, k - n);
        o += k - n;
    } else if (-6 < n && n <= 0) {
        *o++ = '0';
        *o++ = '.';
        // Small values: n = -2 with digits 123 gives "0." then two zeros then "123", that is
        // 0.00123.
        std::memset(o, '0', -n);
        o += -n;
        std::memcpy(o, digits, k);
        o += k;
    } else {
        *o++ = digits[0];
        // Exponent form for n > 21 or n <= -6: 1e+21 gives "1e+21", and 1.5e-07 (n = -6) gives
        // "1.5e-7".
        if (k > 1) {
            *o++ = '.';
            std::memcpy(o, digits + 1, k - 1);
            o += k - 1;
        }
        *o++ = 'e';
        *o++ = n - 1 < 0 ? '-' : '+';
        o = std::to_chars(o, out + kMaxNumberText, n - 1 < 0 ? 1 - n : n - 1).ptr;
    }
    return o - out;
}

std::size_t formatNumber(char *out, const boost::json::value &number)
{
    switch (number.kind()) {
    case boost::json::kind::int64:
        return std::to_chars(out, out + kMaxNumberText, number.get_int64()).ptr - out;
    case boost::json::kind::uint64:
        return std::to_chars(out, out + kMaxNumberText, number.get_uint64()).ptr - out;
    case boost::json::kind::double_:
        return formatDouble(out, number.get_double());
    default:
        // Any other kind gives length 0, so the string wrappers return empty text.
        return 0;
    }
}

} // namespace jsondetail

std::string doubleText(double value)
{
    char buffer[jsondetail::kMaxNumberText];
    return std::string(buffer, jsondetail::formatDouble(buffer, value));
}

std::string numberText(const boost::json::value &number)
{
    char buffer[jsondetail::kMaxNumberText];
    return std::string(buffer, jsondetail::formatNumber(buffer, number));
}

QString numberQText(const boost::json::value &number)
{
    char buffer[jsondetail::kMaxNumberText];
    return QString::fromLatin1(buffer, qsizetype(jsondetail::formatNumber(buffer, number)));
}

bool isCanonicalNumberText(std::string_view text)
{
    // Reading through a double and printing back is the definition: anything the double cannot
    // hold exactly (a 19-digit id, "9007199254740993") prints differently and stays text.
    if (text.empty() || text.size() >= jsondetail::kMaxNumberText)
        return false;
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Trailing characters ("1x"), range errors and non-finite results are all refused.
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return false;
    char buffer[jsondetail::kMaxNumberText];
    // "1.0" reads as 1 but prints as "1", so it is not canonical; "1.5" is.
    return std::string_view(buffer, jsondetail::formatDouble(buffer, value)) == text;
}

std::optional<boost::json::value> canonicalNumberValue(std::string_view text)
{
    if (!isCanonicalNumberText(text))
        return std::nullopt;
    // Keep the kind the parser would give the same literal: integers as int64.
    if (text.find_first_of(".e") == std::string_view::npos) {
        std::int64_t integer = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), integer);
        if (ec == std::errc() && end == text.data() + text.size())
            return boost::json::value(integer);
    }
    // Reached for fractions and exponents, and for integer text that int64 cannot hold.
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return boost::json::value(value);
}

} // namespace kvn
