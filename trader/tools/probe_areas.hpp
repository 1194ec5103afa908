// The areas of tolvar_probe: each takes the operation and its arguments and gives one JSON document.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "exchanges/transport/hardened_adapter.hpp"
#include "support/error.hpp"
#include "wire/enumerations.hpp"

namespace duru::trader {
struct ServiceState;
}

namespace duru::trader::probe {

using Arguments = std::vector<std::string>;

// `decimal parse T`, `decimal add|sub|mul|div|rem A B`, `decimal cmp A B`.
Result<nlohmann::json> run_decimal(const Arguments& args);
// `json-hash JSON`.
Result<nlohmann::json> run_json_hash(const Arguments& args);
// `ledger OPERATION ARGS --data-dir D`, the option anywhere.
Result<nlohmann::json> run_ledger(const Arguments& args);
// `deployments verify INSTANCE --data-dir D`: {} when the stored instance passes the frozen-deployment check.
Result<nlohmann::json> run_deployments(const Arguments& args);

// The arguments without the "--data-dir D" pair (anywhere), and D.
struct DataDirArguments {
  Arguments args;
  std::string data_dir;
};
Result<DataDirArguments> take_data_dir(const Arguments& all);
// The service state over the data directory: its ledger and the program's broker over it, everything else
// fresh; no start-up recovery, HTTP front or scheduler.
Result<std::shared_ptr<ServiceState>> open_probe_service_state(const std::string& data_dir);
// `query-pairs JSON`: a list of [name, value] texts, each pair percent-encoded.
Result<nlohmann::json> run_query_pairs(const Arguments& args);
// `position-index OBJECT`: a venue position's "positionIdx".
Result<nlohmann::json> run_position_index(const Arguments& args);
// `sign VENUE ENV ASSET METHOD PATH [--query K=V]... [--body JSON] [--unsigned] --time MS`: the built
// request.
Result<nlohmann::json> run_sign(const Arguments& args);
// `adapter VENUE ENV OP JSON`: one adapter operation (`raw`, `get_instrument_rules`, `get_order_status`,
// `get_order_fills`, `get_position_mode`, an account read, or `batch` of [[OP, JSON], ...]) and its result.
Result<nlohmann::json> run_adapter(const Arguments& args);
// The adapter operations `cancel_order` and `cancel_tpsl` on their request documents.
Result<nlohmann::json> run_cancel_order(const HardenedAdapter& adapter, const nlohmann::json& input);
Result<nlohmann::json> run_cancel_tpsl(const HardenedAdapter& adapter, const nlohmann::json& input);
// The adapter operation `set_tpsl` on its request document.
Result<nlohmann::json> run_set_tpsl(const HardenedAdapter& adapter, const nlohmann::json& input);
// {"symbol": TEXT, "asset_type": "spot"|"futures"}: the input of the adapter operations on one instrument.
struct SymbolInput {
  std::string symbol;
  AssetType asset_type = AssetType::Spot;
};
Result<SymbolInput> read_symbol_input(const std::string& op, const nlohmann::json& input);
// The adapter operations `get_order_status` and `get_order_fills` on {"symbol","asset_type","order_id",
// "client_order_id"}: the order's status, or its fills as a list.
Result<nlohmann::json> run_get_order_status(const HardenedAdapter& adapter, const nlohmann::json& input);
Result<nlohmann::json> run_get_order_fills(const HardenedAdapter& adapter, const nlohmann::json& input);
// The adapter operations `get_balances` ({}) and `get_balances_for` ({"asset_type"}): the balances record.
Result<nlohmann::json> run_get_balances(const HardenedAdapter& adapter, const nlohmann::json& input);
Result<nlohmann::json> run_get_balances_for(const HardenedAdapter& adapter, const nlohmann::json& input);
// The adapter operation `get_open_orders` on {"symbol","asset_type"}, either null: {"count","exchange",
// "orders"}.
Result<nlohmann::json> run_get_open_orders(const HardenedAdapter& adapter, const nlohmann::json& input);
// The adapter operation `get_positions` ({}): {"exchange", "positions"}.
Result<nlohmann::json> run_get_positions(const HardenedAdapter& adapter, const nlohmann::json& input);
// The adapter operation `get_leverage_configuration` ({"symbol", "asset_type"}): the leverage as a JSON
// integer.
Result<nlohmann::json> run_get_leverage_configuration(const HardenedAdapter& adapter,
                                                      const nlohmann::json& input);
// The adapter operation `get_protection_orders` on the same input: {"count","exchange","protections"}.
Result<nlohmann::json> run_get_protection_orders(const HardenedAdapter& adapter, const nlohmann::json& input);
// The adapter operation `place_order` on an order-request document: the acknowledged order.
Result<nlohmann::json> run_place_order(const HardenedAdapter& adapter, const nlohmann::json& input);
// The adapter operation `get_trade_history` on the same input with "limit": N: {"exchange","trades"}.
Result<nlohmann::json> run_get_trade_history(const HardenedAdapter& adapter, const nlohmann::json& input);
// `venue symbol VENUE ASSET SYMBOL`, `venue client-id VENUE ID`, `venue exchange TEXT`, `venue iso-millis
// MS`.
Result<nlohmann::json> run_venue(const Arguments& args);
// `market symbol EXCHANGE ENV SYMBOL MARKET` (the venue form of the symbol), `market ticker --data-dir D
// ACCOUNT_ID SYMBOL ASSET` (the price as text), `market candles EXCHANGE ENV SYMBOL MARKET TF COUNT`.
Result<nlohmann::json> run_market(const Arguments& args);
// `broker OP JSON --data-dir D`: request fields, identifiers, snapshots, rules, validation and paper fills.
Result<nlohmann::json> run_broker(const Arguments& args);
// `capabilities`: the capabilities document.
Result<nlohmann::json> run_capabilities(const Arguments& args);

// The areas below print their text as it is: a record's own writer fixes it.
// `decode order|tpsl|cancel|cancel-tpsl|account|decimal-text JSON`.
Result<std::string> run_decode(const Arguments& args);
// `encode balance|balances|position|open-order|protection|trade|credentials JSON`.
Result<std::string> run_encode(const Arguments& args);
// `instance check|admit|properties CONFIG`, `instance record CONFIG ID`, `instance tf-duru LABEL`, `instance
// tf-feed TEXT`, `instance journal --data-dir D RECORD EVENT`, and `instance session CONFIG CANDLES JOURNAL
// COMMANDS`, which prints one line per answer of the engine session.
Result<std::string> run_instance(const Arguments& args);
// `instance takeover ID --data-dir D` (the option anywhere): the ownership check of the stored instance,
// {"ok":true} when it passes.
Result<nlohmann::json> run_instance_takeover(const Arguments& args);
// `instance dispatch ID BAR INTENTS --data-dir D` (the option anywhere): the intents of the file INTENTS (an
// array of intent records) dispatched for the candle of the file BAR; `instance bracket ID --data-dir D`: the
// bracket maintained around the instance's fill summary at the market's price. Each prints the instance as
// stored after.
Result<nlohmann::json> run_instance_dispatch(const Arguments& args);
Result<nlohmann::json> run_instance_bracket(const Arguments& args);
Result<nlohmann::json> run_instance_feedback(const Arguments& args);
// `instance warmup-history --data-dir D ID CHART_SYMBOL` (the option anywhere): the requested datasets of the
// stored instance, each {"bars":[[open_time,open,high,low,close,volume,close_time],...],"currency","min_tick",
// "symbol","timeframe","timezone"}.
Result<nlohmann::json> run_instance_warmup_history(const Arguments& args);

}  // namespace duru::trader::probe
