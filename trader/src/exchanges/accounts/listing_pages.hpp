// What the account listings (resting orders, protections, trade history) share: the markets a call reads,
// the market word its records carry, the lenient readers of optional venue fields, and the bounded paging of
// one series of list requests.
//
// A listing is returned whole or not at all, so paging stops with an error rather than a short list: a series
// may ask for at most 100 pages, and a cursor the venue hands out twice would loop forever.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common/decimal.hpp"
#include "exchanges/transport/signed_request.hpp"
#include "support/error.hpp"
#include "wire/enumerations.hpp"

namespace duru::trader {

// Page requests of one series before the listing gives up.
inline constexpr int kMaxListingPages = 100;

// One signed GET of a listing: the path and the query pairs in wire order.
struct ListRequest {
  std::string path;
  QueryPairs query;
};

// The given market, or spot then futures.
std::vector<AssetType> markets_to_read(std::optional<AssetType> asset_type);

// "spot" or "swap": the market word of the records read from that market.
std::string market_word(AssetType asset_type);

// The member's text when it is present, not null and readable (read_field_text); nothing otherwise, a read
// failure included.
std::optional<std::string> readable_text(const nlohmann::json& record, std::string_view name);

// read_optional_field_decimal, kept only above zero; a present value that is not a decimal fails.
Result<std::optional<Decimal>> read_positive_optional_decimal(const nlohmann::json& record, std::string_view name);

// One series of page requests. Turning to the next page checks the cursor against those already seen in this
// series (`repeated_cursor`), then the page bound (`bound`), then puts the paging pair last in the query.
class PageSeries {
 public:
  PageSeries(std::string_view repeated_cursor, std::string_view bound)
      : repeated_cursor_(repeated_cursor), bound_(bound) {}

  // The page being read, from 1.
  int page() const { return page_; }

  // A venue cursor names the next page.
  Status turn_with_cursor(QueryPairs& query, std::string_view key, const std::string& cursor);
  // A page number or offset names it: no cursor to remember.
  Status turn(QueryPairs& query, std::string_view key, const std::string& value);

 private:
  std::string_view repeated_cursor_;
  std::string_view bound_;
  int page_ = 1;
  std::set<std::string, std::less<>> seen_cursors_;
};

}  // namespace duru::trader
