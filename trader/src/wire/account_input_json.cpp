// Reading and printing the account body.
#include "wire/account_input_json.hpp"

#include <array>
#include <ostream>

#include "wire/record_reader.hpp"

namespace duru::trader {

namespace {

constexpr std::array<RecordField<AccountInput>, 7> kFields{{
    field<&AccountInput::name>("name", true),
    field<&AccountInput::exchange>("exchange", true),
    field<&AccountInput::environment>("environment"),
    field<&AccountInput::enabled>("enabled"),
    secret_field<&AccountInput::api_key>("api_key"),
    secret_field<&AccountInput::secret_key>("secret_key"),
    secret_field<&AccountInput::passphrase>("passphrase"),
}};

// The ledger's own key matching, so that the account body and the ledger agree on what each key names.
std::size_t field_of_key(std::string_view key) { return static_cast<std::size_t>(account_input_field_id(key)); }

constexpr RecordTable<AccountInput> kTable{"AccountInput", kFields, field_of_key};

}  // namespace

Result<AccountInput> account_input_from_json(nlohmann::json value) {
  return read_record(kTable, record_input_from_value(std::move(value)));
}

Result<AccountInput> account_input_from_json_text(std::string_view text) { return read_record_text(kTable, text); }

nlohmann::json account_input_print_json(const AccountInput& input) { return print_record(kTable, input); }

std::ostream& operator<<(std::ostream& out, const AccountInput& input) {
  return write_print_form(out, account_input_print_json(input));
}

}  // namespace duru::trader
