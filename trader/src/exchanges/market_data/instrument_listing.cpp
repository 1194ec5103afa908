// Lookups in instrument listings.
#include "exchanges/market_data/instrument_listing.hpp"

#include <nlohmann/json.hpp>

#include "exchanges/venue_fields.hpp"

namespace duru::trader {
namespace {

// An unsigned 32-bit decimal integer: an optional "+" and digits only.
Result<std::uint32_t> parse_u32(std::string_view text) {
  // An empty text and a lone "+" both fail, but with different messages.
  if (text.empty()) return EngineError("cannot parse integer from empty string");
  if (text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return EngineError("invalid digit found in string");
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return EngineError("invalid digit found in string");
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Tested after each digit, so the value is at most 4294967295 before the next multiplication
    // and the 64-bit sum cannot wrap, however long the text is.
    if (value > 0xffffffffu) return EngineError("number too large to fit in target type");
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace

Result<Decimal> read_precision_step(const nlohmann::json& record, std::string_view name) {
  DURU_TRY_ASSIGN(const std::string text, read_field_text(record, name));
  Result<std::uint32_t> precision = parse_u32(text);
  if (!precision) return std::move(precision).error().with_context("invalid instrument precision");
  // Compared while still unsigned, so the later cast to int only sees values up to the maximum
  // scale.
  if (*precision > static_cast<std::uint32_t>(Decimal::kMaxScale)) {
    return EngineError("instrument precision exceeds Decimal capacity");
  }
  // The digit 1 at the given scale is the smallest step with that many decimals: a precision of 3
  // gives 0.001.
  return Decimal::from_parts(false, 1, static_cast<int>(*precision));
}

// The pointer refers into the given list and is valid only as long as that list. A value that is
// not an array gives the same error as a list without the filter.
Result<const nlohmann::json*> find_instrument_filter(const nlohmann::json& filters, std::string_view type) {
  if (filters.is_array()) {
    for (const nlohmann::json& filter : filters) {
      const Result<std::string> filter_type = read_field_text(filter, "filterType");
      if (filter_type && *filter_type == type) return &filter;
    }
  }
  return EngineError("missing required instrument filter");
}

// Returns a pointer into the list, which the caller must keep alive. With duplicate records the
// earliest one wins.
const nlohmann::json* find_record_by_text(const nlohmann::json& list, std::string_view key,
                                          std::string_view value) {
  if (!list.is_array()) return nullptr;
  for (const nlohmann::json& element : list) {
    const Result<std::string> text = read_field_text(element, key);
    if (text && *text == value) return &element;
  }
  return nullptr;
}

}  // namespace duru::trader
