// Reading and printing the order request.
#include "wire/order_request.hpp"

#include <array>
#include <ostream>

#include "wire/record_reader.hpp"

namespace duru::trader {

namespace {

// Serves reading and printing an order request from one table of its members. A JSON value or text
// is taken apart into a RecordInput and handed to read_record, and printing walks the same entries
// through their print functions. Entry order is the array form: exchange, at index 15, is the last
// required field, so an array needs at least 16 elements. Leaving out leverage keeps its initial
// 1, but an explicit null is refused because its member is not optional.
constexpr std::array<RecordField<OrderRequest>, 21> kFields{{
    field<&OrderRequest::client_order_id>("client_order_id"),
    field<&OrderRequest::symbol>("symbol", true),
    field<&OrderRequest::asset_type>("asset_type", true),
    field<&OrderRequest::side>("side", true),
    field<&OrderRequest::quantity>("quantity", true),
    field<&OrderRequest::quantity_unit>("quantity_unit"),
    field<&OrderRequest::leverage>("leverage"),
    field<&OrderRequest::margin_mode>("margin_mode"),
    field<&OrderRequest::position_side>("position_side"),
    field<&OrderRequest::action>("action"),
    field<&OrderRequest::order_type>("order_type"),
    field<&OrderRequest::price>("price"),
    field<&OrderRequest::trigger_price>("trigger_price"),
    field<&OrderRequest::trigger_direction>("trigger_direction"),
    field<&OrderRequest::auto_reverse>("auto_reverse"),
    field<&OrderRequest::exchange>("exchange", true),
    field<&OrderRequest::account_id>("account_id"),
    field<&OrderRequest::api_key>("api_key"),
    field<&OrderRequest::secret_key>("secret_key"),
    field<&OrderRequest::passphrase>("passphrase"),
    field<&OrderRequest::testnet>("testnet"),
}};
// With field_of_key left null, field_index compares a key with the entries one by one, exactly and
// case-sensitively.
constexpr RecordTable<OrderRequest> kTable{"OrderRequest", kFields};

}  // namespace

Result<OrderRequest> order_request_from_json(nlohmann::json value) {
  return read_record(kTable, record_input_from_value(std::move(value)));
}

Result<OrderRequest> order_request_from_json_text(std::string_view text) { return read_record_text(kTable, text); }

nlohmann::json order_request_print_json(const OrderRequest& request) { return print_record(kTable, request); }

// Streams the printed form rather than the members, so credentials come out redacted here too.
std::ostream& operator<<(std::ostream& out, const OrderRequest& request) {
  return write_print_form(out, order_request_print_json(request));
}

}  // namespace duru::trader
