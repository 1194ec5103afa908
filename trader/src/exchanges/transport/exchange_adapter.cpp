// The interface's default operations and the write guard.
#include "exchanges/transport/exchange_adapter.hpp"

namespace duru::trader {

namespace {

// Supplies the behaviour an adapter inherits where it overrides nothing, and the free check for
// write requests. The bulk, configuration and position-history defaults answer with a plain error
// and make no call, so an operation a venue lacks fails visibly instead of appearing to succeed.
// Two others build on operations the venue must implement: contract terms come from its instrument
// rules, and a position mode request is settled by reading the current mode and comparing.
constexpr const char* kConfigurationWrites = "account configuration writes are outside the hardened order transport";

}  // namespace

Result<ContractSpecification> ExchangeAdapter::get_contract_specification(std::string_view symbol,
                                                                          AssetType asset_type) {
  DURU_TRY_ASSIGN(InstrumentRules rules, get_instrument_rules(symbol, asset_type));
  return ContractSpecification{std::move(rules.symbol), rules.contract_size, rules.tick_size, rules.min_quantity};
}

Status ExchangeAdapter::close_all() {
  return EngineError("close_all requires caller-owned enumeration and stable client IDs; use place_order(action=close)");
}

Status ExchangeAdapter::close_position_side() {
  return EngineError(
      "close_position_side requires an explicit quantity and stable client ID; use place_order(action=close)");
}

Status ExchangeAdapter::set_position_mode(std::string_view symbol, PositionMode requested) {
  // The signature carries no asset type, so the read names futures itself. A failed read returns
  // its own error, and a mismatch is reported only once the mode is known.
  DURU_TRY_ASSIGN(const PositionMode current, get_position_mode(symbol, AssetType::Futures));
  if (current != requested) return EngineError("position mode mismatch; mode changes are not performed by adapters");
  return {};
}

// An adapter that signs its writes must override this; with the empty default the deadline is
// dropped without an error.
void ExchangeAdapter::sign_writes_by(std::int64_t) {}

Status ExchangeAdapter::set_leverage(std::string_view, std::uint32_t) { return EngineError(kConfigurationWrites); }

Status ExchangeAdapter::set_margin_mode(std::string_view, MarginMode) { return EngineError(kConfigurationWrites); }

Status ExchangeAdapter::get_position_history(std::string_view, std::uint32_t) {
  return EngineError("position history is not supported by the hardened transport");
}

Status ExchangeAdapter::cancel_all_orders() {
  return EngineError("bulk cancellation requires caller-owned order IDs; use cancel_order/cancel_tpsl");
}

Status check_write_target(Exchange adapter_exchange, bool adapter_testnet, Exchange request_exchange,
                          std::optional<bool> request_testnet) {
  if (request_exchange != adapter_exchange) return EngineError("request exchange does not match adapter");
  // An absent flag passes, so such a request runs in whichever environment the adapter has. For an
  // adapter with testnet false, no flag and false pass, and true is refused.
  if (request_testnet && *request_testnet != adapter_testnet) {
    return EngineError("request testnet does not match adapter environment");
  }
  return {};
}

}  // namespace duru::trader
