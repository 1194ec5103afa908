// Exchange accounts: created, changed, listed, loaded with their credentials, pinned by a revision, deleted.
//
// An account row holds the shown part (AccountPublic, as its stored text) and the credentials sealed under
// the master key. The credentials leave this module only inside a LoadedAccount, which the broker uses to
// talk to the venue and drops; nothing here writes a credential to a record, an event, an error or a log.
// Each step below takes the ledger lock on its own, so an operation as a whole is not atomic: an instance or
// order created between an operation's checks and its write is not seen, and keeping such sequences apart is
// the callers' business.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ledger/account_input.hpp"
#include "ledger/account_public.hpp"
#include "ledger/api_credentials.hpp"

namespace duru::trader {

class Ledger;

// An account with its opened credentials. Deliberately without a printed or JSON form.
struct LoadedAccount {
  AccountPublic account;
  ApiCredentials credentials;
};

// Creates an account (no id) or changes the account `id`. The checks run in this order, and the first that
// fails ends the operation with nothing written:
//   exchange (ASCII lower-cased, then one of the five names): "unsupported exchange";
//   environment exactly "demo", "live" or "offline": "unsupported environment";
//   name not blank once trimmed and at most 160 bytes as given: "account name is required";
//   for a change: the account holds no symbol lock ("account belongs to a running or unresolved instance"),
//     every order of the account is cancelled, rejected or filled ("account has unresolved orders; do not
//     change credentials"), every protection of the account is cancelled ("account has active/unresolved
//     protection"), the account loads ("account not found" and the opening errors), its exchange and
//     environment stay ("exchange and environment cannot change; create a separate account"); an empty
//     api_key or secret_key and an absent passphrase keep the stored ones;
//   unless offline: api_key and secret_key not blank ("exchange credentials required"), no control character
//     in any credential ("invalid credential characters"), a passphrase for okx and bitget ("passphrase
//     required").
// The stored part carries the trimmed name, is enabled as the input says, and masks the API key.
Result<AccountPublic> upsert_account(Ledger& ledger, const std::optional<std::string>& id, const AccountInput& input);

// Refused while the account holds a symbol lock ("account has an active or unresolved instance"), has an
// order that is not cancelled, rejected or filled ("account has unresolved orders"), or a protection that is
// not cancelled ("account has active/unresolved protection"). An unknown id is no error. The account's
// records stay.
Status delete_account(Ledger& ledger, const std::string& id);

// The account with its credentials opened: "account not found", the stored text's reading errors, or the
// opening errors of the sealed secret.
Result<LoadedAccount> load_account(Ledger& ledger, const std::string& id);

// Every account's shown part, in ascending byte order of id; secrets are not read.
Result<std::vector<AccountPublic>> list_accounts(Ledger& ledger);

// 64 lower-case hex digits: SHA-256 of the stored public text's bytes followed by the sealed secret's bytes.
// Every store seals with a fresh nonce, so storing the same input again changes it.
Result<std::string> compute_account_revision(Ledger& ledger, const std::string& id);

}  // namespace duru::trader
