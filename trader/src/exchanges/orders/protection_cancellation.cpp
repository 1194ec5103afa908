// The legs of a protection cancellation, in order, each through the order cancellation routine.
#include "exchanges/orders/protection_cancellation.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "exchanges/orders/order_cancellation.hpp"
#include "exchanges/reconciliation/order_status_lookup.hpp"
#include "exchanges/reconciliation/strategy_order_state.hpp"
#include "exchanges/transport/exchange_adapter.hpp"
#include "exchanges/venues/exchange_names.hpp"
#include "exchanges/venues/venue_symbols.hpp"

namespace duru::trader {

namespace {

using LegIds = std::pair<std::optional<std::string>, std::optional<std::string>>;  // exchange ID, client ID

// Turning empty strings into absent values also makes the leg comparison in cancel_tpsl work: a
// leg with "" and one without the field compare equal.
std::optional<std::string> given(const std::optional<std::string>& id) {
  if (!id || id->empty()) return std::nullopt;
  return id;
}

Status cancel_leg(const HardenedAdapter& adapter, const CancelTpSlRequest& request, const LegIds& leg) {
  std::optional<std::string> exchange_id = leg.first;
  // A leg named only by its client ID does not say whether it is a regular or a strategy order.
  // The status lookup supplies the exchange ID, whose "algo:" prefix settles that below; if the
  // lookup fails, this leg is not cancelled.
  if (!exchange_id) {
    DURU_TRY_ASSIGN(const ExchangeOrderStatus status,
                    fetch_order_status(adapter, request.symbol, request.asset_type, std::nullopt, leg.second));
    exchange_id = status.exchange_order_id;
  }
  const bool strategy = exchange_id->starts_with(kStrategyIdPrefix);
  // The prefix is passed on intact, since cancel_exchange_order strips it. The client ID goes
  // along too, but the exchange ID addresses the order.
  return cancel_exchange_order(adapter, request.symbol, request.asset_type, exchange_id, leg.second, strategy);
}

}  // namespace

Result<CancelTpSlResult> cancel_tpsl(const HardenedAdapter& adapter, const CancelTpSlRequest& request) {
  // Has to come first, because neither cancel_leg nor cancel_exchange_order compares the request's
  // venue and environment with the adapter's.
  DURU_TRY(check_write_target(adapter.exchange, adapter.testnet, request.exchange, request.testnet));
  const LegIds legs[] = {
      {given(request.take_profit_order_id), given(request.take_profit_client_order_id)},
      {given(request.stop_loss_order_id), given(request.stop_loss_client_order_id)},
  };
  std::vector<LegIds> handled;
  for (const LegIds& leg : legs) {
    if (!leg.first && !leg.second) continue;
    // One order can serve as both legs, and it is then cancelled once. Both IDs must match for
    // that: legs with the same exchange ID but different client IDs are sent separately.
    if (std::find(handled.begin(), handled.end(), leg) != handled.end()) continue;
    handled.push_back(leg);
    // The take-profit leg goes first, and a failure ends the call at once. If the stop-loss leg
    // then fails, the caller gets only the error, although the take-profit leg has already been
    // cancelled.
    DURU_TRY(cancel_leg(adapter, request, leg));
  }
  if (handled.empty()) return EngineError("a protection exchange ID or client ID is required");

  CancelTpSlResult result;
  result.exchange = display_exchange_name(adapter.exchange);
  DURU_TRY_ASSIGN(result.symbol, to_venue_symbol(adapter.exchange, request.symbol, request.asset_type));
  // Reports the exchange ID the caller gave, or else the client ID. An exchange ID found by the
  // lookup in cancel_leg is not reported here.
  result.take_profit_id = legs[0].first ? legs[0].first : request.take_profit_client_order_id;
  result.stop_loss_id = legs[1].first ? legs[1].first : request.stop_loss_client_order_id;
  return result;
}

}  // namespace duru::trader
