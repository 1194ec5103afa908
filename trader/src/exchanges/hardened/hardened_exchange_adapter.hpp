// The exchange adapter of one account: every operation of the interface, carried out at the account's venue
// through the hardened transport.
#pragma once

#include <memory>

#include "exchanges/reconciliation/fee_currency.hpp"
#include "exchanges/transport/exchange_adapter.hpp"
#include "exchanges/transport/hardened_adapter.hpp"
#include "ledger/api_credentials.hpp"
#include "support/error.hpp"
#include "wire/enumerations.hpp"

namespace duru::trader {

class HardenedExchangeAdapter final : public ExchangeAdapter {
 public:
  explicit HardenedExchangeAdapter(std::shared_ptr<const HardenedAdapter> adapter);

  const HardenedAdapter& venue() const { return *adapter_; }

  Result<PlaceOrderResult> place_order(const OrderRequest& request) override;
  Result<InstrumentRules> get_instrument_rules(std::string_view symbol, AssetType asset_type) override;
  Result<ExchangeOrderStatus> get_order_status(std::string_view symbol, AssetType asset_type,
                                               const std::optional<std::string>& exchange_order_id,
                                               const std::optional<std::string>& client_order_id) override;
  Result<std::vector<ExchangeFill>> get_order_fills(std::string_view symbol, AssetType asset_type,
                                                    const std::optional<std::string>& exchange_order_id,
                                                    const std::optional<std::string>& client_order_id) override;
  Result<PositionMode> get_position_mode(std::string_view symbol, AssetType asset_type) override;
  Result<AccountPositions> get_positions() override;
  Result<AccountBalances> get_balances() override;
  Result<AccountBalances> get_balances_for(AssetType asset_type) override;
  Result<LeverageConfiguration> get_leverage_configuration(std::string_view symbol, AssetType asset_type) override;
  Result<SetTpSlResult> set_tpsl(const SetTpSlRequest& request) override;
  Result<CancelOrderResult> cancel_order(const CancelOrderRequest& request) override;
  Result<CancelTpSlResult> cancel_tpsl(const CancelTpSlRequest& request) override;
  Result<AccountTradeHistory> get_trade_history(const std::optional<std::string>& symbol,
                                                std::optional<AssetType> asset_type, std::uint32_t limit) override;
  Result<AccountOpenOrders> get_open_orders(const std::optional<std::string>& symbol,
                                            std::optional<AssetType> asset_type) override;
  Result<AccountProtectionOrders> get_protection_orders(const std::optional<std::string>& symbol,
                                                        std::optional<AssetType> asset_type) override;
  // Puts a copy of the venue settings with the deadline in place, so an adapter shared elsewhere is untouched.
  void sign_writes_by(std::int64_t unix_ms) override;

 private:
  // Rules reads for the fill and history readers, each one request at the venue.
  InstrumentRulesReader rules_reader() const;

  std::shared_ptr<const HardenedAdapter> adapter_;
};

// The adapter of one account on the process's transport: it sends nothing and checks no credential, and
// fails only when the process's exchange configuration cannot be read.
Result<std::unique_ptr<ExchangeAdapter>> open_exchange_adapter(Exchange exchange, ApiCredentials credentials,
                                                               bool testnet);

}  // namespace duru::trader
