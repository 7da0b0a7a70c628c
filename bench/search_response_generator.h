#pragma once

#include <cstdint>
#include <string>

namespace kvn::bench {

// A deterministic `_search` response body as a cluster sends it: `hits` hits of about 5 KB each
// with nested objects, arrays, dates, 19-digit ids, 17-digit floats and non-ASCII text.
std::string generateSearchResponse(int hits, std::uint64_t seed = 20240115);

} // namespace kvn::bench
