// Market references: venue, environment, market and the venue form of a symbol.
#include "exchanges/market_data/market_ref.hpp"

#include <array>
#include <vector>

#include "common/echo_text.hpp"
#include "exchanges/venues/ascii_case.hpp"

namespace duru::trader {
namespace {

// Parses the texts that name a market and rebuilds the symbol in the venue's spelling. A symbol is
// upper-cased, loses its swap suffix, is split into base and quote at a separator or at a known
// quote ending, is checked, and is then joined again with the venue's own punctuation.
// parse_market_ref runs the single parsers in turn and stops at the first error. Nothing is kept
// between calls.
constexpr std::size_t kMaxSymbolBytes = 80;
constexpr std::string_view kSwapSuffix = "-SWAP";

// Tried in this order, so the longer stablecoin names win over the "USD" they end with.
constexpr std::array<std::string_view, 12> kCompactQuotes = {"FDUSD", "USDT", "USDC", "TUSD", "USDD", "BTC",
                                                             "ETH",   "BNB",  "USD",  "EUR",  "TRY",  "BRL"};

// The bytes of a multi-byte character lie outside all three ranges, so a symbol with non-ASCII
// letters is refused.
bool is_ascii_alphanumeric(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool is_symbol_separator(char c) {
  return c == '/' || c == '-' || c == '_';
}

// An empty text passes, so the caller has to test for emptiness separately.
bool all_alphanumeric(std::string_view text) {
  for (char c : text) {
    if (!is_ascii_alphanumeric(c)) return false;
  }
  return true;
}

}  // namespace

Result<MarketVenue> parse_market_venue(std::string_view text) {
  if (text == "binance") return MarketVenue::Binance;
  if (text == "okx") return MarketVenue::Okx;
  if (text == "bybit") return MarketVenue::Bybit;
  if (text == "bitget") return MarketVenue::Bitget;
  if (text == "gate") return MarketVenue::Gate;
  return EngineError("unsupported exchange: " + echo_text(text));
}

Result<bool> parse_market_asset_type(std::string_view text) {
  if (text == "spot") return false;
  if (text == "swap" || text == "perp" || text == "perpetual") return true;
  return EngineError("unsupported asset type: " + echo_text(text));
}

Result<std::string> parse_market_symbol(std::string_view exchange, std::string_view symbol,
                                        std::string_view asset_type) {
  DURU_TRY_ASSIGN(const MarketVenue venue, parse_market_venue(exchange));
  DURU_TRY_ASSIGN(const bool perpetual, parse_market_asset_type(asset_type));
  std::string upper = ascii_upper(symbol);
  // The limit covers the whole text, with separators and the swap suffix included.
  if (upper.size() > kMaxSymbolBytes) return EngineError("invalid symbol");
  std::string_view rest = upper;
  // The suffix must go before the split, since its dash would otherwise add a third piece:
  // BTC-USDT-SWAP becomes BTC-USDT here. What is compared is the upper-cased text, so a lower-case
  // suffix counts as well.
  if (rest.size() >= kSwapSuffix.size() && rest.substr(rest.size() - kSwapSuffix.size()) == kSwapSuffix) {
    if (!perpetual) return EngineError("swap symbol requested as spot");
    rest.remove_suffix(kSwapSuffix.size());
  }

  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  // The loop runs one step past the end so that the last piece is closed like the others. A
  // trailing separator therefore leaves an empty last piece: "BTC/" gives "BTC" and "", which the
  // quote check below refuses.
  for (std::size_t i = 0; i <= rest.size(); ++i) {
    if (i == rest.size() || is_symbol_separator(rest[i])) {
      pieces.push_back(rest.substr(start, i - start));
      start = i + 1;
    }
  }
  std::string_view base;
  std::string_view quote;
  if (pieces.size() == 2) {
    base = pieces[0];
    quote = pieces[1];
    // Only this branch can give an empty base, as "/USDT" does; the compact branch requires the
    // quote to be shorter than the text.
    if (base.empty()) return EngineError("invalid symbol component");
  } else if (pieces.size() == 1) {
    const std::string_view compact = pieces[0];
    bool found = false;
    if (compact.size() > 3) {
      // The first match wins: BTCFDUSD ends with both FDUSD and USD and is split as BTC and FDUSD.
      // A quote missing from the list needs an explicit separator.
      for (std::string_view candidate : kCompactQuotes) {
        if (candidate.size() < compact.size() &&
            compact.substr(compact.size() - candidate.size()) == candidate) {
          quote = compact.substr(compact.size() - candidate.size());
          base = compact.substr(0, compact.size() - candidate.size());
          found = true;
          break;
        }
      }
    }
    if (!found) return EngineError("ambiguous symbol; use BASE/QUOTE");
  } else {
    return EngineError("invalid symbol pair");
  }
  if (!all_alphanumeric(base) || !all_alphanumeric(quote) || quote.empty()) {
    return EngineError("invalid symbol component");
  }
  if (base == quote) return EngineError("base and quote must differ");
  // Spot takes any alphanumeric quote that was written with a separator; the restriction holds for
  // perpetuals alone.
  if (perpetual && quote != "USDT") return EngineError("only USDT perpetuals are supported");

  // For the USDT perpetual on BTC this gives BTC-USDT-SWAP on OKX, BTC_USDT on Gate and BTCUSDT on
  // the other three. Only OKX's form tells the perpetual from the spot pair, so elsewhere the
  // request has to carry that difference.
  std::string venue_symbol(base);
  switch (venue) {
    case MarketVenue::Okx:
      venue_symbol += '-';
      venue_symbol += quote;
      if (perpetual) venue_symbol += kSwapSuffix;
      break;
    case MarketVenue::Gate:
      venue_symbol += '_';
      venue_symbol += quote;
      break;
    case MarketVenue::Binance:
    case MarketVenue::Bybit:
    case MarketVenue::Bitget:
      venue_symbol += quote;
      break;
  }
  return venue_symbol;
}

Result<MarketRef> parse_market_ref(std::string_view exchange, std::string_view environment,
                                   std::string_view symbol, std::string_view asset_type) {
  MarketRef ref;
  DURU_TRY_ASSIGN(ref.venue, parse_market_venue(exchange));
  if (environment == "live") {
    ref.environment = MarketEnvironment::Live;
  } else if (environment == "demo") {
    ref.environment = MarketEnvironment::Demo;
  } else if (environment == "offline") {
    ref.environment = MarketEnvironment::Offline;
  } else {
    return EngineError("unsupported environment: " + std::string(environment));
  }
  DURU_TRY_ASSIGN(ref.perpetual, parse_market_asset_type(asset_type));
  // This parses the exchange and asset type a second time. Both have already passed above, so an
  // error from here concerns the symbol itself or its fit with the market.
  DURU_TRY_ASSIGN(ref.symbol, parse_market_symbol(exchange, symbol, asset_type));
  return ref;
}

std::string_view market_text(const MarketRef& ref) {
  return ref.perpetual ? "swap" : "spot";
}

}  // namespace duru::trader
