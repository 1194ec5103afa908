// Venue names, symbols, client order IDs and request texts.
#include <gtest/gtest.h>

#include "exchanges/venues/client_order_ids.hpp"
#include "exchanges/venues/exchange_names.hpp"
#include "exchanges/venues/venue_formatting.hpp"
#include "exchanges/venues/venue_symbols.hpp"

namespace duru::trader {
namespace {

// Reduces a result to "ok" or its error text, so that both outcomes compare as plain strings. The
// value is dropped and has to be checked separately.
template <class T>
std::string outcome(const Result<T>& result) {
  return result ? std::string("ok") : result.error().to_string();
}

// Letter case does not matter, and Gate is known under three spellings: with ".io", with "io" and
// without either.
TEST(ExchangeNames, ParsesSpellingsAndDisplaysNames) {
  const std::vector<std::pair<std::string, Exchange>> accepted = {
      {"GATE.IO", Exchange::Gate}, {"GateIO", Exchange::Gate}, {"gate", Exchange::Gate},
      {"Bybit", Exchange::Bybit},  {"OKX", Exchange::Okx},     {"binance", Exchange::Binance},
      {"bitGet", Exchange::Bitget}};
  for (const auto& [text, exchange] : accepted) {
    const auto parsed = parse_exchange(text);
    ASSERT_TRUE(parsed.ok()) << text;
    EXPECT_EQ(*parsed, exchange) << text;
  }
  // Nothing is trimmed before the lookup, so "okx " with its trailing space is refused, and the
  // error repeats the text exactly as it was given.
  for (const std::string text : {"gate io", "", "kraken", "okx "}) {
    EXPECT_EQ(outcome(parse_exchange(text)),
              "Unsupported exchange '" + text + "'. Expected one of: okx, binance, bitget, gate, bybit");
  }
  EXPECT_EQ(display_exchange_name(Exchange::Gate), "Gate.io");
  EXPECT_EQ(display_exchange_name(Exchange::Okx), "OKX");
  std::ostringstream printed;
  printed << Exchange::Bybit << ' ' << Exchange::Binance << ' ' << Exchange::Bitget;
  EXPECT_EQ(printed.str(), "Bybit Binance Bitget");
}

TEST(VenueSymbols, ConvertsPerVenue) {
  struct Case {
    Exchange exchange;
    const char* symbol;
    AssetType asset_type;
    // Holds the converted symbol or, for a refused one, the error text; the loop folds both
    // outcomes into one string before it compares them.
    const char* expected;
  };
  const auto spot = AssetType::Spot;
  const auto futures = AssetType::Futures;
  // Binance, Bitget and Bybit symbols lose their separator, and Gate joins the two halves with an
  // underscore. OKX joins them with a dash and marks futures with -SWAP, which is added once and
  // removed again for spot. A symbol without a separator is split before a known quote: BTCUSDC
  // gives BTC-USDC-SWAP, while ETHBTC passes through unchanged.
  const std::vector<Case> cases = {
      {Exchange::Binance, "BTC/usdt", spot, "BTCUSDT"},
      {Exchange::Bitget, "btc-usdt", futures, "BTCUSDT"},
      {Exchange::Bybit, "  eth-usdt \t", futures, "ETHUSDT"},
      {Exchange::Bybit, "BTC_USDT", spot, "BTCUSDT"},
      {Exchange::Okx, "btc-usdt", futures, "BTC-USDT-SWAP"},
      {Exchange::Okx, "BTC-USDT-SWAP", spot, "BTC-USDT"},
      {Exchange::Okx, "BTC-USDT-SWAP", futures, "BTC-USDT-SWAP"},
      {Exchange::Okx, "BTC/USDT", spot, "BTC-USDT"},
      {Exchange::Okx, "BTCUSDC", futures, "BTC-USDC-SWAP"},
      {Exchange::Okx, "ETHBTC", futures, "ETHBTC"},
      {Exchange::Okx, "btc_usdt", spot, "BTC_-USDT"},
      {Exchange::Gate, "BTC-USDT", futures, "BTC_USDT"},
      {Exchange::Gate, "btc/usdt", spot, "BTC_USDT"},
      {Exchange::Gate, "eth_btc", spot, "ETH_BTC"},
      {Exchange::Gate, "ETHBTC", spot, "ETHBTC"},
      {Exchange::Binance, "BTC USDT", spot, "invalid trading symbol"},
      {Exchange::Binance, "   ", spot, "invalid trading symbol"},
      {Exchange::Gate, "BTC.USDT", spot, "invalid trading symbol"},
  };
  for (const Case& c : cases) {
    const auto converted = to_venue_symbol(c.exchange, c.symbol, c.asset_type);
    EXPECT_EQ(converted ? *converted : converted.error().to_string(), c.expected) << c.symbol;
  }
}

// A text that breaks several rules reports the first one in the order length, characters, prefix.
// The 4 bytes of "t-" and an accented letter pass the length check and then fail on characters.
TEST(ClientOrderIds, ChecksLengthThenCharactersThenPrefix) {
  // The expected prefix is taken from the default codes rather than spelled out, so these cases
  // still hold when the default changes.
  const BrokerCodes codes;
  struct Case {
    Exchange exchange;
    std::string id;
    std::string expected;
  };
  // The limits differ by venue: OKX takes 32 characters but not 33, and no dash, which Bybit
  // allows. For Gate, "t-" and 29 letters make 31 characters, which is too long, and "t-" alone is
  // refused because something must follow the prefix.
  const std::vector<Case> cases = {
      {Exchange::Okx, "abc123", "ok"},
      {Exchange::Okx, std::string(32, 'a'), "ok"},
      {Exchange::Okx, std::string(33, 'a'), "invalid client order ID length"},
      {Exchange::Okx, "", "invalid client order ID length"},
      {Exchange::Okx, "abc-123", "invalid client order ID characters"},
      {Exchange::Bybit, "a_b-c", "ok"},
      {Exchange::Bitget, std::string(37, 'a'), "invalid client order ID length"},
      {Exchange::Bybit, "a b", "invalid client order ID characters"},
      {Exchange::Binance, codes.binance_client_order_id_prefix + "-1", "ok"},
      {Exchange::Binance, "x-OTHER0000-1", "Binance client ID must retain " + codes.binance_client_order_id_prefix},
      {Exchange::Gate, "t-1", "ok"},
      {Exchange::Gate, "t-", "Gate client ID must begin t-"},
      {Exchange::Gate, "x-12", "Gate client ID must begin t-"},
      {Exchange::Gate, "t-" + std::string(29, 'a'), "invalid client order ID length"},
      {Exchange::Gate, "t-\xC3\xA9", "invalid client order ID characters"},
  };
  for (const Case& c : cases) {
    const Status checked = validate_client_order_id(c.exchange, codes, c.id);
    EXPECT_EQ(checked ? std::string("ok") : checked.error().to_string(), c.expected) << c.id;
  }
}

TEST(VenueFormatting, TimesAndNumbers) {
  // Times before 1970 must round down, not toward zero: -1 ms is second -1 plus 999 ms, which is
  // why floor_seconds(-1) is -1 and not 0.
  EXPECT_EQ(format_iso_millis(-1), "1969-12-31T23:59:59.999Z");
  EXPECT_EQ(format_iso_millis(1607418537715), "2020-12-08T09:08:57.715Z");
  // The first millisecond of the year 10000 and the last one before the year 0 need a sign and,
  // for the first, a fifth digit.
  EXPECT_EQ(format_iso_millis(253402300800000), "+10000-01-01T00:00:00.000Z");
  EXPECT_EQ(format_iso_millis(-62167219200001), "-0001-12-31T23:59:59.999Z");
  // A time too far out for a calendar date gives an empty string instead of an error, so callers
  // have to test for it.
  EXPECT_EQ(format_iso_millis(INT64_MAX), "");
  EXPECT_EQ(format_iso_millis(INT64_MIN), "");
  EXPECT_EQ(floor_seconds(-1), -1);
  // The lowest value is the hard one, as its magnitude 2147483648 does not fit in 32 signed bits.
  EXPECT_EQ(format_i32(INT32_MIN), "-2147483648");
  EXPECT_EQ(format_i64(1700000000000), "1700000000000");
  // The trailing zero survives, so a decimal keeps the number of places it was written with.
  EXPECT_EQ(decimal_to_string(*parse_decimal_text("1.50")), "1.50");
}

}  // namespace
}  // namespace duru::trader
