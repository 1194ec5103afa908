// Gate.io and Bitget strategy searches, page by page.
#include "exchanges/reconciliation/strategy_order_searches.hpp"

#include <set>

#include "exchanges/reconciliation/exchange_order_status.hpp"
#include "exchanges/reconciliation/signed_read.hpp"
#include "exchanges/transport/response_outcome.hpp"
#include "exchanges/venue_fields.hpp"
#include "exchanges/venues/venue_formatting.hpp"
#include "exchanges/venues/venue_readers.hpp"

namespace duru::trader {

namespace {

// Finds one strategy order by walking venue listings through signed reads, and returns an error
// when a listing ends in a way that leaves the answer unclear. The Gate.io search steps through
// offsets for open and then finished orders. The Bitget search tries the open listing, falls back
// to cursor-paged history, checks the record, and then collects the sub-orders of a strategy that
// is neither waiting nor cancelled. That last step may also fill in the record's side, so the
// fallback that derives a side from the position runs after it.
constexpr std::size_t kPageSize = 100;

// An entry whose "initial" or "text" is absent, null or unreadable counts as no match, so one odd
// entry does not end the whole search.
bool initial_text_equals(const nlohmann::json& entry, const std::string& client_order_id) {
  const nlohmann::json* initial = find_present_member(entry, "initial");
  if (initial == nullptr || find_present_member(*initial, "text") == nullptr) return false;
  const Result<std::string> text = read_field_text(*initial, "text");
  return text && *text == client_order_id;
}

// A Bitget payload's "list", named `missing` when absent.
Result<nlohmann::json> bitget_list(const nlohmann::json& body, const char* missing) {
  DURU_TRY_ASSIGN(nlohmann::json payload, extract_response_payload(Exchange::Bitget, body));
  if (!payload.is_object() || !payload.contains("list")) return EngineError(missing);
  // The payload is a local, non-const value, so its list can be moved out instead of copied.
  nlohmann::json list = std::move(payload["list"]);
  if (!list.is_array()) return EngineError("missing exchange result list");
  return list;
}

// The payload's cursor when it is present, not null and readable as text.
std::optional<std::string> readable_cursor(const nlohmann::json& body) {
  const nlohmann::json* payload = find_present_member(body, "data");
  if (payload == nullptr || find_present_member(*payload, "cursor") == nullptr) return std::nullopt;
  Result<std::string> cursor = read_field_text(*payload, "cursor");
  if (!cursor) return std::nullopt;
  return *std::move(cursor);
}

// The first match in list order wins. The pointer returned points into `list`, so callers copy the
// entry before the list goes out of scope.
const nlohmann::json* find_matching(const nlohmann::json& list, const std::optional<std::string>& venue_id,
                                    const std::optional<std::string>& client_order_id) {
  for (const nlohmann::json& entry : list) {
    if (matches_order_ids(venue_id, client_order_id, entry)) return &entry;
  }
  return nullptr;
}

QueryPairs bitget_tpsl_query() {
  QueryPairs query;
  push_query_pair(query, "category", "USDT-FUTURES");
  push_query_pair(query, "type", "tpsl");
  return query;
}

// An empty optional means the listing was read and held no match, and only then does the caller go
// on to history. A failed read or an unexpected shape is an error and stops the search.
Result<std::optional<nlohmann::json>> find_open_bitget_strategy(
    const HardenedAdapter& adapter, const std::optional<std::string>& venue_id,
    const std::optional<std::string>& client_order_id) {
  DURU_TRY_ASSIGN(const nlohmann::json body,
                  send_signed_read(adapter, AssetType::Futures, "/api/v3/trade/unfilled-strategy-orders",
                                   bitget_tpsl_query()));
  DURU_TRY_ASSIGN(const nlohmann::json payload, extract_response_payload(Exchange::Bitget, body));
  nlohmann::json list;
  // This listing is accepted either as a bare array or as an object with a "list", which is why
  // bitget_list, which takes only the object form, is not used here.
  if (payload.is_array()) {
    list = payload;
  } else {
    if (!payload.is_object() || !payload.contains("list")) return EngineError("strategy list unavailable");
    list = payload["list"];
    if (!list.is_array()) return EngineError("missing exchange result list");
  }
  const nlohmann::json* found = find_matching(list, venue_id, client_order_id);
  if (found == nullptr) return std::optional<nlohmann::json>();
  return std::optional<nlohmann::json>(*found);
}

Result<nlohmann::json> find_retained_bitget_strategy(const HardenedAdapter& adapter,
                                                     const std::optional<std::string>& venue_id,
                                                     const std::optional<std::string>& client_order_id) {
  QueryPairs query = bitget_tpsl_query();
  // Must stay equal to kPageSize, because the loop below judges by that constant whether a page
  // was full.
  push_query_pair(query, "limit", "100");
  std::set<std::string, std::less<>> seen_cursors;
  for (int page = 0; page < kMaxStrategyPages; ++page) {
    DURU_TRY_ASSIGN(
        const nlohmann::json body,
        send_signed_read(adapter, AssetType::Futures, "/api/v3/trade/history-strategy-orders", query));
    DURU_TRY_ASSIGN(const nlohmann::json list, bitget_list(body, "strategy history data.list unavailable"));
    if (const nlohmann::json* found = find_matching(list, venue_id, client_order_id)) return *found;
    const std::optional<std::string> cursor = readable_cursor(body);
    if (!cursor) {
      // A full page without a cursor may have more behind it, so it cannot prove the strategy
      // absent. With 100 entries and no cursor the search fails here; with 37 it has reached the
      // end and reports the strategy as not found.
      if (list.size() >= kPageSize) return EngineError("full strategy history page without cursor");
      break;
    }
    // A cursor seen before would lead back to pages already read. Cursors A, B, A stop the search
    // after the third page instead of running on to the page bound.
    if (!seen_cursors.insert(*cursor).second) return EngineError("repeated strategy history cursor");
    // Another cursor on the last allowed page means unread history remains. Because of this
    // return, the line after the loop is reached only through the break above.
    if (page + 1 == kMaxStrategyPages) return EngineError("strategy history pagination exceeded bound");
    replace_query_pair(query, "cursor", *cursor);
  }
  return EngineError("strategy not found in retained history");
}

// The listing match alone is not relied on: the symbol and each ID the caller gave must agree
// separately. An ID the caller left out is not compared, though "orderId" must still be readable.
Status check_bitget_strategy(const nlohmann::json& record, const std::string& venue_symbol,
                             const std::optional<std::string>& venue_id,
                             const std::optional<std::string>& client_order_id) {
  DURU_TRY_ASSIGN(const std::string symbol, read_field_text(record, "symbol"));
  if (symbol != venue_symbol) return EngineError("strategy symbol mismatch");
  DURU_TRY_ASSIGN(const std::string order_id, read_field_text(record, "orderId"));
  if (venue_id && order_id != *venue_id) return EngineError("strategy exchange ID mismatch");
  if (client_order_id) {
    const Result<std::optional<std::string>> client = read_optional_field_text(record, "clientOid");
    // Both sides are optionals and the requested one is set here, so a record without a client ID
    // compares unequal and is refused, as is one whose client ID cannot be read.
    if (!client || *client != client_order_id) return EngineError("strategy client ID mismatch");
  }
  return {};
}

bool has_usable_side(const nlohmann::json& record) {
  return find_present_member(record, "side") != nullptr && read_field_text(record, "side").ok();
}

// Returns the sub-order IDs in listing order and writes to `record` only to give it a side.
Result<std::vector<std::string>> collect_bitget_children(const HardenedAdapter& adapter,
                                                         nlohmann::json& record,
                                                         const std::string& venue_symbol) {
  DURU_TRY_ASSIGN(const std::string order_id, read_field_text(record, "orderId"));
  QueryPairs query;
  push_query_pair(query, "orderId", order_id);
  push_query_pair(query, "limit", "100");
  std::set<std::string, std::less<>> seen_cursors;
  std::vector<std::string> children;
  for (int page = 0; page < kMaxStrategyPages; ++page) {
    DURU_TRY_ASSIGN(const nlohmann::json body, send_signed_read(adapter, AssetType::Futures,
                                                                "/api/v3/trade/strategy-sub-orders", query));
    DURU_TRY_ASSIGN(const nlohmann::json list, bitget_list(body, "strategy child list unavailable"));
    for (const nlohmann::json& entry : list) {
      DURU_TRY_ASSIGN(const std::string symbol, read_field_text(entry, "symbol"));
      // One child on another symbol fails the whole call, so a partial list of children is not
      // returned.
      if (symbol != venue_symbol) return EngineError("strategy child symbol mismatch");
      DURU_TRY_ASSIGN(std::string child, read_field_text(entry, "subOrderId"));
      children.push_back(std::move(child));
      // The first child supplies a missing side. After that the record has one, so the sides of
      // later children are not read.
      if (!has_usable_side(record)) {
        DURU_TRY_ASSIGN(std::string side, read_field_text(entry, "side"));
        record["side"] = std::move(side);
      }
    }
    // Here a short page ends the listing before any cursor is looked at. With 100 children and
    // then 20, two reads return 120 IDs; the first page needs a readable cursor, the second does
    // not.
    if (list.size() < kPageSize) return children;
    const nlohmann::json* payload = find_present_member(body, "data");
    DURU_TRY_ASSIGN(const std::string cursor,
                    read_field_text(payload != nullptr ? *payload : body, "cursor"));
    if (!seen_cursors.insert(cursor).second) return EngineError("repeated strategy child cursor");
    if (page + 1 == kMaxStrategyPages) return EngineError("strategy children pagination exceeded bound");
    replace_query_pair(query, "cursor", cursor);
  }
  return children;
}

}  // namespace

Result<nlohmann::json> search_gate_strategy_by_client_id(const HardenedAdapter& adapter,
                                                         const std::string& venue_symbol,
                                                         const std::string& client_order_id) {
  // Open orders come first, so an order that finishes while those pages are being read can still
  // turn up in the finished ones.
  for (const char* status : {"open", "finished"}) {
    for (int page = 0; page < kMaxStrategyPages; ++page) {
      QueryPairs query;
      push_query_pair(query, "status", status);
      push_query_pair(query, "contract", venue_symbol);
      push_query_pair(query, "limit", "100");
      // Offsets run 0, 100, 200 and so on up to 9900, and start again at 0 for the second status.
      push_query_pair(query, "offset", format_i32(page * 100));
      DURU_TRY_ASSIGN(
          const nlohmann::json body,
          send_signed_read(adapter, AssetType::Futures, "/api/v4/futures/usdt/price_orders", query));
      if (!body.is_array()) return EngineError("missing exchange result list");
      for (const nlohmann::json& entry : body) {
        if (initial_text_equals(entry, client_order_id)) return entry;
      }
      // Leaves only the page loop: after "open" the search moves on to "finished", and after
      // "finished" it reaches the not-found error.
      if (body.size() < kPageSize) break;
      if (page + 1 == kMaxStrategyPages)
        return EngineError("strategy client-ID lookup exceeded pagination bound");
    }
  }
  return EngineError("protection client ID not found in retained native history");
}

Result<BitgetStrategy> search_bitget_strategy(const HardenedAdapter& adapter, const std::string& venue_symbol,
                                              const std::optional<std::string>& venue_id,
                                              const std::optional<std::string>& client_order_id) {
  BitgetStrategy found;
  DURU_TRY_ASSIGN(std::optional<nlohmann::json> open,
                  find_open_bitget_strategy(adapter, venue_id, client_order_id));
  if (open) {
    found.record = *std::move(open);
  } else {
    DURU_TRY_ASSIGN(found.record, find_retained_bitget_strategy(adapter, venue_id, client_order_id));
  }
  // Runs for both sources, before the record's order ID is used to ask for children.
  DURU_TRY(check_bitget_strategy(found.record, venue_symbol, venue_id, client_order_id));
  DURU_TRY_ASSIGN(const std::string status, read_field_text(found.record, "status"));
  // For a waiting or cancelled strategy the sub-orders are not requested and child_order_ids stays
  // empty.
  if (!is_waiting_or_cancelled_status(status)) {
    DURU_TRY_ASSIGN(found.child_order_ids, collect_bitget_children(adapter, found.record, venue_symbol));
  }
  if (!has_usable_side(found.record)) {
    // A take-profit or stop-loss closes its position, so the leg gives the direction.
    DURU_TRY_ASSIGN(const std::string position_side, read_field_text(found.record, "posSide"));
    // The match is exact and lower case, so a value such as "net" gives no direction and the
    // search fails rather than guess a side.
    if (position_side == "long") {
      found.record["side"] = "sell";
    } else if (position_side == "short") {
      found.record["side"] = "buy";
    } else {
      return EngineError("strategy close direction unavailable");
    }
  }
  return found;
}

}  // namespace duru::trader
