// Exchange accounts and their safety rules.
#include "ledger/accounts.hpp"

#include <array>

#include <nlohmann/json.hpp>

#include "common/exchange_name.hpp"
#include "common/secure_random.hpp"
#include "ledger/ledger.hpp"
#include "ledger/record_filters.hpp"
#include "ledger/record_index.hpp"
#include "ledger/records.hpp"
#include "ledger/sealed_secret.hpp"
#include "ledger/symbol_locks.hpp"
#include "support/sha256.hpp"
#include "support/text_trim.hpp"
#include "support/unicode.hpp"

namespace duru::trader {
namespace {

// Keeps each exchange account as one row with two columns, the shown JSON text and the sealed
// credentials, and guards the operations that could upset running trading. Changing and deleting
// both pass through the same settled check over symbol locks, orders and protections before they
// touch the row. A change then loads the stored account, merges its credentials with the input,
// validates them, seals them again and writes both columns together. Reads copy raw columns out
// under the ledger lock and parse or decrypt afterwards. The revision hashes those raw columns, so
// it needs no decryption.
constexpr std::size_t kMaxNameBytes = 160;

// The values are bound by position, so the table's columns must stay in the order id, public,
// secret. On a conflict both columns are replaced in one statement, so a row cannot pair a new
// public text with an old secret.
constexpr const char* kUpsertAccount =
    "INSERT INTO accounts VALUES(?1,?2,?3) ON CONFLICT(id) DO UPDATE SET public=excluded.public,"
    "secret=excluded.secret";
constexpr const char* kDeleteAccount = "DELETE FROM accounts WHERE id=?1";
// read_row fetches these columns by index, 0 for public and 1 for secret, so a change of order
// here must be made there too.
constexpr const char* kSelectAccount = "SELECT public,secret FROM accounts WHERE id=?1";
constexpr const char* kListAccounts = "SELECT public FROM accounts ORDER BY id";

// One row as stored: the text is still unparsed and the secret still sealed, which lets loading
// and the revision share one read.
struct StoredRow {
  std::string public_text;
  std::vector<unsigned char> secret;
};

Result<StoredRow> read_row(Ledger& ledger, const std::string& id) {
  return ledger.locked([&](SqliteConnection& db) -> Result<StoredRow> {
    DURU_TRY_ASSIGN(Statement statement, db.prepare(kSelectAccount));
    DURU_TRY(statement.bind_text(1, id));
    DURU_TRY_ASSIGN(const bool row, statement.step());
    if (!row) return EngineError("account not found");
    // Both columns are copied into owned values, so callers can use them after the statement and
    // the lock are gone.
    return StoredRow{statement.column_text(0), statement.column_blob(1)};
  });
}

// True when a record of the account (its "account_id" the same text) has a "status" outside `settled`; a
// record of the account without a text status counts as unsettled. The unsettled records of the kind are
// found through their index; `settled` holds the same words.
template <std::size_t N>
Result<bool> has_unsettled_record(Ledger& ledger, const char* kind, const std::string& account,
                                  const std::array<std::string_view, N>& settled) {
  DURU_TRY_ASSIGN(const std::vector<nlohmann::json> records, list_unsettled_records(ledger, kind));
  for (const nlohmann::json& record : records) {
    if (!member_text_equals(record, "account_id", account)) continue;
    bool is_settled = false;
    // The status must equal one of the settled words. An order with status "filled" is passed
    // over, while a protection with that status counts as unsettled, since its list holds only
    // "cancelled".
    for (std::string_view word : settled) is_settled = is_settled || member_text_equals(record, "status", word);
    if (!is_settled) return true;
  }
  return false;
}

constexpr std::array<std::string_view, 3> kSettledOrder = {"cancelled", "rejected", "filled"};
constexpr std::array<std::string_view, 1> kSettledProtection = {"cancelled"};

// Checks the account's locks, orders and protections with the operation's own messages.
Status check_account_settled(Ledger& ledger, const std::string& id, const char* locked, const char* orders) {
  // Locks are checked first, so an account with both a lock and an open order reports the lock.
  // The protection message is the same for both operations and therefore is not a parameter.
  DURU_TRY_ASSIGN(const bool has_locks, account_has_locks(ledger, id));
  if (has_locks) return EngineError(locked);
  DURU_TRY_ASSIGN(const bool open_orders, has_unsettled_record(ledger, "orders", id, kSettledOrder));
  if (open_orders) return EngineError(orders);
  DURU_TRY_ASSIGN(const bool open_protections, has_unsettled_record(ledger, "protections", id, kSettledProtection));
  if (open_protections) return EngineError("account has active/unresolved protection");
  return Status();
}

// A control character is a code point below U+0020 or from U+007F to U+009F. Text that is not UTF-8 is
// refused as well: it could not have come from a JSON request.
bool has_control_character(std::string_view text) {
  // The test needs code points, not bytes: U+00C0 is stored as C3 80, and its second byte alone
  // would look like a control character.
  const std::optional<std::u32string> chars = decode_utf8(text);
  if (!chars) return true;
  for (char32_t c : *chars) {
    if (c < 0x20 || (c >= 0x7f && c <= 0x9f)) return true;
  }
  return false;
}

Status check_credentials(const std::string& exchange, const ApiCredentials& credentials) {
  // Trimming serves only the blank test; the credentials keep their outer spaces. A trailing line
  // feed passes here and is refused by the control character test below.
  if (trim(credentials.api_key).empty() || trim(credentials.secret_key).empty()) {
    return EngineError("exchange credentials required");
  }
  if (has_control_character(credentials.api_key) || has_control_character(credentials.secret_key) ||
      (credentials.passphrase && has_control_character(*credentials.passphrase))) {
    return EngineError("invalid credential characters");
  }
  // The comparison is exact, so the exchange name must already be lower case. Other venues may
  // omit the passphrase, but one that is given has still been tested for control characters.
  if ((exchange == "okx" || exchange == "bitget") &&
      (!credentials.passphrase || trim(*credentials.passphrase).empty())) {
    return EngineError("passphrase required");
  }
  return Status();
}

// Changes only the bytes A to Z, whatever the locale: "OKX" becomes "okx", and bytes of multi-byte
// characters stay as they are.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

// Assembles the complete account in memory before the single write. Because that write replaces
// the secret as a whole, credentials the caller left out must be merged in before validation and
// sealing.
Result<AccountPublic> upsert_account(Ledger& ledger, const std::optional<std::string>& id, const AccountInput& input) {
  AccountPublic account;
  account.exchange = ascii_lower(input.exchange);
  DURU_TRY(validate_exchange_name(account.exchange));
  if (input.environment != "demo" && input.environment != "live" && input.environment != "offline") {
    return EngineError("unsupported environment");
  }
  account.environment = input.environment;
  const std::string_view name = trim(input.name);
  // The limit applies to the untrimmed input: 158 ASCII letters and three trailing spaces make 161
  // bytes and are refused.
  if (name.empty() || input.name.size() > kMaxNameBytes) return EngineError("account name is required");
  account.name = std::string(name);

  ApiCredentials credentials(input.api_key, input.secret_key, input.passphrase);
  if (id) {
    DURU_TRY(check_account_settled(ledger, *id, "account belongs to a running or unresolved instance",
                                   "account has unresolved orders; do not change credentials"));
    // An unknown id ends here, so a change cannot go on to create an account under an id the
    // caller supplied.
    DURU_TRY_ASSIGN(const LoadedAccount stored, load_account(ledger, *id));
    if (stored.account.exchange != account.exchange || stored.account.environment != account.environment) {
      return EngineError("exchange and environment cannot change; create a separate account");
    }
    // Only an empty key means "keep": a single space replaces the stored key and then fails the
    // blank test unless the account is offline. For the passphrase, absence means "keep", so an
    // empty one given explicitly replaces the stored one.
    if (credentials.api_key.empty()) credentials.api_key = stored.credentials.api_key;
    if (credentials.secret_key.empty()) credentials.secret_key = stored.credentials.secret_key;
    if (!credentials.passphrase) credentials.passphrase = stored.credentials.passphrase;
  }
  // Offline accounts are served by the paper broker: whatever credentials they carry are stored unchecked.
  if (account.environment != "offline") DURU_TRY(check_credentials(account.exchange, credentials));

  if (id) {
    account.id = *id;
  } else {
    DURU_TRY_ASSIGN(account.id, new_uuid_v4());
  }
  account.enabled = input.enabled;
  // The mask follows the merged key, so a change that leaves the key out still shows the stored
  // key's mask. Only an offline account can get here with an empty key.
  account.api_key_masked = std::string(credentials.api_key.empty() ? kOfflineMask : kApiKeyMask);

  DURU_TRY_ASSIGN(std::vector<unsigned char> sealed, seal_account_secret(ledger.master_key(), credentials));
  const std::string text = account_public_json_text(account);
  DURU_TRY(ledger.locked([&](SqliteConnection& db) -> Status {
    DURU_TRY_ASSIGN(Statement statement, db.prepare(kUpsertAccount));
    DURU_TRY(statement.bind_text(1, account.id));
    DURU_TRY(statement.bind_text(2, text));
    DURU_TRY(statement.bind_blob(3, sealed));
    return statement.run();
  }));
  return account;
}

Status delete_account(Ledger& ledger, const std::string& id) {
  // The same check as for a change, with wording that suits deletion; it must pass before the row
  // goes.
  DURU_TRY(check_account_settled(ledger, id, "account has an active or unresolved instance",
                                 "account has unresolved orders"));
  return ledger.locked([&](SqliteConnection& db) -> Status {
    DURU_TRY_ASSIGN(Statement statement, db.prepare(kDeleteAccount));
    DURU_TRY(statement.bind_text(1, id));
    return statement.run();
  });
}

Result<LoadedAccount> load_account(Ledger& ledger, const std::string& id) {
  DURU_TRY_ASSIGN(const StoredRow row, read_row(ledger, id));
  DURU_TRY_ASSIGN(AccountPublic account, read_account_public_json(row.public_text));
  DURU_TRY_ASSIGN(ApiCredentials credentials,
                  open_account_secret(ledger.master_key(), row.secret.data(), row.secret.size()));
  return LoadedAccount{std::move(account), std::move(credentials)};
}

Result<std::vector<AccountPublic>> list_accounts(Ledger& ledger) {
  // All texts are collected under the lock and parsed after it is released. One unreadable text
  // fails the whole listing instead of being left out.
  DURU_TRY_ASSIGN(const std::vector<std::string> texts,
                  ledger.locked([&](SqliteConnection& db) -> Result<std::vector<std::string>> {
                    DURU_TRY_ASSIGN(Statement statement, db.prepare(kListAccounts));
                    std::vector<std::string> out;
                    while (true) {
                      DURU_TRY_ASSIGN(const bool row, statement.step());
                      if (!row) break;
                      out.push_back(statement.column_text(0));
                    }
                    return out;
                  }));
  std::vector<AccountPublic> accounts;
  accounts.reserve(texts.size());
  for (const std::string& text : texts) {
    DURU_TRY_ASSIGN(AccountPublic account, read_account_public_json(text));
    accounts.push_back(std::move(account));
  }
  return accounts;
}

Result<std::string> compute_account_revision(Ledger& ledger, const std::string& id) {
  DURU_TRY_ASSIGN(const StoredRow row, read_row(ledger, id));
  std::string bytes = row.public_text;
  // The size is passed explicitly because the sealed bytes may contain zeros, which would end a C
  // string early.
  bytes.append(reinterpret_cast<const char*>(row.secret.data()), row.secret.size());
  return sha256_hex(bytes);
}

}  // namespace duru::trader
