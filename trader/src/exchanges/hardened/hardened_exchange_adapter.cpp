// Each operation of the interface handed to the venue operation that carries it out.
#include "exchanges/hardened/hardened_exchange_adapter.hpp"

#include <utility>

#include "exchanges/accounts/balances.hpp"
#include "exchanges/accounts/leverage_configuration.hpp"
#include "exchanges/accounts/open_orders.hpp"
#include "exchanges/accounts/positions.hpp"
#include "exchanges/accounts/protection_orders.hpp"
#include "exchanges/accounts/trade_history.hpp"
#include "exchanges/market_data/instrument_rules.hpp"
#include "exchanges/orders/order_cancellation.hpp"
#include "exchanges/orders/order_placement.hpp"
#include "exchanges/orders/protection_cancellation.hpp"
#include "exchanges/orders/protection_placement.hpp"
#include "exchanges/reconciliation/order_fills.hpp"
#include "exchanges/reconciliation/order_status_lookup.hpp"
#include "exchanges/reconciliation/position_mode_lookup.hpp"

namespace duru::trader {

// Carries each account operation to a free function, passing the venue settings held in adapter_
// and returning that function's result unchanged. The settings are const behind a shared pointer,
// so a new signing deadline means a new object, swapped in by sign_writes_by and seen only by
// operations started after it. Fill and history reads also receive rules_reader(), which lets them
// fetch instrument rules in the middle of their work. The methods dereference adapter_ without
// checking it, so the pointer given here must not be null.
HardenedExchangeAdapter::HardenedExchangeAdapter(std::shared_ptr<const HardenedAdapter> adapter)
    : adapter_(std::move(adapter)) {}

InstrumentRulesReader HardenedExchangeAdapter::rules_reader() const {
  // The closure copies the shared pointer instead of capturing this, so a reader keeps its
  // settings alive even after sign_writes_by replaces adapter_ or this object is destroyed. A
  // reader made before the swap goes on using the earlier settings.
  return [adapter = adapter_](std::string_view symbol, AssetType asset_type) {
    return fetch_instrument_rules(*adapter, symbol, asset_type);
  };
}

// A reference taken from venue() before this call still names the old settings and lives only as
// long as another owner holds them, so take it again afterwards.
void HardenedExchangeAdapter::sign_writes_by(std::int64_t unix_ms) {
  auto limited = std::make_shared<HardenedAdapter>(*adapter_);
  // The deadline is written while the copy is still private to this call; once stored in adapter_
  // it can be reached only as const.
  limited->sign_writes_by_ms = unix_ms;
  adapter_ = std::move(limited);
}

Result<PlaceOrderResult> HardenedExchangeAdapter::place_order(const OrderRequest& request) {
  // The trader:: qualifier is needed: inside the class a plain place_order finds this member and
  // hides the free function of the same name. The same holds for set_tpsl, cancel_order and
  // cancel_tpsl.
  return trader::place_order(*adapter_, request);
}

Result<InstrumentRules> HardenedExchangeAdapter::get_instrument_rules(std::string_view symbol, AssetType asset_type) {
  return fetch_instrument_rules(*adapter_, symbol, asset_type);
}

Result<ExchangeOrderStatus> HardenedExchangeAdapter::get_order_status(
    std::string_view symbol, AssetType asset_type, const std::optional<std::string>& exchange_order_id,
    const std::optional<std::string>& client_order_id) {
  // Both order ids are passed on as given, absent or not; this layer makes no check that at least
  // one is present.
  return fetch_order_status(*adapter_, symbol, asset_type, exchange_order_id, client_order_id);
}

Result<std::vector<ExchangeFill>> HardenedExchangeAdapter::get_order_fills(
    std::string_view symbol, AssetType asset_type, const std::optional<std::string>& exchange_order_id,
    const std::optional<std::string>& client_order_id) {
  return fetch_order_fills(*adapter_, rules_reader(), symbol, asset_type, exchange_order_id, client_order_id);
}

Result<PositionMode> HardenedExchangeAdapter::get_position_mode(std::string_view symbol, AssetType asset_type) {
  return fetch_position_mode(*adapter_, symbol, asset_type);
}

Result<AccountPositions> HardenedExchangeAdapter::get_positions() { return fetch_positions(*adapter_); }

Result<AccountBalances> HardenedExchangeAdapter::get_balances() { return fetch_balances(*adapter_, std::nullopt); }

Result<AccountBalances> HardenedExchangeAdapter::get_balances_for(AssetType asset_type) {
  return fetch_balances(*adapter_, asset_type);
}

Result<LeverageConfiguration> HardenedExchangeAdapter::get_leverage_configuration(std::string_view symbol,
                                                                                  AssetType asset_type) {
  return fetch_leverage_configuration(*adapter_, symbol, asset_type);
}

Result<SetTpSlResult> HardenedExchangeAdapter::set_tpsl(const SetTpSlRequest& request) {
  return trader::set_tpsl(*adapter_, request);
}

Result<CancelOrderResult> HardenedExchangeAdapter::cancel_order(const CancelOrderRequest& request) {
  return trader::cancel_order(*adapter_, request);
}

Result<CancelTpSlResult> HardenedExchangeAdapter::cancel_tpsl(const CancelTpSlRequest& request) {
  return trader::cancel_tpsl(*adapter_, request);
}

Result<AccountTradeHistory> HardenedExchangeAdapter::get_trade_history(const std::optional<std::string>& symbol,
                                                                       std::optional<AssetType> asset_type,
                                                                       std::uint32_t limit) {
  // The limit is not checked here: 0 or 101 reaches fetch_trade_history, which refuses it.
  return fetch_trade_history(*adapter_, rules_reader(), symbol, asset_type, limit);
}

Result<AccountOpenOrders> HardenedExchangeAdapter::get_open_orders(const std::optional<std::string>& symbol,
                                                                   std::optional<AssetType> asset_type) {
  return fetch_open_orders(*adapter_, symbol, asset_type);
}

Result<AccountProtectionOrders> HardenedExchangeAdapter::get_protection_orders(
    const std::optional<std::string>& symbol, std::optional<AssetType> asset_type) {
  return fetch_protection_orders(*adapter_, symbol, asset_type);
}

Result<std::unique_ptr<ExchangeAdapter>> open_exchange_adapter(Exchange exchange, ApiCredentials credentials,
                                                               bool testnet) {
  // A failure returns from here with its error, so no adapter is ever built around a missing
  // settings pointer.
  DURU_TRY_ASSIGN(std::shared_ptr<const HardenedAdapter> adapter,
                  open_hardened_adapter(exchange, std::move(credentials), testnet));
  // Converting to the interface pointer explicitly leaves a single conversion, into Result, for
  // the return.
  return std::unique_ptr<ExchangeAdapter>(std::make_unique<HardenedExchangeAdapter>(std::move(adapter)));
}

}  // namespace duru::trader
