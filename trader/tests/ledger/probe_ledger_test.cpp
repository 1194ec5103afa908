// tolvar_probe's ledger area: the ledger opened as the program opens it, with the master key in a key file.
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ledger/credential_store.hpp"
#include "probe_process.hpp"
#include "support/sha256.hpp"

namespace duru::trader::testing {
namespace {

// Runs the probe program once for each command and compares its status, output and error text.
// Nothing is carried between runs except the data directory and the key file, so every sequence
// here also shows that state survives a restart. The fixture keeps both in scratch directories,
// names the key file through an environment variable, and can plant a key line under the name
// derived from the resolved data directory. That directory must exist before the name is worked
// out, because resolving a missing path gives an empty string.
int mode_of(const std::string& path) {
  struct stat st {};
  // -1 matches no real mode, so a missing file fails a comparison instead of passing for mode 0.
  if (stat(path.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 0777);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// What open-secret prints for a credentials text.
std::string credentials_output(const std::string& text) { return nlohmann::json{{"credentials", text}}.dump(); }

std::string canonical(const std::string& path) {
  char resolved[PATH_MAX];
  // realpath needs an existing path; for a missing one the result is empty.
  return realpath(path.c_str(), resolved) != nullptr ? resolved : "";
}

class ProbeLedger : public ::testing::Test {
 protected:
  void SetUp() override {
    // Kept apart from the data directory, since a key file inside it is refused.
    key_file_ = scratch_dir("keys") + "/master.keys";
    root_ = scratch_dir("probe");
    // Named but not created, so tests can check what the program itself creates.
    data_ = root_ + "/data";
  }

  // Puts the area first and the data directory option last, so callers pass just the command and
  // its operands. An empty data_dir means the fixture's own directory.
  ProbeResult run(std::vector<std::string> args, const std::string& data_dir = {}, const std::string& cwd = {}) {
    args.insert(args.begin(), "ledger");
    args.push_back("--data-dir");
    args.push_back(data_dir.empty() ? data_ : data_dir);
    return run_probe(args, env(), cwd);
  }
  Environment env() const { return {{"TOLVAR_MASTER_KEY_FILE", key_file_}}; }
  // Hashes the resolved path, so it is correct only once data_ exists: after a successful run or
  // after write_key_line.
  std::string target() const { return sha256_hex(canonical(data_)) + ".Larchmoor.TolvarTrader"; }
  void write_key_line(const std::string& key_text) {
    // Must come before target(), which resolves this directory.
    std::filesystem::create_directories(data_);
    // Opening the stream truncates the file, so each call replaces the earlier key instead of
    // adding a line.
    std::ofstream(key_file_) << target() << ' ' << key_text << '\n';
    // Without this the file would get the umask's mode and might be refused before its text is
    // read.
    chmod(key_file_.c_str(), 0600);
  }

  std::string key_file_;
  std::string root_;
  std::string data_;
};

TEST_F(ProbeLedger, OpeningMakesAPrivateDirectoryFileAndKeyFile) {
  const ProbeResult opened = run({"open"});
  ASSERT_EQ(opened.status, 0) << opened.err;
  EXPECT_EQ(opened.out, R"({"opened":true})");
  EXPECT_EQ(mode_of(data_), 0700);
  EXPECT_EQ(mode_of(data_ + "/ledger.sqlite3"), 0600);
  EXPECT_EQ(mode_of(key_file_), 0600);
  const std::string keys = read_file(key_file_);
  ASSERT_EQ(keys.size(), target().size() + 1 + 64 + 1) << keys;
  EXPECT_EQ(keys.substr(0, target().size() + 1), target() + " ");
  // Searching from just after the space, the first character that is not a lower-case hex digit
  // must be the final newline, so all 64 before it are digits.
  EXPECT_EQ(keys.find_first_not_of("0123456789abcdef", target().size() + 1), keys.size() - 1);
  // Opening again keeps the key.
  ASSERT_EQ(run({"open"}).status, 0);
  EXPECT_EQ(read_file(key_file_), keys);
}

TEST_F(ProbeLedger, AnotherSpellingOfTheDirectoryFindsTheSameKey) {
  const ProbeResult sealed = run({"seal", R"({"api_key":"k","secret_key":"s"})"});
  ASSERT_EQ(sealed.status, 0) << sealed.err;
  // Cuts the hex out of the one-field JSON answer: 11 characters stand before it and 2 after it.
  const std::string hex = sealed.out.substr(11, sealed.out.size() - 13);
  // The sealed text has its fields in a fixed order and spells out a missing passphrase as null.
  const std::string plain = R"({"api_key":"k","secret_key":"s","passphrase":null})";
  // The sealed form is 28 bytes longer than the text, at two digits a byte: 50 characters here
  // give 156 digits.
  EXPECT_EQ(hex.size(), 2 * (plain.size() + 28));
  const std::string expected = credentials_output(plain);
  // The key is looked up by the resolved directory. If the spelling counted, each of these would
  // look under another name and fail to open the text.
  for (const auto& [dir, cwd] : std::vector<std::pair<std::string, std::string>>{
           {"data", root_}, {data_ + "/./", ""}, {"./data/../data", root_}}) {
    const ProbeResult opened = run({"open-secret", hex}, dir, cwd);
    EXPECT_EQ(opened.status, 0) << dir << ": " << opened.err;
    EXPECT_EQ(opened.out, expected) << dir;
  }
  // The option may stand anywhere after the area.
  const ProbeResult first = run_probe({"ledger", "--data-dir", data_, "open-secret", hex}, env());
  EXPECT_EQ(first.out, expected);

  std::string flipped = hex;
  // Swaps one digit for another valid one, so the text still decodes as hex and the failure has to
  // come from decryption.
  flipped[30] = flipped[30] == '0' ? '1' : '0';
  EXPECT_EQ(run({"open-secret", flipped}).err, "error: account decryption failed\n");
  // 54 digits are 27 bytes, one short of the 28 that sealing adds, so the text is rejected as
  // malformed with a different message.
  EXPECT_EQ(run({"open-secret", hex.substr(0, 54)}).err, "error: encrypted account is invalid\n");
}

TEST_F(ProbeLedger, StoredKeyTextIsCheckedCaseInsensitively) {
  write_key_line(std::string(64, 'C'));
  // Credentials may also come as an array, in the order api_key, secret_key, passphrase, as the
  // opened text below shows.
  const ProbeResult sealed = run({"seal", R"(["k","s","p"])"});
  ASSERT_EQ(sealed.status, 0) << sealed.err;
  const std::string hex = sealed.out.substr(11, sealed.out.size() - 13);
  // The same key in lower case must open what the upper-case spelling sealed.
  write_key_line(std::string(64, 'c'));
  EXPECT_EQ(run({"open-secret", hex}).out, credentials_output(R"({"api_key":"k","secret_key":"s","passphrase":"p"})"));
  write_key_line(std::string(63, 'c'));
  EXPECT_EQ(run({"open"}).err, "error: odd number of hex digits\n");
  // An even count gets past the digit check, but 62 digits make only 31 bytes.
  write_key_line(std::string(62, 'c'));
  EXPECT_EQ(run({"open"}).err, "error: invalid live master key\n");
}

TEST_F(ProbeLedger, AKeyFileOthersCouldReadOrInsideTheDataDirectoryIsRefused) {
  // The refusal names its cause after the fixed first words.
  const std::string refusal = "error: " + std::string(kCredentialStoreRefusal) + ": ";
  write_key_line(std::string(64, 'a'));
  // Read permission for others alone is enough for a refusal.
  chmod(key_file_.c_str(), 0604);
  const ProbeResult open_file = run({"open"});
  EXPECT_EQ(open_file.status, 1);
  EXPECT_EQ(open_file.err, refusal + "key file " + key_file_ + " has mode 0604; it must allow no group or other access\n");
  // Each fault is undone before the next is set up, so each message has a single possible cause.
  chmod(key_file_.c_str(), 0600);
  const std::string dir = key_file_.substr(0, key_file_.find_last_of('/'));
  chmod(dir.c_str(), 0750);
  EXPECT_EQ(run({"open"}).err,
            refusal + "key file directory " + dir + " has mode 0750; it must allow no group or other access\n");
  chmod(dir.c_str(), 0700);
  // With both modes restored the same key file is accepted, which ties the refusals above to the
  // modes.
  ASSERT_EQ(run({"open"}).status, 0);
  std::filesystem::create_directories(data_ + "/keys");
  // Private like an acceptable key directory, so only its location can be at fault.
  chmod((data_ + "/keys").c_str(), 0700);
  // Calls run_probe directly, because run() passes the fixture's own key file.
  const ProbeResult inside =
      run_probe({"ledger", "open", "--data-dir", data_}, {{"TOLVAR_MASTER_KEY_FILE", data_ + "/keys/master.keys"}});
  EXPECT_EQ(inside.err.rfind(refusal + "key file " + data_ + "/keys/master.keys lies inside the data directory ", 0), 0U)
      << inside.err;
  // The refusal comes before a key is written, so no file appears in the forbidden place.
  EXPECT_FALSE(std::filesystem::exists(data_ + "/keys/master.keys"));
}

TEST_F(ProbeLedger, WithoutAKeyFileOrASecretServiceNothingIsCreated) {
  // Leaves no place to find a key: the key file variable and DISPLAY have no value, and the bus
  // address names a socket that nothing here creates.
  const ProbeResult r = run_probe({"ledger", "open", "--data-dir", data_},
                                  {{"TOLVAR_MASTER_KEY_FILE", std::nullopt},
                                   {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + root_ + "/no-bus"},
                                   {"DISPLAY", std::nullopt}});
  EXPECT_EQ(r.status, 1);
  // Unlike the key file refusals, this one ends after the fixed words with no cause added.
  EXPECT_EQ(r.err, "error: " + std::string(kCredentialStoreRefusal) + "\n");
  // A failure to get the key must not leave even an empty data directory behind.
  EXPECT_FALSE(std::filesystem::exists(data_));
}

TEST_F(ProbeLedger, ADirectoryNamedLikeAUriIsAPlainPath) {
  // SQLite can read a name starting with file: as a URI, where mode=ro would open it read-only.
  // Passing it as a relative path from root_ keeps that prefix at the front; the successful put
  // shows that it was not interpreted.
  const std::string dir = "file:x?mode=ro";
  ASSERT_EQ(run({"put", "orders", "o", "{}"}, dir, root_).out, R"({"ok":true})");
  EXPECT_EQ(run({"get", "orders", "o"}, dir, root_).out, R"({"found":true,"value":{}})");
  EXPECT_TRUE(std::filesystem::exists(root_ + "/file:x?mode=ro/ledger.sqlite3"));
}

TEST_F(ProbeLedger, RecordsEventsAndLocksAnswerAsDocumented) {
  struct Step {
    std::vector<std::string> args;
    std::string out;
  };
  // The steps build on each other, so their order matters. The JSON comes back normalised: sorted
  // keys, and 2.50 as 2.5. The refused second insert of f1 leaves the wallet at 5 and writes no
  // event, which is why append-event answers 2 and not 3.
  const std::vector<Step> steps = {
      {{"put", "orders", "o1", R"({ "b": [1, 2.50], "a": "x" })"}, R"({"ok":true})"},
      {{"get", "orders", "o1"}, R"({"found":true,"value":{"a":"x","b":[1,2.5]}})"},
      {{"get", "orders", "o2"}, R"({"found":false})"},
      {{"insert-once", "orders", "o1", "1"}, R"({"inserted":false})"},
      {{"insert-once", "orders", "o0", "2"}, R"({"inserted":true})"},
      {{"list", "orders"}, R"({"values":[2,{"a":"x","b":[1,2.5]}]})"},
      {{"insert-with-event", "fills", "f1", R"({"q":"1"})", "fill", R"([["paper_wallet","w",{"u":"5"}]])"},
       R"({"inserted":true})"},
      {{"insert-with-event", "fills", "f1", R"({"q":"2"})", "fill", R"([["paper_wallet","w",{"u":"6"}]])"},
       R"({"inserted":false})"},
      {{"get", "paper_wallet", "w"}, R"({"found":true,"value":{"u":"5"}})"},
      {{"append-event", "order", R"({"id":"o1"})"}, R"({"seq":2})"},
      {{"lock-acquire", "acc", "spot", "BTCUSDT", "i1"}, R"({"ok":true})"},
      {{"lock-owner", "acc", "spot", "BTCUSDT"}, R"({"owner":"i1"})"},
      {{"lock-owner", "acc", "spot", "btcusdt"}, R"({"owner":null})"},
      {{"has-locks", "acc"}, R"({"has_locks":true})"},
      {{"lock-release", "i1"}, R"({"ok":true})"},
      {{"has-locks", "acc"}, R"({"has_locks":false})"},
  };
  for (const Step& step : steps) {
    const ProbeResult r = run(step.args);
    EXPECT_EQ(r.out, step.out) << step.args[0] << ": " << r.err;
  }
  const ProbeResult page = run({"events-after", "-1"});
  // Just the start is compared, because the time that follows differs from run to run.
  EXPECT_EQ(page.out.rfind(R"({"cursor":2,"events":[{"data":{"q":"1"},"kind":"fill","seq":1,"time":)", 0), 0U)
      << page.out;
  EXPECT_EQ(run({"events-after", "2"}).out, R"({"cursor":2,"events":[]})");
  ASSERT_EQ(run({"lock-acquire", "acc", "spot", "BTCUSDT", "i1"}).status, 0);
  EXPECT_EQ(run({"lock-acquire", "acc", "spot", "BTCUSDT", "i2"}).err,
            "error: account/market/symbol already owned by another instance\n");
  // The same symbol in another market is a different target, and i1 already holds one.
  EXPECT_EQ(run({"lock-acquire", "acc", "swap", "BTCUSDT", "i1"}).err,
            "error: instance already owns a different account/market/symbol lock\n");
}

TEST_F(ProbeLedger, AccountsAreStoredListedRevisedAndDeleted) {
  // The input is tidied on the way in: " A " is stored as "A" and "Binance" as "binance", as the
  // answer shows.
  const ProbeResult created =
      run({"account-upsert", R"({"name":" A ","exchange":"Binance","environment":"live","api_key":"k","secret_key":"s"})"});
  ASSERT_EQ(created.status, 0) << created.err;
  const nlohmann::json account = nlohmann::json::parse(created.out);
  const std::string id = account["id"];
  // The mask travels as raw UTF-8: four U+2022.
  EXPECT_EQ(created.out, "{\"api_key_masked\":\"\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\",\"enabled\":true,"
                         "\"environment\":\"live\",\"exchange\":\"binance\",\"id\":\"" + id + "\",\"name\":\"A\"}");
  const ProbeResult listed = run({"account-list"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  // Listing returns the same masked form as creation, without the secret key.
  EXPECT_EQ(nlohmann::json::parse(listed.out), (nlohmann::json{{"accounts", {account}}}));

  const ProbeResult first = run({"account-revision", id});
  ASSERT_EQ(first.status, 0) << first.err;
  // 15 characters of JSON around a 64-character revision, 79 in all.
  EXPECT_EQ(first.out.size(), std::string(R"({"revision":""})").size() + 64);
  const ProbeResult renamed =
      run({"account-upsert", R"({"name":"B","exchange":"binance","environment":"live"})", "--id", id});
  ASSERT_EQ(renamed.status, 0) << renamed.err;
  EXPECT_EQ(nlohmann::json::parse(renamed.out)["name"], "B");
  // A change of name alone gives a new revision.
  EXPECT_NE(run({"account-revision", id}).out, first.out);

  // A passphrase is demanded here for okx, while the binance account above was created without
  // one.
  EXPECT_EQ(run({"account-upsert", R"({"name":"C","exchange":"okx","environment":"live","api_key":"k",)"
                                   R"("secret_key":"s"})"})
                .err,
            "error: passphrase required\n");
  EXPECT_EQ(run({"account-upsert", R"({"name":"C"})"}).err, "error: missing field `exchange`\n");
  EXPECT_EQ(run({"account-revision", "nope"}).err, "error: account not found\n");
  EXPECT_EQ(run({"account-delete", id}).out, R"({"ok":true})");
  EXPECT_EQ(run({"account-list"}).out, R"({"accounts":[]})");
}

TEST_F(ProbeLedger, SummaryAndFillCheckReplayTheStoredFills) {
  // Stores a fill as an ordinary record, with instance, account, symbol and fee fixed. The ASSERT
  // inside returns from the lambda only, so a failed put does not end the test.
  const auto put_fill = [&](const char* id, const char* side, const char* qty, const char* price, const char* action,
                            int time) {
    const nlohmann::json fill = {{"instance_id", "i"}, {"account_id", "a"}, {"asset_type", "swap"},
                                 {"symbol", "BTCUSDT"}, {"side", side},     {"quantity", qty},
                                 {"price", price},      {"fee", "0.1"},     {"action", action},
                                 {"timestamp", time},   {"trade_id", id}};
    ASSERT_EQ(run({"put", "fills", id, fill.dump()}).status, 0);
  };
  put_fill("f1", "buy", "1", "100", "open", 1);
  put_fill("f2", "buy", "1", "110", "open", 2);
  const ProbeResult summary = run({"summary", R"({"id":"i","budget":"1000"})", "120"});
  ASSERT_EQ(summary.status, 0) << summary.err;
  // Two buys at 100 and 110 average 105. At a price of 120 the gain is 2 x 15 = 30, and 1000 + 30
  // less fees of 0.2 gives 1029.8.
  EXPECT_EQ(summary.out, R"({"avg_price":"105","daily_pnl":"0","entry_id":"","equity":"1029.8","fees":"0.2",)"
                         R"("quantity":"2","realized_pnl":"0"})");
  EXPECT_EQ(run({"check-fills", "a", "swap", "BTCUSDT", "i"}).out, R"({"avg_price":"105","quantity":"2"})");
  // Without an instance, the fills of i are not counted and the position is zero.
  EXPECT_EQ(run({"check-fills", "a", "swap", "BTCUSDT"}).out, R"({"avg_price":"0","quantity":"0"})");
  // The position was built by buying, so a buy cannot close it. The put itself succeeds, as
  // records are not checked on writing; the contradiction surfaces when the fills are replayed.
  put_fill("f3", "buy", "1", "120", "close", 3);
  EXPECT_EQ(run({"summary", R"({"id":"i","budget":"1000"})", "120"}).err,
            "error: instance fill ownership ledger inconsistent\n");
  EXPECT_EQ(run({"check-fills", "a", "swap", "BTCUSDT", "i"}).err,
            "error: instance fill ledger has contradictory close direction\n");
  // f3 is still stored, so getting this message instead of the ownership error shows that the
  // decimals are parsed before the replay is judged.
  EXPECT_EQ(run({"summary", R"({"id":"i","budget":1000})", "x"}).err, "error: Invalid decimal: invalid character\n");
}

}  // namespace
}  // namespace duru::trader::testing
