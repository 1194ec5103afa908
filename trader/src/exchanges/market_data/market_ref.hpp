// An account's market as the public market-data functions address it.
//
// The public side reads the account's stored exchange and environment texts and the caller's symbol and
// market texts, and turns them into one reference whose symbol is already in the venue's own form. Its venue
// numbering is its own (binance first); it is always parsed from the stored text, never taken from an
// Exchange value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/error.hpp"

namespace duru::trader {

enum class MarketVenue : std::uint8_t { Binance, Okx, Bybit, Bitget, Gate };
enum class MarketEnvironment : std::uint8_t { Live, Demo, Offline };

struct MarketRef {
  std::string symbol;  // in the venue's own form
  bool perpetual = false;
  MarketEnvironment environment = MarketEnvironment::Live;
  MarketVenue venue = MarketVenue::Binance;
};

// Exactly "binance", "okx", "bybit", "bitget" or "gate"; anything else: "unsupported exchange: <text>".
Result<MarketVenue> parse_market_venue(std::string_view text);

// "spot" gives false; "swap", "perp" and "perpetual" give true; anything else: "unsupported asset type:
// <text>".
Result<bool> parse_market_asset_type(std::string_view text);

// The symbol in the venue's form. BTCUSDT, btc/usdt, BTC-USDT and BTC_USDT name one market; a compact symbol
// is split at the first known quote it ends with; "-SWAP" is accepted for a perpetual and refused for spot.
// Only USDT perpetuals are accepted.
Result<std::string> parse_market_symbol(std::string_view exchange, std::string_view symbol,
                                        std::string_view asset_type);

// Venue, environment ("live", "demo" or "offline", else "unsupported environment: <text>"), asset type and
// symbol, checked in that order.
Result<MarketRef> parse_market_ref(std::string_view exchange, std::string_view environment,
                                   std::string_view symbol, std::string_view asset_type);

// The market text of a reference: "swap" or "spot".
std::string_view market_text(const MarketRef& ref);

}  // namespace duru::trader
