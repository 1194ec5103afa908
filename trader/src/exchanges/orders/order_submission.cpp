// One build, one send, one acknowledgement.
#include "exchanges/orders/order_submission.hpp"

#include <nlohmann/json.hpp>

#include "exchanges/orders/order_acknowledgement.hpp"
#include "exchanges/orders/order_calls.hpp"
#include "exchanges/transport/send_exchange_request.hpp"
#include "exchanges/venues/exchange_names.hpp"

namespace duru::trader {

// Expects an order that has passed the placement checks. The client order ID is dereferenced below
// without a test, so calling this with a request that lacks one is undefined behaviour.
Result<PlaceOrderResult> submit_order(const HardenedAdapter& adapter, const OrderRequest& request,
                                      const InstrumentRules& rules, const Decimal& venue_quantity, PositionMode mode) {
  DURU_TRY_ASSIGN(const OrderCall order,
                  build_order_call(adapter.exchange, *adapter.broker_codes, request, rules, venue_quantity, mode));
  DURU_TRY_ASSIGN(const nlohmann::json body, send_exchange_request(adapter, order.call, request.client_order_id));
  DURU_TRY_ASSIGN(std::string order_id,
                  parse_order_acknowledgement(adapter.exchange, body, order.strategy, *request.client_order_id));
  PlaceOrderResult result;
  result.exchange = display_exchange_name(adapter.exchange);
  result.symbol = rules.symbol;
  // Side and quantity come from the built call, not from the request, so the result reports what
  // was sent. The quantity may therefore be in the venue's unit: 0.5 base units at a contract size
  // of 0.01 are 50 contracts.
  result.side = order.side;
  result.quantity = order.quantity;
  result.order_id = std::move(order_id);
  return result;
}

}  // namespace duru::trader
