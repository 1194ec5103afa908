// Position close and entry cancel.
#include "scheduler/instance_close.hpp"

#include <string>

#include <nlohmann/json.hpp>

#include "exchanges/market_data/json_members.hpp"
#include "scheduler/instance_record.hpp"

namespace duru::trader {

using nlohmann::json;

json build_close_order_request(const std::string& operation_id, const json& instance, const json& summary,
                               const Decimal& position) {
  return json{{"operation_id", operation_id},
              {"account_id", member_or_null(instance, "account_id")},
              {"symbol", member_or_null(instance, "symbol")},
              {"asset_type", instance_market(instance)},
              {"order_type", "market"},
              {"side", position.is_negative() ? "buy" : "sell"},
              {"quantity", position.abs().to_string()},
              {"action", "close"},
              {"entry_id", member_or_null(summary, "entry_id")},
              {"leverage", 1}};
}

}  // namespace duru::trader
