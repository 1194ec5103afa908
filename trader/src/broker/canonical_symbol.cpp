// Canonicalising symbols.
#include "broker/canonical_symbol.hpp"

#include <algorithm>

#include "builtins/str/text_case.hpp"
#include "support/text_trim.hpp"

namespace duru::trader {
namespace {

// Reduces the spellings of an instrument to one form by deleting known pieces and then checking
// what is left. Each search resumes where the last piece was cut, so a piece formed by joining
// text across that cut is not removed.
void erase_all(std::string& text, std::string_view piece) {
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at)) {
    text.erase(at, piece.size());
  }
}

bool is_ascii_alnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

}  // namespace

Result<std::string> normalize_symbol(std::string_view text) {
  const EngineError refused("only USDT instruments supported");
  Result<std::string> upper = upper_case_text(trim(text));
  if (!upper) return refused;
  std::string symbol = std::move(*upper);
  // Must precede the separator removal: "BTC-USDT-SWAP" becomes "BTC-USDT", then "BTCUSDT",
  // whereas dropping hyphens first would leave "BTCUSDTSWAP", which is refused.
  erase_all(symbol, "-SWAP");
  erase_all(symbol, ".P");
  std::erase_if(symbol, [](char c) { return c == '-' || c == '/' || c == '_'; });
  const bool canonical = symbol.size() >= 5 && symbol.size() <= 39 && symbol.ends_with("USDT") &&
                         std::all_of(symbol.begin(), symbol.end(), is_ascii_alnum);
  if (!canonical) return refused;
  return symbol;
}

}  // namespace duru::trader
