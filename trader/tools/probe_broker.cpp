// The probe's broker area: `broker OP JSON --data-dir D`, the option anywhere; operations on accounts open
// the ledger of D as the program does, with the program's adapters and market data.
#include <nlohmann/json.hpp>

#include "broker/account_snapshot.hpp"
#include "broker/canonical_symbol.hpp"
#include "broker/client_order_id.hpp"
#include "broker/instrument_rules_document.hpp"
#include "broker/order_validation.hpp"
#include "broker/paper_fills.hpp"
#include "broker/order_status_map.hpp"
#include "broker/request_fields.hpp"
#include "common/decimal_fields.hpp"
#include "common/json_members.hpp"
#include "common/json_reading.hpp"
#include "ledger/ledger.hpp"
#include "ledger/paper_positions.hpp"
#include "probe_areas.hpp"
#include "probe_broker_orders.hpp"
#include "probe_broker_protections.hpp"
#include "probe_order_submission.hpp"

namespace duru::trader::probe {
namespace {

// An optional text member: absent or null gives none; any other non-text value is refused.
Result<std::optional<std::string>> optional_text(const nlohmann::json& input, std::string_view key) {
  const nlohmann::json* member = find_member(input, key);
  if (member == nullptr || member->is_null()) return std::optional<std::string>();
  if (!member->is_string()) return EngineError(std::string(key) + " must be text");
  return std::optional<std::string>(member->get<std::string>());
}

// The field reader hands back a view, which owns nothing, so the text is copied and the caller's
// string does not depend on how long the document lives.
Result<std::string> text_member(const nlohmann::json& input, std::string_view key) {
  DURU_TRY_ASSIGN(const std::string_view text, require_text_field(input, key));
  return std::string(text);
}

// Both filters are optional: an absent or null "symbol" or "asset_type" reaches the snapshot
// builder as an empty optional, while "account_id" is required.
Result<nlohmann::json> run_snapshot(Ledger& ledger, const nlohmann::json& input) {
  DURU_TRY_ASSIGN(const std::string account_id, text_member(input, "account_id"));
  DURU_TRY_ASSIGN(std::optional<std::string> symbol, optional_text(input, "symbol"));
  // Only a given symbol is normalized. The normalized form replaces the caller's spelling in the
  // same optional, and a symbol that fails normalization ends the operation before a broker
  // context is made.
  if (symbol) {
    DURU_TRY_ASSIGN(symbol, normalize_symbol(*symbol));
  }
  DURU_TRY_ASSIGN(const std::optional<std::string> asset_type, optional_text(input, "asset_type"));
  return build_account_snapshot(make_broker_context(ledger), account_id, symbol, asset_type);
}

// All three fields are required. The asset text becomes an AssetType here, so an unknown word is
// refused before the rules are loaded; the symbol is passed on as written, without the
// normalization that run_snapshot applies.
Result<nlohmann::json> run_rules(Ledger& ledger, const nlohmann::json& input) {
  DURU_TRY_ASSIGN(const std::string account_id, text_member(input, "account_id"));
  DURU_TRY_ASSIGN(const std::string symbol, text_member(input, "symbol"));
  DURU_TRY_ASSIGN(const std::string asset_text, text_member(input, "asset_type"));
  DURU_TRY_ASSIGN(const AssetType asset_type, asset_type_from_string(asset_text));
  return load_instrument_rules(make_broker_context(ledger), account_id, symbol, asset_type);
}

// The document goes to the validator whole. No field is checked here, so any refusal of a field
// comes from the validator itself.
Result<nlohmann::json> run_validate(Ledger& ledger, const nlohmann::json& input) {
  return validate_order_request(make_broker_context(ledger), input);
}

// {"order", "price" (decimal text), "time" (ms)}: the order after the fill.
Result<nlohmann::json> run_paper_fill(Ledger& ledger, const nlohmann::json& input) {
  const nlohmann::json* order = find_member(input, "order");
  const nlohmann::json* time = find_member(input, "time");
  // The lookup gives a null pointer for an absent member, so each pointer is tested before its
  // type is asked for.
  if (order == nullptr || !order->is_object()) return EngineError("order must be an object");
  // Only a JSON integer passes: 1700000000000 is accepted, while 1700000000000.0 and
  // "1700000000000" are refused, so the get below never rounds or converts text.
  if (time == nullptr || !time->is_number_integer()) return EngineError("time must be an integer");
  DURU_TRY_ASSIGN(const Decimal price, require_decimal_field(input, "price"));
  // The fill is applied to the order in place and the input is const, so a copy is taken. The copy
  // is returned only when the fill succeeds; on failure the caller gets just the error.
  nlohmann::json filled = *order;
  DURU_TRY(apply_paper_fill(ledger, filled, price, time->get<std::int64_t>()));
  return filled;
}

// Account, asset type and symbol are all required and go to the ledger lookup as written, with
// neither normalization nor conversion to an enumeration here.
Result<nlohmann::json> run_paper_position(Ledger& ledger, const nlohmann::json& input) {
  DURU_TRY_ASSIGN(const std::string account_id, text_member(input, "account_id"));
  DURU_TRY_ASSIGN(const std::string asset_type, text_member(input, "asset_type"));
  DURU_TRY_ASSIGN(const std::string symbol, text_member(input, "symbol"));
  return load_paper_positions(ledger, account_id, asset_type, symbol);
}

// Needs no ledger: the status follows from the venue's own word together with the ordered and
// filled quantities, both read as exact decimals.
Result<nlohmann::json> run_map_status(const nlohmann::json& input) {
  DURU_TRY_ASSIGN(const std::string native, text_member(input, "native"));
  DURU_TRY_ASSIGN(const Decimal ordered, require_decimal_field(input, "ordered"));
  DURU_TRY_ASSIGN(const Decimal filled, require_decimal_field(input, "filled"));
  return nlohmann::json(map_exchange_order_status(native, ordered, filled));
}

Result<nlohmann::json> run_client_order_id(const nlohmann::json& input) {
  DURU_TRY_ASSIGN(const std::string exchange, text_member(input, "exchange"));
  DURU_TRY_ASSIGN(const std::string account_id, text_member(input, "account_id"));
  DURU_TRY_ASSIGN(const std::string operation_id, text_member(input, "operation_id"));
  DURU_TRY_ASSIGN(const std::string suffix, text_member(input, "suffix"));
  // The codes come wrapped twice: the first star below opens the result, the second what it holds.
  // The error check must therefore stay ahead of the call.
  const auto& codes = configured_broker_codes();
  if (!codes) return codes.error();
  return nlohmann::json(make_client_order_id(**codes, exchange, account_id, operation_id, suffix));
}

// Given both for a wrong number of arguments and for an operation that matches no handler.
constexpr const char* kUsage =
    "usage: broker snapshot|rules|validate|paper-position|paper-fill|map-status|client-order-id|"
    "normalize-symbol JSON --data-dir D";

}  // namespace

// Runs from the cheapest check to the costliest: split off the data directory, count the
// arguments, read the JSON, answer the operations that need no ledger, choose a handler, and only
// then open the ledger.
Result<nlohmann::json> run_broker(const Arguments& all) {
  DURU_TRY_ASSIGN(const DataDirArguments split, take_data_dir(all));
  const Arguments& args = split.args;
  // Handled before the argument count because the two-argument rule below does not apply to it; it
  // receives the whole split, data directory included, and does its own reading.
  if (!args.empty() && args[0] == "submit") return run_submit(split);
  // With the option pair taken out, `snapshot {...} --data-dir D` leaves two arguments, the
  // operation and its JSON.
  if (args.size() != 2) return EngineError(kUsage);
  const std::string& op = args[0];
  // Read before the operation is looked up, so malformed JSON is reported even when the operation
  // is unknown too.
  DURU_TRY_ASSIGN(const nlohmann::json input, read_json_text(args[1]));
  if (op == "normalize-symbol") {
    // The argument is JSON, so the symbol needs its own quotes: "BTCUSDT" with them is a string,
    // while the bare word already fails as JSON above.
    if (!input.is_string()) return EngineError("normalize-symbol takes a JSON string");
    DURU_TRY_ASSIGN(const std::string symbol, normalize_symbol(input.get<std::string>()));
    return nlohmann::json(symbol);
  }
  if (op == "map-status") return run_map_status(input);
  if (op == "client-order-id") return run_client_order_id(input);

  using LedgerOperation = Result<nlohmann::json> (*)(Ledger&, const nlohmann::json&);
  // The names differ, so at most one test below sets the pointer, and null afterwards means no
  // match. A new handler must have this same signature to join the list.
  LedgerOperation run = nullptr;
  if (op == "snapshot") run = run_snapshot;
  if (op == "paper-position") run = run_paper_position;
  if (op == "rules") run = run_rules;
  if (op == "validate") run = run_validate;
  if (op == "paper-fill") run = run_paper_fill;
  if (op == "protect") run = run_protect;
  if (op == "reconcile") run = run_reconcile;
  if (op == "cancel") run = run_cancel;
  if (op == "order-fills") run = run_order_fills;
  if (op == "ingest-fill") run = run_ingest_fill;
  if (op == "reconcile-protection") run = run_reconcile_protection;
  if (op == "cancel-protection") run = run_cancel_protection;
  if (op == "step-offline-fixture") run = run_step_offline_fixture;
  // Tested before the ledger is opened, so an unknown operation does not touch the data directory.
  if (run == nullptr) return EngineError(kUsage);
  DURU_TRY_ASSIGN(const std::shared_ptr<Ledger> ledger, open_ledger(split.data_dir));
  // The shared pointer in this scope keeps the ledger alive until the handler returns; handlers
  // get only a reference.
  return run(*ledger, input);
}

}  // namespace duru::trader::probe
