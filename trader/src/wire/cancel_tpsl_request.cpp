// Reading and printing the protection cancellation request.
#include "wire/cancel_tpsl_request.hpp"

#include <array>
#include <ostream>

#include "wire/record_reader.hpp"

namespace duru::trader {

namespace {

// Describes the protection cancellation as one table that both readers and the printer go through,
// so reading and printing agree on the fields. Row order is the array shape: the two client order
// IDs hold indexes 0 and 1, and exchange comes at index 2. The four leg IDs are all optional, so a
// body naming just one leg still reads. An absent position_side stays distinct from "none", which
// reads as Both.
constexpr std::array<RecordField<CancelTpSlRequest>, 13> kFields{{
    field<&CancelTpSlRequest::take_profit_client_order_id>("take_profit_client_order_id"),
    field<&CancelTpSlRequest::stop_loss_client_order_id>("stop_loss_client_order_id"),
    field<&CancelTpSlRequest::exchange>("exchange", true),
    field<&CancelTpSlRequest::symbol>("symbol", true),
    field<&CancelTpSlRequest::asset_type>("asset_type", true),
    field<&CancelTpSlRequest::position_side>("position_side"),
    field<&CancelTpSlRequest::take_profit_order_id>("take_profit_order_id"),
    field<&CancelTpSlRequest::stop_loss_order_id>("stop_loss_order_id"),
    field<&CancelTpSlRequest::api_key>("api_key"),
    field<&CancelTpSlRequest::secret_key>("secret_key"),
    field<&CancelTpSlRequest::passphrase>("passphrase"),
    field<&CancelTpSlRequest::testnet>("testnet"),
    field<&CancelTpSlRequest::account_id>("account_id"),
}};
constexpr RecordTable<CancelTpSlRequest> kTable{"CancelTpSlRequest", kFields};

}  // namespace

// The value is taken as the function's own and moved on, so a caller that still needs its JSON
// passes a copy.
Result<CancelTpSlRequest> cancel_tpsl_request_from_json(nlohmann::json value) {
  return read_record(kTable, record_input_from_value(std::move(value)));
}

Result<CancelTpSlRequest> cancel_tpsl_request_from_json_text(std::string_view text) { return read_record_text(kTable, text); }

nlohmann::json cancel_tpsl_request_print_json(const CancelTpSlRequest& request) { return print_record(kTable, request); }

std::ostream& operator<<(std::ostream& out, const CancelTpSlRequest& request) {
  return write_print_form(out, cancel_tpsl_request_print_json(request));
}

}  // namespace duru::trader
