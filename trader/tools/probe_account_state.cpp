// The adapter area's reads of what an account holds: `get_balances` ({}) and `get_balances_for`
// ({"asset_type"}), printed in the balances' own JSON form, and `get_positions` ({}), printed as
// {"exchange", "positions"}, and `get_leverage_configuration` ({"symbol", "asset_type"}), printed as a JSON
// integer.
#include <nlohmann/json.hpp>

#include "exchanges/accounts/balances.hpp"
#include "exchanges/accounts/leverage_configuration.hpp"
#include "exchanges/accounts/positions.hpp"
#include "probe_areas.hpp"
#include "wire/enumerations.hpp"
#include "wire/result_records_json.hpp"

namespace duru::trader::probe {

// Runs the probe's reads of balances, positions and leverage: each operation checks its JSON
// input, fetches through the adapter and returns the result as JSON. The two balance reads share
// one fetch and differ in the asset type passed to it, which is left empty here. Input is checked
// before the fetch, so a malformed request fails without reaching it.
Result<nlohmann::json> run_get_balances(const HardenedAdapter& adapter, const nlohmann::json& input) {
  if (!input.is_object()) return EngineError("get_balances needs {}");
  DURU_TRY_ASSIGN(const AccountBalances balances, fetch_balances(adapter, std::nullopt));
  return account_balances_to_json(balances);
}

Result<nlohmann::json> run_get_balances_for(const HardenedAdapter& adapter, const nlohmann::json& input) {
  // The object test comes first and the member test second, so the access by name below cannot
  // throw for an absent member. Here the asset type is required, whereas the listings accept its
  // absence.
  if (!input.is_object() || !input.contains("asset_type")) {
    return EngineError("get_balances_for needs {\"asset_type\": spot or futures}");
  }
  DURU_TRY_ASSIGN(const AssetType asset_type, enumeration_from_json<AssetType>(input.at("asset_type")));
  DURU_TRY_ASSIGN(const AccountBalances balances, fetch_balances(adapter, asset_type));
  return account_balances_to_json(balances);
}

Result<nlohmann::json> run_get_positions(const HardenedAdapter& adapter, const nlohmann::json& input) {
  if (!input.is_object()) return EngineError("get_positions needs {}");
  DURU_TRY_ASSIGN(const AccountPositions read, fetch_positions(adapter));
  // The positions' JSON form is a bare list, so the venue's name is added around it here.
  return nlohmann::json{{"exchange", read.exchange},
                        {"positions", exchange_positions_to_json(read.positions)}};
}

Result<nlohmann::json> run_get_leverage_configuration(const HardenedAdapter& adapter,
                                                      const nlohmann::json& input) {
  // Both symbol and asset type are taken from one shared reader, which is given the operation's
  // name for its messages.
  DURU_TRY_ASSIGN(const SymbolInput target, read_symbol_input("get_leverage_configuration", input));
  DURU_TRY_ASSIGN(const LeverageConfiguration leverage,
                  fetch_leverage_configuration(adapter, target.symbol, target.asset_type));
  // Parentheses matter: with braces the JSON library can take the value as a one-element list and
  // print an array instead of a number.
  return nlohmann::json(leverage);
}

}  // namespace duru::trader::probe
