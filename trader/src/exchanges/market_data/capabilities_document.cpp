// The capabilities matrix: one entry per venue, environment and market, decided by three flags.
#include "exchanges/market_data/capabilities_document.hpp"

#include <array>
#include <string_view>

namespace duru::trader {
namespace {

// Builds the JSON document stating what each venue offers, from fixed tables and rules and without
// asking a venue. build_capabilities_document crosses the venues, environments and markets into 5
// x 3 x 2 = 30 matrix entries and adds the lists themselves, the broker identifiers and fixed
// statements. For each entry, entry_flags decides three flags and matrix_entry derives the
// dependent fields from them, so a field such as the reason follows the supported flag.
constexpr std::array<std::string_view, 5> kVenues = {"binance", "okx", "bybit", "bitget", "gate"};
constexpr std::array<std::string_view, 3> kEnvironments = {"offline", "demo", "live"};
constexpr std::array<std::string_view, 2> kMarkets = {"spot", "swap"};

// Supported, protections offered, and whether a market buy takes an exact base quantity.
struct EntryFlags {
  // The defaults describe a fully supported entry; entry_flags only ever turns flags off.
  bool supported = true;
  bool tpsl = true;
  bool exact_market_buy = true;
};

EntryFlags entry_flags(std::string_view venue, std::string_view environment, std::string_view market) {
  EntryFlags flags;
  // The branches below do not test the market or look for offline, so they rely on this return
  // having left only demo and live spot entries.
  if (environment == "offline" || market == "swap") return flags;
  flags.tpsl = false;
  // This case must come before the wider one below, which also matches gate and would leave its
  // demo spot entry marked as supported. Live gate spot and both bitget spot entries lose only the
  // exact buy and the protections.
  if (venue == "gate" && environment == "demo") {
    flags.supported = false;
    flags.exact_market_buy = false;
  } else if (venue == "bitget" || venue == "gate") {
    flags.exact_market_buy = false;
  }
  return flags;
}

nlohmann::json matrix_entry(std::string_view venue, std::string_view environment, std::string_view market) {
  const EntryFlags flags = entry_flags(venue, environment, market);
  const bool offline = environment == "offline";
  const bool swap = market == "swap";

  // The limit-instead field also tests supported, so gate demo spot shows false even though its
  // exact buy is off. A default-built json value is null, so the trigger expiration key is present
  // in each entry but holds 86400 only for gate swap outside offline.
  nlohmann::json limitations = {
      {"native_spot_protection", offline},
      {"spot_market_buy_requires_limit_instead", flags.supported && !flags.exact_market_buy},
      {"automatic_leverage", 1},
      {"account_configuration_changes", false},
      {"okx_protection_cross_margin_only", venue == "okx" && swap && !offline},
      {"trigger_expiration_seconds",
       venue == "gate" && swap && !offline ? nlohmann::json(86400) : nlohmann::json()},
      {"algo_fill_linkage",
       "must be returned and verified; missing child linkage pauses rather than guesses"},
      {"fee_currencies", {"USDT", "instrument_base"}},
      {"volume_unit", venue == "gate" && swap ? "exchange_native_contract_volume" : "exchange_native"},
  };
  // Naming json::array keeps a list of one name an array.
  nlohmann::json position_modes = nlohmann::json::array({"not_applicable"});
  if (swap) {
    position_modes =
        venue == "gate" ? nlohmann::json::array({"one_way"}) : nlohmann::json::array({"one_way", "hedge"});
  }

  // The braces form an object because each element is a pair that starts with a text. A list of
  // two plain texts, such as the order types, stays an array.
  return {
      {"exchange", venue},
      {"environment", environment},
      {"asset_type", market},
      {"supported", flags.supported},
      {"verification", offline ? "offline_fixtures" : "transport_fixtures_only_no_exchange_account_test"},
      {"operations",
       {{"order", flags.supported},
        {"cancel", flags.supported},
        {"positions/close", flags.supported},
        {"tpsl", flags.tpsl}}},
      {"order_types", {"market", "limit"}},
      {"market_buy_exact_base_quantity", flags.exact_market_buy},
      {"protection", flags.tpsl
                         ? "owned_limit_take_profit_and_stop_market; explicitly_selected_trigger_market_tp"
                         : "unsupported"},
      {"limitations", limitations},
      {"position_modes", position_modes},
      {"account_types", venue == "bitget" ? nlohmann::json::array({"UTA"})
                                          : nlohmann::json::array({"preflight_verified_only"})},
      {"reason", flags.supported ? nlohmann::json()
                                 : nlohmann::json("Gate spot demo endpoint unavailable; no live fallback")},
      {"real_tested", false},
      {"demo_tested", false},
  };
}

template <std::size_t N>
nlohmann::json names_array(const std::array<std::string_view, N>& names) {
  nlohmann::json array = nlohmann::json::array();
  for (std::string_view name : names) array.push_back(name);
  return array;
}

}  // namespace

nlohmann::json build_capabilities_document(const BrokerCodes& codes) {
  nlohmann::json matrix = nlohmann::json::array();
  // The nesting fixes the order of the entries: binance offline spot, binance offline swap,
  // binance demo spot, and so on through gate live swap.
  for (std::string_view venue : kVenues) {
    for (std::string_view environment : kEnvironments) {
      for (std::string_view market : kMarkets) matrix.push_back(matrix_entry(venue, environment, market));
    }
  }
  return {
      {"exchanges", names_array(kVenues)},
      {"markets", names_array(kMarkets)},
      {"quote_currency", "USDT"},
      {"environments", names_array(kEnvironments)},
      {"matrix", matrix},
      {"broker_identifiers", broker_identifiers_json(codes)},
      {"automatic_execution",
       {{"calculation", "closed_bar"},
        {"one_account_per_instance", true},
        {"exclusive_account_market_symbol", true},
        {"independent_budget", true},
        {"restart", "reconcile_then_manual_resume"},
        {"stop", "cancel_owned_and_close_owned"}}},
      {"verification", {{"real_trading_tested", false}, {"demo_trading_tested", false}}},
      {"warning",
       "Real executions do not guarantee the charting platform's simulated prices. Untested exchange/account "
       "capabilities remain subject to preflight."},
  };
}

}  // namespace duru::trader
