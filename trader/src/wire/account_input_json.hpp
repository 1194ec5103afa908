// Reading the account body with which a user creates or changes an exchange account.
#pragma once

#include <iosfwd>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "ledger/account_input.hpp"
#include "support/error.hpp"

namespace duru::trader {

// Reads an AccountInput from a JSON array (fields by position) or object (fields by key); the value is
// consumed. Only name and exchange are required; a field with a default must be left out, not null, to get
// it. Every failure is one message of the JSON decoder's forms; the ledger's own checks come after.
Result<AccountInput> account_input_from_json(nlohmann::json value);
// The same from JSON text (a request body), where a key given twice is refused.
Result<AccountInput> account_input_from_json_text(std::string_view text);

// The printed form: every field under its key, the keys as "<redacted>" (an empty one as "").
nlohmann::json account_input_print_json(const AccountInput& input);
std::ostream& operator<<(std::ostream& out, const AccountInput& input);

}  // namespace duru::trader
