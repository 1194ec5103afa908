// Exchange accounts: the stored row, the validation order and messages, updates and deletion under their
// safety rules, listing and revisions.
#include "ledger/accounts.hpp"

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "ledger/records.hpp"
#include "ledger/sealed_secret.hpp"
#include "ledger/symbol_locks.hpp"
#include "support/sha256.hpp"
#include "support/text_trim.hpp"
#include "test_ledger.hpp"

namespace duru::trader::testing {
namespace {

using nlohmann::json;

// Four characters of three UTF-8 bytes each, so 12 bytes. The length check on the stored text
// relies on that difference.
const std::string kMask = "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2";

// The name is always "A" and "enabled" keeps its default. An empty key or secret and an absent
// passphrase mean "none given", which an update treats as "keep what is stored".
AccountInput input(std::string exchange, std::string environment, std::string api_key = "k",
                   std::string secret_key = "s", std::optional<std::string> passphrase = std::nullopt) {
  AccountInput in;
  in.name = "A";
  in.exchange = std::move(exchange);
  in.environment = std::move(environment);
  in.api_key = std::move(api_key);
  in.secret_key = std::move(secret_key);
  in.passphrase = std::move(passphrase);
  return in;
}

// Success becomes "ok", so a table can compare accepted and refused calls with one string, and a
// failed assertion prints the actual message.
template <class T>
std::string error_of(const Result<T>& r) {
  return r ? "ok" : r.error().to_string();
}
std::string error_of(const Status& s) { return s ? "ok" : s.error().to_string(); }

// Tests go through the ledger for the functions under test and open the same SQLite file
// separately through file() when they need to see or damage the stored row itself.
class AccountsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = scratch_dir("accounts");
    ledger_ = open_test_ledger(dir_);
    // A fatal failure in SetUp keeps the test body from running, so no test dereferences a null
    // ledger_.
    ASSERT_NE(ledger_, nullptr);
  }
  std::string file() const { return dir_ + "/ledger.sqlite3"; }

  // ASSERT macros need a function returning void, so a failure here is only recorded. The caller
  // then goes on with a default AccountPublic.
  AccountPublic create(const AccountInput& in) {
    Result<AccountPublic> created = upsert_account(*ledger_, std::nullopt, in);
    EXPECT_TRUE(created.ok()) << error_of(created);
    return created ? *created : AccountPublic{};
  }

  std::string dir_;
  std::shared_ptr<Ledger> ledger_;
};

TEST_F(AccountsTest, StoresThePublicTextAndOnlyTheSealedCredentials) {
  const AccountPublic account = create(input("binance", "live"));
  // The pattern is that of a version 4 UUID in lower case: the third group begins with 4 and the
  // fourth with 8, 9, a or b.
  EXPECT_TRUE(std::regex_match(account.id,
                               std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << account.id;
  RawDatabase raw(file());
  // The whole text is compared, so field order and spacing are fixed too. This matters because the
  // account revision is a hash over these bytes.
  EXPECT_EQ(raw.query("SELECT public FROM accounts"),
            R"({"id":")" + account.id +
                R"(","name":"A","exchange":"binance","environment":"live","enabled":true,"api_key_masked":")" + kMask +
                R"("})");
  // The credentials text checked further down is 50 bytes long, so sealing adds 28. A change to
  // either the text or the sealed layout shows up here.
  EXPECT_EQ(raw.query("SELECT length(secret) FROM accounts"), "78");
  // SQLite's length() counts characters for text and bytes for a blob. The mask makes the blob 8
  // longer (12 bytes against 4 characters), which proves the column holds text with the mask
  // unescaped; a blob column or an ASCII escape would give equal lengths.
  EXPECT_EQ(raw.query("SELECT length(CAST(public AS BLOB)) > length(public) FROM accounts"), "1");

  // The secret opens under the ledger's key and the fixed label into the credentials text.
  const std::string hex = raw.query("SELECT hex(secret) FROM accounts");
  // Two hex digits make one byte, so the loop steps by two to rebuild the sealed secret.
  std::vector<unsigned char> sealed;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    sealed.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  Result<ApiCredentials> opened = open_account_secret(ledger_->master_key(), sealed.data(), sealed.size());
  ASSERT_TRUE(opened.ok()) << error_of(opened);
  std::string text;
  write_api_credentials_json(*opened, text);
  EXPECT_EQ(text, R"({"api_key":"k","secret_key":"s","passphrase":null})");

  Result<LoadedAccount> loaded = load_account(*ledger_, account.id);
  ASSERT_TRUE(loaded.ok()) << error_of(loaded);
  EXPECT_EQ(loaded->account, account);
  EXPECT_EQ(loaded->credentials, ApiCredentials("k", "s", std::nullopt));
}

TEST_F(AccountsTest, ADistinctiveSecretReachesNoLedgerFile) {
  // The same secret is embedded in the key and the passphrase as well, so one search covers all
  // three credentials.
  const std::string secret = "Zq7-distinctive-secret-" + std::string(64, 'x') + "-9Kp";
  const AccountPublic account = create(input("okx", "demo", "key-" + secret, secret, "phrase-" + secret));
  // Empty credentials keep the stored ones, so this rename stores the row again without giving the
  // secret a second time. The revision call after it reads the row as well.
  AccountInput rename = input("okx", "demo", "", "");
  rename.name = "B";
  ASSERT_TRUE(upsert_account(*ledger_, account.id, rename).ok());
  ASSERT_TRUE(compute_account_revision(*ledger_, account.id).ok());
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    const std::string name = entry.path().filename().string();
    // Matching by prefix takes in the files SQLite puts beside the database, such as a journal or
    // write-ahead log, where row content could also appear.
    if (name.rfind("ledger.sqlite3", 0) != 0) continue;
    ++files;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // The first 24 characters are the readable prefix and one 'x', enough to detect the secret
    // even if only its beginning were written.
    EXPECT_EQ(bytes.str().find(secret.substr(0, 24)), std::string::npos) << name;
  }
  // Without this the test would pass if no file matched and nothing had been searched.
  EXPECT_GE(files, 1);
}

// Rows with two faults fix the order of the checks, since only the first fault is reported:
// exchange, environment, name, missing key or secret, forbidden characters, missing passphrase.
// For example, "Gate.io" with "Live" reports the exchange, and a tab in an OKX key is reported
// before the absent passphrase.
TEST_F(AccountsTest, ValidatesInTheFixedOrder) {
  struct Case {
    const char* what;
    AccountInput in;
    const char* error;  // nullptr: stored
  };
  // Two blanks on each side of 156 letters make exactly 160 bytes, which is accepted and stored
  // trimmed to 156. The other name is one byte over.
  const std::string name160 = "  " + std::string(156, 'n') + "  ";
  const std::string name161 = std::string(161, 'n');
  auto named = [](AccountInput in, std::string name) {
    in.name = std::move(name);
    return in;
  };
  // Exchange names are accepted in capitals but environment names are not. Offline accounts skip
  // the credential checks, so an empty key, a tab or a missing OKX passphrase is stored. Control
  // characters are refused even as UTF-8 sequences (U+0085), while a no-break space is allowed;
  // its literal is split because the hex escape would otherwise swallow the "b".
  const std::vector<Case> cases = {
      {"capital exchange", input("OKX", "live", "k", "s", "p"), nullptr},
      {"alias", input("Gate.io", "Live"), "unsupported exchange"},
      {"unknown venue before a bad name", named(input("kraken", "live"), ""), "unsupported exchange"},
      {"capital environment", named(input("binance", "Live"), ""), "unsupported environment"},
      {"blank name", named(input("binance", "live", ""), " \t "), "account name is required"},
      {"161 bytes", named(input("binance", "live", ""), name161), "account name is required"},
      {"160 bytes with blanks", named(input("binance", "live"), name160), nullptr},
      {"offline without credentials", input("binance", "offline", "", ""), nullptr},
      {"offline okx with a key, no passphrase", input("okx", "offline", "k", ""), nullptr},
      {"offline with a tab", input("binance", "offline", "a\tb", ""), nullptr},
      {"okx live without passphrase", input("okx", "live"), "passphrase required"},
      {"bitget demo with a blank passphrase", input("bitget", "demo", "k", "s", " "), "passphrase required"},
      {"binance live without passphrase", input("binance", "live"), nullptr},
      {"tab in the key", input("binance", "demo", "a\tb"), "invalid credential characters"},
      {"DEL in the secret", input("binance", "demo", "k", "a\x7f"), "invalid credential characters"},
      {"U+0085 in the passphrase", input("okx", "live", "k", "s", "p\xC2\x85"), "invalid credential characters"},
      {"tab before a missing passphrase", input("okx", "live", "a\tb"), "invalid credential characters"},
      {"no-break space", input("binance", "demo", "a\xC2\xA0" "b"), nullptr},
      {"blank key", input("binance", "live", "  "), "exchange credentials required"},
      {"empty secret", input("bybit", "demo", "k", ""), "exchange credentials required"},
      {"blank key before a tab", input("binance", "live", " ", "\t"), "exchange credentials required"},
  };
  for (const Case& c : cases) {
    Result<AccountPublic> stored = upsert_account(*ledger_, std::nullopt, c.in);
    if (c.error != nullptr) {
      EXPECT_EQ(error_of(stored), c.error) << c.what;
      continue;
    }
    ASSERT_TRUE(stored.ok()) << c.what << ": " << error_of(stored);
    EXPECT_EQ(stored->exchange, std::string(c.in.exchange == "OKX" ? "okx" : c.in.exchange)) << c.what;
    EXPECT_EQ(stored->name, std::string(trim(c.in.name))) << c.what;
    // The mask depends on whether a key was given, not on the environment: an offline account with
    // a key shows the mask too.
    EXPECT_EQ(stored->api_key_masked, c.in.api_key.empty() ? "offline" : kMask) << c.what;
  }
  Result<std::vector<AccountPublic>> listed = list_accounts(*ledger_);
  ASSERT_TRUE(listed.ok()) << error_of(listed);
  // Seven rows of the table expect no error, so a refused input that still left a row behind would
  // raise this count.
  EXPECT_EQ(listed->size(), 7U);
  // The strict comparison proves both ascending order and distinct IDs. Several of these accounts
  // share the name "A", so names need not be unique.
  for (std::size_t i = 1; i < listed->size(); ++i) EXPECT_LT((*listed)[i - 1].id, (*listed)[i].id);
}

TEST_F(AccountsTest, UpdateKeepsOrReplacesCredentialsAndReenables) {
  const AccountPublic live = create(input("okx", "live", "k", "s", "p"));
  // With no credentials given, only the enabled flag differs from the stored account, and the key,
  // secret and passphrase must all survive.
  AccountInput disable = input("okx", "live", "", "");
  disable.enabled = false;
  Result<AccountPublic> disabled = upsert_account(*ledger_, live.id, disable);
  ASSERT_TRUE(disabled.ok()) << error_of(disabled);
  EXPECT_FALSE(disabled->enabled);
  EXPECT_EQ(disabled->api_key_masked, kMask);
  EXPECT_EQ(load_account(*ledger_, live.id)->credentials, ApiCredentials("k", "s", "p"));

  // An input without "enabled" carries the default: the account is on again.
  Result<AccountPublic> again = upsert_account(*ledger_, live.id, input("OKX", "live", "k2", "", std::nullopt));
  ASSERT_TRUE(again.ok()) << error_of(again);
  EXPECT_TRUE(again->enabled);
  EXPECT_EQ(again->id, live.id);
  // Each credential is merged on its own: the key was given and becomes "k2", while the empty
  // secret and the absent passphrase keep "s" and "p".
  EXPECT_EQ(load_account(*ledger_, live.id)->credentials, ApiCredentials("k2", "s", "p"));

  // A blank is not the same as empty: " " counts as a given key, so it does not inherit the stored
  // one and is refused.
  EXPECT_EQ(error_of(upsert_account(*ledger_, live.id, input("okx", "live", " ", ""))), "exchange credentials required");
  EXPECT_EQ(error_of(upsert_account(*ledger_, live.id, input("okx", "demo", "", ""))),
            "exchange and environment cannot change; create a separate account");
  EXPECT_EQ(error_of(upsert_account(*ledger_, live.id, input("bybit", "live", "", ""))),
            "exchange and environment cannot change; create a separate account");
  EXPECT_EQ(error_of(upsert_account(*ledger_, std::string("no-such-id"), input("okx", "live", "", ""))),
            "account not found");
  EXPECT_EQ(error_of(load_account(*ledger_, "no-such-id")), "account not found");
  EXPECT_EQ(error_of(compute_account_revision(*ledger_, "no-such-id")), "account not found");
  // Refused updates wrote nothing.
  EXPECT_EQ(load_account(*ledger_, live.id)->credentials, ApiCredentials("k2", "s", "p"));

  // An offline account stores what it is given, inheriting the stored key when none is given.
  const AccountPublic offline = create(input("gate", "offline", "", ""));
  EXPECT_EQ(offline.api_key_masked, "offline");
  EXPECT_EQ(upsert_account(*ledger_, offline.id, input("gate", "offline", "pk", ""))->api_key_masked, kMask);
  // The key given in the previous update is inherited, so the mask stays and does not return to
  // "offline".
  EXPECT_EQ(upsert_account(*ledger_, offline.id, input("gate", "offline", "", ""))->api_key_masked, kMask);
}

// Each case puts one record or lock on a new account, then tries an update followed by a delete.
// Update and delete have separate expected messages because the same obstacle can be worded
// differently for each.
TEST_F(AccountsTest, UpdateAndDeleteRefuseWhileTheAccountIsInUse) {
  struct Case {
    const char* what;
    const char* kind;  // the record stored, or "lock"
    json record;
    // A nullptr in either error column means that the operation must succeed.
    const char* update_error;
    const char* delete_error;
  };
  const char* kOrders = "account has unresolved orders; do not change credentials";
  const char* kProtection = "account has active/unresolved protection";
  // Statuses are matched exactly, and whatever is not recognised as finished blocks the account:
  // "Cancelled" in capitals, "cancelled " with a trailing blank and an order with no status at all
  // count as unresolved.
  const std::vector<Case> cases = {
      {"accepted order", "orders", {{"status", "accepted"}}, kOrders, "account has unresolved orders"},
      {"order without status", "orders", json::object(), kOrders, "account has unresolved orders"},
      {"order status in capitals", "orders", {{"status", "Cancelled"}}, kOrders, "account has unresolved orders"},
      {"cancelled order", "orders", {{"status", "cancelled"}}, nullptr, nullptr},
      {"rejected order", "orders", {{"status", "rejected"}}, nullptr, nullptr},
      {"filled order", "orders", {{"status", "filled"}}, nullptr, nullptr},
      {"active protection", "protections", {{"status", "active"}}, kProtection, kProtection},
      {"protection status with a blank", "protections", {{"status", "cancelled "}}, kProtection, kProtection},
      {"cancelled protection", "protections", {{"status", "cancelled"}}, nullptr, nullptr},
      {"symbol lock", "lock", json(), "account belongs to a running or unresolved instance",
       "account has an active or unresolved instance"},
  };
  for (const Case& c : cases) {
    // A new account for each case keeps the records and locks left by earlier cases from affecting
    // this one.
    const AccountPublic account = create(input("binance", "demo"));
    if (std::string(c.kind) == "lock") {
      ASSERT_TRUE(acquire_symbol_lock(*ledger_, account.id, "swap", "BTCUSDT", std::string("i-") + account.id).ok());
    } else {
      json record = c.record;
      record["account_id"] = account.id;
      ASSERT_TRUE(put_record(*ledger_, c.kind, account.id, record).ok());
      // Records of other accounts, or without a text account id, never count.
      ASSERT_TRUE(put_record(*ledger_, c.kind, account.id + "-other",
                             {{"account_id", "other"}, {"status", "accepted"}})
                      .ok());
      // This record has no status, so it would block the account as an unresolved order if its
      // numeric account ID were ever matched.
      ASSERT_TRUE(put_record(*ledger_, c.kind, account.id + "-numeric", {{"account_id", 5}}).ok());
    }
    // Only the name changes here, yet the blocking cases must still refuse it: the rule covers
    // every update, not just one that brings new credentials.
    AccountInput rename = input("binance", "demo", "", "");
    rename.name = "renamed";
    EXPECT_EQ(error_of(upsert_account(*ledger_, account.id, rename)), c.update_error ? c.update_error : "ok")
        << c.what;
    EXPECT_EQ(error_of(delete_account(*ledger_, account.id)), c.delete_error ? c.delete_error : "ok") << c.what;
    // The account must still load exactly when its deletion was refused.
    EXPECT_EQ(load_account(*ledger_, account.id).ok(), c.delete_error != nullptr) << c.what;
  }
  // Deleting an unknown ID succeeds, whereas updating or loading one reports "account not found".
  EXPECT_TRUE(delete_account(*ledger_, "no-such-id").ok());
}

TEST_F(AccountsTest, RevisionHashesTheStoredBytesAndChangesOnEveryStore) {
  const AccountPublic account = create(input("binance", "live"));
  Result<std::string> first = compute_account_revision(*ledger_, account.id);
  ASSERT_TRUE(first.ok()) << error_of(first);
  RawDatabase raw(file());
  // The revision covers the bytes of the public text followed directly by the sealed secret, with
  // no separator. Hex carries the binary part through a text query, and the single stored account
  // makes a WHERE clause unnecessary.
  const std::string stored_hex = raw.query("SELECT hex(CAST(public AS BLOB) || secret) FROM accounts");
  std::string bytes;
  for (std::size_t i = 0; i + 1 < stored_hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(stored_hex.substr(i, 2), nullptr, 16)));
  }
  EXPECT_EQ(*first, sha256_hex(bytes));
  // The input is the same as at creation, so the public text does not change. The new revision
  // must therefore come from the secret, which is sealed to different bytes each time it is
  // stored.
  ASSERT_TRUE(upsert_account(*ledger_, account.id, input("binance", "live")).ok());
  Result<std::string> second = compute_account_revision(*ledger_, account.id);
  EXPECT_NE(*first, *second);
}

TEST_F(AccountsTest, RowsThatDoNotReadFailTheirOperation) {
  const AccountPublic good = create(input("binance", "live"));
  RawDatabase raw(file());
  // The public text has only an ID, so reading stops at the first missing field, `name`.
  raw.exec("INSERT INTO accounts VALUES('zz-bad-public','{\"id\":\"zz-bad-public\"}',x'00')");
  // One unreadable row fails the whole listing, although the good account is still there; it is
  // not skipped silently.
  EXPECT_EQ(error_of(list_accounts(*ledger_)), "missing field `name`");
  EXPECT_EQ(error_of(load_account(*ledger_, "zz-bad-public")), "missing field `name`");
  // The revision reads the stored bytes only.
  EXPECT_TRUE(compute_account_revision(*ledger_, "zz-bad-public").ok());
  // Two bytes are too few to open as a sealed secret, while the public text of this row stays
  // valid.
  raw.exec("UPDATE accounts SET secret=x'0011' WHERE id='" + good.id + "'");
  EXPECT_EQ(error_of(load_account(*ledger_, good.id)), "encrypted account is invalid");
  // Even an update that brings a full new key and secret fails, because the stored secret has to
  // open first. A damaged row cannot be repaired by storing over it.
  EXPECT_EQ(error_of(upsert_account(*ledger_, good.id, input("binance", "live"))), "encrypted account is invalid");
}

// The loaded credentials have no printed or JSON form: only AccountPublic is ever shown.
template <class T>
concept Printable = requires(std::ostream& out, const T& value) { out << value; };
// Both checks run at compile time, so giving LoadedAccount a stream operator or a JSON conversion
// stops the build.
static_assert(!Printable<LoadedAccount>);
static_assert(!std::is_constructible_v<nlohmann::json, const LoadedAccount&>);

TEST(AccountPublicText, ReadsTheStoredFormsAndRefusesIncompleteOnes) {
  const std::string stored =
      R"({"id":"i","name":"n","exchange":"okx","environment":"demo","enabled":false,"api_key_masked":"offline"})";
  const AccountPublic expected{"i", "n", "okx", "demo", false, "offline"};
  EXPECT_EQ(account_public_json_text(expected), stored);
  EXPECT_EQ(*read_account_public_json(stored), expected);
  // The array form is read by position, in the same order in which the stored object lists its
  // fields.
  EXPECT_EQ(*read_account_public_json(R"(["i","n","okx","demo",false,"offline"])"), expected);
  // An object may list its fields in any order, and an unknown field such as "extra" is ignored.
  EXPECT_EQ(*read_account_public_json(
                R"({"extra":1,"api_key_masked":"offline","enabled":false,"environment":"demo","exchange":"okx","name":"n","id":"i"})"),
            expected);
  // nlohmann::json sorts object keys, so this output differs from the stored text in order. The
  // two forms are not interchangeable where bytes count, as in the revision.
  EXPECT_EQ(account_public_to_json(expected).dump(),
            R"({"api_key_masked":"offline","enabled":false,"environment":"demo","exchange":"okx","id":"i","name":"n"})");
  struct Case {
    const char* text;
    const char* error;
  };
  // Reading is strict about everything except unknown fields: a repeated field is refused instead
  // of the last one winning, types are not converted, and an array must have exactly six elements.
  // Five and seven elements give different messages.
  const std::vector<Case> cases = {
      {R"({"id":"i","name":"n","exchange":"okx","environment":"demo","enabled":false})",
       "missing field `api_key_masked`"},
      {R"({"id":"i","id":"j","name":"n","exchange":"okx","environment":"demo","enabled":false,"api_key_masked":""})",
       "duplicate field `id`"},
      {R"({"id":1,"name":"n","exchange":"okx","environment":"demo","enabled":false,"api_key_masked":""})",
       "invalid type: integer, expected a string"},
      {R"({"id":"i","name":"n","exchange":"okx","environment":"demo","enabled":"yes","api_key_masked":""})",
       "invalid type: string, expected a boolean"},
      {R"(["i","n","okx","demo",false])", "invalid length 5, expected struct AccountPublic with 6 elements"},
      {R"(["i","n","okx","demo",false,"",7])", "invalid length 7, expected fewer elements in array"},
      {R"("i")", "invalid type: string, expected struct AccountPublic"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(read_account_public_json(c.text)), c.error) << c.text;
}

}  // namespace
}  // namespace duru::trader::testing
