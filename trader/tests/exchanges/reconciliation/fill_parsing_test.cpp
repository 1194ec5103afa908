// Execution records of every venue read into fills, and the quote-currency fallback of Bybit futures.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "exchanges/reconciliation/fee_currency.hpp"
#include "exchanges/reconciliation/reconciliation_test_text.hpp"

namespace duru::trader {
namespace {

using testing::fill_text;
using testing::outcome_text;

// One record and its expected outcome as text. A good fill reads as execution ID, order ID,
// symbol, quantity@price, fee, fee currency, milliseconds and side; a failure reads as "error: "
// and the message. The record is an owned string because several cases build theirs at run time.
struct FillCase {
  const char* name;
  Exchange exchange;
  AssetType asset_type;
  std::string record;
  const char* expected;
};

// Leaves out the side, which the cases add in different forms. A "side" text wins over the buyer
// flags. An "isBuyer" that is present but not a boolean ends in an error, even with a usable
// "buyer":true beside it.
constexpr const char* kBinance = R"("id":41,"orderId":7,"symbol":"BTCUSDT","qty":"0.5","price":"100",
                                     "commission":"0.01","commissionAsset":"BNB","time":1700)";
// Leaves out the time and the point fee. A nonzero create_time_ms is used first and loses its
// fraction, so "123.456" gives 123. A zero falls back to create_time in seconds, so "0.25" gives
// 250. A point fee that is null, empty or zero, even -0, is accepted; 0.01 is refused because one
// fee field cannot hold two currencies.
constexpr const char* kGate = R"("id":"g1","order_id":"o","currency_pair":"BTC_USDT","amount":"1","price":"9",
                                  "fee":"0.1","fee_currency":"GT","side":"buy")";
// Leaves out extraFees, which arrives as a string holding JSON. "[]" and an empty string both
// count as no extra fees, whereas a list with an entry is refused. The negative fee keeps its sign
// in the fill, and "Sell" comes out in lower case.
constexpr const char* kBybit = R"("execId":"e","orderId":"o","symbol":"BTCUSDT","execQty":"1","execPrice":"9",
                                   "execFee":"-0.2","feeCurrency":"USDT","execTime":"5","side":"Sell")";
// Leaves out feeDetail, which must be a list with exactly one entry. An absent field, an object
// and a list of the wrong length fail with different messages; an empty list shares the message
// for several currencies.
constexpr const char* kBitget =
    R"("execId":"e","orderId":"o","symbol":"BTCUSDT","execQty":"1","execPrice":"9",
                                    "createdTime":"5","side":"buy")";

// The base has no braces of its own, so it is not valid JSON until it passes through here. A
// nonempty extra must begin with a comma, since none is inserted.
std::string with(const char* base, const char* extra) {
  return std::string("{") + base + extra + "}";
}

TEST(ParseFill, ReadsEachVenueRecord) {
  // Gate futures take the side from the sign of the size: -3 becomes quantity 3 and a sell, and 0
  // also reads as a sell. Their fee is reported in USDT even where the record says BTC. For OKX, a
  // quantity of -0.5 becomes 0.5, a time of -5.9 is cut toward zero to -5, and 1e20 exceeds a
  // signed 64-bit integer, whose maximum is about 9.2e18.
  const FillCase cases[] = {
      {"okx", Exchange::Okx, AssetType::Futures,
       R"({"tradeId":"9","ordId":"42","instId":"BTC-USDT-SWAP","fillSz":"2","fillPx":"100.5",
                  "fee":"-0.05","feeCcy":"USDT","ts":"123","side":"buy"})",
       "9 42 BTC-USDT-SWAP 2@100.5 -0.05 USDT 123 buy"},
      {"binance isBuyer false", Exchange::Binance, AssetType::Spot, with(kBinance, R"(,"isBuyer":false)"),
       "41 7 BTCUSDT 0.5@100 0.01 BNB 1700 sell"},
      {"binance buyer true", Exchange::Binance, AssetType::Futures, with(kBinance, R"(,"buyer":true)"),
       "41 7 BTCUSDT 0.5@100 0.01 BNB 1700 buy"},
      {"binance isBuyer text", Exchange::Binance, AssetType::Spot,
       with(kBinance, R"(,"isBuyer":"true","buyer":true)"), "error: fill side unavailable"},
      {"binance side wins", Exchange::Binance, AssetType::Spot,
       with(kBinance, R"(,"side":"SELL","isBuyer":true)"), "41 7 BTCUSDT 0.5@100 0.01 BNB 1700 sell"},
      {"binance no side at all", Exchange::Binance, AssetType::Spot, with(kBinance, ""),
       "error: fill side unavailable"},
      {"gate spot ms time", Exchange::Gate, AssetType::Spot,
       with(kGate, R"(,"create_time_ms":"123.456","create_time":"1","point_fee":"0.000")"),
       "g1 o BTC_USDT 1@9 0.1 GT 123 buy"},
      {"gate spot seconds when ms is zero", Exchange::Gate, AssetType::Spot,
       with(kGate, R"(,"create_time_ms":0,"create_time":"0.25","point_fee":"")"),
       "g1 o BTC_USDT 1@9 0.1 GT 250 buy"},
      {"gate spot without time", Exchange::Gate, AssetType::Spot, with(kGate, R"(,"point_fee":null)"),
       "error: missing exchange field create_time"},
      {"gate point fee", Exchange::Gate, AssetType::Spot,
       with(kGate, R"(,"point_fee":"0.01","create_time":1)"),
       "error: point-denominated fee cannot be represented as a single currency fee"},
      {"gate point fee signed zero", Exchange::Gate, AssetType::Spot,
       with(kGate, R"(,"point_fee":-0,"create_time":1)"), "g1 o BTC_USDT 1@9 0.1 GT 1000 buy"},
      {"gate futures", Exchange::Gate, AssetType::Futures,
       R"({"id":3,"order_id":"o","contract":"BTC_USDT","size":-3,"price":"9","fee":"0.1",
                           "fee_currency":"BTC","create_time":1.5})",
       "3 o BTC_USDT 3@9 0.1 USDT 1500 sell"},
      {"gate futures zero size", Exchange::Gate, AssetType::Futures,
       R"({"id":3,"order_id":"o","contract":"BTC_USDT","size":0,"price":"9","fee":"0",
                                     "create_time":1})",
       "3 o BTC_USDT 0@9 0 USDT 1000 sell"},
      {"bybit empty extra fees", Exchange::Bybit, AssetType::Spot, with(kBybit, R"(,"extraFees":"[]")"),
       "e o BTCUSDT 1@9 -0.2 USDT 5 sell"},
      {"bybit unreadable extra fees", Exchange::Bybit, AssetType::Spot, with(kBybit, R"(,"extraFees":"")"),
       "e o BTCUSDT 1@9 -0.2 USDT 5 sell"},
      {"bybit extra fees", Exchange::Bybit, AssetType::Spot,
       with(kBybit, R"(,"extraFees":"[{\"fee\":\"1\"}]")"),
       "error: additional fee components require manual reconciliation"},
      {"bitget one fee", Exchange::Bitget, AssetType::Futures,
       with(kBitget, R"(,"feeDetail":[{"fee":"-0.3","feeCoin":"USDT"}])"), "e o BTCUSDT 1@9 -0.3 USDT 5 buy"},
      {"bitget no fee", Exchange::Bitget, AssetType::Futures, with(kBitget, ""), "error: fill fee missing"},
      {"bitget fee object", Exchange::Bitget, AssetType::Futures,
       with(kBitget, R"(,"feeDetail":{"fee":"1"})"), "error: missing exchange result list"},
      {"bitget no fee entry", Exchange::Bitget, AssetType::Futures, with(kBitget, R"(,"feeDetail":[])"),
       "error: multiple fill fee currencies cannot be represented as a single fee"},
      {"bitget two fees", Exchange::Bitget, AssetType::Futures,
       with(kBitget, R"(,"feeDetail":[{"fee":"1","feeCoin":"A"},{"fee":"1","feeCoin":"B"}])"),
       "error: multiple fill fee currencies cannot be represented as a single fee"},
      {"okx huge time", Exchange::Okx, AssetType::Futures,
       R"({"tradeId":"9","ordId":"42","instId":"X","fillSz":"-0.5","fillPx":"1","fee":"0",
                            "feeCcy":"USDT","ts":"1e20","side":"buy"})",
       "error: timestamp overflow"},
      {"okx negative quantity", Exchange::Okx, AssetType::Futures,
       R"({"tradeId":"9","ordId":"42","instId":"X","fillSz":"-0.5","fillPx":"1","fee":"0",
                                    "feeCcy":"USDT","ts":"-5.9","side":"buy"})",
       "9 42 X 0.5@1 0 USDT -5 buy"},
      {"okx zero price", Exchange::Okx, AssetType::Futures,
       R"({"tradeId":"9","ordId":"42","instId":"X","fillSz":"1","fillPx":"0","fee":"0",
                             "feeCcy":"USDT","ts":"1","side":"buy"})",
       "error: invalid nonpositive instrument field fillPx"},
      {"bybit spot without currency", Exchange::Bybit, AssetType::Spot,
       R"({"execId":"e","orderId":"o","symbol":"BTCUSDT","execQty":"1",
                                          "execPrice":"9","execFee":"0","execTime":"5","side":"buy"})",
       "error: missing exchange field feeCurrency"},
  };
  for (const FillCase& c : cases) {
    const Result<ExchangeFill> parsed = parse_fill(c.exchange, nlohmann::json::parse(c.record), c.asset_type);
    // Success and failure are compared through the same text, so a case that wrongly parses fails
    // here as clearly as one with a wrong message.
    EXPECT_EQ(outcome_text(parsed, fill_text), c.expected) << c.name;
    if (parsed) {
      // None of these records carries a client order ID, so the field must stay empty and not be
      // filled from the order ID. The check needs the guard because a failed result holds no fill.
      EXPECT_FALSE(parsed->client_order_id) << c.name;
    }
  }
}

TEST(ParseFillWithFeeCurrency, BybitFuturesAsksTheRulesOncePerSymbol) {
  std::vector<std::string> asked;
  bool fail = false;
  // The lambda captures by reference, so changing fail later alters what this same reader returns.
  const InstrumentRulesReader rules = [&](std::string_view symbol, AssetType) -> Result<InstrumentRules> {
    // Recorded before the failure check, so that a failed lookup counts as a question too.
    asked.emplace_back(symbol);
    if (fail) return EngineError("instrument not listed");
    InstrumentRules read;
    // ETHUSDT is given USDC on purpose: the result then shows that the currency came from the
    // rules and not from the ending of the symbol.
    read.quote_currency = std::string(symbol) == "ETHUSDT" ? "USDC" : "USDT";
    return read;
  };
  // Owned by the test and passed to each parse, which is what lets one call reuse the currency
  // found by an earlier one.
  FeeCurrencyCache cache;
  const auto parse = [&](const std::string& record, AssetType asset_type) {
    return outcome_text(parse_fill_with_fee_currency(Exchange::Bybit, rules, nlohmann::json::parse(record),
                                                     asset_type, cache),
                        fill_text);
  };
  // Stops before the closing brace so that each call can append its own feeCurrency, or just the
  // brace.
  const std::string bare = R"({"execId":"e","orderId":"o","symbol":"BTCUSDT","execQty":"1","execPrice":"9",
                               "execFee":"0.1","execTime":"5","side":"buy")";
  EXPECT_EQ(parse(bare + "}", AssetType::Futures), "e o BTCUSDT 1@9 0.1 USDT 5 buy");
  // An empty currency is treated like a missing one, and the answer now comes from the cache.
  EXPECT_EQ(parse(bare + R"(,"feeCurrency":""})", AssetType::Futures), "e o BTCUSDT 1@9 0.1 USDT 5 buy");
  // A currency named in the record is kept, here BTC, even though the cache holds USDT for the
  // symbol.
  EXPECT_EQ(parse(bare + R"(,"feeCurrency":"BTC"})", AssetType::Futures), "e o BTCUSDT 1@9 0.1 BTC 5 buy");
  // Spot has no fallback: the missing field is an error although the cache could supply a currency
  // for this symbol.
  EXPECT_EQ(parse(bare + "}", AssetType::Spot), "error: missing exchange field feeCurrency");
  // Four parses led to one question, from the first of them.
  EXPECT_EQ(asked, std::vector<std::string>{"BTCUSDT"});

  // ETHUSDT has not been looked up yet, so the cache cannot hide the failure.
  fail = true;
  std::string other = bare;
  other.replace(other.find("BTCUSDT"), 7, "ETHUSDT");
  EXPECT_EQ(parse(other + "}", AssetType::Futures), "error: instrument not listed");
  // A failed lookup must leave no entry, or the retry below would not reach the rules again.
  EXPECT_EQ(cache.count("ETHUSDT"), 0U);
  fail = false;
  EXPECT_EQ(parse(other + R"(,"feeCurrency":null})", AssetType::Futures), "e o ETHUSDT 1@9 0.1 USDC 5 buy");
  // One question for BTCUSDT and two for ETHUSDT, the failed one and the retry. A null currency
  // also set off the lookup.
  EXPECT_EQ(asked.size(), 3U);

  // Other venues never ask, even for futures.
  FeeCurrencyCache okx_cache;
  // This record lacks nearly all its fields and fails to parse. The point is the unchanged count
  // after it: the reader would answer by now, and the cache is a fresh one, so a lookup would be
  // visible.
  EXPECT_FALSE(parse_fill_with_fee_currency(Exchange::Okx, rules, nlohmann::json::parse(R"({"side":"buy"})"),
                                            AssetType::Futures, okx_cache));
  EXPECT_EQ(asked.size(), 3U);
}

}  // namespace
}  // namespace duru::trader
