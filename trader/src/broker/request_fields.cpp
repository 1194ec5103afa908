// Reading request fields.
#include "broker/request_fields.hpp"

#include <string>

#include <nlohmann/json.hpp>

#include "common/json_members.hpp"

namespace duru::trader {

// Turns members of a request or record into checked values or fixed error texts, and a market into
// its word or its adapter type. Both readers test the JSON type before they take a reference to
// the text, because that access throws on any other type.
std::string_view market_word(Market market) { return market == Market::Spot ? "spot" : "swap"; }

AssetType market_asset_type(Market market) { return market == Market::Spot ? AssetType::Spot : AssetType::Futures; }

Result<std::string_view> require_text_field(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* member = find_member(object, key);
  if (member == nullptr || !member->is_string() || member->get_ref<const std::string&>().empty()) {
    return EngineError(std::string(key) + " is required");
  }
  // The view points into the member's own string, so replacing that member ends it just as
  // destroying the object does.
  return std::string_view(member->get_ref<const std::string&>());
}

Result<Market> read_market_field(const nlohmann::json& object) {
  const nlohmann::json* member = find_member(object, "asset_type");
  if (member == nullptr || !member->is_string()) return Market::Swap;
  const std::string& text = member->get_ref<const std::string&>();
  if (text == "spot") return Market::Spot;
  if (text == "swap") return Market::Swap;
  return EngineError("unsupported market");
}

}  // namespace duru::trader
