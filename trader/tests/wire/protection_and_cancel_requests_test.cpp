// Reading the protection request and the two cancellation requests: their field tables, required fields and
// defaults, by the rules the order request shares with them.
#include <gtest/gtest.h>

#include "wire/cancel_order_request.hpp"
#include "wire/cancel_tpsl_request.hpp"
#include "wire/set_tpsl_request.hpp"
#include "wire_test_support.hpp"

namespace duru::trader::testing {
namespace {

// Reads the protection request and the two cancellation requests from JSON text and compares each
// outcome with a whole expected text. The three tests follow one pattern: a valid object with the
// required members, a table of changed or positional inputs, and a loop that reads, prints and
// compares. Each record has its own order of places and its own required members, which the
// reported lengths and missing fields pin down. The comparison is exact for records too, so a
// member added to a printed form has to be added to the expected texts.
struct Case {
  std::string text;
  std::string expect;  // the whole error, or the whole printed record
};

// Covers the protection request's 17 places, of which exchange, symbol, asset type and side are
// required.
TEST(SetTpSlRequestReader, ReadsByPositionAndByKey) {
  // Just the required members, so taking one out must fail and anything added is optional.
  const Members valid = {{"exchange", R"("okx")"}, {"symbol", R"("BTCUSDT")"}, {"asset_type", R"("swap")"},
                         {"side", R"("sell")"}};
  // The length in an error is the zero-based place of the first required element not found: 2 for
  // "[]", since two optional ids come before the exchange, and 5 for five elements, since side is
  // at place 5. With both exchange and symbol removed, exchange is the one reported. Quantity is
  // optional here, so an empty string prints as null, where the order request refuses it. The long
  // row also mixes an alias, an object-form enumeration and two decimals, one written with an
  // exponent and one with a trailing zero.
  const std::vector<Case> cases = {
      {"{}", "error: missing field `exchange`"},
      {"[]", "error: invalid length 2, expected struct SetTpSlRequest with 17 elements"},
      {R"([null,null,"okx","BTCUSDT","swap"])",
       "error: invalid length 5, expected struct SetTpSlRequest with 17 elements"},
      {R"([null,null,"okx","B","spot","buy",null,null,null,null,null,null,null,null,null,null,null,1])",
       "error: invalid length 18, expected fewer elements in array"},
      {object_text(valid, {{"exchange", {}}, {"symbol", {}}}), "error: missing field `exchange`"},
      {object_text(valid, {{"side", {}}}), "error: missing field `side`"},
      {object_text(valid, {{"quantity", R"("")"}, {"stop_loss_price", R"("1.5e-3")"}, {"testnet", "true"},
                           {"take_profit_order_type", R"({"limit":null})"}, {"take_profit_price", R"("0.050")"},
                           {"position_side", R"("none")"}, {"quantity_unit", R"("exchange")"}}),
       R"({"account_id":null,"api_key":null,"asset_type":"futures","exchange":"okx","passphrase":null,)"
       R"("position_side":"both","quantity":null,"quantity_unit":"exchange","secret_key":null,"side":"sell",)"
       R"("stop_loss_client_order_id":null,"stop_loss_price":"0.0015","symbol":"BTCUSDT",)"
       R"("take_profit_client_order_id":null,"take_profit_order_type":"limit","take_profit_price":"0.050",)"
       R"("testnet":true})"},
      {object_text(valid, {{"take_profit_price", R"("abc")"}}), "error: Failed to parse"},
      {object_text(valid, {{"quantity", "1"}}),
       "error: invalid type: integer `1`, expected a Decimal type representing a fixed-point number"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome(set_tpsl_request_from_json_text(c.text), set_tpsl_request_print_json), c.expect) << c.text;
  }
}

// Covers the cancellation of one order, where order_id is required and five leading elements are
// enough for a complete array.
TEST(CancelOrderRequestReader, ReadsByPositionAndByKey) {
  const Members valid = {{"exchange", R"("binance")"}, {"symbol", R"("ETHUSDT")"}, {"asset_type", R"("spot")"},
                         {"order_id", R"("42")"}};
  // One optional id comes before the exchange, so "[]" reports 1, and four elements report 4, the
  // place of order_id. An empty order_id is still a string and is kept, while null is refused. The
  // five-element row reads "gate.io" and "perp" and prints "gate" and "futures"; the six places
  // after it print as null.
  const std::vector<Case> cases = {
      {"[]", "error: invalid length 1, expected struct CancelOrderRequest with 11 elements"},
      {"{}", "error: missing field `exchange`"},
      {"5", "error: invalid type: integer `5`, expected struct CancelOrderRequest"},
      {object_text(valid, {{"order_id", {}}}), "error: missing field `order_id`"},
      {object_text(valid, {{"order_id", "null"}}), "error: invalid type: null, expected a string"},
      {object_text(valid, {{"order_id", R"("")"}, {"order_kind", R"("conditional")"}}),
       R"({"account_id":null,"api_key":null,"asset_type":"spot","client_order_id":null,"exchange":"binance",)"
       R"("order_id":"","order_kind":"conditional","passphrase":null,"secret_key":null,"symbol":"ETHUSDT",)"
       R"("testnet":null})"},
      {object_text(valid, {{"order_kind", R"("Regular")"}}),
       "error: unknown variant `Regular`, expected `regular` or `conditional`"},
      {R"(["c","gate.io","ETHUSDT","perp","9"])",
       R"({"account_id":null,"api_key":null,"asset_type":"futures","client_order_id":"c","exchange":"gate",)"
       R"("order_id":"9","order_kind":null,"passphrase":null,"secret_key":null,"symbol":"ETHUSDT",)"
       R"("testnet":null})"},
      {R"(["c","okx","ETHUSDT","spot"])", "error: invalid length 4, expected struct CancelOrderRequest with 11 elements"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome(cancel_order_request_from_json_text(c.text), cancel_order_request_print_json), c.expect)
        << c.text;
  }
}

// Covers the cancellation of protection orders, which requires no order id: exchange, symbol and
// asset type are enough.
TEST(CancelTpSlRequestReader, ReadsByPositionAndByKey) {
  const Members valid = {{"exchange", R"("bitget")"}, {"symbol", R"("SOLUSDT")"}, {"asset_type", R"("futures")"}};
  // Place 2 is the first required one, as in the protection request, but this record ends after 13
  // places, so 14 elements are refused. A null id is read as absent, unlike the null order_id of
  // the plain cancellation, and 0 does not pass for false.
  const std::vector<Case> cases = {
      {"[]", "error: invalid length 2, expected struct CancelTpSlRequest with 13 elements"},
      {"{}", "error: missing field `exchange`"},
      {object_text(valid, {{"asset_type", {}}}), "error: missing field `asset_type`"},
      {object_text(valid, {{"take_profit_order_id", R"("t1")"}, {"stop_loss_order_id", "null"},
                           {"position_side", R"("long")"}}),
       R"({"account_id":null,"api_key":null,"asset_type":"futures","exchange":"bitget","passphrase":null,)"
       R"("position_side":"long","secret_key":null,"stop_loss_client_order_id":null,"stop_loss_order_id":null,)"
       R"("symbol":"SOLUSDT","take_profit_client_order_id":null,"take_profit_order_id":"t1","testnet":null})"},
      {object_text(valid, {{"testnet", "0"}}), "error: invalid type: integer `0`, expected a boolean"},
      {R"([null,null,"bybit","SOLUSDT","spot",null,null,null,null,null,null,null,null,null])",
       "error: invalid length 14, expected fewer elements in array"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome(cancel_tpsl_request_from_json_text(c.text), cancel_tpsl_request_print_json), c.expect)
        << c.text;
  }
}

}  // namespace
}  // namespace duru::trader::testing
