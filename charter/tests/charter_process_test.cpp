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
      {{script, candles, "X", "false", candles}, {}, "unsupported data file: " + candles + "\n"},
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

std::string sha256sum_of(const std::string& path) {
  std::string digest;
  if (FILE* p = popen(("sha256sum " + path).c_str(), "r")) {
    char buf[65] = {};
    if (std::fread(buf, 1, 64, p) == 64) digest = buf;
    pclose(p);
  }
  return digest;
}

TEST(CharterProcess, DescribeInputsReadsTheScriptFromStandardInput) {
  const std::string script =
      "//@version=6\nstrategy(\"inputs\")\nlen = input.int(14, \"Length\", minval=1)\nplain = 3\n";
  const std::string path = temp_file("inputs.duru", script);
  ProcessOptions options;
  options.stdin_text = script;
  auto doc = document_of(run_charter_process({"--describe-inputs"}, options));
  const std::string digest = sha256sum_of(path);
  ASSERT_EQ(digest.size(), 64u);
  EXPECT_EQ(doc["schema"], "duru-input-sites-v1");
  EXPECT_EQ(doc["source_sha256"], digest);
  ASSERT_EQ(doc["inputs"].size(), 1u);
  const auto& site = doc["inputs"][0];
  std::vector<std::string> keys;
  for (const auto& item : site.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"call_id", "default", "kind", "source_sha256", "title", "value_type"}));
  EXPECT_TRUE(site["call_id"].is_number_unsigned());
  EXPECT_EQ(site["default"].dump(), "{\"type\":\"number\",\"value\":14.0}");
  EXPECT_EQ(site["kind"], "input.int");
  EXPECT_EQ(site["source_sha256"], digest);
  EXPECT_EQ(site["title"], "Length");
  EXPECT_EQ(site["value_type"], "int");

  // A script that does not parse: its error, no document.
  options.stdin_text = "//@version=6\nstrategy(\"x\")\nx = (\n";
  ProcessResult bad = run_charter_process({"--describe-inputs"}, options);
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_NE(bad.err.find(" at line "), std::string::npos) << bad.err;
  options.stdin_text = "\xff";
  bad = run_charter_process({"--describe-inputs"}, options);
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err, "stream is not valid UTF-8 (invalid byte at offset 0)\n");
}

TEST(CharterProcess, DescribeShowsTheDeclaredSettings) {
  const std::string script = "//@version=5\nstrategy(\"d\", initial_capital=5000, pyramiding=3)\n";
  ProcessOptions options = with_env({{"DURU_UI_PROPERTIES_FILE", "/nonexistent.json"}});
  options.stdin_text = script;
  // Further arguments are ignored and the properties document is not read.
  auto described = document_of(run_charter_process({"--describe", "x", "y"}, options));
  EXPECT_EQ(described["initialCapital"], 5000.0);
  EXPECT_EQ(described["pyramiding"], 3);

  // An empty properties document leaves "config" equal to what --describe shows.
  const std::string path = temp_file("declared.duru", script);
  const std::string candles = temp_file("declared.csv", kCandles);
  const std::string empty = temp_file("empty.json", "{}");
  auto run = document_of(
      run_charter_process({path, candles, "X", "false"}, with_env({{"DURU_UI_PROPERTIES_FILE", empty}})));
  EXPECT_EQ(run["config"], described);
  EXPECT_EQ(run["report"]["title"], "d");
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

namespace duru::charter::testing {
namespace {

TEST(CharterProcess, BundledExamplesRun) {
  const std::string dir = TOLVAR_EXAMPLES_DIR;
  const struct {
    const char* script;
    const char* title;
  } examples[] = {{"crossover.duru", "MA crossover"}, {"rsi_strategy.duru", "RSI reversion"}, {"bands_indicator.duru", ""}};
  for (const auto& e : examples) {
    auto doc = document_of(run_charter_process({dir + "/" + e.script, dir + "/candles.csv", "SIM", "false"}));
    EXPECT_EQ(doc["data"]["bars"], 5000) << e.script;
    EXPECT_EQ(doc["equitySamples"].size(), 5000u) << e.script;
    if (*e.title) {
      EXPECT_EQ(doc["report"]["title"], e.title);
    }
  }
}

// The debug switches of a run: DURU_LOG_OPEN lists what is still open after the last bar on standard error;
// DISABLE_RECALC (even empty) keeps calc_on_order_fills from rerunning a bar after a fill, so the close that the
// rerun would queue on the entry's bar waits for the bar's close.
TEST(CharterProcess, DebugSwitches) {
  const std::string candles = temp_file(
      "switches.csv",
      "60000,100,101,99,100,5\n120000,100,104,98,103,5\n180000,103,106,102,105,5\n240000,105,107,104,106,5\n");
  const std::string open_script = temp_file(
      "open.duru",
      "//@version=5\nstrategy(\"open\")\nif bar_index == 0\n    strategy.entry(\"L\", strategy.long, qty=2)\n"
      "    strategy.entry(\"S\", strategy.short, qty=1, limit=500)\n");
  ProcessResult quiet = run_charter_process({open_script, candles, "X", "false"});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.err, "");
  ProcessResult logged = run_charter_process({open_script, candles, "X", "false"}, with_env({{"DURU_LOG_OPEN", ""}}));
  EXPECT_EQ(logged.status, 0);
  auto masked = [](const std::string& out) {
    auto doc = nlohmann::ordered_json::parse(out.substr(std::string(kPrefix).size()));
    doc["timing"] = "masked";
    return doc;
  };
  EXPECT_EQ(masked(logged.out), masked(quiet.out));
  EXPECT_EQ(logged.err, "OPEN id=L dir=Long entry_bar=1 entry_px=100.00\nPENDING id=\"S\" action=0\n");

  const std::string recalc_script = temp_file(
      "recalc.duru",
      "//@version=5\nstrategy(\"recalc\", calc_on_order_fills=true)\nif bar_index == 0\n"
      "    strategy.entry(\"L\", strategy.long, qty=1)\nif strategy.position_size > 0\n    strategy.close(\"L\")\n");
  auto exit_bar = [&](const ProcessOptions& options) {
    auto doc = document_of(run_charter_process({recalc_script, candles, "X", "false"}, options));
    EXPECT_EQ(doc["trades"].size(), 1u) << doc.dump();
    return doc["trades"].empty() ? nlohmann::ordered_json() : doc["trades"][0]["exitBar"];
  };
  EXPECT_EQ(exit_bar({}), 1);
  EXPECT_EQ(exit_bar(with_env({{"DISABLE_RECALC", ""}})), 2);
}

}  // namespace
}  // namespace duru::charter::testing
