// Opening an account's exchange adapter.
#include "broker/account_transport.hpp"

#include "exchanges/venues/exchange_names.hpp"

namespace duru::trader {
namespace {

// Stands in for the venue adapter while the venue operations are not linked into the program: every call
// fails with one clear message and sends nothing, so reads report their parts unavailable and writes are
// refused before anything could reach a venue.
class UnavailableVenueAdapter final : public ExchangeAdapter {
 public:
  explicit UnavailableVenueAdapter(Exchange exchange)
      : message_(display_exchange_name(exchange) + " exchange operations are not available") {}

  Result<PlaceOrderResult> place_order(const OrderRequest&) override { return refuse(); }
  Result<InstrumentRules> get_instrument_rules(std::string_view, AssetType) override { return refuse(); }
  Result<ExchangeOrderStatus> get_order_status(std::string_view, AssetType, const std::optional<std::string>&,
                                               const std::optional<std::string>&) override {
    return refuse();
  }
  Result<std::vector<ExchangeFill>> get_order_fills(std::string_view, AssetType, const std::optional<std::string>&,
                                                    const std::optional<std::string>&) override {
    return refuse();
  }
  Result<PositionMode> get_position_mode(std::string_view, AssetType) override { return refuse(); }
  Result<AccountPositions> get_positions() override { return refuse(); }
  Result<AccountBalances> get_balances() override { return refuse(); }
  Result<AccountBalances> get_balances_for(AssetType) override { return refuse(); }
  Result<LeverageConfiguration> get_leverage_configuration(std::string_view, AssetType) override { return refuse(); }
  Result<SetTpSlResult> set_tpsl(const SetTpSlRequest&) override { return refuse(); }
  Result<CancelOrderResult> cancel_order(const CancelOrderRequest&) override { return refuse(); }
  Result<CancelTpSlResult> cancel_tpsl(const CancelTpSlRequest&) override { return refuse(); }
  Result<AccountTradeHistory> get_trade_history(const std::optional<std::string>&, std::optional<AssetType>,
                                                std::uint32_t) override {
    return refuse();
  }
  Result<AccountOpenOrders> get_open_orders(const std::optional<std::string>&, std::optional<AssetType>) override {
    return refuse();
  }
  Result<AccountProtectionOrders> get_protection_orders(const std::optional<std::string>&,
                                                        std::optional<AssetType>) override {
    return refuse();
  }

 private:
  EngineError refuse() const { return EngineError(message_); }
  std::string message_;
};

}  // namespace

Result<std::unique_ptr<ExchangeAdapter>> open_venue_account_adapter(Exchange exchange, const ApiCredentials&,
                                                                    bool) {
  return std::unique_ptr<ExchangeAdapter>(std::make_unique<UnavailableVenueAdapter>(exchange));
}

BrokerContext make_broker_context(Ledger& ledger) {
  return BrokerContext{ledger, open_venue_account_adapter, MarketDataContext{}};
}

Result<std::unique_ptr<ExchangeAdapter>> open_loaded_account_transport(const BrokerContext& context,
                                                                       const LoadedAccount& loaded) {
  if (!loaded.account.enabled) return EngineError("account disabled");
  if (loaded.account.environment == "offline") return EngineError("offline account has no exchange transport");
  DURU_TRY_ASSIGN(const Exchange exchange, parse_exchange(loaded.account.exchange));
  return context.open_adapter(exchange, loaded.credentials, loaded.account.environment == "demo");
}

Result<std::unique_ptr<ExchangeAdapter>> open_account_transport(const BrokerContext& context,
                                                                const std::string& account_id) {
  DURU_TRY_ASSIGN(const LoadedAccount loaded, load_account(context.ledger, account_id));
  return open_loaded_account_transport(context, loaded);
}

}  // namespace duru::trader
