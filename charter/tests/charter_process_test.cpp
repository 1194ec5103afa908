// tolvar_charter as a process: arguments, standard output and error, exit status.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

#include "charter_process.hpp"
#include "setup/compile_entry.hpp"
#include "support/sha256.hpp"

namespace duru::charter::testing {
namespace {

// The whole of standard error for a refused command line, newline included; the tests compare it
// exactly.
constexpr const char* kUsageLine =
    "usage: tolvar_charter source data chart_symbol drop_flat [request_data...] | tolvar_charter --describe [source] "
    "| tolvar_charter --describe-inputs [source]\n";
// The space at the end belongs to the prefix: the JSON text starts right after it, where
// document_of cuts.
constexpr const char* kPrefix = "DURU_UI_RESULT ";

// The entry is ordered on the second bar and nothing closes it, so a run over kCandles counts one
// entry order.
const std::string kStrategy =
    "//@version=5\nstrategy(\"probe\")\nif bar_index == 1\n    strategy.entry(\"L\", strategy.long, qty=2)\n";
// Three bars a minute apart, with times in milliseconds; 60000 and 180000 return as the first and
// last time in the result's "data".
const std::string kCandles = "60000,100,101,99,100,5\n120000,100,102,98,101,5\n180000,101,103,100,102,5\n";

// Names variables for the child. run_charter_process adds its own removals with emplace, which
// keeps an entry already present, so a document variable named here reaches the child and one not
// named is removed.
ProcessOptions with_env(std::map<std::string, std::optional<std::string>> env) {
  ProcessOptions options;
  options.env = std::move(env);
  return options;
}

// The document of a successful run, with the timing figures masked.
nlohmann::ordered_json document_of(const ProcessResult& r) {
  // These are EXPECT checks, so a failed run still goes on to the parse below; the child's
  // standard error is printed with the failure to show the cause.
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(r.out.starts_with(kPrefix)) << r.out;
  EXPECT_TRUE(r.out.ends_with("\n"));
  // The first newline is also the last character, so the document is a single line.
  EXPECT_EQ(r.out.find('\n'), r.out.size() - 1);
  // The ordered form keeps members as they were written, which lets the tests compare dump() texts
  // and key lists.
  auto doc = nlohmann::ordered_json::parse(r.out.substr(std::string(kPrefix).size()));
  // Timings differ from run to run; with them masked, two documents can be compared whole. The
  // describe modes are read through this function too, hence the test for the member.
  if (doc.contains("timing")) doc["timing"] = "masked";
  return doc;
}

TEST(CharterProcess, UsageAndModeWords) {
  // Too few arguments, a mode word misspelt, in capitals or with a value attached, and a mode word
  // with one argument too many. Mode words are matched exactly, and a wrong count is refused
  // before any file is opened: "a", "b" and "c" give the usage line and not a read error.
  const std::vector<std::vector<std::string>> usage = {
      {}, {"a", "b", "c"}, {"--describe-input"}, {"--DESCRIBE"}, {"--describe=1", "x"}, {"--describe", "a", "b"},
      {"--describe-inputs", "a", "b"}};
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
  EXPECT_TRUE(r.err.starts_with("read Duru from --describe-input: No such file or directory")) << r.err;
}

TEST(CharterProcess, ErrorsAreOneLineOnStandardError) {
  const std::string script = temp_file("probe.duru", kStrategy);
  const std::string candles = temp_file("probe.csv", kCandles);
  // Both bars have four equal prices and zero volume, so with "true" no bar remains and the run is
  // refused. The same file runs with two bars at the end of this test.
  const std::string flat = temp_file("flat.csv", "60000,5,5,5,5,0\n120000,6,6,6,6,0\n");
  const std::string array_props = temp_file("array.json", "[1]");
  // The unknown name stands in the condition on the script's third line, the line the error has to
  // name.
  const std::string misspelt = temp_file(
      "misspelt.duru", "//@version=5\nstrategy(\"probe\")\nif clsoe > open\n    strategy.close(\"L\")\n");
  // Ends in a newline already, so the cases built from it add none.
  const std::string missing = "No such file or directory (os error 2)\n";
  const struct {
    std::vector<std::string> args;
    std::map<std::string, std::optional<std::string>> env;
    std::string err;
  } cases[] = {
      {{"/nonexistent.duru", candles, "X", "false"}, {}, "read Duru from /nonexistent.duru: " + missing},
      {{"--describe", "/nonexistent.duru"}, {}, "read Duru from /nonexistent.duru: " + missing},
      {{"--describe-inputs", "/nonexistent.duru"}, {}, "read Duru from /nonexistent.duru: " + missing},
      {{script, "/nonexistent.csv", "X", "false"},
       {},
       "failed to read candle data from /nonexistent.csv: No such file or directory (os error 2)\n"},
      {{script, flat, "X", "true"}, {}, "no candles were loaded from " + flat + "\n"},
      {{script, candles, "X", "false"}, {{"DURU_UI_PROPERTIES_FILE", array_props}}, "策略属性必须为对象\n"},
      {{script, candles, "X", "false"},
       {{"DURU_UI_PROPERTIES_FILE", ""}},
       "failed to read strategy properties from : No such file or directory (os error 2)\n"},
      {{script, candles, "X", "false", candles},
       {},
       "invalid requested data " + candles + ": expected # requested-series-v1 header\n"},
      {{script, candles, "X", "false", "/nonexistent.txt"},
       {},
       "failed to read data file /nonexistent.txt: No such file or directory (os error 2)\n"},
      {{script, candles, std::string("X\xff", 2), "false"}, {}, "argument 3 is not valid UTF-8 (invalid byte at offset 1)\n"},
      // A misspelt name is refused before any bar runs.
      {{misspelt, candles, "X", "false"}, {},
       "Duru name error: undeclared identifier 'clsoe' at line 3\n"},
  };
  for (const auto& c : cases) {
    ProcessResult r = run_charter_process(c.args, with_env(c.env));
    EXPECT_EQ(r.status, 1) << c.err;
    EXPECT_EQ(r.out, "") << c.err;
    // The whole text is compared, so a second line or a missing newline fails too.
    EXPECT_EQ(r.err, c.err);
  }
  // A capitalised True leaves flat bars in: the run succeeds.
  ProcessResult kept = run_charter_process({script, flat, "X", "True"});
  // Only the exact word "true" drops flat bars; two bars in the result mean that both were kept.
  EXPECT_EQ(document_of(kept)["data"]["bars"], 2);
}

// Input a hostile user can hand over: every case ends in one whole error line naming the problem, status 1.
TEST(CharterProcess, HostileInputGivesOneErrorLine) {
  const std::string script = temp_file("hostile.duru", kStrategy);
  const std::string candles = temp_file("hostile.csv", kCandles);
  // The folder of the temporary files, passed below where a file is expected: opening it may
  // succeed, so the refusal has to name it as a directory.
  const std::string dir = std::filesystem::path(script).parent_path().string();
  // A file of 3 GB that takes no disk space: refused by its size before anything is read.
  const std::string huge = temp_file("huge.csv", "");
  // 3 << 30 is 3221225472 bytes, above both the candle limit and the script limit, so one file
  // serves both cases. The 64-bit type is needed because the value does not fit a 32-bit int.
  std::filesystem::resize_file(huge, std::uint64_t{3} << 30);
  // The length is given because a string built from the literal alone would end at the zero byte.
  // The 46 bytes are lines of 13, 15, 10 and 8. In the assigned text "1 \0 2" the zero byte comes
  // third, which is the offset 2 of the expected error.
  const std::string nul_script =
      temp_file("nul.duru", std::string("//@version=5\nindicator(\"n\")\nx = 1 \0 2\nplot(x)\n", 46));
  // 100000 open brackets against a limit of 64 levels: the reader must stop at the limit and not
  // descend for each bracket.
  const std::string nested_props = temp_file("nested.json", std::string(100000, '['));
  const std::string nul_key_props = temp_file("nul_key.json", R"({"a\u0000\u001b[2J": 1})");
  const std::string requested_dir = dir + "/requested.d";
  std::filesystem::create_directories(requested_dir);
  // The candle limit is 1024 * 1024 * 1024 bytes and the script limit 64 * 1024 * 1024. Both
  // messages are checked with the same 3 GB file, so the number tells which limit was applied.
  const std::string too_long = " is longer than the input limit of 1073741824 bytes\n";
  const std::string script_too_long = " is longer than the input limit of 67108864 bytes\n";
  const struct {
    std::vector<std::string> args;
    std::map<std::string, std::optional<std::string>> env;
    std::string err;
  } cases[] = {
      {{script, huge, "X", "false"}, {}, "failed to read candle data from " + huge + ": " + huge + too_long},
      {{huge, candles, "X", "false"}, {}, "read Duru from " + huge + ": " + huge + script_too_long},
      {{script, dir, "X", "false"},
       {},
       "failed to read candle data from " + dir + ": Is a directory (os error 21)\n"},
      {{script, candles, "X", "false", requested_dir},
       {},
       "failed to read data file " + requested_dir + ": Is a directory (os error 21)\n"},
      {{script, candles, "X", "false"},
       {{"DURU_UI_PROPERTIES_FILE", dir}},
       "failed to read strategy properties from " + dir + ": Is a directory (os error 21)\n"},
      {{nul_script, candles, "X", "false"},
       {},
       "failed to parse assignment at line 3: unexpected character '\\u0000' at offset 2\n"},
      {{script, candles, "X", "false"},
       {{"DURU_UI_PROPERTIES_FILE", nested_props}},
       "JSON nesting deeper than 64 levels\n"},
      {{script, candles, "X", "false"},
       {{"DURU_UI_PROPERTIES_FILE", nul_key_props}},
       "不支持的策略属性：a\\u0000\\u001b[2J\n"},
  };
  for (const auto& c : cases) {
    ProcessResult r = run_charter_process(c.args, with_env(c.env));
    EXPECT_EQ(r.status, 1) << c.err;
    EXPECT_EQ(r.out, "") << c.err;
    EXPECT_EQ(r.err, c.err);
  }
  // A script on standard input that is a huge file is refused by its size too.
  ProcessOptions huge_stdin;
  // The child's standard input is the file itself, so its size can be known before reading. The
  // message names "standard input" in place of a path.
  huge_stdin.stdin_path = huge;
  ProcessResult r = run_charter_process({"--describe"}, huge_stdin);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "standard input" + script_too_long);
}

TEST(CharterProcess, DataFilesAreBoundInCommandLineOrder) {
  const std::string script = temp_file("data.duru", kStrategy);
  const std::string candles = temp_file("data.csv", kCandles);
  // A requested series for another symbol than the chart's. The seventh field of its row is the
  // close time, the field that bad_row spoils below.
  const std::string requested =
      temp_file("eth.txt", "# requested-series-v1\nETHUSD,60,UTC,USD,0.01\n0,1,2,0.5,1.5,10,3600000\n");
  // Belongs to ETHUSD / 60, so it can be bound only after the requested series of the same symbol
  // and timeframe.
  const std::string eth_footprint =
      temp_file("eth_fp.txt", "# footprint-observations-v1\nETHUSD,60,4,70,300\n0,1,1,1,1,2\n");
  // Belongs to the chart symbol X itself and needs no requested series before it; given twice, it
  // is refused as already bound.
  const std::string chart_footprint =
      temp_file("x_fp.txt", "# footprint-observations-v1\nX,60,4,70,300\n60000,0,na,na,na,na\n");
  // A header ended by a carriage return does not mark a footprint file.
  const std::string crlf_footprint =
      temp_file("crlf_fp.txt", "# footprint-observations-v1\r\nX,60,4,70,300\r\n60000,0,na,na,na,na\r\n");
  // Differs from the good series by one space after the close time. The field is not trimmed, so
  // the space counts as an invalid digit.
  const std::string bad_row = temp_file(
      "bad_row.txt", "# requested-series-v1\nETHUSD,60,UTC,USD,0.01\n0,1,2,0.5,1.5,10,3600000 \n");

  // The series comes before its footprint file. The first failure below passes the same two files
  // the other way round.
  auto ok = document_of(run_charter_process({script, candles, "X", "false", requested, eth_footprint, chart_footprint}));
  EXPECT_EQ(ok["data"]["bars"], 3);

  // The messages are kept without their newline, which the comparison at the end adds.
  const struct {
    std::vector<std::string> data;
    std::string err;
  } failures[] = {
      {{eth_footprint, requested}, "footprint observations require exact requested OHLCV for ETHUSD / 60"},
      {{requested, requested}, "duplicate requested dataset ETHUSD / 60"},
      {{chart_footprint, chart_footprint}, "footprint observation identity is already bound for X / 60"},
      {{crlf_footprint}, "invalid requested data " + crlf_footprint + ": expected # requested-series-v1 header"},
      {{bad_row},
       "invalid requested data " + bad_row + ": invalid requested close time: invalid digit found in string"},
  };
  for (const auto& f : failures) {
    std::vector<std::string> args = {script, candles, "X", "false"};
    // Data files follow the four fixed arguments and are bound in the order given, which decides
    // the outcome of the first case.
    args.insert(args.end(), f.data.begin(), f.data.end());
    ProcessResult r = run_charter_process(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, f.err + "\n");
  }
}

TEST(CharterProcess, RuntimeOptionsTakeEffect) {
  // The input defaults to 1 and the imported function doubles it, so the default would give a size
  // of 2. The options set the input to 3, and a size of 6 proves that both the input and the
  // library took effect.
  const std::string script =
      "//@version=6\nstrategy(\"opts\", currency=currency.EUR)\nimport me/qty/1\nq = input.int(1, \"Qty\")\n"
      "if bar_index == 1\n    strategy.entry(\"L\", strategy.long, qty=qty.twice(q))\n";
  const std::string library = "//@version=6\nlibrary(\"qty\")\nexport twice(int a) => a * 2\n";
  // One rate for each of the three candle times, which the result reports as 3 bars. The header's
  // USD and EUR become the quote and the account currency.
  const std::string fx = "# account-fx-v1\nUSD,EUR\n60000,0.5\n120000,0.5\n180000,0.5\n";
  const std::string rates = "# currency-rates-v1\nEUR,USD\n60000,2\n";
  const std::string script_path = temp_file("opts.duru", script);
  const std::string candles = temp_file("opts.csv", kCandles);
  const std::string dir = std::filesystem::path(script_path).parent_path().string();
  // The folder has to exist before the files below are written into it.
  std::filesystem::create_directories(dir + "/opts");
  // Relative paths are taken from the options file's folder.
  temp_file("opts/qty.duru", library);
  temp_file("opts/fx.txt", fx);
  temp_file("opts/eur.txt", rates);
  // The call id is taken from the same listing of the script's inputs and not written as a
  // constant, so the options name the right call even if the numbering changes.
  auto sites = list_input_sites(script);
  ASSERT_TRUE(sites);
  ASSERT_EQ(sites->size(), 1u);
  // The options are tied to this exact script text: any change to it changes the digest, and the
  // run is then refused with a mismatch. The digest appears twice, for the document and for the
  // input.
  const std::string digest = sha256_hex(script);
  // The JSON object is left open here. Each document built from it adds its members and the
  // closing brace, so the parts must be joined in order.
  const std::string head = "{\"schema\":\"duru-runtime-options-v6\",\"source_sha256\":\"" + digest +
                           "\",\"inputs\":[{\"source_sha256\":\"" + digest + "\",\"call_id\":" +
                           std::to_string((*sites)[0].call_id) + ",\"value\":{\"type\":\"number\",\"value\":3}}]";
  const std::string libraries = ",\"libraries\":{\"me/qty/1\":{\"path\":\"qty.duru\",\"sha256\":\"" +
                                sha256_hex(library) + "\"}}";
  // Everything the run needs about its market, each symbol equal to the chart symbol X, which the
  // command line also passes. The last brace closes the object opened in head.
  const std::string facts =
      ",\"market_metadata\":{\"symbol\":\"X\",\"mintick\":0.5}"
      ",\"chart_currency\":{\"symbol\":\"X\",\"currency\":\"USD\"}"
      ",\"account_fx\":{\"path\":\"fx.txt\",\"sha256\":\"" + sha256_hex(fx) + "\"}"
      ",\"currency_rates\":[{\"path\":\"eur.txt\",\"sha256\":\"" + sha256_hex(rates) + "\"}]}";
  const std::string options = temp_file("opts/options.json", head + libraries + facts);

  // The account currency EUR differs from the chart's USD, so the run needs the account FX feed above.
  auto doc = document_of(
      run_charter_process({script_path, candles, "X", "false"}, with_env({{"DURU_RUNTIME_OPTIONS_FILE", options}})));
  ASSERT_EQ(doc["openTrades"].size(), 1u);
  EXPECT_EQ(doc["openTrades"][0]["size"], 6.0);  // the input 3, doubled by the library
  const auto& market = doc["marketMetadata"];
  // The mintick was supplied and is marked as explicit; the mincontract was not and keeps its
  // default, although both belong to the same metadata.
  EXPECT_EQ(market["mintick"].dump(), "{\"origin\":\"explicit_runtime_option\",\"value\":0.5}");
  EXPECT_EQ(market["mincontract"]["origin"], "legacy_default");
  EXPECT_EQ(market["mincontract"]["value"], 0.00001);
  EXPECT_EQ(market["chartCurrency"], "USD");
  EXPECT_EQ(market["accountFxPair"].dump(), "{\"account\":\"EUR\",\"bars\":3,\"quote\":\"USD\"}");
  EXPECT_EQ(market["currencyRatePairs"].dump(), "[{\"bars\":1,\"from\":\"EUR\",\"to\":\"USD\"}]");

  // Without the options the import has no library and the run fails.
  ProcessResult bare = run_charter_process({script_path, candles, "X", "false"});
  // The error's wording is left open here; only the failure and the absence of a document are
  // checked.
  EXPECT_EQ(bare.status, 1);
  EXPECT_EQ(bare.out, "");

  // The right length and all hexadecimal digits, so only the upper case can be the reason for the
  // refusal.
  const std::string upper_digest = temp_file(
      "opts/upper.json", "{\"schema\":\"duru-runtime-options-v1\",\"source_sha256\":\"" +
                             std::string(64, 'A') + "\",\"inputs\":[],\"libraries\":{}}");
  // A well-formed digest of some other text: it passes the check of its form and fails the
  // comparison with the script.
  const std::string other_digest = temp_file(
      "opts/other.json", "{\"schema\":\"duru-runtime-options-v1\",\"source_sha256\":\"" + sha256_hex("x") +
                             "\",\"inputs\":[],\"libraries\":{}}");
  // The script digest is correct, so the refusal comes from the schema: version 1 does not know
  // the member that version 6 accepts above.
  const std::string v1_metadata = temp_file(
      "opts/v1.json", "{\"schema\":\"duru-runtime-options-v1\",\"source_sha256\":\"" + digest +
                          "\",\"inputs\":[],\"libraries\":{},\"market_metadata\":{}}");
  // The library's digest is the right one, which leaves the form of the path as the only ground
  // for refusal.
  const std::string network = temp_file(
      "opts/network.json", "{\"schema\":\"duru-runtime-options-v1\",\"source_sha256\":\"" + digest +
                               "\",\"inputs\":[],\"libraries\":{\"me/qty/1\":{\"path\":\"http://x/l\",\"sha256\":\"" +
                               sha256_hex(library) + "\"}}}");
  const std::string broken = temp_file("opts/broken.json", "{\"schema\":");
  // Valid up to the currency fact, which names Y while the chart is X. The two closing braces end
  // the fact and the document.
  const std::string wrong_symbol = temp_file("opts/wrong_symbol.json", head + libraries +
                                                                           ",\"chart_currency\":{\"symbol\":\"Y\","
                                                                           "\"currency\":\"USD\"}}");
  const struct {
    std::string options;
    std::string err;
  } failures[] = {
      {"/nonexistent.json", "read runtime options: No such file or directory (os error 2)\n"},
      {upper_digest, "SHA256 must be 64 lowercase hexadecimal characters\n"},
      {other_digest, "runtime options source SHA256 mismatch\n"},
      {v1_metadata, "unknown runtime options field 'market_metadata'\n"},
      {network, "library paths must be local filesystem paths, not URLs or network shares\n"},
      {wrong_symbol, "chart currency identity must exactly match chart symbol\n"},
  };
  for (const auto& f : failures) {
    ProcessResult r =
        run_charter_process({script_path, candles, "X", "false"}, with_env({{"DURU_RUNTIME_OPTIONS_FILE", f.options}}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, f.err);
  }
  ProcessResult r =
      run_charter_process({script_path, candles, "X", "false"}, with_env({{"DURU_RUNTIME_OPTIONS_FILE", broken}}));
  EXPECT_EQ(r.status, 1);
  // Only the beginning is compared, as what follows is the detail of the parse error.
  EXPECT_TRUE(r.err.starts_with("parse runtime options JSON: ")) << r.err;
}

TEST(CharterProcess, RunPrintsOneResultLine) {
  const std::string script = temp_file("run.duru", kStrategy);
  const std::string candles = temp_file("run.csv", kCandles);
  // The script declares neither setting, so the 5000 and the 2 checked in "config" below can only
  // come from this document.
  const std::string props = temp_file("props.json", R"({"initialCapital": 5000, "pyramiding": 2})");
  auto doc = document_of(run_charter_process({script, candles, "BTCUSDT", "false"},
                                             with_env({{"DURU_UI_PROPERTIES_FILE", props}})));
  EXPECT_EQ(doc["schema"], "duru-ui-result-v1");
  EXPECT_EQ(doc["timing"], "masked");
  // Compared as text, so the order of the members and the integer form of the times are checked
  // too.
  EXPECT_EQ(doc["data"].dump(), "{\"bars\":3,\"first\":60000,\"last\":180000}");
  EXPECT_EQ(doc["marketMetadata"]["symbol"], "BTCUSDT");
  EXPECT_EQ(doc["config"]["initialCapital"], 5000.0);
  EXPECT_EQ(doc["config"]["pyramiding"], 2);
  EXPECT_EQ(doc["report"]["version"], 5);
  EXPECT_EQ(doc["report"]["entryOrders"], 1);
  ASSERT_EQ(doc["equitySamples"].size(), 3u);
  // Nothing has been filled by the first bar, so the second item of its row is still the initial
  // capital.
  EXPECT_EQ(doc["equitySamples"][0][1], 5000.0);
}

// A year input typed by its default value feeds timestamp(), and a value found by ta.valuewhen keeps the int
// type of its source for a function that takes an int: the strategy enters on the bar where both hold.
TEST(CharterProcess, InputAndValuewhenTypes) {
  // 1546300800000 is the start of 2019 in UTC, in milliseconds. The entry also needs f(b) == 2,
  // that is b == 1. On bars 1 and 2 the rising bar before the latest is bar 0, so f(b) is 0; from
  // bar 3 on it is bar 1 and f(b) is 2.
  const std::string script = temp_file("typed.duru",
                                       "//@version=5\nstrategy(\"typed\")\n"
                                       "yearStart = input(title=\"Start Year\", defval=2019)\n"
                                       "c = close > open\n"
                                       "b = ta.valuewhen(c, bar_index, 1)\n"
                                       "f(int d) => d * 2\n"
                                       "if timestamp(yearStart, 1, 1, 0, 0) == 1546300800000 and f(b) == 2\n"
                                       "    strategy.entry(\"L\", strategy.long)\n");
  // Rising bars 0, 1 and 3: from bar 3 on, the rising bar before the latest is bar 1.
  const std::string candles = temp_file("typed.csv",
                                        "60000,10,12,8,11,5\n120000,11,13,10,12,5\n180000,12,12.5,9,9.5,5\n"
                                        "240000,9.5,11,9,10,5\n300000,10,10.5,8.5,9,5\n");
  auto doc = document_of(run_charter_process({script, candles, "X", "false"}));
  EXPECT_EQ(doc["report"]["entryOrders"], 1);
  ASSERT_EQ(doc["openTrades"].size(), 1u);
}

// Takes the digest from the system's sha256sum tool, so the program's digest is checked against a
// separate implementation. Returns an empty string when the tool cannot be started or prints fewer
// than 64 characters.
std::string sha256sum_of(const std::string& path) {
  std::string digest;
  if (FILE* p = popen(("sha256sum " + path).c_str(), "r")) {
    char buf[65] = {};
    // The tool prints the 64 digits first and the file name after them. The buffer has one byte
    // more, zero from the start, which ends the text.
    if (std::fread(buf, 1, 64, p) == 64) digest = buf;
    pclose(p);
  }
  return digest;
}

TEST(CharterProcess, DescribeInputsReadsTheScriptFromStandardInputOrAFile) {
  const std::string script =
      "//@version=6\nstrategy(\"inputs\")\nlen = input.int(14, \"Length\", minval=1)\nplain = 3\n";
  const std::string path = temp_file("inputs.duru", script);
  ProcessOptions options;
  options.stdin_text = script;
  auto doc = document_of(run_charter_process({"--describe-inputs"}, options));
  const std::string digest = sha256sum_of(path);
  // Stops here if the tool gave no digest, before an empty text is compared with the document.
  ASSERT_EQ(digest.size(), 64u);
  EXPECT_EQ(doc["schema"], "duru-input-sites-v1");
  EXPECT_EQ(doc["source_sha256"], digest);
  // The plain assignment of 3 in the script is not an input and must not be listed.
  ASSERT_EQ(doc["inputs"].size(), 1u);
  const auto& site = doc["inputs"][0];
  std::vector<std::string> keys;
  for (const auto& item : site.items()) keys.push_back(item.key());
  // The keys come in ascending byte order; the list holds them as written, so a change of order
  // fails as well as a missing key.
  EXPECT_EQ(keys, (std::vector<std::string>{"call_id", "default", "kind", "source_sha256", "title", "value_type"}));
  EXPECT_TRUE(site["call_id"].is_number_unsigned());
  // The default is written as a general number, 14.0, even for an integer input; "value_type" is
  // what tells the two apart.
  EXPECT_EQ(site["default"].dump(), "{\"type\":\"number\",\"value\":14.0}");
  EXPECT_EQ(site["kind"], "input.int");
  EXPECT_EQ(site["source_sha256"], digest);
  EXPECT_EQ(site["title"], "Length");
  EXPECT_EQ(site["value_type"], "int");
  // The same script named after the mode word: the same document, standard input left unread.
  options.stdin_text = "//@version=6\nindicator(\"other\")\n";
  // Standard input now holds a different script, so an equal document shows that the file was the
  // one read.
  EXPECT_EQ(document_of(run_charter_process({"--describe-inputs", path}, options)), doc);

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
  const std::string path = temp_file("declared.duru", script);
  // The file does not exist, so reading it would make the run fail, while document_of expects
  // status 0 and an empty standard error.
  ProcessOptions options = with_env({{"DURU_UI_PROPERTIES_FILE", "/nonexistent.json"}});
  options.stdin_text = script;
  // The properties document is not read.
  auto described = document_of(run_charter_process({"--describe"}, options));
  EXPECT_EQ(described["initialCapital"], 5000.0);
  EXPECT_EQ(described["pyramiding"], 3);
  // Another script on standard input, so that the equality below holds only if the named file is
  // described.
  options.stdin_text = "//@version=5\nstrategy(\"other\")\n";
  EXPECT_EQ(document_of(run_charter_process({"--describe", path}, options)), described);

  // An empty properties document leaves "config" equal to what --describe shows.
  const std::string candles = temp_file("declared.csv", kCandles);
  // An object with no members overrides nothing, so the run must use the settings as declared.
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
  // The child cannot deliver its result line. It still has to report failure through its status,
  // with nothing on standard error.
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
  } examples[] = {{"crossover.duru", "MA crossover"},
                  {"rsi_strategy.duru", "RSI reversion"},
                  {"daily_trend_filter.duru", "Daily trend filter"},
                  {"live_trend.duru", "Live trend"},
                  {"bands_indicator.duru", ""}};
  for (const auto& e : examples) {
    auto doc = document_of(run_charter_process({dir + "/" + e.script, dir + "/candles.csv", "SIM", "false"}));
    EXPECT_EQ(doc["data"]["bars"], 5000) << e.script;
    // One equity row for each bar, whether or not the script is a strategy.
    EXPECT_EQ(doc["equitySamples"].size(), 5000u) << e.script;
    // An entry without a title is checked only for its bar and equity row counts.
    if (*e.title) {
      // Every bundled strategy trades on the bundled candles.
      EXPECT_EQ(doc["report"]["title"], e.title);
      EXPECT_GT(doc["trades"].size(), 0u) << e.script;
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
  // The long entry is ordered on bar 0 and filled at the open of bar 1, 100. The short entry waits
  // for a price of 500, while the highest price is 107, so it is still pending after the last bar.
  // The log thus has one line of each kind.
  const std::string open_script = temp_file(
      "open.duru",
      "//@version=5\nstrategy(\"open\")\nif bar_index == 0\n    strategy.entry(\"L\", strategy.long, qty=2)\n"
      "    strategy.entry(\"S\", strategy.short, qty=1, limit=500)\n");
  ProcessResult quiet = run_charter_process({open_script, candles, "X", "false"});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.err, "");
  ProcessResult logged = run_charter_process({open_script, candles, "X", "false"}, with_env({{"DURU_LOG_OPEN", ""}}));
  EXPECT_EQ(logged.status, 0);
  // Does the masking of document_of without its checks, which demand an empty standard error and
  // would fail for the logged run.
  auto masked = [](const std::string& out) {
    auto doc = nlohmann::ordered_json::parse(out.substr(std::string(kPrefix).size()));
    doc["timing"] = "masked";
    return doc;
  };
  // The switch adds lines to standard error and must leave the result itself unchanged.
  EXPECT_EQ(masked(logged.out), masked(quiet.out));
  EXPECT_EQ(logged.err, "OPEN id=L dir=Long entry_bar=1 entry_px=100.00\nPENDING id=\"S\" action=0\n");

  // The entry ordered on bar 0 fills on bar 1. With the rerun, the script sees the open position
  // during bar 1 and its close is filled on that same bar. Without it, the script first sees the
  // position at the close of bar 1, and the exit falls on bar 2.
  const std::string recalc_script = temp_file(
      "recalc.duru",
      "//@version=5\nstrategy(\"recalc\", calc_on_order_fills=true)\nif bar_index == 0\n"
      "    strategy.entry(\"L\", strategy.long, qty=1)\nif strategy.position_size > 0\n    strategy.close(\"L\")\n");
  auto exit_bar = [&](const ProcessOptions& options) {
    auto doc = document_of(run_charter_process({recalc_script, candles, "X", "false"}, options));
    EXPECT_EQ(doc["trades"].size(), 1u) << doc.dump();
    // Returns null when there is no trade, so the comparison with a bar number fails normally and
    // no missing element is read.
    return doc["trades"].empty() ? nlohmann::ordered_json() : doc["trades"][0]["exitBar"];
  };
  EXPECT_EQ(exit_bar({}), 1);
  EXPECT_EQ(exit_bar(with_env({{"DISABLE_RECALC", ""}})), 2);
}

}  // namespace
}  // namespace duru::charter::testing
