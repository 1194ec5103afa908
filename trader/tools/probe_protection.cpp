// The adapter area's protection placement: `set_tpsl` given a protection request document, printed as the
// six result fields with absent IDs as null. A failure's leg outcomes are printed by the probe's main.
#include "exchanges/orders/protection_placement.hpp"
#include "probe_areas.hpp"

namespace duru::trader::probe {

Result<nlohmann::json> run_set_tpsl(const HardenedAdapter& adapter, const nlohmann::json& input) {
  DURU_TRY_ASSIGN(const SetTpSlRequest request, set_tpsl_request_from_json(input));
  DURU_TRY_ASSIGN(const SetTpSlResult result, set_tpsl(adapter, request));
  const auto optional_text = [](const std::optional<std::string>& id) {
    return id ? nlohmann::json(*id) : nlohmann::json();
  };
  return nlohmann::json{{"exchange", result.exchange},
                        {"stop_loss_client_order_id", optional_text(result.stop_loss_client_order_id)},
                        {"stop_loss_order_id", optional_text(result.stop_loss_order_id)},
                        {"symbol", result.symbol},
                        {"take_profit_client_order_id", optional_text(result.take_profit_client_order_id)},
                        {"take_profit_order_id", optional_text(result.take_profit_order_id)}};
}

}  // namespace duru::trader::probe
