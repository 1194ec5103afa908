// The probe's encode area: builds a result record (or credentials) from a JSON object holding its fields and
// prints exactly what the record's writer gives. Decimals are given as decimal text, so the scale is kept;
// optional fields may be null or left out.
#include <nlohmann/json.hpp>

#include "common/canonical_json.hpp"
#include "ledger/api_credentials.hpp"
#include "probe_areas.hpp"
#include "wire/result_record_tables.hpp"
#include "wire/result_records_json.hpp"

namespace duru::trader::probe {

namespace {

template <class Record>
Result<std::string> encode(const RecordTable<Record>& table, nlohmann::json (*write)(const Record&),
                           std::string_view text) {
  DURU_TRY_ASSIGN(RecordInput input, record_input_from_text(text));
  DURU_TRY_ASSIGN(const Record record, read_record(table, std::move(input)));
  return canonical_json(write(record));
}

Result<std::vector<ExchangeBalance>> balance_list(nlohmann::json& list) {
  if (!list.is_array()) return invalid_type(list, "a sequence");
  std::vector<ExchangeBalance> balances;
  for (nlohmann::json& element : list) {
    DURU_TRY_ASSIGN(ExchangeBalance balance,
                    read_record(exchange_balance_table(), record_input_from_value(std::move(element))));
    balances.push_back(std::move(balance));
  }
  return balances;
}

// {"exchange": text, "spot": [balance, ...], "futures": [balance, ...], "unified": boolean}, all required.
Result<std::string> encode_balances(std::string_view text) {
  DURU_TRY_ASSIGN(RecordInput input, record_input_from_text(text));
  if (!input.is_object) return invalid_type(input.value, "struct AccountBalances");
  AccountBalances balances;
  std::vector<bool> given(4, false);
  for (auto& [key, value] : input.members) {
    if (key == "exchange") {
      DURU_TRY(decode_into(balances.exchange, value));
      given[0] = true;
    } else if (key == "spot") {
      DURU_TRY_ASSIGN(balances.spot, balance_list(value));
      given[1] = true;
    } else if (key == "futures") {
      DURU_TRY_ASSIGN(balances.futures, balance_list(value));
      given[2] = true;
    } else if (key == "unified") {
      DURU_TRY(decode_into(balances.unified, value));
      given[3] = true;
    }
  }
  const char* const keys[] = {"exchange", "spot", "futures", "unified"};
  for (std::size_t i = 0; i < given.size(); ++i) {
    if (!given[i]) return missing_field(keys[i]);
  }
  return canonical_json(account_balances_to_json(balances));
}

// Read with the ledger's own reader of the credentials text; the text keeps its fixed key order, so it is
// printed as the writer gives it.
Result<std::string> encode_credentials(std::string_view text) {
  DURU_TRY_ASSIGN(const ApiCredentials credentials, read_api_credentials_json(text));
  std::string out;
  write_api_credentials_json(credentials, out);
  return out;
}

}  // namespace

Result<std::string> run_encode(const Arguments& args) {
  if (args.size() != 2) {
    return EngineError("usage: encode balance|balances|position|open-order|protection|trade|credentials JSON");
  }
  const std::string& kind = args[0];
  const std::string& text = args[1];
  if (kind == "balance") return encode(exchange_balance_table(), exchange_balance_to_json, text);
  if (kind == "balances") return encode_balances(text);
  if (kind == "position") return encode(exchange_position_table(), exchange_position_to_json, text);
  if (kind == "open-order") return encode(open_order_table(), open_order_to_json, text);
  if (kind == "protection") return encode(protection_order_table(), protection_order_to_json, text);
  if (kind == "trade") return encode(trade_history_entry_table(), trade_history_entry_to_json, text);
  if (kind == "credentials") return encode_credentials(text);
  return EngineError("unknown encode kind '" + kind + "'");
}

}  // namespace duru::trader::probe
