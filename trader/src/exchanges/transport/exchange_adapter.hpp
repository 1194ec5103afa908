// The interface the broker reaches one exchange account through, and the checks every write passes first.
//
// Operations keep one fixed order across the interface. Those that read or write the venue are implemented
// per venue by the adapter; the account-configuration writes and bulk operations have defaults here that
// refuse without any request, because changing leverage, margin or position mode, or acting on orders the
// caller did not name, is never done behind the broker's back. set_position_mode only confirms the mode the
// account already has, and get_contract_specification reuses the instrument rules.
//
// Operations block their calling thread while requests travel; callers run them on worker threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <vector>

#include "common/decimal.hpp"
#include "exchanges/reconciliation/exchange_order_status.hpp"
#include "exchanges/reconciliation/fill_parsing.hpp"
#include "exchanges/venues/position_mode.hpp"
#include "support/error.hpp"
#include "wire/cancel_order_request.hpp"
#include "wire/cancel_tpsl_request.hpp"
#include "wire/enumerations.hpp"
#include "wire/order_request.hpp"
#include "wire/result_records.hpp"
#include "wire/set_tpsl_request.hpp"

namespace duru::trader {

// The contract terms of one instrument, taken from its rules.
struct ContractSpecification {
  std::string symbol;  // the venue's instrument name
  Decimal contract_size;
  Decimal tick_size;
  Decimal min_quantity;
};

class ExchangeAdapter {
 public:
  virtual ~ExchangeAdapter() = default;

  virtual Result<PlaceOrderResult> place_order(const OrderRequest& request) = 0;
  virtual Result<InstrumentRules> get_instrument_rules(std::string_view symbol, AssetType asset_type) = 0;
  virtual Result<ExchangeOrderStatus> get_order_status(std::string_view symbol, AssetType asset_type,
                                                       const std::optional<std::string>& exchange_order_id,
                                                       const std::optional<std::string>& client_order_id) = 0;
  virtual Result<std::vector<ExchangeFill>> get_order_fills(std::string_view symbol, AssetType asset_type,
                                                            const std::optional<std::string>& exchange_order_id,
                                                            const std::optional<std::string>& client_order_id) = 0;
  virtual Result<PositionMode> get_position_mode(std::string_view symbol, AssetType asset_type) = 0;
  virtual Result<AccountPositions> get_positions() = 0;
  // Every market's wallets.
  virtual Result<AccountBalances> get_balances() = 0;
  virtual Result<AccountBalances> get_balances_for(AssetType asset_type) = 0;
  virtual Result<LeverageConfiguration> get_leverage_configuration(std::string_view symbol, AssetType asset_type) = 0;
  // The rules' symbol, contract size, tick size and minimum quantity; the rules' error unchanged.
  virtual Result<ContractSpecification> get_contract_specification(std::string_view symbol, AssetType asset_type);
  virtual Result<SetTpSlResult> set_tpsl(const SetTpSlRequest& request) = 0;
  virtual Result<CancelOrderResult> cancel_order(const CancelOrderRequest& request) = 0;
  virtual Result<CancelTpSlResult> cancel_tpsl(const CancelTpSlRequest& request) = 0;
  virtual Status close_all();
  virtual Status close_position_side();
  // Reads the futures position mode of the symbol (whatever market the caller means) and succeeds when it is
  // the requested one: "position mode mismatch; mode changes are not performed by adapters" otherwise.
  virtual Status set_position_mode(std::string_view symbol, PositionMode requested);
  virtual Status set_leverage(std::string_view symbol, std::uint32_t leverage);
  virtual Status set_margin_mode(std::string_view symbol, MarginMode margin_mode);
  virtual Result<AccountTradeHistory> get_trade_history(const std::optional<std::string>& symbol,
                                                        std::optional<AssetType> asset_type, std::uint32_t limit) = 0;
  virtual Status get_position_history(std::string_view symbol, std::uint32_t limit);
  virtual Status cancel_all_orders();
  virtual Result<AccountOpenOrders> get_open_orders(const std::optional<std::string>& symbol,
                                                    std::optional<AssetType> asset_type) = 0;
  virtual Result<AccountProtectionOrders> get_protection_orders(const std::optional<std::string>& symbol,
                                                                std::optional<AssetType> asset_type) = 0;
  // From now on the adapter signs no write after `unix_ms` (its wall clock): such a write is not sent and
  // fails with a plain error. The broker sets it before a placement whose record bears the deadline, so the
  // request's timestamp is known to be no later. Adapters that sign nothing ignore it.
  virtual void sign_writes_by(std::int64_t unix_ms);
};

// The two checks every write operation makes before anything else: the request must name the adapter's venue
// ("request exchange does not match adapter") and, when it carries a testnet flag, the adapter's environment
// ("request testnet does not match adapter environment").
Status check_write_target(Exchange adapter_exchange, bool adapter_testnet, Exchange request_exchange,
                          std::optional<bool> request_testnet);

}  // namespace duru::trader
