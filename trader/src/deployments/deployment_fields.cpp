// Reading deployment bodies.
#include "deployments/deployment_fields.hpp"

#include <algorithm>
#include <string>

#include <nlohmann/json.hpp>

#include "broker/request_fields.hpp"

namespace duru::trader {

// Screens deployment bodies before their values are used. One function holds each key against a
// closed list and stops at the first unknown one; the other reads an amount in stages, as text, as
// characters and as Decimal, each with its own error.
Status reject_unknown_fields(const nlohmann::json& value, std::initializer_list<std::string_view> allowed,
                             std::string_view context) {
  if (!value.is_object()) return EngineError(std::string(context) + " must be an object");
  for (const auto& [key, unused] : value.items()) {
    if (std::find(allowed.begin(), allowed.end(), std::string_view(key)) == allowed.end())
      return EngineError("unknown or controlled " + std::string(context) + " field");
  }
  return {};
}

Result<Decimal> read_plain_decimal_field(const nlohmann::json& object, std::string_view key) {
  DURU_TRY_ASSIGN(const std::string_view text, require_text_field(object, key));
  // "-5" and "1e3" stop here, while "1.2.3" passes and is left to Decimal::parse.
  const bool plain = std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
  if (!plain) return EngineError(std::string(key) + " must be a plain decimal string");
  auto value = Decimal::parse(text);
  if (!value) return EngineError("invalid or over-precision " + std::string(key));
  // No sign can get this far, but zero is not refused, so a caller that needs a positive amount
  // tests for it.
  return *value;
}

}  // namespace duru::trader
