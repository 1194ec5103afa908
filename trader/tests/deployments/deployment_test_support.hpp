// A backtest's live template and the deployment request around it, for the deployment tests.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "support/sha256.hpp"

namespace duru::trader::testing {

// Builds the JSON a deployment test submits: a request that wraps a live template, which in turn
// carries the strategy properties. Each builder returns a fresh object, so a test can alter its
// copy without affecting another. The run id is the same in the request, the template and the
// origin, and the hashes are computed from the source passed in, so the parts agree for any
// source.
inline const std::string kDeploymentId = "3f2c1a9e-8b7d-4c6e-9f01-23456789abcd";

inline nlohmann::json template_strategy_properties() {
  return nlohmann::json{{"initialCapital", 1000},        {"pyramiding", 0},
                        {"quantityValue", 1},            {"commissionValue", 0.1},
                        {"slippageTicks", 2},            {"backtestFillLimitsAssumption", 0},
                        {"marginLong", 0},               {"marginShort", 0},
                        {"processOrdersOnClose", false}, {"calcOnOrderFills", false},
                        {"quantityType", "Fixed"},       {"commissionType", "Percent"},
                        {"closeEntriesRule", "Fifo"}};
}

// A complete, consistent template of a "1m" swap backtest on BTCUSDT at "binance".
inline nlohmann::json live_template(const std::string& source) {
  // One object fills both strategy_properties and origin.simulation, so the two start out equal. A
  // test that needs them to differ has to change one of them in the returned template.
  const nlohmann::json properties = template_strategy_properties();
  return nlohmann::json{
      {"schema", "duru-live-template-v1"},
      {"run_id", "run-1"},
      {"name", "Deployed"},
      {"source", source},
      {"source_sha256", sha256_hex(source)},
      {"fingerprint", "rev-1"},
      {"source_revision", "rev-1"},
      {"symbol", "BTCUSDT"},
      {"exchange", "binance"},
      {"asset_type", "swap"},
      {"timeframe", "1m"},
      {"strategy_properties", properties},
      {"params", nlohmann::json::object()},
      {"libraries", nlohmann::json::object()},
      {"origin",
       {{"run_id", "run-1"},
        {"source_sha256", sha256_hex(source)},
        {"fingerprint", "rev-1"},
        {"simulation", properties},
        {"market_source", {{"timeframe", "1m"}, {"symbol", "BTCUSDT"}, {"venue", "history"}}},
        {"source_name", "trend.duru"}}}};
}

inline nlohmann::json deployment_request(const std::string& account_id, const std::string& source) {
  // The symbol is spelled btc-usdt here but BTCUSDT in the template, and the budget is text while
  // initialCapital is a number.
  return nlohmann::json{{"deployment_id", kDeploymentId}, {"run_id", "run-1"},      {"account_id", account_id},
                        {"budget", "1000"},               {"symbol", "btc-usdt"}, {"template", live_template(source)}};
}

}  // namespace duru::trader::testing
