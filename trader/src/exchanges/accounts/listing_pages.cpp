// Markets, lenient field readers and page turning of the account listings.
#include "exchanges/accounts/listing_pages.hpp"

#include <nlohmann/json.hpp>

#include "exchanges/reconciliation/signed_read.hpp"
#include "exchanges/venue_fields.hpp"
#include "exchanges/venues/venue_readers.hpp"

namespace duru::trader {

std::vector<AssetType> markets_to_read(std::optional<AssetType> asset_type) {
  if (asset_type) return {*asset_type};
  // fetch_open_orders appends market by market in this order, so spot rows come before futures
  // rows in its result.
  return {AssetType::Spot, AssetType::Futures};
}

std::string market_word(AssetType asset_type) { return asset_type == AssetType::Futures ? "swap" : "spot"; }

std::optional<std::string> readable_text(const nlohmann::json& record, std::string_view name) {
  if (find_present_member(record, name) == nullptr) return std::nullopt;
  Result<std::string> text = read_field_text(record, name);
  if (!text) return std::nullopt;
  return *std::move(text);
}

Result<std::optional<Decimal>> read_positive_optional_decimal(const nlohmann::json& record,
                                                              std::string_view name) {
  DURU_TRY_ASSIGN(std::optional<Decimal> value, read_optional_field_decimal(record, name));
  // A venue's "0" thus means no value: a trigger price of 0 makes read_open_order class the order
  // as regular.
  if (value && (value->is_zero() || value->is_negative())) value.reset();
  return value;
}

Status PageSeries::turn_with_cursor(QueryPairs& query, std::string_view key, const std::string& cursor) {
  // The insert is also the test, as `second` is false for a cursor already stored. The query is
  // then left as it was.
  if (!seen_cursors_.insert(cursor).second) return EngineError(std::string(repeated_cursor_));
  return turn(query, key, cursor);
}

Status PageSeries::turn(QueryPairs& query, std::string_view key, const std::string& value) {
  // The count starts at 1, so 99 turns succeed and the next one fails before the query changes. A
  // listing that still has more after page 100 is therefore an error.
  if (page_ == kMaxListingPages) return EngineError(std::string(bound_));
  replace_query_pair(query, key, value);
  ++page_;
  return Status();
}

}  // namespace duru::trader
