// The strategy order request per venue, its child order IDs, and the child checks.
#include "exchanges/reconciliation/strategy_order_lookup.hpp"

#include <nlohmann/json.hpp>
#include <set>

#include "exchanges/reconciliation/order_status_lookup.hpp"
#include "exchanges/reconciliation/signed_read.hpp"
#include "exchanges/reconciliation/strategy_order_searches.hpp"
#include "exchanges/reconciliation/strategy_order_state.hpp"
#include "exchanges/transport/exchange_order_error.hpp"
#include "exchanges/transport/response_outcome.hpp"
#include "exchanges/venue_fields.hpp"
#include "exchanges/venues/ascii_case.hpp"
#include "exchanges/venues/exchange_names.hpp"
#include "exchanges/venues/venue_readers.hpp"
#include "exchanges/venues/venue_symbols.hpp"

namespace duru::trader {

namespace {

// The strategy record of OKX, Binance or Gate.io, asked for by venue ID or client order ID.
Result<nlohmann::json> fetch_strategy_record(const HardenedAdapter& adapter, const std::string& venue_symbol,
                                             const std::optional<std::string>& venue_id,
                                             const std::optional<std::string>& client_order_id) {
  // Stays empty for Gate, where the venue ID travels in the path.
  QueryPairs query;
  switch (adapter.exchange) {
    case Exchange::Okx: {
      // The venue ID takes precedence; the client order ID is used only without it. With neither,
      // an error is returned before any request.
      if (venue_id) {
        push_query_pair(query, "algoId", *venue_id);
      } else if (client_order_id) {
        push_query_pair(query, "algoClOrdId", *client_order_id);
      } else {
        return EngineError("client ID required");
      }
      DURU_TRY_ASSIGN(const nlohmann::json body,
                      send_signed_read(adapter, AssetType::Futures, "/api/v5/trade/order-algo", query));
      DURU_TRY_ASSIGN(const nlohmann::json payload, extract_response_payload(Exchange::Okx, body));
      if (!payload.is_array()) return EngineError("missing exchange result list");
      // A successful answer with an empty list means that no such strategy exists, and front()
      // needs at least one element.
      if (payload.empty()) return EngineError("protection order not found");
      return payload.front();
    }
    case Exchange::Binance:
      if (venue_id) {
        push_query_pair(query, "algoId", *venue_id);
      } else if (client_order_id) {
        push_query_pair(query, "clientAlgoId", *client_order_id);
      } else {
        return EngineError("client ID required");
      }
      return send_signed_read(adapter, AssetType::Futures, "/fapi/v1/algoOrder", query);
    case Exchange::Gate:
      if (venue_id) {
        return send_signed_read(adapter, AssetType::Futures,
                                "/api/v4/futures/usdt/price_orders/" + percent_encode(*venue_id), query);
      }
      if (client_order_id) return search_gate_strategy_by_client_id(adapter, venue_symbol, *client_order_id);
      return EngineError("strategy client ID required");
    case Exchange::Bitget:
    case Exchange::Bybit:
      break;
  }
  // find_strategy_order handles Bitget through its own search and refuses Bybit earlier, so
  // neither is expected to arrive here.
  return EngineError("unexpected algo venue");
}

// Collects the raw IDs under each venue's key, then filters them in one place. An empty result is
// not an error here: validate_strategy_children decides whether the strategy's status allows it to
// have no children.
Result<std::vector<std::string>> read_child_ids(Exchange exchange, const nlohmann::json& record) {
  std::vector<std::string> read;
  const auto take_optional = [&](std::string_view key) {
    const Result<std::optional<std::string>> id = read_optional_field_text(record, key);
    // A field that cannot be read is skipped like an absent one, which leaves the strategy without
    // that child.
    if (id && *id) read.push_back(**id);
  };
  switch (exchange) {
    case Exchange::Okx:
      if (const nlohmann::json* list = find_present_member(record, "ordIdList");
          record.contains("ordIdList")) {
        // The pointer is null both for a missing member and for a JSON null. Since contains() has
        // already ruled out the missing case, a null list is reported as an error and not taken to
        // mean no children.
        if (list == nullptr || !list->is_array()) return EngineError("missing exchange result list");
        for (const nlohmann::json& element : *list) {
          DURU_TRY_ASSIGN(std::string id, read_child_order_id(element));
          read.push_back(std::move(id));
        }
      }
      // The single ID is a fallback for a list that gave nothing. Reading both could name the same
      // child twice, which the duplicate check later refuses.
      if (read.empty()) take_optional("ordId");
      break;
    case Exchange::Binance:
      take_optional("actualOrderId");
      break;
    case Exchange::Gate:
      take_optional("trade_id");
      break;
    case Exchange::Bitget:
    case Exchange::Bybit:
      break;
  }
  std::vector<std::string> children;
  for (std::string& id : read) {
    // An empty text or "0" is treated as no child yet. Kept, it would be looked up as a real order
    // and fail the whole strategy.
    if (!id.empty() && id != "0") children.push_back(std::move(id));
  }
  return children;
}

// Leaves out the colon that ordinary lookups accept. An empty text passes this loop, but the
// lookup that follows refuses it.
bool is_child_id_text(std::string_view id) {
  for (const char c : id) {
    const bool allowed =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!allowed) return false;
  }
  return true;
}

bool is_failure_status(std::string_view status) {
  // Whole words are compared after lowering, so "EXPIRED" matches while "expired_in_match" does
  // not; child_has_ended lists that one itself.
  const std::string lower = ascii_lower(status);
  for (const char* word : {"failed", "expired", "invalid", "rejected", "inactive", "order_failed"}) {
    if (lower == word) return true;
  }
  return false;
}

// A child order with nothing more to come: filled, or ended short of its quantity (cancelled, expired or
// refused; a reduce-only child that finds no position left to reduce ends so).
bool child_has_ended(std::string_view status) {
  const std::string lower = ascii_lower(status);
  for (const char* word : {"filled", "canceled", "cancelled", "expired_in_match", "mmp_canceled"}) {
    if (lower == word) return true;
  }
  return is_failure_status(status);
}

EngineError attention_error(const HardenedAdapter& adapter, const ExchangeOrderStatus& strategy,
                            std::string_view what) {
  return EngineError(display_exchange_name(adapter.exchange) + " native protection is " +
                     strategy.native_status + " " + std::string(what) + " (order " +
                     strategy.exchange_order_id + ", client ID " + optional_debug(strategy.client_order_id) +
                     "); protection requires attention, no automatic renewal");
}

// Gives every arithmetic failure in the child totals the same context while keeping the original
// error underneath.
Result<Decimal> checked(Result<Decimal> value) {
  if (!value) return std::move(value).error().with_context("strategy child totals out of range");
  return value;
}

}  // namespace

// Finds the strategy record, parses it and attaches the child IDs, then hands everything to
// validate_strategy_children, which has the last word on fills and status. Spot and Bybit are
// refused before any request.
Result<ExchangeOrderStatus> find_strategy_order(const HardenedAdapter& adapter, std::string_view symbol,
                                                AssetType asset_type,
                                                const std::optional<std::string>& exchange_order_id,
                                                const std::optional<std::string>& client_order_id) {
  if (asset_type == AssetType::Spot) return EngineError("spot protection reconciliation unsupported");
  DURU_TRY_ASSIGN(const std::string venue_symbol, to_venue_symbol(adapter.exchange, symbol, asset_type));
  std::optional<std::string> venue_id;
  // The venue expects its own ID without the prefix, so both forms given by a caller become the
  // same value here.
  if (exchange_order_id) venue_id = std::string(strip_strategy_prefix(*exchange_order_id));
  if (adapter.exchange == Exchange::Bybit) {
    return EngineError("Bybit conditional orders use the regular order namespace");
  }

  ExchangeOrderStatus strategy;
  if (adapter.exchange == Exchange::Bitget) {
    // The search delivers the record together with the child IDs, so read_child_ids is not used
    // for Bitget.
    DURU_TRY_ASSIGN(BitgetStrategy found,
                    search_bitget_strategy(adapter, venue_symbol, venue_id, client_order_id));
    DURU_TRY_ASSIGN(strategy, parse_strategy_order_state(adapter.exchange, found.record, venue_symbol));
    strategy.child_order_ids = std::move(found.child_order_ids);
  } else {
    DURU_TRY_ASSIGN(const nlohmann::json record,
                    fetch_strategy_record(adapter, venue_symbol, venue_id, client_order_id));
    DURU_TRY_ASSIGN(strategy, parse_strategy_order_state(adapter.exchange, record, venue_symbol));
    std::optional<std::string> expected_id;
    // The parsed strategy carries its ID in prefixed form, so the expected one is built the same
    // way: a venue ID of 123 is compared as "algo:123", whichever form the caller used.
    if (venue_id) expected_id = std::string(kStrategyIdPrefix) + *venue_id;
    DURU_TRY(check_order_identity(strategy, expected_id, client_order_id, venue_symbol));
    DURU_TRY_ASSIGN(strategy.child_order_ids, read_child_ids(adapter.exchange, record));
  }
  return validate_strategy_children(std::move(strategy), adapter, asset_type);
}

// Rebuilds the strategy's totals from its children. Any child that cannot be fetched or does not
// match fails the whole call, so partial sums are never returned. Each child costs at least one
// request, made in list order.
Result<ExchangeOrderStatus> validate_strategy_children(ExchangeOrderStatus strategy,
                                                       const HardenedAdapter& adapter, AssetType asset_type) {
  if (strategy.child_order_ids.empty()) {
    // A waiting or cancelled strategy is returned as parsed. With any other status something
    // should have been created, so the absence of children is raised as an error.
    if (is_waiting_or_cancelled_status(strategy.native_status)) return strategy;
    return attention_error(adapter, strategy, "without a verified child execution");
  }
  std::set<std::string, std::less<>> seen;
  Decimal filled_sum;
  Decimal notional_sum;
  bool all_filled = true;
  bool all_ended = true;
  for (const std::string& child_id : strategy.child_order_ids) {
    // A repeated ID would count its fills twice: a child filled for 2 and listed twice would add
    // 4.
    if (!seen.insert(child_id).second) return EngineError("duplicate strategy child order ID");
    // Must run before the lookup. An ID with the strategy prefix would send fetch_order_status
    // back to find_strategy_order, and the nesting would no longer be bounded.
    if (!is_child_id_text(child_id)) return EngineError("invalid child exchange order ID");
    DURU_TRY_ASSIGN(const ExchangeOrderStatus child,
                    fetch_order_status(adapter, strategy.symbol, asset_type, child_id, std::nullopt));
    if (child.symbol != strategy.symbol || child.side != strategy.side) {
      return EngineError("strategy child symbol or side mismatch");
    }
    // For a closing strategy the child must prove that it closes, by its action or by a
    // reduce-only flag. When both are unknown the comparisons still hold, so missing information
    // is refused as well.
    if (strategy.position_action == OrderAction::Close && child.position_action != OrderAction::Close &&
        child.reduce_only != true) {
      return EngineError("child order is not a verified close");
    }
    DURU_TRY_ASSIGN(filled_sum, checked(filled_sum.add(child.filled_quantity)));
    // A child without fills adds nothing to the notional, so it needs no average price. One with
    // fills must have it, or the combined average would be wrong.
    if (!child.filled_quantity.is_zero()) {
      if (!child.avg_price) return EngineError("child average price unavailable");
      DURU_TRY_ASSIGN(const Decimal notional, checked(child.filled_quantity.mul(*child.avg_price)));
      DURU_TRY_ASSIGN(notional_sum, checked(notional_sum.add(notional)));
    }
    all_filled = all_filled && equals_ignoring_ascii_case(child.native_status, "filled");
    all_ended = all_ended && child_has_ended(child.native_status);
  }
  // Tested after the loop, on the sum, because each child can stay within the strategy's quantity
  // while together they exceed it.
  if (filled_sum > strategy.quantity) return EngineError("strategy child fills exceed strategy quantity");
  // A strategy of 5 with 3 filled and a failure status ends here as an error. With all 5 filled it
  // continues, and the failure word is replaced below.
  if (filled_sum < strategy.quantity && is_failure_status(strategy.native_status)) {
    return attention_error(adapter, strategy, "with incomplete execution");
  }
  strategy.filled_quantity = filled_sum;
  // The price parsed from the strategy record is dropped, so with no fills the result has no
  // average price.
  strategy.avg_price.reset();
  if (!filled_sum.is_zero()) {
    // The average is weighted by quantity: 1 filled at 100 and 3 at 104 give a notional of 412
    // over 4, so 103.
    DURU_TRY_ASSIGN(strategy.avg_price, checked(notional_sum.div(filled_sum)));
  }
  // The order of these tests matters. One child filled for 3 of a strategy quantity of 5 fails the
  // first test but counts as ended, so the status becomes "expired" with a filled quantity of 3,
  // not "partially_filled".
  if (all_filled && filled_sum == strategy.quantity) {
    strategy.native_status = "filled";
  } else if (all_ended) {
    // It fired, and what it created has ended short of its quantity: nothing more will fill.
    strategy.native_status = "expired";
  } else if (!filled_sum.is_zero()) {
    strategy.native_status = "partially_filled";
  } else {
    // No fills so far, and at least one child has not ended, so an execution may still follow.
    strategy.native_status = "triggered";
  }
  return strategy;
}

}  // namespace duru::trader
