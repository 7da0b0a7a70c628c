/*
 * Gives event-based readers what they share with parseJson: simdjson's UTF-8 check, a scan from a
 * key's closing quote to its value, and a measure of one value's length. The measure runs
 * boost::json::basic_parser with a handler that drops every event, so only the parser's syntax and
 * depth checks decide where the value ends. It uses jsonMaxDepth, the same limit parseJson sets,
 * so both refuse the same nesting.
 */
#include "json/json_events.h"

#include <boost/json/basic_parser_impl.hpp>

#include <simdjson.h>

namespace kvn {

namespace {

// Takes every event and keeps nothing: the parser alone finds where a value ends.
struct NoHandler
{
    using error_code = boost::json::error_code;
    using string_view = boost::json::string_view;
    // No size limits: only syntax and depth can stop the scan.
    static constexpr std::size_t max_object_size = std::size_t(-1);
    static constexpr std::size_t max_array_size = std::size_t(-1);
    static constexpr std::size_t max_key_size = std::size_t(-1);
    static constexpr std::size_t max_string_size = std::size_t(-1);

    // Every callback returns true, so the parser never stops at the handler's request.
    bool on_document_begin(error_code &) { return true; }
    bool on_document_end(error_code &) { return true; }
    bool on_object_begin(error_code &) { return true; }
    bool on_object_end(std::size_t, error_code &) { return true; }
    bool on_array_begin(error_code &) { return true; }
    bool on_array_end(std::size_t, error_code &) { return true; }
    bool on_key_part(string_view, std::size_t, error_code &) { return true; }
    bool on_key(string_view, std::size_t, error_code &) { return true; }
    bool on_string_part(string_view, std::size_t, error_code &) { return true; }
    bool on_string(string_view, std::size_t, error_code &) { return true; }
    bool on_number_part(string_view, error_code &) { return true; }
    bool on_int64(std::int64_t, string_view, error_code &) { return true; }
    bool on_uint64(std::uint64_t, string_view, error_code &) { return true; }
    bool on_double(double, string_view, error_code &) { return true; }
    bool on_bool(bool, error_code &) { return true; }
    bool on_null(error_code &) { return true; }
    bool on_comment_part(string_view, error_code &) { return true; }
    bool on_comment(string_view, error_code &) { return true; }
};

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

} // namespace

bool isValidUtf8(std::string_view text)
{
    return simdjson::validate_utf8(text.data(), text.size());
}

std::size_t jsonValueAfterKey(std::string_view text, std::size_t keyEnd)
{
    // Steps past the closing quote, then white space, at most one colon and white space again. For
    // `"a" : 1` with keyEnd 2 it returns 6; text that ends early gives text.size().
    std::size_t at = keyEnd + 1;
    while (at < text.size() && isSpace(text[at]))
        ++at;
    if (at < text.size() && text[at] == ':')
        ++at;
    while (at < text.size() && isSpace(text[at]))
        ++at;
    return at;
}

std::size_t jsonValueLength(std::string_view text)
{
    boost::json::parse_options options;
    options.max_depth = jsonMaxDepth;
    // Callers check UTF-8 with isValidUtf8 first, so the parser's own check would be repeated
    // work.
    options.allow_invalid_utf8 = true; // read as valid before
    boost::json::basic_parser<NoHandler> parser(options);
    boost::json::error_code ec;
    // Without more text to come the parser stops at the end of the first complete value.
    const std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
    // Any error, an incomplete value included, gives 0; otherwise `used` counts the value and the
    // white space the parser took with it.
    return ec ? 0 : used;
}

} // namespace kvn
