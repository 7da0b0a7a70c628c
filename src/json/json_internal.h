#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <boost/json/value.hpp>

#include "json/json.h"

// Helpers shared by the JSON sources; not part of the public model.
namespace kvn::jsondetail {

// Longest number text formatDouble writes ("-0.0000012345678901234567", "-1.2345678901234567e-308").
inline constexpr std::size_t kMaxNumberText = 32;

// Writes the number text of `value` into `out` (at least kMaxNumberText chars), returns its length.
std::size_t formatDouble(char *out, double value);
std::size_t formatNumber(char *out, const boost::json::value &number);

// Orders UTF-8 strings as their UTF-16 forms would sort by code unit.
bool utf16Less(std::string_view a, std::string_view b);

// parseJson with the way it reads chosen: Fast is what parseJson does; Lenient is the reading
// it falls back to for invalid UTF-8 and for errors, which must give the same values.
enum class ParsePath { Fast, Lenient };
JsonParseResult parseJsonVia(ParsePath path, std::string_view utf8, boost::json::storage_ptr storage = {});

// How the Fast reading splits a large text over two threads; tests shrink it to small texts.
struct SplitTuning
{
    std::size_t minBytes = std::size_t(4) << 20; // smaller texts are read on one thread
    // Where the second thread looks for the start of an array element; npos: the middle.
    std::size_t from = std::string_view::npos;
    bool exactly = false; // start it at `from` itself, boundary or not
    // A start whose array is still open this far on is taken (not a small array inside an element).
    std::size_t settle = std::size_t(256) << 10;
    // The first thread waits there for the second to choose its start, instead of reading on
    // alone when it is not ready yet.
    bool waitForStart = false;
};
JsonParseResult parseJsonSplit(
    std::string_view utf8, boost::json::storage_ptr storage, const SplitTuning &tuning);

} // namespace kvn::jsondetail
