// libFuzzer target for the JSON model: any bytes must parse or fail cleanly, and whatever
// parses must survive the writers unchanged. Built only with -DKORVANE_FUZZ=ON and clang.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include "json/json.h"
#include "json/json_internal.h"

namespace {

// Prints what failed and at most 400 bytes of the offending text, then aborts so the fuzzer
// records the input as a crash.
[[noreturn]] void fail(const char *what, std::string_view detail = {})
{
    std::fprintf(stderr, "json_fuzz: %s: %.*s\n", what, int(std::min<std::size_t>(detail.size(), 400)),
                 detail.data());
    std::abort();
}

// Compares doubles by bit pattern, so -0 and 0 differ and a NaN can match itself.
std::uint64_t bits(double d)
{
    std::uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

void checkDouble(double x)
{
    // Every non-finite value must print as null, and every finite one must print as canonical text
    // that reads back to the same bits.
    const std::string text = kvn::doubleText(x);
    if (!std::isfinite(x)) {
        if (text != "null")
            fail("non-finite double text", text);
        return;
    }
    if (!kvn::isCanonicalNumberText(text))
        fail("doubleText not canonical", text);
    const kvn::JsonParseResult back = kvn::parseJson(std::string_view(text));
    if (!back.ok() || !back.value->is_number())
        fail("doubleText does not parse", text);
    const double y = back.value->to_number<double>();
    // Zero of either sign prints as "0", which reads back as +0, so -0.0 is checked against the
    // bits of 0.0 rather than its own.
    if (bits(y) != bits(x == 0 ? 0.0 : x))
        fail("doubleText does not round-trip", text);
    // canonicalNumberValue must build the same value the parser gives for that text.
    const std::optional<boost::json::value> canonical = kvn::canonicalNumberValue(text);
    if (!canonical || !kvn::jsonValuesEqual(*canonical, *back.value))
        fail("canonicalNumberValue differs from the parser", text);
}

void checkNumbers(const boost::json::value &root)
{
    // Uses an explicit stack rather than recursion, because accepted documents may nest 1000
    // levels deep. Only doubles are checked; integers are passed over.
    std::vector<const boost::json::value *> pending { &root };
    while (!pending.empty()) {
        const boost::json::value *v = pending.back();
        pending.pop_back();
        if (v->is_double())
            checkDouble(v->get_double());
        else if (const auto *a = v->if_array())
            for (const auto &e : *a)
                pending.push_back(&e);
        else if (const auto *o = v->if_object())
            for (const auto &kv : *o)
                pending.push_back(&kv.value());
    }
}

// Boost's own strict reading, for what it accepts: valid UTF-8 without lone surrogates.
std::optional<boost::json::value> boostParse(std::string_view input)
{
    boost::json::parse_options options;
    // Matches the 1000-level limit that parseJson enforces, so depth alone never makes the two
    // readings disagree.
    options.max_depth = 1000;
    // The three leading bytes that parseJson skips as a byte order mark are skipped here too, so
    // Boost sees the same text.
    if (input.substr(0, 3) == "\xEF\xBB\xBF")
        input.remove_prefix(3);
    boost::system::error_code ec;
    boost::json::value value = boost::json::parse(input, ec, {}, options);
    if (ec)
        return std::nullopt;
    return value;
}

// Same shape as Boost's own DOM; doubles only close, as Boost 1.81 misreads some literals.
bool sameAsBoost(const boost::json::value &ours, const boost::json::value &boosts)
{
    // Doubles are handled before the kind check, so only a pair of doubles gets the tolerance.
    // They pass if equal, if within 1e-14 of Boost's value relatively, or if Boost gives NaN where
    // ours is 0. For example, 1.0 against 1.0000000000000002 differs by about 2.2e-16 and passes.
    if (ours.is_double() && boosts.is_double()) {
        const double a = ours.get_double();
        const double b = boosts.get_double();
        // Boost reads "0e460" as NaN; we give 0 as JSON.parse does.
        return a == b || std::fabs(a - b) <= 1e-14 * std::fabs(b) || (std::isnan(b) && a == 0);
    }
    // Any other kind mismatch fails, so int64, uint64 and non-double kinds must match exactly.
    if (ours.kind() != boosts.kind())
        return false;
    if (const auto *a = ours.if_array()) {
        const auto &b = boosts.get_array();
        if (a->size() != b.size())
            return false;
        for (std::size_t i = 0; i < a->size(); ++i)
            if (!sameAsBoost((*a)[i], b[i]))
                return false;
        return true;
    }
    if (const auto *o = ours.if_object()) {
        const auto &b = boosts.get_object();
        if (o->size() != b.size())
            return false;
        // Members are walked in step by position, so both objects must also keep the same member
        // order.
        auto j = b.begin();
        for (auto i = o->begin(); i != o->end(); ++i, ++j)
            if (i->key() != j->key() || !sameAsBoost(i->value(), j->value()))
                return false;
        return true;
    }
    return ours == boosts;
}

// The same value down to each number's kind and bits (-0 is not 0).
bool identical(const boost::json::value &a, const boost::json::value &b)
{
    if (a.kind() != b.kind())
        return false;
    // The kinds are already known to be equal here, so calling get_double on b is valid.
    if (a.is_double())
        return bits(a.get_double()) == bits(b.get_double());
    if (const auto *x = a.if_array()) {
        const auto &y = b.get_array();
        if (x->size() != y.size())
            return false;
        for (std::size_t i = 0; i < x->size(); ++i)
            if (!identical((*x)[i], y[i]))
                return false;
        return true;
    }
    if (const auto *x = a.if_object()) {
        const auto &y = b.get_object();
        if (x->size() != y.size())
            return false;
        auto j = y.begin();
        for (auto i = x->begin(); i != x->end(); ++i, ++j)
            if (i->key() != j->key() || !identical(i->value(), j->value()))
                return false;
        return true;
    }
    return a == b;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    // The first eight bytes double as an arbitrary bit pattern for the number printer.
    if (size >= sizeof(double)) {
        double x;
        std::memcpy(&x, data, sizeof x);
        checkDouble(x);
    }

    const kvn::JsonParseResult parsed = kvn::parseJson(input);
    // The lenient reading parseJson falls back to must agree with it on everything.
    const kvn::JsonParseResult lenient = kvn::jsondetail::parseJsonVia(kvn::jsondetail::ParsePath::Lenient, input);
    // On failure, the message and the byte offset must match as well, not just the fact of
    // failing.
    if (parsed.ok() != lenient.ok())
        fail("the lenient reading disagrees on success", input);
    if (parsed.ok() ? !identical(*parsed.value, *lenient.value)
                    : parsed.error.message != lenient.error.message || parsed.error.offset != lenient.error.offset)
        fail("the lenient reading gives another result", input);
    if (!parsed.ok()) {
        // If Boost's strict reading accepts what parseJson rejects, parseJson has refused valid
        // JSON.
        if (boostParse(input))
            fail("Boost accepts what we refuse", input);
        // The offset may equal size, because an error at end of input points just past the last
        // byte. For the 8-byte text {"a": 1, it is 8.
        if (parsed.error.message.isEmpty() || parsed.error.offset < 0 || parsed.error.offset > qsizetype(size))
            fail("bad error", input);
        return 0;
    }
    const boost::json::value &value = *parsed.value;

    // What Boost itself accepts must come out the same.
    const std::optional<boost::json::value> reference = boostParse(input);
    // Where Boost refuses the input, for example invalid UTF-8 that parseJson repairs, there is
    // nothing to compare against.
    if (reference && !sameAsBoost(value, *reference))
        fail("differs from Boost's own parse", input);

    const std::string compact = kvn::compactJsonUtf8(value);
    // Compact output must parse to an equal value and print identically again, so one pass reaches
    // a fixed point.
    const kvn::JsonParseResult again = kvn::parseJson(std::string_view(compact));
    if (!again.ok())
        fail("compact text does not parse", compact);
    if (!kvn::jsonValuesEqual(value, *again.value))
        fail("compact text parses to another value", compact);
    if (kvn::compactJsonUtf8(*again.value) != compact)
        fail("compact text is not stable", compact);

    // Pretty output only needs to read back as an equal value; its stability is not checked.
    const std::string pretty = kvn::prettyJsonUtf8(value);
    const kvn::JsonParseResult prettyBack = kvn::parseJson(std::string_view(pretty));
    if (!prettyBack.ok() || !kvn::jsonValuesEqual(value, *prettyBack.value))
        fail("pretty text does not round-trip", pretty);

    const std::string canonical = kvn::canonicalJsonUtf8(value);
    // The canonical text of the original and of its compact round trip must match byte for byte.
    if (kvn::canonicalJsonUtf8(*again.value) != canonical)
        fail("canonical text differs after a round trip", canonical);
    if (kvn::canonicalJson(value).isEmpty())
        fail("empty canonical text", canonical);

    // Number checks run last, so every double in an accepted document also goes through
    // checkDouble.
    checkNumbers(value);
    return 0;
}
