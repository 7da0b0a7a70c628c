#pragma once

#include <cstddef>
#include <string_view>

// For readers that take JSON text as boost::json::basic_parser events instead of a DOM: what
// they need to agree with parseJson, and to come back later for one value of the text.
namespace kvn {

// The deepest nesting parseJson accepts; a reader refuses what it refuses. (JSON.parse has no
// depth limit worth the name; Boost's default of 32 rejects real mappings.)
inline constexpr std::size_t jsonMaxDepth = 1000;

// Vectorised, as parseJson checks a whole text.
bool isValidUtf8(std::string_view text);

// Where the value after a key starts: `keyEnd` is the position of the key's closing quote in
// text the parser has read without error.
std::size_t jsonValueAfterKey(std::string_view text, std::size_t keyEnd);

// The length of the one JSON value at the start of `text`, white space around it included; 0
// when `text` does not start with a complete value. parseJson reads exactly that much.
std::size_t jsonValueLength(std::string_view text);

} // namespace kvn
