// The probe's decode area: reads a wire record from JSON text with the record's own reader and prints it.
#include <nlohmann/json.hpp>

#include "common/canonical_json.hpp"
#include "common/json_reading.hpp"
#include "probe_areas.hpp"
#include "wire/account_input_json.hpp"
#include "wire/cancel_order_request.hpp"
#include "wire/cancel_tpsl_request.hpp"
#include "wire/field_kinds.hpp"
#include "wire/order_request.hpp"
#include "wire/set_tpsl_request.hpp"

namespace duru::trader::probe {

namespace {

// Takes the reader's result unopened, so each kind in run_decode fits on one line and a failed
// read is passed on from here. Reader and writer must name the same Record, or the template does
// not compile.
template <class Record>
Result<std::string> print(Result<Record> record, nlohmann::json (*print_json)(const Record&)) {
  if (!record) return std::move(record).error();
  return canonical_json(print_json(*record));
}

// Two steps instead of one record reader: the text is first read as JSON, then that value as a
// decimal. The output is a JSON string, so the decimal's text is printed in quotes.
Result<std::string> decode_decimal_text_value(std::string_view text) {
  DURU_TRY_ASSIGN(nlohmann::json value, read_json_text(text));
  DURU_TRY_ASSIGN(Decimal decimal, decode_decimal_text(value));
  return canonical_json(decimal.to_string());
}

}  // namespace

// The JSON text is handed to the chosen reader unparsed, so each kind's own reader decides what it
// accepts. A new kind needs a reader from text and a matching print function.
Result<std::string> run_decode(const Arguments& args) {
  if (args.size() != 2) {
    return EngineError("usage: decode order|tpsl|cancel|cancel-tpsl|account|decimal-text JSON");
  }
  const std::string& kind = args[0];
  const std::string& text = args[1];
  if (kind == "order") return print(order_request_from_json_text(text), order_request_print_json);
  if (kind == "tpsl") return print(set_tpsl_request_from_json_text(text), set_tpsl_request_print_json);
  if (kind == "cancel") return print(cancel_order_request_from_json_text(text), cancel_order_request_print_json);
  if (kind == "cancel-tpsl") return print(cancel_tpsl_request_from_json_text(text), cancel_tpsl_request_print_json);
  if (kind == "account") return print(account_input_from_json_text(text), account_input_print_json);
  if (kind == "decimal-text") return decode_decimal_text_value(text);
  return EngineError("unknown decode kind '" + kind + "'");
}

}  // namespace duru::trader::probe
