// The broker's shared readers: request fields, canonical symbols, client order IDs, request hashes, the
// status map, record predicates and the HTTP API's two readings.
#include "broker/request_fields.hpp"

#include "broker/api_request_values.hpp"
#include "broker/canonical_symbol.hpp"
#include "broker/client_order_id.hpp"
#include "broker/order_status_map.hpp"
#include "broker/record_predicates.hpp"
#include "broker_test_support.hpp"
#include "support/sha256.hpp"

namespace duru::trader::testing {
namespace {

using nlohmann::json;

TEST(RequestFields, TextAndMarketFields) {
  // The blanks in " a " come back untouched: the reader hands on the text as sent and does not
  // trim it.
  EXPECT_EQ(*require_text_field(json{{"account_id", " a "}}, "account_id"), " a ");
  // Empty, null, wrongly typed and absent values share one error. The array holds the key's name
  // as an element, so it checks that a body that is no object is refused rather than searched.
  for (const json& object : {json{{"account_id", ""}}, json{{"account_id", nullptr}}, json{{"account_id", 1}},
                             json::object(), json::array({"account_id"})}) {
    EXPECT_EQ(error_of(require_text_field(object, "account_id")), "account_id is required") << object;
  }
  struct Case {
    json object;
    const char* expected;
  };
  // An absent, null or numeric asset_type falls back to swap, but a text must be exactly "spot" or
  // "swap". Even the empty text is refused instead of taking the default, so a mistyped market
  // never turns into a swap order.
  const std::vector<Case> markets = {
      {json::object(), "swap"},          {{{"asset_type", 3}}, "swap"},        {{{"asset_type", nullptr}}, "swap"},
      {{{"asset_type", "spot"}}, "spot"}, {{{"asset_type", "swap"}}, "swap"}, {{{"asset_type", "SPOT"}}, "unsupported market"},
      {{{"asset_type", "futures"}}, "unsupported market"}, {{{"asset_type", ""}}, "unsupported market"},
  };
  for (const Case& c : markets) {
    const Result<Market> market = read_market_field(c.object);
    EXPECT_EQ(market ? std::string(market_word(*market)) : error_of(market), c.expected) << c.object;
  }
}

TEST(RequestFields, NormalizeSymbol) {
  struct Case {
    std::string text;
    const char* expected;
  };
  const char* refused = "only USDT instruments supported";
  // Blanks around the text, separators, a "-swap" ending and a ".P" ending are dropped, and
  // letters are raised to upper case. A blank inside is refused, and so is "USDT" alone, which
  // leaves no base. The length limit falls between 39 bytes (35 + 4, accepted) and 40 (36 + 4,
  // refused).
  const std::vector<Case> cases = {
      {"btc-usdt-swap", "BTCUSDT"},
      {" ETH/USDT ", "ETHUSDT"},
      {"\xE2\x80\x83sol_usdt\xC2\xA0", "SOLUSDT"},  // Unicode blanks around
      {"SOLUSDT.P", "SOLUSDT"},
      {"1000pepe-usdt", "1000PEPEUSDT"},
      {std::string(35, 'A') + "USDT", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAUSDT"},
      {"USDT", refused},
      {"BTCUSDC", refused},
      {"BTC USDT", refused},
      {std::string(36, 'A') + "USDT", refused},  // 40 bytes
      {"BTCÜSDT", refused},
      {"", refused},
  };
  for (const Case& c : cases) {
    const Result<std::string> symbol = normalize_symbol(c.text);
    EXPECT_EQ(symbol ? *symbol : error_of(symbol), c.expected) << c.text;
  }
}

TEST(RequestFields, ClientOrderIdsAndRequestHashes) {
  const BrokerCodes codes;
  // OKX and Bybit get the same ID, so the exchange is not part of the hash and only picks the
  // prefix put before the 24 hex digits.
  EXPECT_EQ(make_client_order_id(codes, "okx", "acc-1", "op-1", "order"), "duru825dcc3f57c8c3b85a33e913");
  EXPECT_EQ(make_client_order_id(codes, "bybit", "acc-1", "op-1", "order"), "duru825dcc3f57c8c3b85a33e913");
  EXPECT_EQ(make_client_order_id(codes, "gate", "acc-1", "op-1", "order"), "t-duru825dcc3f57c8c3b85a33e913");
  // The last text is hashed too, so "order", "tp" and "sl" under one operation get different IDs.
  EXPECT_EQ(make_client_order_id(codes, "okx", "acc-1", "op-1", "tp"), "duru92a4cec94ebb635dc003b9c4");
  EXPECT_NE(make_client_order_id(codes, "okx", "acc-1", "op-1", "sl"), "duru92a4cec94ebb635dc003b9c4");
  EXPECT_EQ(make_client_order_id(codes, "binance", "acc-1", "op-1", "order"),
            codes.binance_client_order_id_prefix + "825dcc3f57c8c3b85a33e913");
  // The exchange name is matched by exact case: "Gate" misses the "t-" prefix that "gate" gets.
  EXPECT_EQ(make_client_order_id(codes, "Gate", "acc-1", "op-1", "order").substr(0, 4), "duru");
  // The three texts are hashed as a JSON array, so moving a character between them changes the ID.
  EXPECT_NE(make_client_order_id(codes, "okx", "acc-1o", "p-1", "order"),
            make_client_order_id(codes, "okx", "acc-1", "op-1", "order"));

  // The keys are given out of order because nlohmann's json sorts them, which makes the hash
  // independent of the sender's order. confirmation_token is left out, so a retry with a fresh
  // token still hashes as the same request, while a null member stays in.
  const json request = {{"b", 1}, {"a", {{"y", "2"}, {"x", nullptr}}}, {"confirmation_token", "t"}};
  EXPECT_EQ(hash_request_body(request), sha256_hex(R"({"a":{"x":null,"y":"2"},"b":1})"));
  // Only an object's member of that name is dropped; the same text as an array element is hashed.
  EXPECT_EQ(hash_request_body(json::array({"confirmation_token"})), sha256_hex(R"(["confirmation_token"])"));
}

TEST(RequestFields, ExchangeOrderStatusMap) {
  struct Case {
    const char* native;
    const char* ordered;
    const char* filled;
    std::string_view expected;
  };
  // The venue's word is weighed against the quantities. "FILLED" counts only when filled equals
  // ordered as a number (1.000 of 1) and is not zero; 0.5 of 1 gives "unknown". "NEW" with 0.2
  // filled becomes partially filled, yet a cancelled word wins over a partial fill. Case, blanks,
  // hyphens and underscores do not matter. "prepared" is the ledger's own status, so as a venue's
  // word it is unknown.
  const std::vector<Case> cases = {
      {"FILLED", "1", "0.5", "unknown"},
      {"FILLED", "1", "1.000", "filled"},
      {"FILLED", "0", "0", "unknown"},
      {"Fully-Filled", "2", "2", "filled"},
      {"NEW", "1", "0", "accepted"},
      {"NEW", "1", "0.2", "partially_filled"},
      {"untriggered", "1", "0", "accepted"},
      {"PARTIALLY_FILLED", "1", "0", "partially_filled"},
      {"Partially Filled", "1", "0", "partially_filled"},
      {"EXPIRED_IN_MATCH", "1", "0", "cancelled"},
      {"PartiallyFilledCanceled", "1", "0.5", "cancelled"},
      {"mmp_canceled", "1", "0", "cancelled"},
      {"order_failed", "1", "0", "rejected"},
      {"", "1", "0", "unknown"},
      {"prepared", "1", "0", "unknown"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(map_exchange_order_status(c.native, dec(c.ordered), dec(c.filled)), c.expected) << c.native;
  }
}

TEST(RequestFields, RecordPredicates) {
  EXPECT_TRUE(is_unsettled_order_record(json{{"status", "prepared"}}));
  // A status that is missing or not a text counts as unsettled, so a damaged record is not
  // mistaken for a finished one.
  EXPECT_TRUE(is_unsettled_order_record(json{{"status", 3}}));
  EXPECT_TRUE(is_unsettled_order_record(json::object()));
  EXPECT_FALSE(is_unsettled_order_record(json{{"status", "filled"}}));
  EXPECT_FALSE(is_unsettled_order_record(json{{"status", "expired"}}));

  const json limit = {{"account_id", "a"}, {"symbol", "BTCUSDT"}, {"asset_type", "swap"},
                      {"order_type", "limit"}, {"status", "accepted"}};
  EXPECT_TRUE(is_resting_limit_order_of(limit, "a", "BTCUSDT", "swap"));
  json leg = limit;
  // A null protection_operation_id reads like an absent one; only a real value marks the order as
  // belonging to a protection and excludes it.
  leg["protection_operation_id"] = nullptr;
  EXPECT_TRUE(is_resting_limit_order_of(leg, "a", "BTCUSDT", "swap"));
  leg["protection_operation_id"] = "p";
  EXPECT_FALSE(is_resting_limit_order_of(leg, "a", "BTCUSDT", "swap"));
  EXPECT_FALSE(is_resting_limit_order_of(limit, "a", "BTCUSDT", "spot"));
  json market = limit;
  market["order_type"] = "market";
  EXPECT_FALSE(is_resting_limit_order_of(market, "a", "BTCUSDT", "swap"));

  json protection = {{"account_id", "a"}, {"symbol", "BTCUSDT"}, {"asset_type", "swap"}, {"status", "active"}};
  EXPECT_TRUE(is_active_protection_of(protection, "a", "BTCUSDT", "swap"));
  EXPECT_FALSE(is_active_protection_of(protection, "b", "BTCUSDT", "swap"));
  // "unknown" is not active here, although place_protection still refuses a second protection
  // while one is unknown.
  protection["status"] = "unknown";
  EXPECT_FALSE(is_active_protection_of(protection, "a", "BTCUSDT", "swap"));
}

TEST(RequestFields, HttpApiReadings) {
  const json none_id = {{"deployment_id", nullptr}};
  const json no_key = json::object();
  const json with_id = {{"deployment_id", "d"}};
  // The argument is a pointer, so having no object at all is answered like a null or absent ID.
  EXPECT_TRUE(lacks_deployment_id(nullptr));
  EXPECT_TRUE(lacks_deployment_id(&none_id));
  EXPECT_TRUE(lacks_deployment_id(&no_key));
  EXPECT_FALSE(lacks_deployment_id(&with_id));

  struct Case {
    std::optional<std::string_view> text;
    std::optional<std::int64_t> expected;
  };
  // One optional sign and then digits must fill the whole text. Overflow gives no value instead of
  // a clamped one. INT64_MIN must parse although its magnitude does not fit in int64, so reading
  // the digits first and negating afterwards would fail. "+-1" guards against stripping the plus
  // and then accepting a second sign.
  const std::vector<Case> cases = {
      {"-5", -5},
      {"+7", 7},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-1", std::nullopt},
      {" 1", std::nullopt},
      {"1x", std::nullopt},
      {"", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_integer_text(c.text), c.expected) << c.text.value_or("(none)");
}

}  // namespace
}  // namespace duru::trader::testing
