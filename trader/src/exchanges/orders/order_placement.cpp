// Checks, reads and the submission, in the one order that keeps every refusal ahead of the write.
#include "exchanges/orders/order_placement.hpp"

#include "exchanges/market_data/instrument_rules.hpp"
#include "exchanges/orders/order_submission.hpp"
#include "exchanges/orders/placement_checks.hpp"
#include "exchanges/orders/placement_ticker.hpp"
#include "exchanges/reconciliation/position_mode_lookup.hpp"

namespace duru::trader {

Result<PlaceOrderResult> place_order(const HardenedAdapter& adapter, const OrderRequest& request) {
  // Needs no venue answer, so a malformed request is refused before it costs a single read. It
  // also establishes that the client order ID is present, which submit_order relies on.
  DURU_TRY(check_order_request(adapter.exchange, adapter.testnet, *adapter.broker_codes, request));
  DURU_TRY_ASSIGN(const InstrumentRules rules, fetch_instrument_rules(adapter, request.symbol, request.asset_type));
  DURU_TRY_ASSIGN(const Decimal venue_quantity, venue_order_quantity(request, rules));
  DURU_TRY(check_order_against_rules(request, rules, venue_quantity));
  // Without a minimum notional the whole block is skipped, including the ticker read. The rule
  // itself is checked first, so that an unusable minimum ends the placement before a price is
  // fetched.
  if (rules.min_notional) {
    DURU_TRY(check_min_notional_rule(rules));
    std::optional<Decimal> reference_price = request_reference_price(request);
    if (!reference_price) {
      DURU_TRY_ASSIGN(reference_price, fetch_placement_ticker_price(adapter, request.asset_type, rules.symbol));
    }
    // The reference price holds a value by now: it came from the request, or the ticker read
    // filled it in, or that read's error has already returned.
    DURU_TRY(check_min_notional(rules, venue_quantity, *reference_price));
  }
  DURU_TRY_ASSIGN(const PositionMode mode, fetch_position_mode(adapter, rules.symbol, request.asset_type));
  DURU_TRY(check_position_side(adapter.exchange, request, mode));
  return submit_order(adapter, request, rules, venue_quantity, mode);
}

}  // namespace duru::trader
