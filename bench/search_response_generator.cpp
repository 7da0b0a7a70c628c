/*
 * Produces a search-response JSON text with the requested number of hits, written straight into
 * one string. A splitmix64 Random drives every choice. Writer appends keys, strings, numbers,
 * dates and random texts to the shared output, and writeHit emits one hit's fields in a fixed
 * order with raw punctuation between them. Writer and writeHit draw from the same Random in a
 * fixed sequence. So the same seed and hit count give byte-identical output, while reordering any
 * call changes every later value. Strings are not escaped, so every table entry must already be
 * valid JSON string content.
 */
#include "search_response_generator.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <string_view>

namespace kvn::bench {

namespace {

class Random final
{
public:
    explicit Random(std::uint64_t seed)
        : m_state(seed)
    { }

    std::uint64_t next()
    {
        // splitmix64: fast and the same on every platform
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Reduces modulo n, giving 0 to n-1: below(4) returns 0, 1, 2 or 3. n must be positive.
    int below(int n) { return int(next() % std::uint64_t(n)); }
    // Keeps the top 53 bits and scales them by 2^-53. This gives a double in [0, 1) whose every
    // value is exactly representable.
    double unit() { return double(next() >> 11) * 0x1.0p-53; }
    template<std::size_t N> std::string_view pick(const std::array<std::string_view, N> &items)
    {
        return items[std::size_t(below(int(N)))];
    }

private:
    std::uint64_t m_state;
};

// Mixes ASCII words with multi-byte UTF-8 ones. None contains a quote or a backslash, because they
// are copied into JSON strings as they are.
constexpr std::array<std::string_view, 41> kWords = { "request", "user", "session", "timeout", "payment",
    "accepted", "refused", "order", "shipping", "warehouse", "Grüße", "naïve", "café", "Zürich", "São Paulo",
    "日本語", "東京", "検索", "Привет", "Москва", "Ελληνικά", "emoji 😀", "🚀 launch", "Ärger", "smørrebrød",
    "łódź", "crème brûlée", "العربية", "עברית", "नमस्ते", "한국어", "token", "cache", "latency", "gateway",
    "upstream", "retry", "backend", "checkout", "inventory", "rate limit" };
// Escapes appear in some messages only, as in real logs (quoted values, stack traces, paths).
constexpr std::array<std::string_view, 4> kEscapedWords
    = { "said \\\"hello\\\"", "line\\nbreak", "tab\\there", "C:\\\\Temp\\\\file.log" };
// GET appears three times, so it is chosen with probability 3/8.
constexpr std::array<std::string_view, 8> kMethods
    = { "GET", "POST", "PUT", "DELETE", "GET", "GET", "HEAD", "PATCH" };
constexpr std::array<std::string_view, 6> kCities
    = { "Paris", "Berlin", "München", "Kraków", "東京", "São Paulo" };
// Paired by index with kCities. writeHit uses one drawn index for both, so city and country always
// agree.
constexpr std::array<std::string_view, 6> kCountries = { "FR", "DE", "DE", "PL", "JP", "BR" };
constexpr std::array<std::string_view, 5> kAgents
    = { "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
        "Chrome/120.0.6099.109 Safari/537.36",
          "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_2_1) AppleWebKit/605.1.15 (KHTML, like Gecko) "
          "Version/17.2 Safari/605.1.15",
          "Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0", "curl/8.5.0",
          "Elastic-Heartbeat/8.11.3 (linux; amd64; 3f2a8d1; 2023-12-08 00:41:02 +0000 UTC)" };
constexpr std::array<std::string_view, 6> kEventTypes
    = { "click", "view", "add_to_cart", "checkout", "scroll", "search" };

// Holds references to the output string and to the Random, so it must not outlive either. Callers
// add commas and braces themselves with raw().
class Writer final
{
public:
    Writer(std::string &out, Random &random)
        : m_out(out)
        , m_random(random)
    { }

    void raw(std::string_view s) { m_out.append(s); }
    // Writes the quoted key and its colon. The value must follow with the next call.
    void key(std::string_view k)
    {
        m_out.push_back('"');
        m_out.append(k);
        m_out.append("\":");
    }
    void str(std::string_view s)
    {
        m_out.push_back('"');
        m_out.append(s);
        m_out.push_back('"');
    }
    void integer(std::int64_t v)
    {
        char buffer[24];
        // to_chars writes the shortest decimal form and returns a pointer past the last character.
        // 24 bytes hold any 64-bit integer with its sign.
        m_out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, v).ptr);
    }
    void number(double v)
    {
        // Shortest round-trip form: 12.34 stays 12.34.
        char buffer[32];
        m_out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, v).ptr);
    }
    // A float written with all 17 significant digits, as many clients serialise them.
    void fullFloat(double v)
    {
        // %.17g always writes 17 significant digits, so 0.1 becomes 0.10000000000000001.
        char buffer[40];
        const int n = std::snprintf(buffer, sizeof buffer, "%.17g", v);
        m_out.append(buffer, std::size_t(n));
    }
    void date(std::int64_t epochMillis)
    {
        // Proleptic Gregorian from days since 1970-01-01 (Howard Hinnant's civil_from_days).
        std::int64_t days = epochMillis / 86400000;
        // Time of day from the remainder: 3723004 ms prints as 01:02:03.004.
        const std::int64_t msOfDay = epochMillis % 86400000;
        days += 719468;
        const std::int64_t era = days / 146097;
        const std::int64_t doe = days - era * 146097;
        const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
        const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
        // Day of year is counted from March, which puts the leap day last. Months 11 and 12 of
        // that count map back to January and February, which belong to the following calendar
        // year.
        const std::int64_t mp = (5 * doy + 2) / 153;
        const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
        const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
        const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
        char buffer[40];
        const int n
            = std::snprintf(buffer, sizeof buffer, "\"%04lld-%02lld-%02lldT%02lld:%02lld:%02lld.%03lldZ\"",
                static_cast<long long>(year), static_cast<long long>(month), static_cast<long long>(day),
                static_cast<long long>(msOfDay / 3600000), static_cast<long long>(msOfDay / 60000 % 60),
                static_cast<long long>(msOfDay / 1000 % 60), static_cast<long long>(msOfDay % 1000));
        m_out.append(buffer, std::size_t(n));
    }
    void sentence(int words, bool mayEscape = false)
    {
        // When mayEscape is set, one sentence in four gets one word, at a random position,
        // replaced by an escaped word. Otherwise escapedAt is -1 and matches no index. The extra
        // draws happen only in that case, which shifts all later random values.
        const int escapedAt = mayEscape && m_random.below(4) == 0 ? m_random.below(words) : -1;
        m_out.push_back('"');
        for (int i = 0; i < words; ++i) {
            if (i)
                m_out.push_back(' ');
            m_out.append(i == escapedAt ? m_random.pick(kEscapedWords) : m_random.pick(kWords));
        }
        m_out.push_back('"');
    }
    void token(int length)
    {
        // Exactly 64 characters, so below(64) can reach every one.
        static constexpr std::string_view alphabet
            = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
        m_out.push_back('"');
        for (int i = 0; i < length; ++i)
            m_out.push_back(alphabet[std::size_t(m_random.below(64))]);
        m_out.push_back('"');
    }

private:
    std::string &m_out;
    Random &m_random;
};

void writeHit(Writer &w, Random &r, int index)
{
    // Each hit is 8641 ms after the previous one, plus under a second of jitter, so hits run
    // roughly in time order. Index 10 adds 86410 ms.
    const std::int64_t timestamp = 1705276800000LL + std::int64_t(index) * 8641 + r.below(1000);
    w.raw("{");
    w.key("_index");
    // Every third hit, starting with hit 0, gets the first index name.
    w.str(index % 3 == 0 ? "logs-shop-2024.01.15" : "logs-shop-2024.01.16");
    w.raw(",");
    w.key("_id");
    w.token(20);
    w.raw(",");
    w.key("_score");
    w.fullFloat(1.0 + r.unit() * 12.0);
    w.raw(",");
    w.key("_source");
    w.raw("{");
    w.key("@timestamp");
    w.date(timestamp);
    w.raw(",");
    w.key("event");
    w.raw("{");
    w.key("id");
    // The id is at least 10^18 and below 9*10^18, so it stays within a positive int64.
    w.integer(std::int64_t(1000000000000000000LL + std::int64_t(r.next() % 8000000000000000000ULL)));
    w.raw(",");
    w.key("kind");
    w.str("event");
    w.raw(",");
    w.key("category");
    w.raw("[\"web\",\"network\"],");
    w.key("duration");
    w.integer(r.below(900000000));
    w.raw(",");
    w.key("created");
    w.date(timestamp - r.below(5000));
    w.raw(",");
    w.key("ingested");
    w.date(timestamp + r.below(5000));
    w.raw("},");
    w.key("message");
    // 50 to 89 words, the only sentence field allowed an escaped word.
    w.sentence(50 + r.below(40), true);
    w.raw(",");
    w.key("description");
    w.sentence(30 + r.below(20));
    w.raw(",");
    w.key("host");
    w.raw("{");
    w.key("name");
    w.str(index % 2 ? "web-042.eu-west-1.internal" : "web-017.eu-central-1.internal");
    w.raw(",");
    w.key("ip");
    w.raw("[\"10.1.");
    w.integer(r.below(256));
    w.raw(".");
    w.integer(r.below(256));
    w.raw("\",\"fe80::1c2b:3aff:fe4d:5e6f\"],");
    w.key("os");
    w.raw(
        R"({"name":"Ubuntu","version":"22.04.3 LTS Jammy Jellyfish","kernel":"5.15.0-91-generic","family":"debian"},)");
    w.key("architecture");
    w.str("x86_64");
    w.raw("},");
    w.key("http");
    w.raw("{");
    w.key("request");
    w.raw("{");
    w.key("method");
    w.str(r.pick(kMethods));
    w.raw(",");
    w.key("bytes");
    w.integer(r.below(100000));
    w.raw(",");
    w.key("referrer");
    w.raw("\"https://shop.example.com/catalogue/");
    w.integer(r.below(100000));
    w.raw("?utm_source=newsletter&utm_medium=email\"},");
    w.key("response");
    w.raw("{");
    w.key("status_code");
    // Nine draws in ten give 200; a draw of 0 gives 503.
    w.integer(r.below(10) ? 200 : 503);
    w.raw(",");
    w.key("bytes");
    w.integer(r.below(1000000));
    w.raw(",");
    w.key("mime_type");
    w.str("application/json; charset=utf-8");
    w.raw("}},");
    w.key("url");
    w.raw("{");
    w.key("full");
    w.raw("\"https://shop.example.com/api/v2/orders/");
    w.integer(r.below(10000000));
    w.raw("/items?expand=product,price&locale=de-DE\",");
    w.key("path");
    w.raw("\"/api/v2/orders/items\",");
    w.key("query");
    w.str("expand=product,price&locale=de-DE");
    w.raw("},");
    w.key("user_agent");
    w.raw("{");
    w.key("original");
    w.str(r.pick(kAgents));
    w.raw(",");
    w.key("name");
    w.str("Chrome");
    w.raw(",");
    w.key("version");
    w.str("120.0.6099.109");
    w.raw("},");
    w.key("geo");
    // The city index is drawn once and used for both city_name and country_iso_code.
    const int city = r.below(int(kCities.size()));
    w.raw("{");
    w.key("location");
    w.raw("{");
    w.key("lat");
    w.fullFloat(-60.0 + r.unit() * 120.0);
    w.raw(",");
    w.key("lon");
    w.fullFloat(-180.0 + r.unit() * 360.0);
    w.raw("},");
    w.key("city_name");
    w.str(kCities[std::size_t(city)]);
    w.raw(",");
    w.key("country_iso_code");
    w.str(kCountries[std::size_t(city)]);
    w.raw("},");
    w.key("metrics");
    w.raw("{");
    w.key("cpu");
    w.fullFloat(r.unit());
    w.raw(",");
    w.key("memory");
    w.number(double(r.below(10000)) / 100.0);
    w.raw(",");
    w.key("latency_ms");
    w.number(double(r.below(100000)) / 10.0);
    w.raw(",");
    w.key("samples");
    w.raw("[");
    for (int i = 0; i < 16; ++i) {
        if (i)
            w.raw(",");
        // Every fourth sample (i = 3, 7, 11, 15) is an integer; the rest are full-precision
        // floats.
        if (i % 4 == 3)
            w.integer(r.below(1000));
        else
            w.fullFloat(r.unit() * 1000.0);
    }
    w.raw("]},");
    w.key("tags");
    w.raw("[\"production\",\"eu\",\"checkout\",");
    w.str(r.pick(kWords));
    w.raw("],");
    w.key("labels");
    w.raw(R"({"team":"payments","cost_center":"CC-4711","deployment":"blue","release":"2024.01.3"},)");
    w.key("events");
    w.raw("[");
    // 7 to 10 events, timestamped 1250 ms apart from the hit's timestamp.
    const int events = 7 + r.below(4);
    for (int i = 0; i < events; ++i) {
        if (i)
            w.raw(",");
        w.raw("{");
        w.key("ts");
        w.date(timestamp + i * 1250);
        w.raw(",");
        w.key("type");
        w.str(r.pick(kEventTypes));
        w.raw(",");
        w.key("value");
        w.fullFloat(r.unit() * 100.0);
        w.raw(",");
        w.key("seq");
        w.integer(i);
        w.raw(",");
        w.key("attrs");
        w.raw("{");
        w.key("element");
        w.token(12);
        w.raw(",");
        w.key("label");
        w.sentence(3);
        w.raw(",");
        w.key("visible");
        w.raw(r.below(2) ? "true" : "false");
        w.raw(",");
        w.key("parent");
        w.raw("null}}");
    }
    w.raw("],");
    w.key("order");
    w.raw("{");
    w.key("id");
    w.token(16);
    w.raw(",");
    w.key("total");
    w.number(double(r.below(100000)) / 100.0);
    w.raw(",");
    w.key("currency");
    w.str("EUR");
    w.raw(",");
    w.key("items");
    w.raw("[");
    // 3 to 6 order items.
    const int items = 3 + r.below(4);
    for (int i = 0; i < items; ++i) {
        if (i)
            w.raw(",");
        w.raw("{");
        w.key("sku");
        w.token(10);
        w.raw(",");
        w.key("name");
        w.sentence(4);
        w.raw(",");
        w.key("qty");
        w.integer(1 + r.below(5));
        w.raw(",");
        w.key("price");
        w.number(double(r.below(20000)) / 100.0);
        w.raw(",");
        w.key("discount");
        w.fullFloat(r.unit() * 0.3);
        w.raw("}");
    }
    w.raw("]}},");
    w.key("sort");
    w.raw("[");
    w.integer(timestamp);
    w.raw(",");
    // Shifting right by 2 keeps the value below 2^62, so it stays positive as an int64.
    w.integer(std::int64_t(r.next() >> 2));
    w.raw("]}");
}

} // namespace

std::string generateSearchResponse(int hits, std::uint64_t seed)
{
    Random random(seed);
    std::string out;
    // Reserves an estimated 5200 bytes per hit so most appends do not reallocate. A larger text
    // simply grows the string.
    out.reserve(std::size_t(hits) * 5200 + 512);
    Writer w(out, random);
    // A fixed header in which only hits.total.value varies; max_score is null.
    w.raw(R"({"took":1234,"timed_out":false,"_shards":{"total":5,"successful":5,"skipped":0,"failed":0},)");
    w.raw(R"("hits":{"total":{"value":)");
    w.integer(hits);
    w.raw(R"(,"relation":"eq"},"max_score":null,"hits":[)");
    for (int i = 0; i < hits; ++i) {
        // Writes into the same string the Writer appends to: a comma before every hit but the
        // first.
        if (i)
            out.push_back(',');
        writeHit(w, random, i);
    }
    // Closes the hits array, the outer hits object and the root object.
    w.raw("]}}");
    return out;
}

} // namespace kvn::bench
