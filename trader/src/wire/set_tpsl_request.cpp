// Reading and printing the protection request.
#include "wire/set_tpsl_request.hpp"

#include <array>
#include <ostream>

#include "wire/record_reader.hpp"

namespace duru::trader {

namespace {

// One table ties each JSON name to its struct member, and both directions run through it: the two
// readers turn a JSON value or its text into a request, and the print functions turn a request
// back into JSON. The row order is the order of the array shape, so moving a row changes what an
// array element means. The four rows marked true are the members that are not optional in the
// struct.
constexpr std::array<RecordField<SetTpSlRequest>, 17> kFields{{
    field<&SetTpSlRequest::take_profit_client_order_id>("take_profit_client_order_id"),
    field<&SetTpSlRequest::stop_loss_client_order_id>("stop_loss_client_order_id"),
    field<&SetTpSlRequest::exchange>("exchange", true),
    field<&SetTpSlRequest::symbol>("symbol", true),
    field<&SetTpSlRequest::asset_type>("asset_type", true),
    field<&SetTpSlRequest::side>("side", true),
    field<&SetTpSlRequest::quantity>("quantity"),
    field<&SetTpSlRequest::quantity_unit>("quantity_unit"),
    field<&SetTpSlRequest::take_profit_order_type>("take_profit_order_type"),
    field<&SetTpSlRequest::take_profit_price>("take_profit_price"),
    field<&SetTpSlRequest::stop_loss_price>("stop_loss_price"),
    field<&SetTpSlRequest::position_side>("position_side"),
    field<&SetTpSlRequest::api_key>("api_key"),
    field<&SetTpSlRequest::secret_key>("secret_key"),
    field<&SetTpSlRequest::passphrase>("passphrase"),
    field<&SetTpSlRequest::testnet>("testnet"),
    field<&SetTpSlRequest::account_id>("account_id"),
}};
constexpr RecordTable<SetTpSlRequest> kTable{"SetTpSlRequest", kFields};

}  // namespace

Result<SetTpSlRequest> set_tpsl_request_from_json(nlohmann::json value) {
  return read_record(kTable, record_input_from_value(std::move(value)));
}

Result<SetTpSlRequest> set_tpsl_request_from_json_text(std::string_view text) { return read_record_text(kTable, text); }

nlohmann::json set_tpsl_request_print_json(const SetTpSlRequest& request) { return print_record(kTable, request); }

// Streams the same JSON that set_tpsl_request_print_json returns, so what is redacted there is
// redacted in the stream too.
std::ostream& operator<<(std::ostream& out, const SetTpSlRequest& request) {
  return write_print_form(out, set_tpsl_request_print_json(request));
}

}  // namespace duru::trader
