// Reading the decimal fields of the request records.
#include "wire/decimal_text.hpp"

#include "wire/decode_errors.hpp"

namespace duru::trader {

// Tries the trader's own decimal reader first and the scientific one only when that refuses. The
// required reader replaces both refusals with one message quoting the text, while the optional one
// passes on the second refusal.
Result<Decimal> deserialize_decimal_text(std::string_view text) {
  Result<Decimal> plain = parse_decimal_text(text);
  if (plain) return plain;
  Result<Decimal> scientific = Decimal::parse_scientific(text);
  if (scientific) return scientific;
  return invalid_value(describe_json_string(text), kDecimalExpectation);
}

Result<std::optional<Decimal>> deserialize_optional_decimal_text(std::string_view text) {
  // Tested before parsing, because only the optional kind gives the empty text a meaning.
  if (text.empty()) return std::optional<Decimal>();
  Result<Decimal> plain = parse_decimal_text(text);
  if (plain) return std::optional<Decimal>(*plain);
  Result<Decimal> scientific = Decimal::parse_scientific(text);
  if (!scientific) return std::move(scientific).error();
  return std::optional<Decimal>(*scientific);
}

}  // namespace duru::trader
