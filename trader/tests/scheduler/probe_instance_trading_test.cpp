// tolvar_probe's trading operations on a stored instance of an offline account: a bar's intents dispatched and
// the bracket maintained, each printing the instance as stored after.
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "instance_fixture.hpp"
#include "probe_process.hpp"

namespace duru::trader::testing {
namespace {

using nlohmann::json;

// Drives an instance of an offline account through the probe's dispatch, bracket and feedback
// operations and checks what each leaves in the ledger. SetUp stores the account and the instance
// and takes the symbol's lock for i1. A test then writes bars, intents or candles with file(),
// runs an operation with instance(), and compares the printed record with the one get() reads
// back. Every run works on the same data directory, so the steps of a test build on each other and
// their order matters.
class ProbeInstanceTrading : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = scratch_dir("probe-instance-trading");
    data_ = dir_ + "/data";
    env_ = {{"TOLVAR_MASTER_KEY_FILE", dir_ + "/master.keys"}};
    account_ = json::parse(ledger({"account-upsert", R"({"name":"Paper","exchange":"okx","environment":"offline"})"}))
                   .at("id")
                   .get<std::string>();
    ledger({"put", "instances", "i1",
            json{{"id", "i1"}, {"account_id", account_}, {"symbol", "BTCUSDT"}, {"asset_type", "swap"},
                 {"budget", "1000"}, {"journal_seq", 0}, {"activation_id", "a1"}, {"max_order_notional", "1000"},
                 {"max_exposure", "1000"}, {"daily_loss_limit", "50"}, {"max_price_deviation_bps", "100"}}
                .dump()});
    ledger({"lock-acquire", account_, "swap", "BTCUSDT", "i1"});
  }
  std::string ledger(std::vector<std::string> args) {
    args.insert(args.begin(), "ledger");
    args.insert(args.end(), {"--data-dir", data_});
    const ProbeResult run = run_probe(args, env_);
    // EXPECT is used because ASSERT cannot stand in a function that returns a value. After a
    // failed command the caller still gets whatever was printed.
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
  }
  // A file of the scratch directory holding `text`; its path.
  std::string file(const std::string& name, const std::string& text) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path) << text;
    return path;
  }
  json get(const std::string& kind, const std::string& id) {
    return json::parse(ledger({"get", kind, id})).at("value");
  }
  std::string instance(std::vector<std::string> args) {
    args.insert(args.begin(), "instance");
    return output_or_error(run_probe(args, env_));
  }

  std::string dir_;
  std::string data_;
  Environment env_;
  std::string account_;
};

TEST_F(ProbeInstanceTrading, DispatchesABarsIntentsThenMaintainsTheBracket) {
  const std::string bar = file("bar.json",
                                    R"({"timestamp":60000,"open":100,"high":100,"low":100,"close":100.0,"volume":1})");
  // The outer braces make an array because their elements are objects; nlohmann builds an object
  // only when every element is a pair that starts with a string.
  const json intents = {
      {{"intent_id", "T:1"}, {"duru_id", "L"}, {"timestamp", 60000},
       {"body", {{"kind", "entry"}, {"direction", "long"}, {"quantity", "0.5"}, {"limit", nullptr}}}},
      {{"intent_id", "T:2"}, {"duru_id", "L"}, {"timestamp", 60000},
       {"body", {{"kind", "bracket"}, {"entry_id", "L"}, {"limit", "110"}, {"stop", "90"}}}}};
  const std::string intents_file = file("intents.json", intents.dump());

  const std::string dispatched = instance({"dispatch", "--data-dir", data_, "i1", bar, intents_file});
  // A failure prints "error: ..." instead of a record, so checking for the leading brace shows
  // that message rather than a parse exception.
  ASSERT_EQ(dispatched.rfind('{', 0), 0U) << dispatched;
  const json after = json::parse(dispatched);
  // Dispatch keeps the whole bracket intent on the instance, which is where the later "bracket"
  // run, given nothing but the id, can find it.
  EXPECT_EQ(after.at("bracket"), intents[1]);
  EXPECT_TRUE(after.at("pending_entry").is_null());
  EXPECT_EQ(after, get("instances", "i1"));
  // Ids are built from the activation id "a1" and the intent id: a dash joins them for orders,
  // "a1-T:1", and a colon for intent records, "a1:T:2". The entry has no limit and is filled
  // within the dispatch.
  EXPECT_EQ(get("orders", "a1-T:1").at("status"), "filled");
  EXPECT_EQ(get("intents", "a1:T:2").at("status"), "prepared");

  EXPECT_EQ(json::parse(instance({"bracket", "i1", "--data-dir", data_})), after);
  // The protection's id also carries the protected quantity: "bracket-", then "a1-T:2", then
  // "-0.5" for the filled entry.
  const json protection = get("protections", "bracket-a1-T:2-0.5");
  EXPECT_EQ(protection.at("status"), "active");
  EXPECT_EQ(protection.at("take_profit_price"), "110");

  // A second long on the same bar is refused and leaves only its intent record.
  const json again = json::array({intents[0]});
  EXPECT_EQ(instance({"dispatch", "i1", bar, file("again.json", again.dump()), "--data-dir",
                      data_}),
            "error: pyramiding/additional entries unsupported");
  EXPECT_EQ(instance({"bracket", "i9", "--data-dir", data_}), "error: instance missing");
  // The intents file is left out, so the usage text is printed.
  EXPECT_EQ(instance({"dispatch", "i1", bar, "--data-dir", data_}),
            "error: usage: instance dispatch ID BAR INTENTS --data-dir D");
}

TEST_F(ProbeInstanceTrading, HandsADeadEntryToARegisteredSessionOnlyOnce) {
  // The stored instance runs the limit-entry script on hourly bars; its limit entry rests, then is cancelled.
  json record = get("instances", "i1");
  // The feedback run with a session below needs a script and a timeframe, which the record from
  // SetUp lacks.
  record["source"] = kLimitEntryScript;
  record["timeframe"] = "1h";
  ledger({"put", "instances", "i1", record.dump()});
  // A long limit of 90 is not reached by a bar whose low is 100, so the entry rests until the
  // second intent cancels it. That cancel names no entry in its body; the shared duru_id "L" ties
  // the two together.
  const json intents = {
      {{"intent_id", "T:1"}, {"duru_id", "L"}, {"timestamp", 60000},
       {"body", {{"kind", "entry"}, {"direction", "long"}, {"quantity", "0.5"}, {"limit", "90"}}}},
      {{"intent_id", "T:2"}, {"duru_id", "L"}, {"timestamp", 60000}, {"body", {{"kind", "cancel"}}}}};
  const std::string bar =
      file("bar.json", R"({"timestamp":60000,"open":100,"high":100,"low":100,"close":100,"volume":1})");
  const std::string dispatched =
      instance({"dispatch", "i1", bar, file("intents.json", intents.dump()), "--data-dir", data_});
  ASSERT_EQ(dispatched.rfind('{', 0), 0U) << dispatched;
  ASSERT_EQ(get("orders", "a1-T:1").at("status"), "cancelled");

  // Turns an error output into a recorded failure and a null value, where parsing it directly
  // would throw.
  const auto parsed = [](const std::string& out) {
    EXPECT_EQ(out.rfind('{', 0), 0U) << out;
    return out.rfind('{', 0) == 0 ? json::parse(out) : json();
  };
  // Without a session nothing is handed over or marked.
  const json before = get("instances", "i1");
  EXPECT_EQ(parsed(instance({"feedback", "i1", "--data-dir", data_})), before);

  std::string rows;
  for (int h = 0; h < 10; ++h) rows += std::to_string(1704067200000 + h * 3600000LL) + ",100,100,100,100,1\n";
  const std::string candles = file("candles.csv", rows);
  const json delivered = parsed(instance({"feedback", "i1", "--session", candles, "--data-dir", data_}));
  // The marker names the instance and the order's id, and it is stored in the ledger rather than
  // held by the session. That is why the second feedback run, with a session of its own, finds the
  // cancellation already delivered.
  EXPECT_EQ(json::parse(ledger({"list", "delivered_cancellations"})).at("values"),
            json::array({{{"instance_id", "i1"}, {"operation_id", "a1-T:1"}}}));
  // The cancellation is journaled as one event, so journal_seq grows by exactly one, and the
  // printed record is also the stored one.
  EXPECT_EQ(delivered.value("journal_seq", json()), before.at("journal_seq").get<int>() + 1);
  EXPECT_EQ(delivered, get("instances", "i1"));
  const json journal = json::parse(ledger({"list", "runtime_journal"})).at("values");
  ASSERT_EQ(journal.size(), 1U);
  EXPECT_EQ(journal[0].at("event"), json({{"entry_id", "L"}, {"kind", "cancel"}}));

  // Delivered once: a new session is not handed the same cancellation again.
  EXPECT_EQ(parsed(instance({"feedback", "i1", "--session", candles, "--data-dir", data_})), delivered);
  // --session has to be followed by a candle file; here the next argument is --data-dir.
  EXPECT_EQ(instance({"feedback", "i1", "--session", "--data-dir", data_}),
            "error: usage: instance feedback ID [--session CANDLES] --data-dir D");
}

}  // namespace
}  // namespace duru::trader::testing
