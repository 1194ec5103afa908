// The adapter area's cancellations: `cancel_order` given a cancel-order request document, printed as
// {"exchange","order_id","symbol"}, and `cancel_tpsl` given a protection cancellation request, printed as
// {"exchange","stop_loss_id","symbol","take_profit_id"} with absent IDs as null.
#include "exchanges/orders/order_cancellation.hpp"
#include "exchanges/orders/protection_cancellation.hpp"
#include "probe_areas.hpp"

namespace duru::trader::probe {

Result<nlohmann::json> run_cancel_order(const HardenedAdapter& adapter, const nlohmann::json& input) {
  DURU_TRY_ASSIGN(const CancelOrderRequest request, cancel_order_request_from_json(input));
  DURU_TRY_ASSIGN(const CancelOrderResult result, cancel_order(adapter, request));
  return nlohmann::json{{"exchange", result.exchange}, {"order_id", result.order_id}, {"symbol", result.symbol}};
}

Result<nlohmann::json> run_cancel_tpsl(const HardenedAdapter& adapter, const nlohmann::json& input) {
  DURU_TRY_ASSIGN(const CancelTpSlRequest request, cancel_tpsl_request_from_json(input));
  DURU_TRY_ASSIGN(const CancelTpSlResult result, cancel_tpsl(adapter, request));
  const auto optional_text = [](const std::optional<std::string>& id) {
    return id ? nlohmann::json(*id) : nlohmann::json();
  };
  return nlohmann::json{{"exchange", result.exchange},
                        {"stop_loss_id", optional_text(result.stop_loss_id)},
                        {"symbol", result.symbol},
                        {"take_profit_id", optional_text(result.take_profit_id)}};
}

}  // namespace duru::trader::probe
