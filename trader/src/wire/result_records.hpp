// What the exchange adapter returns: account readings (balances, positions, resting orders and protections,
// executed trades) and the results of its operations. The words in the text fields (sides, types, status,
// market, margin mode, position leg) are what the filling operation puts there, not decoded enumerations;
// only an open order's kind is one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/decimal.hpp"
#include "wire/enumerations.hpp"

namespace duru::trader {

// One currency of one wallet.
struct ExchangeBalance {
  std::string currency;
  Decimal available;  // free for trading or withdrawal
  Decimal frozen;     // locked in orders or otherwise held
  Decimal total;
};

// The balance reads' result.
struct AccountBalances {
  std::string exchange;  // the venue's display name
  std::vector<ExchangeBalance> spot;
  std::vector<ExchangeBalance> futures;  // the USDT-margined futures wallet
  bool unified = false;                  // one wallet serves both markets
};

// One open futures position.
struct ExchangePosition {
  std::string symbol;
  std::string side;
  Decimal size;  // absolute
  Decimal entry_price;
  std::optional<Decimal> mark_price;
  std::optional<Decimal> liquidation_price;
  Decimal unrealized_pnl;
  std::uint32_t leverage = 1;
  std::string margin_mode;
};

// One resting order. It has no quantity unit.
struct OpenOrder {
  std::optional<std::string> client_order_id;
  std::string order_id;
  std::string symbol;
  std::string order_type;
  std::optional<OpenOrderKind> order_kind;
  std::string side;
  std::optional<Decimal> price;
  std::optional<Decimal> trigger_price;
  Decimal quantity;
  Decimal filled_quantity;
  std::string status;  // the venue's own word
  std::string asset_type;
  std::optional<std::string> position_side;
  std::string created_at;
};

// One resting take-profit or stop-loss order.
struct ProtectionOrder {
  std::optional<std::string> client_order_id;
  std::string order_id;
  std::string symbol;
  std::optional<Decimal> tp_trigger_price;
  std::optional<Decimal> sl_trigger_price;
  std::optional<std::string> side;
  std::optional<Decimal> quantity;  // when the order has its own
  std::string asset_type;
  std::optional<std::string> position_side;
  std::string created_at;
};

// One executed trade.
struct TradeHistoryEntry {
  std::string order_id;
  std::string symbol;
  std::string side;
  std::optional<std::string> position_side;
  Decimal quantity;
  Decimal price;
  Decimal value;
  Decimal fee;
  std::string fee_currency;
  std::optional<std::uint32_t> leverage;  // where the venue reports it
  std::optional<std::string> margin_mode;
  std::string asset_type;
  std::optional<Decimal> entry_price;
  std::optional<Decimal> realized_pnl;
  std::optional<std::string> order_type;
  std::string created_at;
  std::string filled_at;
};

// The results of the adapter's operations. They have no JSON form: the broker reads their members. Each
// carries the venue's display name beside what was read or done.

struct PlaceOrderResult {
  std::string exchange;
  std::string symbol;  // the venue symbol
  std::string side;
  std::string quantity;  // as sent
  std::optional<std::string> order_id;
  std::string status = "accepted";
};

struct CancelOrderResult {
  std::string exchange;
  std::string symbol;    // the venue's instrument name
  std::string order_id;  // the request's exchange order ID unchanged
};

struct CancelTpSlResult {
  std::string exchange;
  std::string symbol;
  std::optional<std::string> take_profit_id;
  std::optional<std::string> stop_loss_id;
};

struct SetTpSlResult {
  std::string exchange;
  std::string symbol;  // the instrument rules' symbol
  std::optional<std::string> take_profit_client_order_id;
  std::optional<std::string> stop_loss_client_order_id;
  std::optional<std::string> take_profit_order_id;
  std::optional<std::string> stop_loss_order_id;
};

struct AccountOpenOrders {
  std::string exchange;
  std::vector<OpenOrder> orders;
  std::size_t count = 0;  // the length of `orders`
};

struct AccountProtectionOrders {
  std::string exchange;
  std::vector<ProtectionOrder> protections;
  std::size_t count = 0;  // the length of `protections`
};

struct AccountPositions {
  std::string exchange;
  std::vector<ExchangePosition> positions;
};

struct AccountTradeHistory {
  std::string exchange;
  std::vector<TradeHistoryEntry> trades;
};

// The configured leverage of one symbol: at least 1, no margin mode.
using LeverageConfiguration = std::uint32_t;

// The trading rules of one instrument on one venue and market.
struct InstrumentRules {
  std::string symbol;          // the venue's own instrument name
  std::string base_currency;   // as the venue spells it
  std::string quote_currency;  // always "USDT" in a returned record
  Decimal quantity_step;       // in the venue's order-quantity unit
  Decimal min_quantity;
  Decimal contract_size;  // base asset per unit of order quantity; 1 where orders count the base asset
  Decimal tick_size;
  std::optional<Decimal> max_quantity;
  std::optional<Decimal> market_quantity_step;
  std::optional<Decimal> market_min_quantity;
  std::optional<Decimal> market_max_quantity;
  std::optional<Decimal> min_notional;  // in the quote asset
};

}  // namespace duru::trader
