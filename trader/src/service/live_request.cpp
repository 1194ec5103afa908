// Taking the route path, the query and the path words from a request target.
#include "service/live_request.hpp"

#include "common/utf8_check.hpp"

namespace duru::trader {

namespace {

// Without a "?", find gives npos and substr then keeps the whole target.
std::string_view path_part(std::string_view target) { return target.substr(0, target.find('?')); }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Works in a single pass, so decoded characters are not decoded again: "%2B" gives 2 * 16 + 11 =
// 43, a literal "+" and not a space.
std::string form_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  // Checked only once the whole text is decoded, since escapes may spell one character byte by
  // byte, as "%C3%A9" does.
  return utf8_lossy(out);
}

}  // namespace

std::optional<std::string> live_route_path(std::string_view target) {
  std::string_view path = path_part(target);
  if (!path.starts_with(kLiveApiPrefix)) return std::nullopt;
  path.remove_prefix(kLiveApiPrefix.size());
  // The route's tail no longer begins with "/", so a repeated prefix shows without its first slash too.
  const std::string_view repeated = kLiveApiPrefix.substr(1);
  while (path.starts_with(kLiveApiPrefix) || path.starts_with(repeated)) {
    // At most one form matches, as only the full prefix begins with "/": "api/live/status" loses 9
    // characters, "/api/live/status" 10.
    path.remove_prefix(path.starts_with(kLiveApiPrefix) ? kLiveApiPrefix.size() : repeated.size());
  }
  // The route's tail must be at least one character: the bare prefix is not the route.
  if (path_part(target).size() == kLiveApiPrefix.size()) return std::nullopt;
  // May be empty: the size test above measures the path as received, so "/api/live/api/live/"
  // passes it.
  return std::string(path);
}

LiveQuery live_query(std::string_view target) {
  LiveQuery query;
  const std::size_t mark = target.find('?');
  if (mark == std::string_view::npos) return query;
  std::string_view rest = target.substr(mark + 1);
  while (!rest.empty()) {
    const std::size_t amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    // The npos case needs its own branch: npos + 1 wraps to 0, and the loop would never end.
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    if (pair.empty()) continue;
    const std::size_t eq = pair.find('=');
    // Split before decoding, so an escaped "&" or "=" stays inside its name or value; "a=b=c"
    // gives "a" the value "b=c".
    std::string name = form_decode(pair.substr(0, eq));
    std::string value = eq == std::string_view::npos ? std::string() : form_decode(pair.substr(eq + 1));
    query[std::move(name)] = std::move(value);
  }
  return query;
}

// The words are views into the caller's text, which must outlive them. An empty path gives one
// empty word, so the result always has a first element.
std::vector<std::string_view> path_words(std::string_view path) {
  while (path.starts_with('/')) path.remove_prefix(1);
  while (path.ends_with('/')) path.remove_suffix(1);
  std::vector<std::string_view> words;
  while (true) {
    const std::size_t slash = path.find('/');
    words.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return words;
}

}  // namespace duru::trader
