// The part of an exchange account that may be shown: what listings, snapshots and API answers carry.
//
// The credentials are never part of it: the accounts table keeps them sealed in a separate column, and only
// the ledger's own load opens them. The mask says whether an API key is stored without showing any of it.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "support/error.hpp"

namespace duru::trader {

// Four U+2022 bullets: the mask of an account with a stored API key.
inline constexpr std::string_view kApiKeyMask = "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2";
// The mask of an account whose stored API key is empty.
inline constexpr std::string_view kOfflineMask = "offline";

struct AccountPublic {
  std::string id;
  std::string name;         // trimmed
  std::string exchange;     // one of the five stored venue names
  std::string environment;  // "demo", "live" or "offline"
  bool enabled = true;
  std::string api_key_masked;

  friend bool operator==(const AccountPublic&, const AccountPublic&) = default;
};

// The stored text: compact JSON with the members in the order id, name, exchange, environment, enabled,
// api_key_masked.
std::string account_public_json_text(const AccountPublic& account);

// The same six members as a JSON value (its keys come out sorted when written).
nlohmann::json account_public_to_json(const AccountPublic& account);

// Reads a stored text: an object with all six members (unknown members ignored; "missing field `id`",
// "duplicate field `id`", "invalid type: integer, expected a string"), or the six values as an array in the
// stored order.
Result<AccountPublic> read_account_public_json(std::string_view text);

}  // namespace duru::trader
