// A request of the local API as the dispatcher receives it, and how it is taken from the HTTP request line.
//
// The route path is the request path below "/api/live/" (the prefix removed as often as it repeats), used as
// received, without percent-decoding; the query is decoded as form pairs, the last value of a repeated name
// winning.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace duru::trader {

inline constexpr std::string_view kLiveApiPrefix = "/api/live/";

using LiveQuery = std::map<std::string, std::string>;

// The route path of a request target ("/api/live/status?x=1" gives "status"); none when the path is outside
// the prefix or is the bare prefix, which the server answers with its plain not-found.
std::optional<std::string> live_route_path(std::string_view target);

// The target's query string decoded as form-encoded pairs (percent escapes, "+" as a space; a malformed escape
// kept as it is; bytes that do not form UTF-8 replaced by U+FFFD).
LiveQuery live_query(std::string_view target);

// The route's words: leading and trailing "/" removed, then split at every "/", empty words kept.
std::vector<std::string_view> path_words(std::string_view path);

}  // namespace duru::trader
