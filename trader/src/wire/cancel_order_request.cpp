// Reading and printing the order cancellation request.
#include "wire/cancel_order_request.hpp"

#include <array>
#include <ostream>

#include "wire/record_reader.hpp"

namespace duru::trader {

namespace {

// Lists the cancellation's fields once, in a table that the value reader, the text reader and the
// printer all share. The order of the rows is the array shape, so the optional client_order_id at
// index 0 comes ahead of the required exchange at index 1, and moving a row changes what an array
// body means. The credential members are SecretText, so plain field rows are enough to print them
// redacted.
constexpr std::array<RecordField<CancelOrderRequest>, 11> kFields{{
    field<&CancelOrderRequest::client_order_id>("client_order_id"),
    field<&CancelOrderRequest::exchange>("exchange", true),
    field<&CancelOrderRequest::symbol>("symbol", true),
    field<&CancelOrderRequest::asset_type>("asset_type", true),
    field<&CancelOrderRequest::order_id>("order_id", true),
    field<&CancelOrderRequest::order_kind>("order_kind"),
    field<&CancelOrderRequest::api_key>("api_key"),
    field<&CancelOrderRequest::secret_key>("secret_key"),
    field<&CancelOrderRequest::passphrase>("passphrase"),
    field<&CancelOrderRequest::testnet>("testnet"),
    field<&CancelOrderRequest::account_id>("account_id"),
}};
constexpr RecordTable<CancelOrderRequest> kTable{"CancelOrderRequest", kFields};

}  // namespace

Result<CancelOrderRequest> cancel_order_request_from_json(nlohmann::json value) {
  return read_record(kTable, record_input_from_value(std::move(value)));
}

Result<CancelOrderRequest> cancel_order_request_from_json_text(std::string_view text) { return read_record_text(kTable, text); }

nlohmann::json cancel_order_request_print_json(const CancelOrderRequest& request) { return print_record(kTable, request); }

// Streams the redacted form rather than the members, so logging a request does not write out its
// keys.
std::ostream& operator<<(std::ostream& out, const CancelOrderRequest& request) {
  return write_print_form(out, cancel_order_request_print_json(request));
}

}  // namespace duru::trader
