// Matching the keys of an account input.
#include "ledger/account_input.hpp"

#include <array>

#include "common/wipe.hpp"

namespace duru::trader {

// Runs for each copy of the record, so each wipes its own texts. The passphrase is touched only
// when one is present.
AccountInput::~AccountInput() {
  wipe_text(api_key);
  wipe_text(secret_key);
  if (passphrase) wipe_text(*passphrase);
}

int account_input_field_id(std::string_view key) {
  // The position in this list is the returned number, so reordering the keys changes what callers
  // receive; the size of the list stands for an unknown key.
  static constexpr std::array<std::string_view, 7> kKeys = {"name",    "exchange",   "environment", "enabled",
                                                             "api_key", "secret_key", "passphrase"};
  for (std::size_t i = 0; i < kKeys.size(); ++i) {
    if (key == kKeys[i]) return static_cast<int>(i);
  }
  return static_cast<int>(kKeys.size());
}

}  // namespace duru::trader
