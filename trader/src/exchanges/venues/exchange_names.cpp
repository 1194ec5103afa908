// Venue names: parsing what users write, and the display names.
#include "exchanges/venues/exchange_names.hpp"

#include <array>
#include <ostream>
#include <utility>

#include "common/echo_text.hpp"
#include "exchanges/venues/ascii_case.hpp"

namespace duru::trader {

namespace {

// Indexed by the numeric value of Exchange, so the names must stand in the order of the
// enumerators, and a new venue needs its name at the matching position.
constexpr std::array<std::string_view, 5> kDisplayNames = {"OKX", "Binance", "Bitget", "Gate.io", "Bybit"};

constexpr std::array<std::pair<std::string_view, Exchange>, 7> kSpellings = {{
    {"okx", Exchange::Okx},
    {"binance", Exchange::Binance},
    {"bitget", Exchange::Bitget},
    {"gate", Exchange::Gate},
    {"gate.io", Exchange::Gate},
    {"gateio", Exchange::Gate},
    {"bybit", Exchange::Bybit},
}};

}  // namespace

Result<Exchange> parse_exchange(std::string_view text) {
  // The table holds lowercase spellings only, so the input is lowered once before the exact
  // comparison. The error below echoes the text as it was typed.
  const std::string lower = ascii_lower(text);
  for (const auto& [spelling, exchange] : kSpellings) {
    if (lower == spelling) return exchange;
  }
  return EngineError("Unsupported exchange '" + echo_text(text) +
                     "'. Expected one of: okx, binance, bitget, gate, bybit");
}

std::string display_exchange_name(Exchange exchange) {
  // The index is not range-checked, so the argument must be one of the enumerators with a name in
  // the table.
  return std::string(kDisplayNames[static_cast<std::size_t>(exchange)]);
}

std::ostream& operator<<(std::ostream& out, Exchange exchange) {
  return out << kDisplayNames[static_cast<std::size_t>(exchange)];
}

}  // namespace duru::trader
