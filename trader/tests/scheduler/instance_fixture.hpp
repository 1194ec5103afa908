// Test support: a valid instance configuration on an hourly chart, and scripts around it.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

namespace duru::trader::testing {

// Enters long for 2 at a limit of 61250.5 whenever a bar closes up.
inline const std::string kLimitEntryScript =
    "//@version=5\nstrategy(\"S\", pyramiding = 0)\nif close > open\n"
    "    strategy.entry(\"L\", strategy.long, 2, limit = 61250.5)\n";

// The text of a script under examples/, or "" when it cannot be read.
inline std::string bundled_example(const std::string& name) {
  std::ifstream file(std::string(TOLVAR_EXAMPLES_DIR) + "/" + name);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

inline std::string script_with(const std::string& declaration, const std::string& body) {
  return "//@version=5\nstrategy(" + declaration + ")\n" + body;
}

inline nlohmann::json base_configuration(const std::string& source = kLimitEntryScript) {
  return nlohmann::json{{"name", "n"},
                        {"source", source},
                        {"account_id", "acc"},
                        {"symbol", "btc-usdt"},
                        {"timeframe", "1h"},
                        {"budget", "1000"},
                        {"max_order_notional", "100"},
                        {"max_exposure", "500"},
                        {"daily_loss_limit", "50"},
                        {"max_price_deviation_bps", "100"}};
}

}  // namespace duru::trader::testing
