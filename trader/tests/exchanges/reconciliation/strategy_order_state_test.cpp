// Strategy order records of each venue read into statuses.
#include "exchanges/reconciliation/strategy_order_state.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "exchanges/reconciliation/reconciliation_test_text.hpp"

namespace duru::trader {
namespace {

using testing::outcome_text;
using testing::status_text;

// One table row: a venue's raw record, the symbol the caller asked about, and the whole expected
// result as one line of text. A dash marks an absent value, so the text after the status is "c1"
// in the first row and "-" where the client ID is null, empty or left out. Refused records give
// "error: " and the message instead.
struct StrategyCase {
  const char* name;
  Exchange exchange;
  const char* record;
  const char* venue_symbol;
  const char* expected;
};

// Closing can follow from two sources: the reduce-only flag, as in the net OKX row, or the side
// set against the position side, as when a sell on LONG or a buy on short closes. Gate gives no
// side, so it comes from the size: 4 reads as buy, 0 as sell. A finished Gate order shows its
// finish_as text as status.
TEST(ParseStrategyOrderState, ReadsEachVenueRecord) {
  const StrategyCase cases[] = {
      {"okx closing by reduce-only text", Exchange::Okx,
       R"({"algoId":"123","algoClOrdId":"c1","instId":"BTC-USDT-SWAP","sz":"2","state":"live","side":"sell",
           "posSide":"net","reduceOnly":"yes"})",
       "BTC-USDT-SWAP", "algo:123 BTC-USDT-SWAP live c1 2 0 - sell close true both"},
      {"binance long sell closes", Exchange::Binance,
       R"({"algoId":77,"clientAlgoId":null,"symbol":"BTCUSDT","quantity":"1","algoStatus":"NEW","side":"SELL",
           "positionSide":"LONG","reduceOnly":"maybe"})",
       "BTCUSDT", "algo:77 BTCUSDT NEW - 1 0 - sell close false long"},
      {"bitget digits are no position side", Exchange::Bitget,
       R"({"orderId":"5","clientOid":"","symbol":"BTCUSDT","qty":"3","status":"live","side":"buy","posSide":"1",
           "reduceOnly":1})",
       "BTCUSDT", "algo:5 BTCUSDT live - 3 0 - buy - - -"},
      {"gate initial order", Exchange::Gate,
       R"({"id":9,"status":"finished","finish_as":"cancelled","trade_id":0,
           "initial":{"contract":"BTC_USDT","size":0,"text":"t-x","reduce_only":"true"}})",
       "BTC_USDT", "algo:9 BTC_USDT cancelled t-x 0 0 - sell - - -"},
      {"gate short buy closes", Exchange::Gate,
       R"({"id":9,"status":"open","posSide":"short","initial":{"contract":"BTC_USDT","size":4,"reduce_only":false}})",
       "BTC_USDT", "algo:9 BTC_USDT open - 4 0 - buy close false short"},
      {"gate without initial", Exchange::Gate, R"({"id":9,"status":"open"})", "BTC_USDT",
       "error: missing trigger initial order"},
      {"other instrument", Exchange::Okx,
       R"({"algoId":"1","instId":"ETH-USDT-SWAP","sz":"1","state":"live","side":"buy"})", "BTC-USDT-SWAP",
       "error: protection symbol mismatch"},
      {"bybit", Exchange::Bybit, R"({})", "BTCUSDT", "error: unexpected algo venue"},
      {"missing side", Exchange::Bitget, R"({"orderId":"5","symbol":"BTCUSDT","qty":"3","status":"live"})",
       "BTCUSDT", "error: missing exchange field side"},
  };
  for (const StrategyCase& c : cases) {
    // json::parse throws on malformed text, so a mistyped record ends the test with an exception
    // and does not pass for one of the expected error rows.
    const Result<ExchangeOrderStatus> parsed =
        parse_strategy_order_state(c.exchange, nlohmann::json::parse(c.record), c.venue_symbol);
    EXPECT_EQ(outcome_text(parsed, status_text), c.expected) << c.name;
  }
}

// The colon belongs to the prefix: "algo:algo:123" loses both copies, while "algo123" stays whole.
// An ID made of the prefix alone becomes empty, which a caller has to expect.
TEST(StrategyIds, EveryLeadingPrefixIsRemoved) {
  EXPECT_EQ(strip_strategy_prefix("algo:algo:123"), "123");
  EXPECT_EQ(strip_strategy_prefix("123"), "123");
  EXPECT_EQ(strip_strategy_prefix("algo:"), "");
  EXPECT_EQ(strip_strategy_prefix("algo123"), "algo123");
}

}  // namespace
}  // namespace duru::trader
