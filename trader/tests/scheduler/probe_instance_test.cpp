// tolvar_probe's instance area as the program prints it: configuration checks, admission, live properties,
// timeframes, the journal and an engine session driven by a command file.
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/engine_digest.hpp"
#include "instance_fixture.hpp"
#include "probe_process.hpp"
#include "support/sha256.hpp"

namespace duru::trader::testing {
namespace {

// Checks the probe's instance area by comparing its printed text with the exact lines expected.
// Inputs that are too long for an argument, such as configurations, candles and command scripts,
// are written to a scratch directory with write_file and passed by path. The configuration test
// needs no data directory, the journal test passes the instance record as an argument and reads
// the result back through the ledger area, and the session test feeds one engine a whole script of
// commands and compares all its answers at once.
std::string write_file(const std::string& dir, const std::string& name, const std::string& text) {
  const std::string path = dir + "/" + name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

TEST(ProbeInstance, ConfigurationAdmissionAndTimeframes) {
  const std::string dir = scratch_dir("probe-instance");
  nlohmann::json configuration = base_configuration();
  configuration["budget"] = "2500.5";
  configuration["strategy_properties"] = {{"commissionValue", 3}, {"marginShort", 25}};
  const std::string valid = write_file(dir, "valid.json", configuration.dump());
  // The key is refused even though its value is null, so its presence alone makes the
  // configuration invalid. valid.json was written before this line and is not affected.
  configuration["environment"] = nullptr;
  const std::string routed = write_file(dir, "routed.json", configuration.dump());
  // In the "properties" case the configured commissionValue of 3 comes out as 0.0, while
  // marginShort 25 passes through and initialCapital is the budget, 2500.5. The timeframe cases go
  // two ways: "12h" becomes minutes, 12 * 60 = 720, and " 1D " is trimmed and lowercased to the
  // feed's "1d".
  const struct {
    std::vector<std::string> args;
    std::string expected;
  } cases[] = {
      {{"instance", "check", valid}, R"({"valid":true})"},
      {{"instance", "check", routed}, "error: credentials and exchange routing cannot be strategy configuration"},
      {{"instance", "admit", valid},
       R"({"has_exit":false,"has_unproven_entry_limit":false,"timeframes":[],"warmup_bars":0})"},
      {{"instance", "properties", valid},
       R"({"backtestFillLimitsAssumption":0,"calcOnOrderFills":false,"closeEntriesRule":"Fifo",)"
       R"("commissionType":"Percent","commissionValue":0.0,"initialCapital":2500.5,"marginLong":0.0,)"
       R"("marginShort":25.0,"processOrdersOnClose":false,"pyramiding":0,"quantityType":"Fixed",)"
       R"("quantityValue":1.0,"slippageTicks":0})"},
      {{"instance", "tf-duru", "12h"}, R"("720")"},
      {{"instance", "tf-duru", "1M"}, "error: unsupported fixed timeframe: 1M"},
      {{"instance", "tf-feed", " 1D "}, R"("1d")"},
      {{"instance", "tf-feed", "2D"}, "error: requested timeframe has no exact supported exchange feed: 2D"},
  };
  for (const auto& c : cases) EXPECT_EQ(output_or_error(run_probe(c.args)), c.expected) << c.args[1];

  const ProbeResult made = run_probe({"instance", "record", valid, "i1"});
  ASSERT_EQ(made.status, 0) << made.err;
  nlohmann::json record = nlohmann::json::parse(made.out);
  EXPECT_EQ(record["engine_version"], get_engine_digest());
  EXPECT_TRUE(record["created_at"].is_number_integer());
  // The creation time differs from run to run, and the engine digest is compared above. The source
  // is dropped for its length, but its hash stays in the text compared below, which lists every
  // key that remains.
  record.erase("created_at");
  record.erase("engine_version");
  record.erase("source");
  // Here commissionValue is still 3: the record keeps the properties as configured, unlike the
  // "properties" output. Equity starts equal to the budget.
  EXPECT_EQ(record.dump(),
            R"({"account_id":"acc","budget":"2500.5","daily_loss_limit":"50","equity":"2500.5","id":"i1",)"
            R"("journal_seq":0,"leverage":1,"max_exposure":"500","max_order_notional":"100",)"
            R"("max_price_deviation_bps":"100","name":"n","position_quantity":"0",)"
            R"("source_sha256":")" + sha256_hex(kLimitEntryScript) + R"(","status":"draft",)"
            R"("strategy_properties":{"commissionValue":3,"marginShort":25},"symbol":"BTCUSDT",)"
            R"("timeframe":"1h","warmup":1000})");
}

TEST(ProbeInstance, Journal) {
  const std::string data = scratch_dir("probe-instance-journal") + "/data";
  const Environment env = {{"TOLVAR_MASTER_KEY_FILE", scratch_dir("probe-instance-keys") + "/master.keys"}};
  // The instance is given as JSON and need not be stored first. Its journal_seq of 9 is the last
  // number used, so the new entry gets 10 and the printed record carries 10.
  const ProbeResult first = run_probe(
      {"instance", "journal", "--data-dir", data, R"({"id":"a1","journal_seq":9})", R"({"kind":"cancel","entry_id":"L"})"},
      env);
  EXPECT_EQ(output_or_error(first), R"({"id":"a1","journal_seq":10})");
  const ProbeResult listed = run_probe({"ledger", "list", "runtime_journal", "--data-dir", data}, env);
  EXPECT_EQ(output_or_error(listed),
            R"({"values":[{"event":{"entry_id":"L","kind":"cancel"},"instance_id":"a1","seq":10}]})");
  // The record passed still says 9, so this run aims at entry 10 again and is refused instead of
  // replacing it.
  const ProbeResult again = run_probe(
      {"instance", "journal", "--data-dir", data, R"({"id":"a1","journal_seq":9})", R"({"kind":"note"})"}, env);
  EXPECT_EQ(output_or_error(again), "error: runtime journal entry already exists");
  EXPECT_EQ(again.status, 1);
  // The number in an entry's id is padded to 20 digits, so that ids of one instance sort as text
  // in number order. The event is still the cancel of the first run.
  const ProbeResult stored = run_probe({"ledger", "get", "runtime_journal", "a1:00000000000000000010", "--data-dir", data}, env);
  EXPECT_EQ(output_or_error(stored),
            R"({"found":true,"value":{"event":{"entry_id":"L","kind":"cancel"},"instance_id":"a1","seq":10}})");
}

TEST(ProbeInstance, SessionAnswersEachCommand) {
  const std::string dir = scratch_dir("probe-instance-session");
  const std::string config = write_file(dir, "config.json", base_configuration().dump());
  std::string rows;
  // Ten hourly candles; the last opens at 1704067200000 + 9 * 3600000 = 1704099600000, one hour
  // before the bar sent as a command.
  for (int h = 0; h < 10; ++h) rows += std::to_string(1704067200000 + h * 3600000LL) + ",100,100,100,100,1\n";
  const std::string candles = write_file(dir, "candles.csv", rows);
  const std::string journal = write_file(dir, "journal.json", R"([{"kind":"note"}])");
  const std::string bar = R"({"timestamp":1704103200000,"open":100,"high":102,"low":99,"close":101,"volume":1})";
  // The closing brace is left off so that the script can use the fill twice: once closed as it is,
  // without a timestamp, and once with a timestamp added.
  const std::string fill =
      R"({"quantity":"2","price":"100","fee":"0","side":"buy","trade_id":"t1","order_id":"o1","entry_id":"L")";
  const std::string commands = write_file(dir, "commands.txt",
                                          "{\"snapshot\":true}\n{\"bar\":" + bar + "}\n{\"fill\":" + fill +
                                              "}}\n{\"fill\":" + fill + ",\"timestamp\":1704103200001}}\n\n"
                                              "{\"sleep\":1}\n{\"snapshot\":true}\n{\"cancel\":\"\"}\n{\"inactive_bar\":" +
                                              bar + "}\n{\"stop\":true}\n");
  // The first line comes from the start of the session, before any command. The second fill, the
  // blank line and the sleep yield one line between them, as do the inactive bar and the stop.
  // Failed commands answer with an error and the session goes on. Equity becomes 1002 because 2
  // bought at 100 without a fee are valued at the bar's close of 101.
  EXPECT_EQ(output_or_error(run_probe({"instance", "session", config, candles, journal, commands})),
            R"({"ok":true})"
            "\n"
            R"({"closed_trades":0,"equity":"1000","position_avg_price":null,"position_quantity":"0"})"
            "\n"
            R"([{"body":{"direction":"long","kind":"entry","limit":"61250.5","quantity":"2"},"duru_id":"L",)"
            R"("intent_id":"1704103200000:1","timestamp":1704103200000}])"
            "\n"
            R"({"error":"fill timestamp missing"})"
            "\n"
            R"({"ok":true})"
            "\n"
            R"({"closed_trades":0,"equity":"1002","position_avg_price":"100","position_quantity":"2"})"
            "\n"
            R"({"error":"live cancellation requires a Duru entry ID"})"
            "\n"
            R"({"ok":true})");

  // The journal is read before the commands: a cancel without an entry_id stops the session at its
  // start, so the error is the whole output and no command is answered.
  const std::string broken = write_file(dir, "broken.json", R"([{"kind":"cancel"}])");
  EXPECT_EQ(output_or_error(run_probe({"instance", "session", config, candles, broken, commands})),
            R"({"error":"entry_id is required"})");
}

}  // namespace
}  // namespace duru::trader::testing
