// Market references: venue and environment names, and every way a symbol is read into its venue form.
#include "exchanges/market_data/market_ref.hpp"

#include <gtest/gtest.h>

namespace duru::trader {
namespace {

// The table drives parse_market_symbol through one loop, so accepted symbols and refusals share a
// text column. Separators and case in the input do not matter: btc/usdt, BTCUSDT and BTC-USDT-SWAP
// all end as BTC_USDT for Gate. The asset type does matter: OKX gives a swap the -SWAP ending and
// refuses that ending when spot is asked for.
TEST(MarketRef, SymbolsTakeTheVenueFormOrTheirRefusal) {
  struct Case {
    const char* exchange;
    const char* symbol;
    const char* asset_type;
    const char* expected;  // the venue symbol, or the error
  };
  // The string must outlive the table, because its case stores the pointer from c_str() and not a
  // copy.
  const std::string long_symbol = std::string(77, 'A') + "USDT";  // 81 bytes
  const std::vector<Case> cases = {
      {"gate", "btc/usdt", "spot", "BTC_USDT"},
      {"gate", "BTCUSDT", "spot", "BTC_USDT"},
      {"gate", "BTC_USDT", "spot", "BTC_USDT"},
      {"gate", "BTC-USDT-SWAP", "swap", "BTC_USDT"},
      {"okx", "BTC-USDT-SWAP", "swap", "BTC-USDT-SWAP"},
      {"okx", "btcusdt", "perp", "BTC-USDT-SWAP"},
      {"okx", "BTC/USDT", "spot", "BTC-USDT"},
      {"okx", "BTC-USDT-SWAP", "spot", "swap symbol requested as spot"},
      {"binance", "eth-usdt", "perpetual", "ETHUSDT"},
      {"bybit", "BTCFDUSD", "spot", "BTCFDUSD"},
      {"bitget", "BTCTUSD", "spot", "BTCTUSD"},
      {"binance", "BTCUSD", "spot", "BTCUSD"},
      {"binance", "ETHBTC", "spot", "ETHBTC"},
      {"okx", "ETHBTC", "swap", "only USDT perpetuals are supported"},
      {"binance", "FOOBAR", "spot", "ambiguous symbol; use BASE/QUOTE"},
      {"binance", "USDT", "spot", "ambiguous symbol; use BASE/QUOTE"},
      {"binance", "BTC", "spot", "ambiguous symbol; use BASE/QUOTE"},
      {"binance", "BTC/USDT/X", "spot", "invalid symbol pair"},
      {"binance", "/USDT", "spot", "invalid symbol component"},
      {"binance", "BTC-", "spot", "invalid symbol component"},
      {"binance", "BT C/USDT", "spot", "invalid symbol component"},
      {"binance", "USDT/usdt", "spot", "base and quote must differ"},
      {"binance", long_symbol.c_str(), "spot", "invalid symbol"},
      {"binance", "BTCUSDT", "future", "unsupported asset type: future"},
      {"Binance", "BTCUSDT", "spot", "unsupported exchange: Binance"},
      {"gate.io", "BTCUSDT", "spot", "unsupported exchange: gate.io"},
  };
  for (const Case& c : cases) {
    const Result<std::string> symbol = parse_market_symbol(c.exchange, c.symbol, c.asset_type);
    // Folding value and error into one string lets a case that succeeds by mistake show the symbol
    // it produced.
    const std::string got = symbol ? *symbol : symbol.error().to_string();
    EXPECT_EQ(got, c.expected) << c.exchange << " " << c.symbol << " " << c.asset_type;
  }
  // 76 letters and USDT make 80 bytes, the longest length accepted; the 81 bytes of long_symbol
  // are refused.
  EXPECT_TRUE(parse_market_symbol("binance", std::string(76, 'A') + "USDT", "spot"));  // 80 bytes pass
}

// The order of the checks is pinned by leaving the later arguments wrong as well, so the error
// text tells which check ran first.
TEST(MarketRef, ReferenceChecksVenueThenEnvironmentThenMarketThenSymbol) {
  const Result<MarketRef> ref = parse_market_ref("okx", "demo", "eth/usdt", "swap");
  ASSERT_TRUE(ref) << ref.error().to_string();
  // The reference carries the venue's own form, so eth/usdt as an OKX swap is already
  // ETH-USDT-SWAP here and later code need not convert it.
  EXPECT_EQ(ref->symbol, "ETH-USDT-SWAP");
  EXPECT_TRUE(ref->perpetual);
  EXPECT_EQ(ref->environment, MarketEnvironment::Demo);
  EXPECT_EQ(ref->venue, MarketVenue::Okx);
  EXPECT_EQ(parse_market_ref("bybit", "offline", "BTCUSDT", "spot")->environment, MarketEnvironment::Offline);

  // All four arguments are bad here. Each following call repairs one more of them, from venue to
  // environment to asset type, until the symbol alone is left to refuse.
  EXPECT_EQ(parse_market_ref("OKX", "Live", "?", "x").error().to_string(), "unsupported exchange: OKX");
  EXPECT_EQ(parse_market_ref("okx", "Live", "?", "x").error().to_string(), "unsupported environment: Live");
  EXPECT_EQ(parse_market_ref("okx", "live", "?", "x").error().to_string(), "unsupported asset type: x");
  EXPECT_EQ(parse_market_ref("okx", "live", "?", "spot").error().to_string(),
            "ambiguous symbol; use BASE/QUOTE");
}

}  // namespace
}  // namespace duru::trader
