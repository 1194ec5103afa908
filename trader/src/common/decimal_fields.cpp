// Decimal members of JSON request objects and stored records.
#include "common/decimal_fields.hpp"

#include <string>

#include <nlohmann/json.hpp>

#include "common/json_members.hpp"

namespace duru::trader {
namespace {

Result<Decimal> parse_member_text(const nlohmann::json& member, std::string_view key) {
  // Must come before get_ref, which throws on a member that is not a string.
  if (!member.is_string()) return EngineError(std::string(key) + " must be a decimal string");
  auto parsed = parse_decimal_text(member.get_ref<const std::string&>());
  // For example "1e-30" fails the plain form at the "e", then the scientific form because scale 30
  // exceeds 28, and ends here.
  if (!parsed) return EngineError("invalid " + std::string(key));
  return *parsed;
}

}  // namespace

Result<Decimal> require_decimal_field(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* member = find_member(object, key);
  // Only absence is caught here; a null member goes on and gets the same message from the string
  // check.
  if (member == nullptr) return EngineError(std::string(key) + " must be a decimal string");
  return parse_member_text(*member, key);
}

Result<std::optional<Decimal>> read_optional_decimal_field(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* member = find_member(object, key);
  // Absence is a success holding no value. The empty text "" is not absence: it reaches the parser
  // and fails.
  if (member == nullptr || member->is_null()) return std::optional<Decimal>();
  DURU_TRY_ASSIGN(Decimal value, parse_member_text(*member, key));
  return std::optional<Decimal>(value);
}

}  // namespace duru::trader
