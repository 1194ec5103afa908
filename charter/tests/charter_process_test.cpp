// tolvar_charter as a process: arguments, standard output and error, exit status.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "charter_process.hpp"

namespace duru::charter::testing {
namespace {

constexpr const char* kUsageLine = "source data chart_symbol drop_flat [request_data...]\n";
constexpr const char* kPrefix = "DURU_UI_RESULT ";

const std::string kStrategy =
    "//@version=5\nstrategy(\"probe\")\nif bar_index == 1\n    strategy.entry(\"L\", strategy.long, qty=2)\n";
const std::string kCandles = "60000,100,101,99,100,5\n120000,100,102,98,101,5\n180000,101,103,100,102,5\n";

ProcessOptions with_env(std::map<std::string, std::optional<std::string>> env) {
  ProcessOptions options;
  options.env = std::move(env);
  return options;
}

// The document of a successful run, with the timing figures masked.
nlohmann::ordered_json document_of(const ProcessResult& r) {
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(r.out.starts_with(kPrefix)) << r.out;
  EXPECT_TRUE(r.out.ends_with("\n"));
  EXPECT_EQ(r.out.find('\n'), r.out.size() - 1);
  auto doc = nlohmann::ordered_json::parse(r.out.substr(std::string(kPrefix).size()));
  if (doc.contains("timing")) doc["timing"] = "masked";
  return doc;
}

TEST(CharterProcess, UsageAndModeWords) {
  const std::vector<std::vector<std::string>> usage = {
      {}, {"a", "b", "c"}, {"--describe-input"}, {"--DESCRIBE"}, {"--describe=1", "x"}};
  for (const auto& args : usage) {
    ProcessResult r = run_charter_process(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, kUsageLine);
  }
  // With four arguments a near-miss mode word is a source path.
  ProcessResult r = run_charter_process({"--describe-input", "c", "X", "true"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.starts_with("read Duru: No such file or directory")) << r.err;
}

TEST(CharterProcess, ErrorsAreOneLineOnStandardError) {
  const std::string script = temp_file("probe.duru", kStrategy);
  const std::string candles = temp_file("probe.csv", kCandles);
  const std::string flat = temp_file("flat.csv", "60000,5,5,5,5,0\n120000,6,6,6,6,0\n");
  const std::string array_props = temp_file("array.json", "[1]");
  const struct {
    std::vector<std::string> args;
    std::map<std::string, std::optional<std::string>> env;
    std::string err;
  } cases[] = {
      {{"/nonexistent.duru", candles, "X", "false"}, {}, "read Duru: No such file or directory (os error 2)\n"},
      {{script, "/nonexistent.csv", "X", "false"},
       {},
       "failed to read candle data from /nonexistent.csv: No such file or directory (os error 2)\n"},
      {{script, flat, "X", "true"}, {}, "no candles were loaded from " + flat + "\n"},
      {{script, candles, "X", "false"}, {{"DURU_UI_PROPERTIES_FILE", array_props}}, "策略属性必须为对象\n"},
      {{script, candles, "X", "false"}, {{"DURU_UI_PROPERTIES_FILE", ""}}, "No such file or directory (os error 2)\n"},
      {{script, candles, std::string("X\xff", 2), "false"}, {}, "argument 3 is not valid UTF-8 (invalid byte at offset 1)\n"},
  };
  for (const auto& c : cases) {
    ProcessResult r = run_charter_process(c.args, with_env(c.env));
    EXPECT_EQ(r.status, 1) << c.err;
    EXPECT_EQ(r.out, "") << c.err;
    EXPECT_EQ(r.err, c.err);
  }
  // A capitalised True leaves flat bars in: the run succeeds.
  ProcessResult kept = run_charter_process({script, flat, "X", "True"});
  EXPECT_EQ(document_of(kept)["data"]["bars"], 2);
}

TEST(CharterProcess, RunPrintsOneResultLine) {
  const std::string script = temp_file("run.duru", kStrategy);
  const std::string candles = temp_file("run.csv", kCandles);
  const std::string props = temp_file("props.json", R"({"initialCapital": 5000, "pyramiding": 2})");
  auto doc = document_of(run_charter_process({script, candles, "BTCUSDT", "false"},
                                             with_env({{"DURU_UI_PROPERTIES_FILE", props}})));
  EXPECT_EQ(doc["schema"], "duru-ui-result-v1");
  EXPECT_EQ(doc["timing"], "masked");
  EXPECT_EQ(doc["data"].dump(), "{\"bars\":3,\"first\":60000,\"last\":180000}");
  EXPECT_EQ(doc["marketMetadata"]["symbol"], "BTCUSDT");
  EXPECT_EQ(doc["config"]["initialCapital"], 5000.0);
  EXPECT_EQ(doc["config"]["pyramiding"], 2);
  EXPECT_EQ(doc["report"]["version"], 5);
  EXPECT_EQ(doc["report"]["entryOrders"], 1);
  ASSERT_EQ(doc["equitySamples"].size(), 3u);
  EXPECT_EQ(doc["equitySamples"][0][1], 5000.0);
}

TEST(CharterProcess, ClosedStandardOutputFailsSilently) {
  const std::string script = temp_file("pipe.duru", kStrategy);
  const std::string candles = temp_file("pipe.csv", kCandles);
  ProcessOptions closed;
  closed.closed_stdout = true;
  ProcessResult r = run_charter_process({script, candles, "X", "false"}, closed);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace duru::charter::testing
