// An exchange account's API credentials, and their JSON text: the plaintext the ledger seals.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "support/error.hpp"

namespace duru::trader {

// The three secrets of an exchange account. The texts are wiped when the record is destroyed; they never
// reach a log, an error or a record in the clear.
struct ApiCredentials {
  std::string api_key;
  std::string secret_key;
  std::optional<std::string> passphrase;  // needed by some venues only

  ApiCredentials() = default;
  ApiCredentials(std::string api, std::string secret, std::optional<std::string> phrase)
      : api_key(std::move(api)), secret_key(std::move(secret)), passphrase(std::move(phrase)) {}
  ApiCredentials(const ApiCredentials&) = default;
  ApiCredentials(ApiCredentials&&) noexcept = default;
  ApiCredentials& operator=(const ApiCredentials&) = default;
  ApiCredentials& operator=(ApiCredentials&&) noexcept = default;
  ~ApiCredentials();

  friend bool operator==(const ApiCredentials&, const ApiCredentials&) = default;
};

// Prints {"api_key":"<redacted>","secret_key":"<redacted>","passphrase":"<redacted>"}: an empty credential as
// "", a missing passphrase as null, and never a credential's text.
std::ostream& operator<<(std::ostream& out, const ApiCredentials& credentials);

// Appends {"api_key":…,"secret_key":…,"passphrase":…|null}: compact, this key order, passphrase always present.
void write_api_credentials_json(const ApiCredentials& credentials, std::string& out);

// Reads the credentials text: an object ("api_key" and "secret_key" required, "passphrase" absent or null
// for none, other keys ignored, a field given twice refused) or an array of the three values in field order.
// Errors name the field and the kind of value found, never a value.
Result<ApiCredentials> read_api_credentials_json(std::string_view text);

}  // namespace duru::trader
