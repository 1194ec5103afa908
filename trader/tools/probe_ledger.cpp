// The probe's ledger area: opens the ledger of `--data-dir D` as the program does and runs one operation.
#include <charconv>

#include "common/hex_text.hpp"
#include "common/json_reading.hpp"
#include "common/decimal.hpp"
#include "ledger/accounts.hpp"
#include "ledger/api_credentials.hpp"
#include "ledger/fill_ledger_check.hpp"
#include "ledger/instance_ledger_summary.hpp"
#include "ledger/ledger.hpp"
#include "ledger/records.hpp"
#include "ledger/sealed_secret.hpp"
#include "ledger/symbol_locks.hpp"
#include "probe_areas.hpp"
#include "wire/account_input_json.hpp"

namespace duru::trader::probe {

namespace {

// Runs one operation on the ledger of a data directory and gives its result as JSON. run_ledger
// takes the directory out of the words with take_data_dir, opens the ledger and passes the
// remaining words to run_operation, which finds the branch by the first word, checks the count and
// parses the operands before it calls the ledger function. take_data_dir also serves the instance
// operations that work on a data directory. kOk is the shared answer of operations that have
// nothing else to report.
const nlohmann::json kOk = {{"ok", true}};

// The count includes the operation's name, so "get KIND ID" expects 3. A branch calls this before
// it reads its operands, because indexing the words is unchecked.
Status expect_count(const Arguments& args, std::size_t count, const char* usage) {
  if (args.size() != count) return EngineError(std::string("usage: ledger ") + usage + " --data-dir D");
  return {};
}

Result<std::int64_t> parse_cursor(const std::string& text) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be a number: "7a" stops at the a without an error code and is caught by
  // the end pointer, and a value beyond 64 bits by the code. A negative cursor passes.
  if (error != std::errc() || end != text.data() + text.size()) return EngineError("invalid cursor '" + text + "'");
  return value;
}

Result<nlohmann::json> run_operation(Ledger& ledger, const Arguments& args) {
  // Needs at least one word, which run_ledger ensures before calling.
  const std::string& op = args[0];
  if (op == "open") {
    DURU_TRY(expect_count(args, 1, "open"));
    // The ledger was opened before this function was entered, so reaching this line is already the
    // proof of success.
    return nlohmann::json{{"opened", true}};
  }
  if (op == "put") {
    DURU_TRY(expect_count(args, 4, "put KIND ID JSON"));
    DURU_TRY_ASSIGN(const nlohmann::json value, read_json_text(args[3]));
    DURU_TRY(put_record(ledger, args[1], args[2], value));
    return kOk;
  }
  if (op == "get") {
    DURU_TRY(expect_count(args, 3, "get KIND ID"));
    DURU_TRY_ASSIGN(std::optional<nlohmann::json> value, get_record(ledger, args[1], args[2]));
    // A missing record is a normal answer with found false; only a failed read is an error.
    if (!value) return nlohmann::json{{"found", false}};
    return nlohmann::json{{"found", true}, {"value", std::move(*value)}};
  }
  if (op == "list") {
    DURU_TRY(expect_count(args, 2, "list KIND"));
    DURU_TRY_ASSIGN(std::vector<nlohmann::json> values, list_records(ledger, args[1]));
    return nlohmann::json{{"values", std::move(values)}};
  }
  if (op == "insert-once") {
    DURU_TRY(expect_count(args, 4, "insert-once KIND ID JSON"));
    DURU_TRY_ASSIGN(const nlohmann::json value, read_json_text(args[3]));
    DURU_TRY_ASSIGN(const bool inserted, insert_record_once(ledger, args[1], args[2], value));
    // A false value is reported as a result, not as a failure.
    return nlohmann::json{{"inserted", inserted}};
  }
  if (op == "insert-with-event") {
    if (args.size() != 5 && args.size() != 6) {
      return EngineError("usage: ledger insert-with-event KIND ID JSON EVENT [[[kind,id,value],...]] --data-dir D");
    }
    DURU_TRY_ASSIGN(const nlohmann::json value, read_json_text(args[3]));
    // Starting from an empty array lets a call without companions pass through the same check and
    // loop as one with an empty list.
    nlohmann::json companion_list = nlohmann::json::array();
    if (args.size() == 6) {
      DURU_TRY_ASSIGN(companion_list, read_json_text(args[5]));
    }
    std::vector<CompanionRecord> companions;
    if (!companion_list.is_array()) return EngineError("companions must be an array of [kind,id,value]");
    for (const nlohmann::json& c : companion_list) {
      if (!c.is_array() || c.size() != 3 || !c[0].is_string() || !c[1].is_string()) {
        return EngineError("companions must be an array of [kind,id,value]");
      }
      // The companion holds a pointer to the value inside companion_list, not a copy. The loop
      // must therefore go by reference, and the list must stay alive and unchanged until the
      // insert below has returned.
      companions.push_back({c[0].get<std::string>(), c[1].get<std::string>(), &c[2]});
    }
    DURU_TRY_ASSIGN(const bool inserted,
                    insert_records_with_event(ledger, args[1], args[2], value, companions, args[4]));
    return nlohmann::json{{"inserted", inserted}};
  }
  if (op == "append-event") {
    DURU_TRY(expect_count(args, 3, "append-event KIND JSON"));
    DURU_TRY_ASSIGN(const nlohmann::json value, read_json_text(args[2]));
    DURU_TRY_ASSIGN(const std::int64_t seq, append_event(ledger, args[1], value));
    return nlohmann::json{{"seq", seq}};
  }
  if (op == "events-after") {
    DURU_TRY(expect_count(args, 2, "events-after CURSOR"));
    DURU_TRY_ASSIGN(const std::int64_t cursor, parse_cursor(args[1]));
    return events_after(ledger, cursor);
  }
  if (op == "lock-acquire") {
    DURU_TRY(expect_count(args, 5, "lock-acquire ACCOUNT MARKET SYMBOL INSTANCE"));
    DURU_TRY(acquire_symbol_lock(ledger, args[1], args[2], args[3], args[4]));
    return kOk;
  }
  if (op == "lock-release") {
    DURU_TRY(expect_count(args, 2, "lock-release INSTANCE"));
    DURU_TRY(release_symbol_locks(ledger, args[1]));
    return kOk;
  }
  if (op == "lock-owner") {
    DURU_TRY(expect_count(args, 4, "lock-owner ACCOUNT MARKET SYMBOL"));
    DURU_TRY_ASSIGN(const std::optional<std::string> owner, get_symbol_lock_owner(ledger, args[1], args[2], args[3]));
    // A symbol without a lock shows a null owner. Both arms are spelled as JSON values because the
    // conditional needs one common type.
    return nlohmann::json{{"owner", owner ? nlohmann::json(*owner) : nlohmann::json(nullptr)}};
  }
  if (op == "has-locks") {
    DURU_TRY(expect_count(args, 2, "has-locks ACCOUNT"));
    DURU_TRY_ASSIGN(const bool has, account_has_locks(ledger, args[1]));
    return nlohmann::json{{"has_locks", has}};
  }
  if (op == "seal") {
    DURU_TRY(expect_count(args, 2, "seal CREDENTIALS"));
    DURU_TRY_ASSIGN(const ApiCredentials credentials, read_api_credentials_json(args[1]));
    DURU_TRY_ASSIGN(const std::vector<unsigned char> sealed, seal_account_secret(ledger.master_key(), credentials));
    // The sealed bytes are written as hex because JSON text cannot carry arbitrary bytes;
    // open-secret takes the same hex form.
    return nlohmann::json{{"sealed", hex_encode(sealed.data(), sealed.size())}};
  }
  if (op == "open-secret") {
    DURU_TRY(expect_count(args, 2, "open-secret HEX"));
    std::vector<unsigned char> sealed;
    DURU_TRY(hex_decode(args[1], sealed));
    // Opening uses the master key of this ledger, so the hex should come from a `seal` on a ledger
    // with the same key.
    DURU_TRY_ASSIGN(const ApiCredentials credentials,
                    open_account_secret(ledger.master_key(), sealed.data(), sealed.size()));
    std::string text;
    write_api_credentials_json(credentials, text);
    // The credentials are returned as one text member, so their JSON appears escaped within the
    // answer and not as a nested object.
    return nlohmann::json{{"credentials", text}};
  }
  if (op == "account-upsert") {
    // `account-upsert INPUT [--id ID]`, the option after the input.
    std::optional<std::string> id;
    // The option is recognised only as the third word. Any other call with four words falls to the
    // count check, which expects two and answers with the usage text; without the option the ID
    // stays empty.
    if (args.size() == 4 && args[2] == "--id") {
      id = args[3];
    } else {
      DURU_TRY(expect_count(args, 2, "account-upsert INPUT [--id ID]"));
    }
    DURU_TRY_ASSIGN(const AccountInput input, account_input_from_json_text(args[1]));
    DURU_TRY_ASSIGN(const AccountPublic account, upsert_account(ledger, id, input));
    return account_public_to_json(account);
  }
  if (op == "account-list") {
    DURU_TRY(expect_count(args, 1, "account-list"));
    DURU_TRY_ASSIGN(const std::vector<AccountPublic> accounts, list_accounts(ledger));
    nlohmann::json list = nlohmann::json::array();
    for (const AccountPublic& account : accounts) list.push_back(account_public_to_json(account));
    return nlohmann::json{{"accounts", std::move(list)}};
  }
  if (op == "account-delete") {
    DURU_TRY(expect_count(args, 2, "account-delete ID"));
    DURU_TRY(delete_account(ledger, args[1]));
    return kOk;
  }
  if (op == "account-revision") {
    DURU_TRY(expect_count(args, 2, "account-revision ID"));
    DURU_TRY_ASSIGN(const std::string revision, compute_account_revision(ledger, args[1]));
    return nlohmann::json{{"revision", revision}};
  }
  if (op == "summary") {
    DURU_TRY(expect_count(args, 3, "summary INSTANCE MARK"));
    DURU_TRY_ASSIGN(const nlohmann::json instance, read_json_text(args[1]));
    // The mark is parsed from its text straight into a Decimal, so it does not pass through a JSON
    // number.
    DURU_TRY_ASSIGN(const Decimal mark, parse_decimal_text(args[2]));
    return summarize_instance_ledger(ledger, instance, mark);
  }
  if (op == "check-fills") {
    if (args.size() != 4 && args.size() != 5) {
      return EngineError("usage: ledger check-fills ACCOUNT ASSET SYMBOL [INSTANCE] --data-dir D");
    }
    std::optional<std::string_view> instance;
    // The view points into args, which outlives the call below. With four words it stays empty and
    // no instance is named.
    if (args.size() == 5) instance = args[4];
    DURU_TRY_ASSIGN(const InstanceFillPosition position,
                    check_instance_fill_ledger(ledger, args[1], args[2], args[3], instance));
    // Price and quantity are written as decimal texts, which keeps a JSON reader from rounding
    // them to floating point.
    return nlohmann::json{{"avg_price", position.avg_price.to_string()}, {"quantity", position.quantity.to_string()}};
  }
  return EngineError("unknown ledger operation '" + op + "'");
}

}  // namespace

// The option may stand anywhere and the other words keep their order: "get K --data-dir d X" gives
// the words get, K, X and the directory d. If it is repeated, the last value counts.
Result<DataDirArguments> take_data_dir(const Arguments& all) {
  DataDirArguments out;
  std::optional<std::string> data_dir;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i] == "--data-dir") {
      // Tested before the increment below, so an option standing last is an error and not a read
      // past the end. The word after it is taken as the value whatever it looks like.
      if (i + 1 >= all.size()) return EngineError("--data-dir needs a value");
      data_dir = all[++i];
    } else {
      out.args.push_back(all[i]);
    }
  }
  // The optional tells a missing option from an empty value; an empty text passes this test.
  if (!data_dir) return EngineError("--data-dir required");
  out.data_dir = *data_dir;
  return out;
}

Result<nlohmann::json> run_ledger(const Arguments& all) {
  DURU_TRY_ASSIGN(const DataDirArguments split, take_data_dir(all));
  // A missing operation is refused before the ledger is opened, but an unknown name is noticed
  // only afterwards, in run_operation.
  if (split.args.empty()) return EngineError("usage: ledger OPERATION [ARGS] --data-dir D");
  DURU_TRY_ASSIGN(std::shared_ptr<Ledger> ledger, open_ledger(split.data_dir));
  return run_operation(*ledger, split.args);
}

}  // namespace duru::trader::probe
