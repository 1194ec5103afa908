// The runtime-options form checks.
#include "runtime_option_checks.hpp"

#include <algorithm>
#include <cmath>

#include "support/echoed_text.hpp"
namespace duru::charter {

// Checks names only; a missing member is left to the reads that follow.
Status check_object_keys(const OptionsJson& value, std::initializer_list<std::string_view> allowed,
                         const std::string& context) {
  if (!value.is(OptionsJson::Kind::Object)) return EngineError(context + " must be an object");
  for (const auto& [name, member] : value.members) {
    if (std::find(allowed.begin(), allowed.end(), name) == allowed.end()) {
      return EngineError("unknown " + context + " field '" + echoed_text(name) + "'");
    }
  }
  return {};
}

Result<std::string> required_string_member(const OptionsJson& object, const std::string& key) {
  const OptionsJson* member = object.member(key);
  if (!member || !member->is(OptionsJson::Kind::String)) return EngineError(key + " must be a string");
  return member->text;
}

Status check_sha256_text(std::string_view text) {
  const bool hex = text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
  });
  // Digests are compared as text, so one spelling is accepted and uppercase digits are refused.
  if (!hex) return EngineError("SHA256 must be 64 lowercase hexadecimal characters");
  return {};
}

Result<std::optional<double>> read_metadata_number(const OptionsJson& object, const std::string& key) {
  const OptionsJson* member = object.member(key);
  if (!member) return std::optional<double>();
  // The negated comparison refuses a NaN too. A member that is present but null is an error, not
  // an absent value.
  if (!member->is(OptionsJson::Kind::Number) || !(member->number > 0) || !std::isfinite(member->number)) {
    return EngineError("market metadata " + key + " must be a finite positive number");
  }
  return std::optional<double>(member->number);
}

std::optional<std::uint64_t> plain_unsigned(const OptionsJson& value, std::uint64_t limit) {
  // Works on the written text, so 2.0 and 1e2 are refused although their values are whole.
  if (!value.is(OptionsJson::Kind::Number) || value.text.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : value.text) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so n cannot pass the limit or wrap. With limit 255, "255" reaches
    // n = 25 and d = 5, and 25 > 250 / 10 is false; "256" has d = 6, 249 / 10 is 24, and it is
    // refused.
    if (n > (limit - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  return n;
}

Result<std::uint8_t> read_background_component(const OptionsJson& array, std::size_t index) {
  // The caller must keep `index` inside the array, as read_background does by checking the size
  // first.
  const auto byte = plain_unsigned(array.items[index], 255);
  if (!byte) return EngineError("chart_background_rgb components must be integer bytes in 0..255");
  return static_cast<std::uint8_t>(*byte);
}

}  // namespace duru::charter
