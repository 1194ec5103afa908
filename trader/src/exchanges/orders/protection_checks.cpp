// The protection checks, each failure a plain error with its fixed message.
#include "exchanges/orders/protection_checks.hpp"

#include "exchanges/orders/placement_checks.hpp"
#include "exchanges/transport/exchange_adapter.hpp"
#include "exchanges/venues/client_order_ids.hpp"

namespace duru::trader {

namespace {

// Refuses a protection in stages, each needing more knowledge than the last: the request alone,
// then the instrument's rules, then the account's position mode. The functions share no state, but
// they lean on each other's results. check_protection_request comes first because
// protection_quantity dereferences the quantity without testing it. The value protection_quantity
// returns, not the request's own figure, is what check_protection_against_rules compares with the
// steps and limits.
bool limit_take_profit(const SetTpSlRequest& request) { return request.take_profit_order_type == OrderType::Limit; }

// The stop-loss is always triggered at market; the take-profit unless it rests as a limit order.
bool has_market_leg(const SetTpSlRequest& request) {
  return request.stop_loss_price || (request.take_profit_price && !limit_take_profit(request));
}

Status check_leg_price(const InstrumentRules& rules, const Decimal& quantity, const Decimal& price) {
  if (price <= Decimal() || !is_exact_multiple(price, rules.tick_size)) {
    return EngineError("invalid protection price tick");
  }
  // Without a minimum the notional is never computed, so a product that cannot be represented does
  // not refuse the leg.
  if (!rules.min_notional) return {};
  // The quantity counts contracts here: 3 contracts of size 0.01 at a price of 2000 make a
  // notional of 60, refused under a minimum of 100 and accepted under a minimum of exactly 60.
  DURU_TRY_ASSIGN(const Decimal contracts_value, quantity.mul(rules.contract_size));
  DURU_TRY_ASSIGN(const Decimal notional, contracts_value.mul(price));
  if (notional < *rules.min_notional) return EngineError("protection below minimum notional");
  return {};
}

}  // namespace

Status check_protection_request(Exchange adapter_exchange, bool adapter_testnet, const BrokerCodes& codes,
                                const SetTpSlRequest& request) {
  DURU_TRY(check_write_target(adapter_exchange, adapter_testnet, request.exchange, request.testnet));
  if (request.asset_type == AssetType::Spot) return EngineError("native spot protection is not supported");
  if (!request.quantity) {
    return EngineError("protection requires explicit quantity; full-position replacement is disabled");
  }
  if (!request.take_profit_price && !request.stop_loss_price) return EngineError("protection price required");
  if (request.take_profit_order_type && !request.take_profit_price) {
    return EngineError("TP order type requires TP price");
  }
  // Compared whenever both IDs are present, even if only one leg has a price. Two absent IDs pass
  // here and are caught below.
  if (request.take_profit_client_order_id && request.stop_loss_client_order_id &&
      *request.take_profit_client_order_id == *request.stop_loss_client_order_id) {
    return EngineError("protection legs require distinct client IDs");
  }
  // The pairs hold pointers to optionals, so one dereference tests presence and two reach the
  // value. An ID beside an absent price is not validated. set_tpsl dereferences the ID of each
  // priced leg on the strength of this loop.
  for (const auto& [price, client_id] : {std::pair{&request.take_profit_price, &request.take_profit_client_order_id},
                                         std::pair{&request.stop_loss_price, &request.stop_loss_client_order_id}}) {
    if (!*price) continue;
    if (!*client_id) return EngineError("each protection leg needs a stable client ID");
    DURU_TRY(validate_client_order_id(adapter_exchange, codes, **client_id));
  }
  return {};
}

Result<Decimal> protection_quantity(const SetTpSlRequest& request, const InstrumentRules& rules) {
  const Decimal& quantity = *request.quantity;
  if (request.quantity_unit != QuantityUnit::Base) return quantity;
  DURU_TRY_ASSIGN(const Decimal contracts, quantity.div(rules.contract_size));
  // A quotient the division had to round would protect another amount than the one asked for. Multiplied
  // back it gives the quantity only when the product itself needed no rounding: an exact product keeps the sum
  // of its factors' scales.
  const Result<Decimal> back = contracts.mul(rules.contract_size);
  // A quantity of 1 with contract size 3 gives a rounded 0.333..., which multiplied back is
  // 0.999... and is refused; 0.5 with size 0.01 gives exactly 50. The scale test catches a rounded
  // product that happens to land on the quantity again.
  if (!back || back->scale() != contracts.scale() + rules.contract_size.scale() || *back != quantity) {
    return EngineError("invalid protection quantity");
  }
  return contracts;
}

Status check_protection_against_rules(const SetTpSlRequest& request, const InstrumentRules& rules,
                                      const Decimal& quantity) {
  if (quantity <= Decimal() || quantity < rules.min_quantity || !is_exact_multiple(quantity, rules.quantity_step)) {
    return EngineError("invalid protection quantity");
  }
  // Both legs carry the same quantity, so one market leg binds the other too: a limit take-profit
  // beside a stop-loss is refused at 150 when the market maximum is 100.
  if (has_market_leg(request)) {
    if (rules.market_quantity_step && !is_exact_multiple(quantity, *rules.market_quantity_step)) {
      return EngineError("invalid protection market step");
    }
    if (rules.market_min_quantity && quantity < *rules.market_min_quantity) {
      return EngineError("protection quantity below market minimum");
    }
    if (rules.market_max_quantity && quantity > *rules.market_max_quantity) {
      return EngineError("protection above market maximum");
    }
  }
  if (rules.max_quantity && quantity > *rules.max_quantity) {
    return EngineError("protection quantity above instrument maximum");
  }
  for (const std::optional<Decimal>* price : {&request.take_profit_price, &request.stop_loss_price}) {
    if (*price) DURU_TRY(check_leg_price(rules, quantity, **price));
  }
  return {};
}

Status check_protection_position(Exchange exchange, const SetTpSlRequest& request, PositionMode mode) {
  if (mode == PositionMode::OneWay) {
    if (request.position_side && *request.position_side != PositionSide::Both) {
      return EngineError("one-way protection requires net/both position side");
    }
    return {};
  }
  if (mode == PositionMode::Hedge) {
    // A buy closes a short, a sell closes a long.
    const PositionSide closed = request.side == OrderSide::Buy ? PositionSide::Short : PositionSide::Long;
    // An absent side compares unequal to either value, so hedge mode needs the side stated.
    if (request.position_side != closed) return EngineError("protection side must close the selected position");
    if (exchange == Exchange::Gate) return EngineError("Gate hedge protection has not been verified");
  }
  return {};
}

}  // namespace duru::trader
