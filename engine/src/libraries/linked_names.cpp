// Building and recognising linked names.
#include "libraries/linked_names.hpp"

namespace duru {
namespace {

// Builds the names that library members carry in a linked Program and takes them apart again. Both
// readers rely on member_start, so a text counts as linked only with the prefix, at least one
// digit, a dollar sign and something after it.
constexpr std::string_view kPrefix = "$library";

// The position just after the "$" that ends "$library" and its digits, when the text is a linked name.
std::optional<std::size_t> member_start(std::string_view text) {
  if (text.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  const std::size_t dollar = text.find('$', kPrefix.size());
  if (dollar == std::string_view::npos || dollar == kPrefix.size() || dollar + 1 >= text.size())
    return std::nullopt;
  for (std::size_t i = kPrefix.size(); i < dollar; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
  }
  // For "$library12$foo" the second dollar sign is at 10, so the member starts at 11.
  return dollar + 1;
}

}  // namespace

std::string linked_member_name(std::size_t library_number, std::string_view member) {
  std::string out(kPrefix);
  out += std::to_string(library_number);
  out += '$';
  out += member;
  return out;
}

std::string linked_export_name(std::size_t library_number, std::string_view member) {
  std::string out(kPrefix);
  out += std::to_string(library_number);
  out += "$export$";
  out += member;
  return out;
}

std::string strip_library_prefix(std::string_view text) {
  auto start = member_start(text);
  return std::string(start ? text.substr(*start) : text);
}

std::optional<std::string> library_sibling_name(std::string_view text, std::string_view member) {
  auto start = member_start(text);
  if (!start || member.empty()) return std::nullopt;
  // The part kept ends before any export$, so "$library3$export$f" with member g gives
  // "$library3$g".
  std::string out(text.substr(0, *start));
  out += member;
  return out;
}

}  // namespace duru
