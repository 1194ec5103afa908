// Readings of snapshot lists and request words.
#include "broker/validation_lookups.hpp"

#include <nlohmann/json.hpp>

#include "broker/canonical_symbol.hpp"
#include "common/json_members.hpp"
#include "exchanges/venues/ascii_case.hpp"
#include "ledger/record_filters.hpp"

namespace duru::trader {
namespace {

// Searches the snapshot's balance lists and tests positions and side words. Both balance lookups
// share one linear search, which stops at the first match and returns null when the value is not
// an array or nothing matches. The pointer leads into the caller's JSON, so it must not be used
// after that list is changed or destroyed.
template <class Match>
const nlohmann::json* find_entry(const nlohmann::json& list, Match match) {
  if (!list.is_array()) return nullptr;
  for (const nlohmann::json& entry : list) {
    if (match(entry)) return &entry;
  }
  return nullptr;
}

}  // namespace

bool is_sell_or_short(std::optional<std::string_view> word) {
  return word && (equals_ignoring_ascii_case(*word, "sell") || equals_ignoring_ascii_case(*word, "short"));
}

// Case matters here, unlike in the sell test: "BOTH" is not a one-way word. No word at all counts
// as one, whereas the sell test answers false to it.
bool is_one_way_position_side(std::optional<std::string_view> word) {
  return !word || *word == "both" || *word == "net";
}

const nlohmann::json* find_usdt_balance(const nlohmann::json& balances) {
  return find_entry(balances, [](const nlohmann::json& entry) { return member_text_equals(entry, "currency", "USDT"); });
}

const nlohmann::json* find_base_balance(const nlohmann::json& balances, const nlohmann::json& rules) {
  const nlohmann::json* base = find_member(rules, "base_currency");
  if (base == nullptr) return nullptr;
  return find_entry(balances, [&](const nlohmann::json& entry) {
    const nlohmann::json* currency = find_member(entry, "currency");
    // An entry without a currency is skipped. The comparison is exact, so "btc" does not match
    // "BTC".
    return currency != nullptr && *currency == *base;
  });
}

std::optional<std::string> balance_available_text(const nlohmann::json& balance) {
  const nlohmann::json* available = find_member(balance, "available");
  // A JSON number is not converted, so an available amount of 12.5 gives nothing while "12.5" is
  // returned as it stands.
  if (available == nullptr || !available->is_string()) return std::nullopt;
  return available->get<std::string>();
}

bool position_matches(const nlohmann::json& position, std::string_view symbol, std::string_view side) {
  const nlohmann::json* position_symbol = find_member(position, "symbol");
  if (position_symbol == nullptr || !position_symbol->is_string()) return false;
  // Only the position's symbol is normalized, so the caller must pass `symbol` in canonical form
  // already. A symbol that fails to normalize is no match, and its error goes no further.
  const Result<std::string> canonical = normalize_symbol(position_symbol->get_ref<const std::string&>());
  return canonical && *canonical == symbol && member_text_equals(position, "side", side);
}

}  // namespace duru::trader
