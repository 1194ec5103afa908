// The probe's broker operations on protections and the offline bar fixture, each over the ledger of the
// data directory with the program's adapters and market data.
#include <nlohmann/json.hpp>

#include "broker/durable_protection.hpp"
#include "broker/offline_bar_fixture.hpp"
#include "broker/protection_settlement.hpp"
#include "broker/request_fields.hpp"
#include "common/json_members.hpp"
#include "ledger/ledger.hpp"
#include "probe_broker_protections.hpp"
#include "scheduler/session_json.hpp"

namespace duru::trader::probe {

// The request is passed on unread, so its fields are checked by the placement itself.
Result<nlohmann::json> run_protect(Ledger& ledger, const nlohmann::json& input) {
  return place_protection(make_broker_context(ledger), input);
}

// The record is updated in place, hence the copy of the const input. Both the fills and the
// changed record are returned, and the record is put in the answer only after the call.
Result<nlohmann::json> run_reconcile_protection(Ledger& ledger, const nlohmann::json& input) {
  nlohmann::json protection = input;
  DURU_TRY_ASSIGN(const std::vector<nlohmann::json> fills,
                  reconcile_protection(make_broker_context(ledger), protection));
  return nlohmann::json{{"fills", fills}, {"protection", protection}};
}

Result<nlohmann::json> run_cancel_protection(Ledger& ledger, const nlohmann::json& input) {
  nlohmann::json protection = input;
  // The call yields no value of its own; its effect shows in the copy, which is returned only on
  // success.
  DURU_TRY(cancel_protection(make_broker_context(ledger), protection));
  return protection;
}

Result<nlohmann::json> run_step_offline_fixture(Ledger& ledger, const nlohmann::json& input) {
  DURU_TRY_ASSIGN(const std::string_view account_id, require_text_field(input, "account_id"));
  DURU_TRY_ASSIGN(const std::string_view symbol, require_text_field(input, "symbol"));
  DURU_TRY_ASSIGN(const std::string_view market, require_text_field(input, "market"));
  const nlohmann::json* row = find_member(input, "bar");
  // The size must be exactly six, because the fixed indexes below read elements 0 to 5 of a const
  // array, where an index past the end is undefined behaviour.
  if (row == nullptr || !row->is_array() || row->size() != 6) {
    return EngineError("bar must be [time, open, high, low, close, volume]");
  }
  // Names the positions of the row so the ordinary candle reader can be used: [1000, 1, 3, 0.5, 2,
  // 10] becomes timestamp 1000, open 1, high 3, low 0.5, close 2 and volume 10. The types of the
  // elements are left to that reader.
  const nlohmann::json candle = {{"timestamp", (*row)[0]}, {"open", (*row)[1]},  {"high", (*row)[2]},
                                 {"low", (*row)[3]},       {"close", (*row)[4]}, {"volume", (*row)[5]}};
  DURU_TRY_ASSIGN(const Candle bar, candle_from_json(candle));
  DURU_TRY(step_offline_fixture(ledger, std::string(account_id), std::string(symbol), std::string(market), bar));
  // Stepping gives no record to print, so an empty object stands for success.
  return nlohmann::json::object();
}

}  // namespace duru::trader::probe
