// The offline bar fixture.
#include "broker/offline_bar_fixture.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "broker/broker_records.hpp"
#include "broker/canonical_symbol.hpp"
#include "broker/fill_ingestion.hpp"
#include "broker/paper_fills.hpp"
#include "broker/protection_leg_keys.hpp"
#include "broker/record_predicates.hpp"
#include "broker/request_fields.hpp"
#include "common/decimal_fields.hpp"
#include "common/json_integers.hpp"
#include "common/json_members.hpp"
#include "exchanges/transport/hardened_adapter.hpp"
#include "ledger/enabled_account.hpp"
#include "ledger/paper_positions.hpp"
#include "ledger/record_filters.hpp"
#include "ledger/record_index.hpp"
#include "ledger/records.hpp"
#include "support/number_text.hpp"

namespace duru::trader {
namespace {

// The bar's prices as exact decimals: the float's shortest text that reads back, in plain digits.
struct BarPrices {
  Decimal open, high, low, close;
};

bool valid_price(double price) { return std::isfinite(price) && price > 0; }

bool valid_bar(const Candle& bar) {
  return bar.time > 0 && valid_price(bar.open) && valid_price(bar.high) && valid_price(bar.low) &&
         valid_price(bar.close) && bar.high >= std::max(bar.open, bar.close) && bar.high >= bar.low &&
         bar.low <= std::min(bar.open, bar.close);
}

Result<BarPrices> bar_prices(const Candle& bar) {
  BarPrices prices;
  DURU_TRY_ASSIGN(prices.open, parse_decimal_text(shortest_decimal_text(bar.open)));
  DURU_TRY_ASSIGN(prices.high, parse_decimal_text(shortest_decimal_text(bar.high)));
  DURU_TRY_ASSIGN(prices.low, parse_decimal_text(shortest_decimal_text(bar.low)));
  DURU_TRY_ASSIGN(prices.close, parse_decimal_text(shortest_decimal_text(bar.close)));
  return prices;
}

// The bar, or a later one, was handled before.
Result<bool> bar_already_handled(Ledger& ledger, const std::string& key, std::int64_t bar_time) {
  DURU_TRY_ASSIGN(const std::optional<nlohmann::json> cursor,
                  get_record(ledger, std::string(kPaperBarCursorKind), key));
  if (!cursor) return false;
  const nlohmann::json* timestamp = find_member(*cursor, "timestamp");
  if (timestamp == nullptr) return false;
  const std::optional<std::int64_t> handled = json_signed_integer(*timestamp);
  return handled && *handled >= bar_time;
}

Status mark_position(Ledger& ledger, const std::string& account_id, const std::string& market,
                     const std::string& symbol, const std::string& key, const Decimal& close) {
  DURU_TRY_ASSIGN(nlohmann::json position, load_paper_positions(ledger, account_id, market, symbol));
  position["mark_price"] = close.to_string();
  return put_record(ledger, std::string(kPaperPositionsKind), key, position);
}

// A fill is dated by the bar, or by the wall clock when the bar's time is behind it.
std::int64_t fill_time(const Candle& bar) { return std::max(bar.time, system_wall_clock_ms()); }

// A buy rests below the market: the bar reaches it when its low does, and an open already at or below the
// price fills at the open. A sell the other way round.
std::optional<Decimal> limit_fill_price(bool buy, const Decimal& price, const BarPrices& bar) {
  if (buy) {
    if (bar.low > price) return std::nullopt;
    return bar.open <= price ? bar.open : price;
  }
  if (bar.high < price) return std::nullopt;
  return bar.open >= price ? bar.open : price;
}

Status fill_resting_orders(Ledger& ledger, const std::string& account_id, const std::string& symbol,
                           const std::string& market, const Candle& bar, const BarPrices& prices) {
  // A resting order is accepted, so among the unsettled ones.
  DURU_TRY_ASSIGN(const std::vector<nlohmann::json> orders, list_unsettled_records(ledger, std::string(kOrdersKind)));
  for (nlohmann::json order : orders) {
    if (!is_resting_limit_order_of(order, account_id, symbol, market)) continue;
    DURU_TRY_ASSIGN(const Decimal price, require_decimal_field(order, "price"));
    const std::optional<Decimal> fill_price =
        limit_fill_price(member_text_equals(order, "side", "buy"), price, prices);
    if (!fill_price) continue;
    DURU_TRY(apply_paper_fill(ledger, order, *fill_price, fill_time(bar)));
  }
  return {};
}

// The leg a bar triggers and its fill price. A selling protection guards a long: its stop lies below and its
// take above; a buying one guards a short. When the bar reaches both, the stop is taken: the bar's path
// between them is unknown and the loss is the outcome that cannot be ruled out.
struct TriggeredLeg {
  std::string_view leg;
  Decimal price;
};

Result<std::optional<TriggeredLeg>> triggered_leg(const nlohmann::json& protection, const BarPrices& bar) {
  const bool selling = member_text_equals(protection, "side", "sell");
  DURU_TRY_ASSIGN(const std::optional<Decimal> stop, read_optional_decimal_field(protection, "stop_loss_price"));
  DURU_TRY_ASSIGN(const std::optional<Decimal> take, read_optional_decimal_field(protection, "take_profit_price"));
  if (stop && (selling ? bar.low <= *stop : bar.high >= *stop)) {
    const bool opened_beyond = selling ? bar.open <= *stop : bar.open >= *stop;
    return std::optional<TriggeredLeg>(TriggeredLeg{kStopLossLeg, opened_beyond ? bar.open : *stop});
  }
  if (take && (selling ? bar.high >= *take : bar.low <= *take)) {
    const bool opened_beyond = selling ? bar.open >= *take : bar.open <= *take;
    return std::optional<TriggeredLeg>(TriggeredLeg{kTakeProfitLeg, opened_beyond ? bar.open : *take});
  }
  return std::optional<TriggeredLeg>();
}

Status trigger_protections(Ledger& ledger, const std::string& account_id, const std::string& symbol,
                           const std::string& market, const Candle& bar, const BarPrices& prices) {
  DURU_TRY_ASSIGN(const std::vector<nlohmann::json> protections,
                  list_unsettled_records(ledger, std::string(kProtectionsKind)));
  for (nlohmann::json protection : protections) {
    if (!is_active_protection_of(protection, account_id, symbol, market)) continue;
    DURU_TRY_ASSIGN(const std::optional<TriggeredLeg> triggered, triggered_leg(protection, prices));
    if (!triggered) continue;
    DURU_TRY_ASSIGN(nlohmann::json leg_order, build_order_record(protection, triggered->leg));
    leg_order["status"] = kOrderAccepted;
    DURU_TRY(apply_paper_fill(ledger, leg_order, triggered->price, fill_time(bar)));

    const std::string_view other = triggered->leg == kStopLossLeg ? kTakeProfitLeg : kStopLossLeg;
    protection[leg_key(triggered->leg, "status")] = kOrderFilled;
    protection[leg_key(other, "status")] = kOrderCancelled;
    protection["status"] = kOrderCancelled;
    protection["reconciliation_complete"] = true;
    protection["reconciled_at"] = system_wall_clock_ms();
    protection["triggered_leg"] = triggered->leg;
    protection["closed_at"] = bar.time;
    DURU_TRY_ASSIGN(const std::string_view operation_id, require_text_field(protection, "operation_id"));
    DURU_TRY(put_record(ledger, std::string(kProtectionsKind), std::string(operation_id), protection));
    DURU_TRY(append_event(ledger, "protection", protection));
  }
  return {};
}

}  // namespace

Status step_offline_fixture(Ledger& ledger, const std::string& account_id, const std::string& symbol_text,
                            const std::string& market, const Candle& bar) {
  DURU_TRY_ASSIGN(const LoadedAccount loaded, load_enabled_account(ledger, account_id));
  if (loaded.account.environment != "offline") {
    return EngineError("offline bar fixture cannot operate a real/demo account");
  }
  if (market != market_word(Market::Spot) && market != market_word(Market::Swap)) {
    return EngineError("unsupported offline market");
  }
  DURU_TRY_ASSIGN(const std::string symbol, normalize_symbol(symbol_text));
  if (!valid_bar(bar)) return EngineError("invalid offline OHLC/time");

  const std::string key = account_id + "/" + market + "/" + symbol;
  DURU_TRY_ASSIGN(const bool handled, bar_already_handled(ledger, key, bar.time));
  if (handled) return {};
  DURU_TRY_ASSIGN(const BarPrices prices, bar_prices(bar));

  DURU_TRY(mark_position(ledger, account_id, market, symbol, key, prices.close));
  DURU_TRY(fill_resting_orders(ledger, account_id, symbol, market, bar, prices));
  DURU_TRY(trigger_protections(ledger, account_id, symbol, market, bar, prices));
  // The fills marked the position at their own prices; the bar's close is the mark it ends on.
  DURU_TRY(mark_position(ledger, account_id, market, symbol, key, prices.close));
  return put_record(ledger, std::string(kPaperBarCursorKind), key, nlohmann::json{{"timestamp", bar.time}});
}

}  // namespace duru::trader
