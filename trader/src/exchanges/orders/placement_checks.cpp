/*
 * Decides from values already read whether an order may be submitted, without making any request
 * itself. The request is checked alone first, then its quantity is converted to the venue's unit,
 * and that converted quantity is what the step, limit and notional checks work on. The position
 * side is judged separately against the account's mode. Later checks lean on earlier ones, for
 * example on a price being present exactly when the order is a limit order. No state is kept
 * between calls, so the caller must keep the order and stop at the first error.
 */
#include "exchanges/orders/placement_checks.hpp"

#include <algorithm>

#include "exchanges/transport/exchange_adapter.hpp"
#include "exchanges/venues/client_order_ids.hpp"

namespace duru::trader {
namespace {

bool is_limit(const OrderRequest& request) { return request.order_type == OrderType::Limit; }

// An absent value passes, so one helper serves optional prices. Zero needs the explicit comparison
// because it is a multiple of every usable tick: with a tick of 0.5, 100.5 passes, while 100.3 and
// 0 fail.
bool is_positive_tick(const std::optional<Decimal>& value, const Decimal& tick) {
  return !value || (*value > Decimal() && is_exact_multiple(*value, tick));
}

}  // namespace

bool is_exact_multiple(const Decimal& value, const Decimal& step) {
  // A failed remainder counts as "not a multiple", so an unusable step leads to a refusal instead
  // of letting the order through.
  auto remainder = value.rem(step);
  return remainder.ok() && remainder->is_zero();
}

Status check_order_request(Exchange adapter_exchange, bool adapter_testnet, const BrokerCodes& codes,
                           const OrderRequest& request) {
  if (auto target = check_write_target(adapter_exchange, adapter_testnet, request.exchange, request.testnet);
      !target) {
    return target;
  }
  // An explicit zero is treated like an absent field; any other value is refused.
  if (request.auto_reverse && *request.auto_reverse != 0) {
    return EngineError("auto reverse must be orchestrated with separate persisted close IDs");
  }
  if (!request.client_order_id) return EngineError("stable client_order_id required before submission");
  if (auto id = validate_client_order_id(adapter_exchange, codes, *request.client_order_id); !id) return id;
  if (request.quantity <= Decimal()) return EngineError("quantity must be positive");
  // Together these two tests make a price present exactly when the order is a limit order. Later
  // code relies on it: a market order without a trigger has no reference price and needs the
  // ticker.
  if (!is_limit(request) && request.price) return EngineError("price is only valid for limit orders");
  if (is_limit(request) && !request.price) return EngineError("limit price required");
  if (request.trigger_price) {
    if (request.asset_type == AssetType::Spot) return EngineError("spot conditional placement is not supported");
    if (!request.trigger_direction) return EngineError("conditional trigger direction required");
    if (adapter_exchange == Exchange::Bitget) {
      return EngineError("Bitget UTA generic trigger orders do not support stable client IDs");
    }
  } else if (request.trigger_direction) {
    // A direction without a trigger price is refused rather than ignored, since the caller may
    // have meant a conditional order and would otherwise get an immediate one.
    return EngineError("trigger direction without trigger price");
  }
  return {};
}

Result<Decimal> venue_order_quantity(const OrderRequest& request, const InstrumentRules& rules) {
  // With a contract size of 0.01, 0.5 base units become 50 contracts. The quotient is not rounded
  // to a step here; the step check refuses a quantity that does not fit.
  if (request.quantity_unit == QuantityUnit::Base) return request.quantity.div(rules.contract_size);
  return request.quantity;
}

Status check_order_against_rules(const OrderRequest& request, const InstrumentRules& rules,
                                 const Decimal& venue_quantity) {
  const bool limit = is_limit(request);
  // The market step may be absent and then falls back to the general one. The conditional yields a
  // temporary, whose lifetime is extended by binding it to this const reference.
  const Decimal& step = limit ? rules.quantity_step : rules.market_quantity_step.value_or(rules.quantity_step);
  // A market order must fit both steps. With a general step of 0.1 and a market step of 0.25, 0.5
  // passes but 0.25 fails on the first. For a limit order the two tests are the same.
  if (!is_exact_multiple(venue_quantity, rules.quantity_step) || !is_exact_multiple(venue_quantity, step)) {
    return EngineError("quantity is not an exact multiple of instrument step");
  }
  // For market orders the stricter minimum wins: a general minimum of 1 with a market minimum of 5
  // gives 5, and with 0.5 it stays 1. Keep this a copy: std::max may return a reference to the
  // value_or temporary, which dies at the end of the statement.
  const Decimal minimum =
      limit ? rules.min_quantity : std::max(rules.min_quantity, rules.market_min_quantity.value_or(rules.min_quantity));
  if (venue_quantity < minimum) return EngineError("quantity below instrument minimum");
  if (rules.max_quantity && venue_quantity > *rules.max_quantity) {
    return EngineError("quantity above instrument maximum");
  }
  // This limit is additional to the general maximum above, so a market order has to satisfy both
  // where the rules give both.
  if (!limit && rules.market_max_quantity && venue_quantity > *rules.market_max_quantity) {
    return EngineError("quantity above market maximum");
  }
  if (!is_positive_tick(request.price, rules.tick_size) || !is_positive_tick(request.trigger_price, rules.tick_size)) {
    return EngineError("price is not an exact positive instrument tick");
  }
  return {};
}

Status check_min_notional_rule(const InstrumentRules& rules) {
  if (rules.min_notional && *rules.min_notional <= Decimal()) return EngineError("invalid instrument min notional");
  return {};
}

std::optional<Decimal> request_reference_price(const OrderRequest& request) {
  // A conditional limit order has both prices, and its limit price wins. The trigger price is used
  // only when there is no limit price.
  return request.price ? request.price : request.trigger_price;
}

Status check_min_notional(const InstrumentRules& rules, const Decimal& venue_quantity,
                          const Decimal& reference_price) {
  if (!rules.min_notional) return {};
  // 50 contracts of 0.01 at a price of 20 give a notional of 10. That meets a minimum of exactly
  // 10, because only a smaller value is refused.
  auto contracts_value = venue_quantity.mul(rules.contract_size);
  if (!contracts_value) return std::move(contracts_value).error();
  auto notional = contracts_value->mul(reference_price);
  if (!notional) return std::move(notional).error();
  if (*notional < *rules.min_notional) return EngineError("quantity below minimum notional");
  return {};
}

Status check_position_side(Exchange exchange, const OrderRequest& request, PositionMode mode) {
  switch (mode) {
    case PositionMode::Hedge: {
      if (!request.position_side) return EngineError("hedge mode requires explicit position_side");
      if (*request.position_side == PositionSide::Both) {
        return EngineError("hedge mode cannot use both/net position side");
      }
      // Opening a long and closing a short buy; opening a short and closing a long sell.
      const bool opening = request.action.value_or(OrderAction::Open) == OrderAction::Open;
      const bool long_side = *request.position_side == PositionSide::Long;
      const OrderSide expected = opening == long_side ? OrderSide::Buy : OrderSide::Sell;
      if (request.side != expected) return EngineError("side/action contradict position side");
      // Placed after the consistency checks, so a contradictory order gets its specific message
      // and only a consistent hedge order on Gate reaches this refusal.
      if (exchange == Exchange::Gate) {
        return EngineError("Gate hedge close/open transport has not been verified; use one-way mode");
      }
      return {};
    }
    case PositionMode::NotApplicable:
      if (request.position_side) return EngineError("spot has no position side");
      // A leverage of exactly 1 is the only value accepted on spot, and a margin mode is refused
      // whatever it says.
      if (request.margin_mode || request.leverage != 1) return EngineError("spot margin/leverage unsupported");
      return {};
    case PositionMode::OneWay:
      // An absent side passes, as does an explicit Both. Long or Short is refused, since this mode
      // keeps no separate sides to address.
      if (request.position_side && *request.position_side != PositionSide::Both) {
        return EngineError("one-way mode requires net/both position side");
      }
      return {};
  }
  return {};
}

}  // namespace duru::trader
