// The steps of one protection placement and the request of each leg.
#include "exchanges/orders/protection_placement.hpp"

#include <nlohmann/json.hpp>

#include "exchanges/market_data/instrument_rules.hpp"
#include "exchanges/orders/order_acknowledgement.hpp"
#include "exchanges/orders/order_submission.hpp"
#include "exchanges/orders/protection_checks.hpp"
#include "exchanges/orders/protection_legs.hpp"
#include "exchanges/reconciliation/position_mode_lookup.hpp"
#include "exchanges/transport/send_exchange_request.hpp"
#include "exchanges/venues/exchange_names.hpp"
#include "exchanges/venues/venue_formatting.hpp"
#include "wire/order_request.hpp"

namespace duru::trader {

namespace {

// Takes a protection from its checks to placed orders and keeps a running account of each leg.
// set_tpsl first settles what can fail before an order is sent: the request, the instrument rules,
// the position mode and the converted quantity. It then hands the legs to place_leg, which chooses
// between Bitget's strategy endpoint and the shared submit_order. The outcomes recorded along the
// way are attached to every failure, while the result is returned only when no leg failed.
struct Leg {
  bool take_profit = false;
  // Borrowed from the request, like the ID below, so a Leg must not outlive it.
  const Decimal& price;
  const std::string& client_order_id;
};

// The price movement that fires a triggered leg: a take-profit fires as the price moves the position's way,
// a stop-loss against it; a sell closes a long, a buy a short.
TriggerDirection trigger_direction(const Leg& leg, OrderSide side) {
  // For a sell, the take-profit fires above and the stop-loss below. For a buy both comparisons
  // flip: the take-profit fires below and the stop-loss above.
  const bool closes_long = side == OrderSide::Sell;
  return leg.take_profit == closes_long ? TriggerDirection::Above : TriggerDirection::Below;
}

// The leg as a closing order request, built in the request's wire form so that it is read by the same
// decoder as every other order.
Result<OrderRequest> leg_order_request(const SetTpSlRequest& request, const Decimal& quantity, const Leg& leg,
                                       bool limit) {
  // The quantity is the converted one: 0.5 in base units at contract size 0.01 is written as 50.
  // An absent position side or testnet flag is written as null, not left out.
  nlohmann::json order = {
      {"exchange", exchange_to_json(request.exchange)},
      {"symbol", request.symbol},
      {"asset_type", "swap"},
      {"side", variant_name(request.side)},
      {"quantity", decimal_to_string(quantity)},
      {"client_order_id", leg.client_order_id},
      {"action", "close"},
      {"position_side", request.position_side ? position_side_to_json(*request.position_side) : nlohmann::json()},
      {"testnet", request.testnet ? nlohmann::json(*request.testnet) : nlohmann::json()},
  };
  if (limit) {
    order["order_type"] = "limit";
    order["price"] = decimal_to_string(leg.price);
  } else {
    // A triggered leg has no limit price; the leg's price only sets the trigger.
    order["order_type"] = "market";
    order["trigger_price"] = decimal_to_string(leg.price);
    order["trigger_direction"] = variant_name(trigger_direction(leg, request.side));
  }
  return order_request_from_json(std::move(order));
}

// Bitget's triggered legs are strategy orders of their own endpoint; the answer is read as a regular
// acknowledgement and its ID kept in the strategy form.
Result<std::string> place_bitget_strategy_leg(const HardenedAdapter& adapter, const SetTpSlRequest& request,
                                              const InstrumentRules& rules, const Decimal& quantity,
                                              PositionMode mode, const Leg& leg) {
  nlohmann::json body = {
      {"category", "USDT-FUTURES"},
      {"symbol", rules.symbol},
      {"type", "tpsl"},
      {"tpslMode", "partial"},
      {"qty", trimmed_decimal_text(quantity)},
      {"side", variant_name(request.side)},
      {"reduceOnly", "yes"},
      {"clientOid", leg.client_order_id},
  };
  // In hedge mode check_protection_position has already required short or long, so whatever is not
  // short here is long. In one-way mode the field is left out.
  if (mode == PositionMode::Hedge) body["posSide"] = request.position_side == PositionSide::Short ? "short" : "long";
  const std::string price = decimal_to_string(leg.price);
  // Only one leg's fields are filled, so a protection with both legs becomes two strategy orders,
  // each with its own client ID.
  if (leg.take_profit) {
    body["takeProfit"] = price;
    body["tpOrderType"] = "market";
    body["tpTriggerBy"] = "market";
  } else {
    body["stopLoss"] = price;
    body["slOrderType"] = "market";
    body["slTriggerBy"] = "market";
  }
  VenueCall call;
  call.asset_type = AssetType::Futures;
  call.method = "POST";
  call.path = "/api/v3/trade/place-strategy-order";
  call.body = std::move(body);
  call.signed_call = true;
  DURU_TRY_ASSIGN(const nlohmann::json answer, send_exchange_request(adapter, call, leg.client_order_id));
  DURU_TRY_ASSIGN(const std::string id, parse_order_acknowledgement(Exchange::Bitget, answer, false,
                                                                     leg.client_order_id));
  // An acknowledged ID of 77 is returned as "algo:77", the form in which order status records name
  // a strategy.
  return "algo:" + id;
}

// `sent_without_id` tells a venue's acknowledgement without an ID, whose leg may well exist, from a failure
// that left nothing on the venue or whose kind its error already tells.
Result<std::string> place_leg(const HardenedAdapter& adapter, const SetTpSlRequest& request,
                              const InstrumentRules& rules, const Decimal& quantity, PositionMode mode, const Leg& leg,
                              bool& sent_without_id) {
  // An absent order type counts as a market leg. This must agree with has_market_leg in the
  // checks, or a triggered leg could go out without the market bounds applied.
  const bool limit = leg.take_profit && request.take_profit_order_type == OrderType::Limit;
  if (!limit && adapter.exchange == Exchange::Bitget) {
    return place_bitget_strategy_leg(adapter, request, rules, quantity, mode, leg);
  }
  DURU_TRY_ASSIGN(const OrderRequest order, leg_order_request(request, quantity, leg, limit));
  DURU_TRY_ASSIGN(const PlaceOrderResult placed, submit_order(adapter, order, rules, quantity, mode));
  if (!placed.order_id) {
    // The error below is a plain one, in which failed_leg_outcome would find no unknown outcome
    // and report the leg as refused.
    sent_without_id = true;
    return EngineError(limit ? "limit TP acknowledgement ID required" : "protection acknowledgement ID required");
  }
  return *placed.order_id;
}

}  // namespace

Result<SetTpSlResult> set_tpsl(const HardenedAdapter& adapter, const SetTpSlRequest& request) {
  // Every leg asked for starts unsent; a failure anywhere reports them as they stand.
  ProtectionLegOutcomes legs;
  if (request.take_profit_price) legs.take_profit = ProtectionLegOutcome{};
  if (request.stop_loss_price) legs.stop_loss = ProtectionLegOutcome{};
  // The legs are captured by reference, so each failure reports the outcomes as they stand at that
  // moment, not as they stood here.
  const auto fail = [&legs](EngineError error) { return with_protection_legs(std::move(error), legs); };

  if (Status checked = check_protection_request(adapter.exchange, adapter.testnet, *adapter.broker_codes, request);
      !checked) {
    return fail(std::move(checked).error());
  }
  // Both reads come before any order is sent, so if either fails the legs asked for are reported
  // as not sent.
  Result<InstrumentRules> rules = fetch_instrument_rules(adapter, request.symbol, request.asset_type);
  if (!rules) return fail(std::move(rules).error());
  Result<PositionMode> mode = fetch_position_mode(adapter, request.symbol, request.asset_type);
  if (!mode) return fail(std::move(mode).error());
  Result<Decimal> quantity = protection_quantity(request, *rules);
  if (!quantity) return fail(std::move(quantity).error());
  if (Status checked = check_protection_against_rules(request, *rules, *quantity); !checked) {
    return fail(std::move(checked).error());
  }
  if (Status checked = check_protection_position(adapter.exchange, request, *mode); !checked) {
    return fail(std::move(checked).error());
  }

  SetTpSlResult result;
  result.exchange = display_exchange_name(adapter.exchange);
  result.symbol = rules->symbol;
  // The client IDs are echoed as given, even for a leg without a price; the order IDs stay empty
  // until a leg is placed.
  result.take_profit_client_order_id = request.take_profit_client_order_id;
  result.stop_loss_client_order_id = request.stop_loss_client_order_id;
  // The last two members refer to slots in the outcomes and the result, so writing through a
  // constant Step still changes both.
  struct Step {
    bool take_profit;
    const std::optional<Decimal>& price;
    const std::optional<std::string>& client_order_id;
    std::optional<ProtectionLegOutcome>& outcome;
    std::optional<std::string>& order_id;
  };
  // The order of these entries is the order in which the legs are sent.
  const Step steps[] = {
      {true, request.take_profit_price, request.take_profit_client_order_id, legs.take_profit,
       result.take_profit_order_id},
      {false, request.stop_loss_price, request.stop_loss_client_order_id, legs.stop_loss, result.stop_loss_order_id},
  };
  for (const Step& step : steps) {
    if (!step.price) continue;
    bool sent_without_id = false;
    Result<std::string> placed = place_leg(adapter, request, *rules, *quantity, *mode,
                                           Leg{step.take_profit, *step.price, *step.client_order_id},
                                           sent_without_id);
    if (!placed) {
      // The outcome is set before fail reads it. With the take-profit placed as 81 and the
      // stop-loss refused, the context reads "protection legs (take_profit placed:81, stop_loss
      // refused)"; a refused take-profit leaves the stop-loss at not_sent.
      step.outcome = sent_without_id ? ProtectionLegOutcome{ProtectionLegOutcome::Kind::Unknown, ""}
                                     : failed_leg_outcome(placed.error());
      return fail(std::move(placed).error());
    }
    // The ID is copied here before the next line moves it away; in the other order the outcome
    // could lose its ID.
    step.outcome = ProtectionLegOutcome{ProtectionLegOutcome::Kind::Placed, *placed};
    step.order_id = std::move(*placed);
  }
  return result;
}

}  // namespace duru::trader
