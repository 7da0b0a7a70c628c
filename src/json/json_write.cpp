/*
 * Turns boost::json values into compact, indented or key-sorted indented UTF-8 text, and compares
 * values by structure. One Writer appends everything into one std::string: write dispatches on the
 * value's kind and recurses into arrays and objects, with depth used only for indentation. Strings
 * take a fast path that copies eight bytes at a time and falls back to the kEscapes table byte by
 * byte. Sorted output orders object keys by UTF-16 code unit order through utf16Less. Equality
 * treats numbers and null of different kinds as equal when their compact texts match.
 */
#include "json/json.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "json/json_internal.h"

namespace kvn {

namespace {

using boost::json::array;
using boost::json::key_value_pair;
using boost::json::object;
using boost::json::value;

// For each byte: 0 when it is written as is, else the letter after the backslash ('u' = \u00xx).
constexpr std::array<char, 256> kEscapes = [] {
    // Zero-initialised, so every byte not set below, including all bytes from 0x80 up, is copied
    // unchanged; the named escapes then overwrite the 'u' given to \b, \f, \n, \r and \t.
    std::array<char, 256> table {};
    for (int c = 0; c < 0x20; ++c)
        table[c] = 'u';
    table['\b'] = 'b';
    table['\f'] = 'f';
    table['\n'] = 'n';
    table['\r'] = 'r';
    table['\t'] = 't';
    table['"'] = '"';
    table['\\'] = '\\';
    return table;
}();

// True when any of the eight bytes is a control character, '"' or '\\'.
inline bool wordNeedsEscape(std::uint64_t w)
{
    // Classic zero-byte test: after XOR with a repeated character, a matching byte becomes zero,
    // and (x - ones) & ~x sets the high bit of such a byte.
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    const std::uint64_t quote = w ^ (ones * '"');
    const std::uint64_t backslash = w ^ (ones * '\\');
    // Subtracting 0x20 borrows into a byte's high bit only when it was below 0x20, and & ~w drops
    // bytes whose own high bit was set, so UTF-8 bytes never trip the test.
    const std::uint64_t below = (w - ones * 0x20) & ~w;
    const std::uint64_t hasQuote = (quote - ones) & ~quote;
    const std::uint64_t hasBackslash = (backslash - ones) & ~backslash;
    return ((below | hasQuote | hasBackslash) & highs) != 0;
}

// Appends into one std::string through a raw cursor: no per-append length checks, the size is
// settled once at the end.
class Writer final
{
public:
    // Writes from the start of the buffer, so any earlier content would be overwritten; every
    // caller here passes an empty string. Sizing to at least 256 bytes, or the existing capacity,
    // lets most short values need no growth.
    explicit Writer(std::string &out)
        : m_out(out)
    {
        m_out.resize(std::max<std::size_t>(m_out.capacity(), 256));
        m_cursor = m_out.data();
        m_end = m_out.data() + m_out.size();
    }
    // In `Writer(out).write(...)` the temporary dies at the end of that statement, so `out` is
    // trimmed to the bytes written before it is returned.
    ~Writer() { m_out.resize(std::size_t(m_cursor - m_out.data())); }
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;

    template<bool Pretty, bool Sorted> void write(const value &v, std::size_t depth)
    {
        switch (v.kind()) {
        case boost::json::kind::null:
            put("null", 4);
            break;
        case boost::json::kind::bool_:
            if (v.get_bool())
                put("true", 4);
            else
                put("false", 5);
            break;
        case boost::json::kind::int64:
        case boost::json::kind::uint64:
        case boost::json::kind::double_:
            // formatNumber writes through the raw cursor and returns its length, so the largest
            // possible number text must fit before the call.
            reserve(jsondetail::kMaxNumberText);
            m_cursor += jsondetail::formatNumber(m_cursor, v);
            break;
        case boost::json::kind::string:
            writeString(v.get_string());
            break;
        case boost::json::kind::array:
            writeArray<Pretty, Sorted>(v.get_array(), depth);
            break;
        case boost::json::kind::object:
            writeObject<Pretty, Sorted>(v.get_object(), depth);
            break;
        }
    }

    void writeString(std::string_view s)
    {
        const char *p = s.data();
        const char *const end = p + s.size();
        // Covers the whole string unescaped plus both quotes; later reserves are needed only when
        // an escape makes the text longer.
        reserve(s.size() + 2);
        *m_cursor++ = '"';
        while (p < end) {
            // Copy eight clean bytes at a time; stop at the word holding something to escape.
            while (end - p >= 8) {
                std::uint64_t w;
                std::memcpy(&w, p, 8);
                if (wordNeedsEscape(w))
                    break;
                std::memcpy(m_cursor, p, 8);
                m_cursor += 8;
                p += 8;
            }
            // Handles at most one word, or the short tail, byte by byte, then goes back to the
            // word loop.
            const char *const stop = std::min(end, p + 8);
            for (; p < stop; ++p) {
                const auto c = static_cast<unsigned char>(*p);
                const char escape = kEscapes[c];
                if (!escape) {
                    *m_cursor++ = char(c);
                    continue;
                }
                // Room for this escape and for the rest unescaped, plus the closing quote.
                reserve(6 + std::size_t(end - p) + 1);
                if (escape == 'u') {
                    static constexpr char hex[] = "0123456789abcdef";
                    const char seq[6] = { '\\', 'u', '0', '0', hex[c >> 4], hex[c & 15] };
                    std::memcpy(m_cursor, seq, 6);
                    m_cursor += 6;
                } else {
                    m_cursor[0] = '\\';
                    m_cursor[1] = escape;
                    m_cursor += 2;
                }
            }
        }
        *m_cursor++ = '"';
    }

private:
    // Grows at least twofold: size 256, used 250 and n 20 resize to 512. Cursor and end are
    // rebuilt because resize may move the buffer.
    void reserve(std::size_t n)
    {
        if (std::size_t(m_end - m_cursor) >= n)
            return;
        const std::size_t used = std::size_t(m_cursor - m_out.data());
        m_out.resize(std::max(m_out.size() * 2, used + n));
        m_cursor = m_out.data() + used;
        m_end = m_out.data() + m_out.size();
    }

    void put(const char *text, std::size_t n)
    {
        reserve(n);
        std::memcpy(m_cursor, text, n);
        m_cursor += n;
    }

    void put(char c)
    {
        reserve(1);
        *m_cursor++ = c;
    }

    void newline(std::size_t depth)
    {
        // Depth 2 writes a newline and four spaces.
        const std::size_t width = 2 * depth;
        reserve(width + 1);
        *m_cursor++ = '\n';
        std::memset(m_cursor, ' ', width);
        m_cursor += width;
    }

    template<bool Pretty, bool Sorted> void writeArray(const array &a, std::size_t depth)
    {
        // Empty containers are written without a newline even when Pretty.
        if (a.empty()) {
            put("[]", 2);
            return;
        }
        put('[');
        bool first = true;
        for (const value &element : a) {
            if (!first)
                put(',');
            first = false;
            if constexpr (Pretty)
                newline(depth + 1);
            write<Pretty, Sorted>(element, depth + 1);
        }
        if constexpr (Pretty)
            newline(depth);
        put(']');
    }

    template<bool Pretty, bool Sorted> void writeObject(const object &o, std::size_t depth)
    {
        if (o.empty()) {
            put("{}", 2);
            return;
        }
        put('{');
        const auto member = [&](const key_value_pair &kv, bool first) {
            if (!first)
                put(',');
            if constexpr (Pretty)
                newline(depth + 1);
            writeString(kv.key());
            if constexpr (Pretty)
                put(": ", 2);
            else
                put(':');
            write<Pretty, Sorted>(kv.value(), depth + 1);
        };
        if constexpr (Sorted) {
            // Sorts pointers, leaving the object itself in its own order.
            std::vector<const key_value_pair *> members;
            members.reserve(o.size());
            for (const key_value_pair &kv : o)
                members.push_back(&kv);
            std::sort(members.begin(), members.end(), [](const key_value_pair *a, const key_value_pair *b) {
                return jsondetail::utf16Less(a->key(), b->key());
            });
            bool first = true;
            for (const key_value_pair *kv : members) {
                member(*kv, first);
                first = false;
            }
        } else {
            bool first = true;
            for (const key_value_pair &kv : o) {
                member(kv, first);
                first = false;
            }
        }
        if constexpr (Pretty)
            newline(depth);
        put('}');
    }

    std::string &m_out;
    char *m_cursor = nullptr;
    char *m_end = nullptr;
};

// UTF-16 sort weight of the code point starting at `p`: surrogate pairs (code points above
// U+FFFF) sort between U+D7FF and U+E000, so U+E000..U+FFFF move above them.
std::uint32_t utf16Weight(const unsigned char *p, const unsigned char *end)
{
    const unsigned c = *p;
    if (c < 0x80)
        return c;
    // The lead byte gives the count of continuation bytes; 0x80..0xBF are continuation bytes, not
    // leads, and keep their own value.
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    // All continuation bytes must lie before `end`, or the byte value is used.
    if (extra == 0 || end - p <= extra)
        return c; // not a lead byte: malformed text keeps byte order
    // Keeps the payload bits of the lead: 0x1F, 0x0F or 0x07 for two-, three- and four-byte forms.
    std::uint32_t cp = c & (0x3F >> extra);
    for (int i = 1; i <= extra; ++i)
        cp = (cp << 6) | (p[i] & 0x3F);
    // U+E000 (EE 80 80) decodes to 0xE000 and weighs 0x11E000, above U+10FFFF, as UTF-16 puts it
    // above every surrogate pair.
    if (cp >= 0xE000 && cp <= 0xFFFF)
        return cp + 0x110000;
    return cp;
}

bool scalarsEqualAsText(const value &a, const value &b)
{
    // Both sides are rendered compactly and compared as text.
    return compactJsonUtf8(a) == compactJsonUtf8(b);
}

bool valuesEqual(const value &a, const value &b)
{
    if (a.kind() != b.kind()) {
        // int64 1 and double 1.0 (and JavaScript's null for infinities) are one text.
        if ((a.is_number() || a.is_null()) && (b.is_number() || b.is_null()))
            return scalarsEqualAsText(a, b);
        return false;
    }
    switch (a.kind()) {
    case boost::json::kind::null:
        return true;
    case boost::json::kind::bool_:
        return a.get_bool() == b.get_bool();
    case boost::json::kind::int64:
        return a.get_int64() == b.get_int64();
    case boost::json::kind::uint64:
        return a.get_uint64() == b.get_uint64();
    case boost::json::kind::double_:
        // NaN never equals itself under ==, so non-finite doubles are compared by their text.
        if (std::isfinite(a.get_double()) && std::isfinite(b.get_double()))
            return a.get_double() == b.get_double();
        return scalarsEqualAsText(a, b);
    case boost::json::kind::string:
        return a.get_string() == b.get_string();
    case boost::json::kind::array: {
        const array &x = a.get_array();
        const array &y = b.get_array();
        if (x.size() != y.size())
            return false;
        for (std::size_t i = 0; i < x.size(); ++i) {
            if (!valuesEqual(x[i], y[i]))
                return false;
        }
        return true;
    }
    case boost::json::kind::object: {
        const object &x = a.get_object();
        const object &y = b.get_object();
        if (x.size() != y.size())
            return false;
        // Member order is ignored: with equal sizes, every key of `x` must be in `y` with an equal
        // value. Array elements, above, are compared in order.
        for (const key_value_pair &kv : x) {
            const value *other = y.if_contains(kv.key());
            if (!other || !valuesEqual(kv.value(), *other))
                return false;
        }
        return true;
    }
    }
    return false;
}

} // namespace

namespace jsondetail {

// Gives the order of the same strings as UTF-16: "ab" comes before "abc", and "é" (C3 A9) before
// "ê" (C3 AA), their weights being 0xE9 and 0xEA.
bool utf16Less(std::string_view a, std::string_view b)
{
    const std::size_t common = std::min(a.size(), b.size());
    std::size_t i = 0;
    while (i < common && a[i] == b[i])
        ++i;
    if (i == common)
        return a.size() < b.size();
    const auto *pa = reinterpret_cast<const unsigned char *>(a.data());
    const auto *pb = reinterpret_cast<const unsigned char *>(b.data());
    const auto ua = static_cast<unsigned char>(a[i]);
    const auto ub = static_cast<unsigned char>(b[i]);
    if (ua < 0x80 && ub < 0x80)
        return ua < ub;
    // Step back to the lead byte of the code point that differs (shared by both up to here).
    std::size_t lead = i;
    // Bytes before `i` are equal in both, so the lead byte found in `a` starts the differing code
    // point in `b` as well.
    while (lead > 0 && (pa[lead] & 0xC0) == 0x80)
        --lead;
    return utf16Weight(pa + lead, pa + a.size()) < utf16Weight(pb + lead, pb + b.size());
}

} // namespace jsondetail

std::string compactJsonUtf8(const value &v)
{
    std::string out;
    Writer(out).write<false, false>(v, 0);
    return out;
}

std::string prettyJsonUtf8(const value &v)
{
    std::string out;
    Writer(out).write<true, false>(v, 0);
    return out;
}

// Canonical text is the indented form with object keys sorted.
std::string canonicalJsonUtf8(const value &v)
{
    std::string out;
    Writer(out).write<true, true>(v, 0);
    return out;
}

QString compactJson(const value &v)
{
    const std::string text = compactJsonUtf8(v);
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QString prettyJson(const value &v)
{
    const std::string text = prettyJsonUtf8(v);
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QString canonicalJson(const value *valueOrAbsent)
{
    // An absent value reads "undefined", apart from a JSON null.
    if (!valueOrAbsent)
        return QStringLiteral("undefined");
    const std::string text = canonicalJsonUtf8(*valueOrAbsent);
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QString canonicalJson(const value &v)
{
    return canonicalJson(&v);
}

bool jsonValuesEqual(const value *a, const value *b)
{
    // Two absent values are equal; one absent and one present never are.
    if (!a || !b)
        return !a && !b;
    return valuesEqual(*a, *b);
}

bool jsonValuesEqual(const value &a, const value &b)
{
    return valuesEqual(a, b);
}

} // namespace kvn
