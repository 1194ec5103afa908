// The adapter area's `place_order`: an order-request document in, the acknowledged order out as
// {"exchange","order_id","quantity","side","status","symbol"}.
#include "exchanges/orders/order_placement.hpp"
#include "probe_areas.hpp"
#include "wire/order_request.hpp"

namespace duru::trader::probe {

// Reads the order request from JSON, passes it to place_order on the given adapter and returns the
// result as an object. A document that cannot be read returns its error before place_order is
// called. An acknowledgement without an order ID keeps its "order_id" key, with null as the value.
Result<nlohmann::json> run_place_order(const HardenedAdapter& adapter, const nlohmann::json& input) {
  DURU_TRY_ASSIGN(const OrderRequest request, order_request_from_json(input));
  DURU_TRY_ASSIGN(const PlaceOrderResult result, place_order(adapter, request));
  return nlohmann::json{{"exchange", result.exchange},
                        {"order_id", result.order_id ? nlohmann::json(*result.order_id) : nlohmann::json()},
                        {"quantity", result.quantity},
                        {"side", result.side},
                        {"status", result.status},
                        {"symbol", result.symbol}};
}

}  // namespace duru::trader::probe
