// Symbol conversion per venue.
#include "exchanges/venues/venue_symbols.hpp"

#include "exchanges/venues/ascii_case.hpp"
#include "support/text_trim.hpp"

namespace duru::trader {

namespace {

bool is_symbol_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
         c == '_';
}

// Skips the dropped characters and raises the ASCII letters in one pass, independent of the
// locale: "btc/usdt" without "/" gives "BTCUSDT".
std::string upper_without(std::string_view text, std::string_view dropped) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (dropped.find(c) != std::string_view::npos) continue;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    out.push_back(c);
  }
  return out;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string okx_symbol(std::string_view symbol, AssetType asset_type) {
  const bool futures = asset_type == AssetType::Futures;
  const std::string upper = ascii_upper(symbol);
  // A dash means the symbol is already split, so only the "-SWAP" ending is adjusted to the asset
  // type. "btc-usdt" becomes "BTC-USDT-SWAP" for futures, and "BTC-USDT-SWAP" loses its last five
  // characters for spot.
  if (upper.find('-') != std::string::npos) {
    const bool swap = ends_with(upper, "-SWAP");
    if (futures) return swap ? upper : upper + "-SWAP";
    return swap ? upper.substr(0, upper.size() - 5) : upper;
  }
  const std::string compact = upper_without(symbol, "/");
  // Without a dash the split is found from the quote currency at the end: "BTC/USDT" becomes
  // "BTCUSDT", then "BTC-USDT", with "-SWAP" added for futures.
  for (const std::string_view quote : {std::string_view("USDT"), std::string_view("USDC")}) {
    if (ends_with(compact, quote)) {
      const std::string base = compact.substr(0, compact.size() - quote.size());
      return base + "-" + std::string(quote) + (futures ? "-SWAP" : "");
    }
  }
  // With another quote currency the split is unknown, so "ETH/BTC" comes back as "ETHBTC", for
  // futures too.
  return compact;
}

std::string gate_symbol(std::string_view symbol) {
  // The underscore is kept because it is this venue's own separator: "btc_usdt" returns as
  // "BTC_USDT" on the next line, while "BTC-USDT" loses its dash and is split again by its quote
  // currency.
  const std::string compact = upper_without(symbol, "-/");
  if (compact.find('_') != std::string::npos) return compact;
  for (const std::string_view quote : {std::string_view("USDT"), std::string_view("USDC")}) {
    if (ends_with(compact, quote)) return compact.substr(0, compact.size() - quote.size()) + "_" + std::string(quote);
  }
  return compact;
}

}  // namespace

Result<std::string> to_venue_symbol(Exchange exchange, std::string_view symbol, AssetType asset_type) {
  // Trimming comes first, so a text of white space alone counts as empty and outer spaces do not
  // fail the character check.
  const std::string_view trimmed = trim(symbol);
  if (trimmed.empty()) return EngineError("invalid trading symbol");
  // Checked before the conversion, so the venue functions see only ASCII letters, digits and the
  // three separators.
  for (const char c : trimmed) {
    if (!is_symbol_char(c)) return EngineError("invalid trading symbol");
  }
  switch (exchange) {
    case Exchange::Binance:
    case Exchange::Bitget:
    case Exchange::Bybit:
      return upper_without(trimmed, "/-_");
    case Exchange::Okx:
      return okx_symbol(trimmed, asset_type);
    case Exchange::Gate:
      return gate_symbol(trimmed);
  }
  // Reached only by a value outside the enumerators.
  return EngineError("invalid trading symbol");
}

}  // namespace duru::trader
