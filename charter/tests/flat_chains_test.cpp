// tolvar_charter runs a script whose chains are far longer than any real nesting: a sum of a hundred thousand
// terms and a switch of fifty thousand cases, each value shown by the size of an entry on every bar.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <string>

#include "charter_process.hpp"

namespace duru::charter::testing {
namespace {

constexpr unsigned kTerms = 100000;
constexpr unsigned kCases = 50000;

std::string chain(const std::string& first, const std::string& op, const std::string& term) {
  std::string text = first;
  for (unsigned i = 1; i < kTerms; ++i) text += " " + op + " " + term;
  return text;
}

TEST(CharterFlatChains, LongChainsAndSwitchesGiveTheirValues) {
  std::string script = "//@version=5\nstrategy(\"chains\", pyramiding = 100, initial_capital = 1e12)\n";
  script += "x = " + chain("close", "+", "1") + "\n";
  script += "k = switch bar_index + " + std::to_string(kCases - 4) + "\n";
  for (unsigned i = 0; i < kCases; ++i) script += "    " + std::to_string(i) + " => " + std::to_string(i) + "\n";
  script += "id = str.tostring(bar_index)\n";
  script += "strategy.entry(\"x\" + id, strategy.long, qty = x - close)\n";
  script += "strategy.entry(\"k\" + id, strategy.long, qty = k - " + std::to_string(kCases - 5) + ")\n";
  const std::string candles =
      "60000,100.5,101,99,100.25,5\n120000,100,102,98,103.75,5\n180000,101,103,100,99.5,5\n240000,99,100,98,99,5\n";
  ProcessResult r = run_charter_process({temp_file("chains.duru", script), temp_file("chains.csv", candles), "X", "false"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string prefix = "DURU_UI_RESULT ";
  ASSERT_TRUE(r.out.starts_with(prefix)) << r.out.substr(0, 200);
  const auto doc = nlohmann::json::parse(r.out.substr(prefix.size()));
  std::map<std::string, double> sizes;
  for (const auto& trade : doc["openTrades"]) sizes[trade["id"].get<std::string>()] = trade["size"].get<double>();
  // The entries of the last bar are never filled.
  std::map<std::string, double> expected;
  for (int bar = 0; bar < 3; ++bar) {
    const std::string id = std::to_string(bar);
    expected["x" + id] = kTerms - 1;
    expected["k" + id] = bar + 1;
  }
  EXPECT_EQ(sizes, expected);
}

}  // namespace
}  // namespace duru::charter::testing
