// The live template of a backtest: what a deployment is prepared from, checked against itself and its run.
//
// The template ("duru-live-template-v1") is written by the backtest side and carries everything the live
// instance will be frozen to: the script and its digest, the backtest's immutable revision, the effective
// strategy properties, typed inputs, locked libraries and the market, plus the origin that describes the run.
// Every copy inside it must agree with every other, so that what is deployed is provably what was tested.
#pragma once

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "support/error.hpp"

namespace duru::trader {

inline constexpr std::string_view kLiveTemplateSchema = "duru-live-template-v1";

// The checks in this order, the first failure being the answer: only the 15 template keys ("template must be an
// object", "unknown or controlled template field"); the schema and run ("invalid backtest template
// identity"); the source and its digest ("backtest source digest mismatch"); the revision ("invalid immutable
// backtest revision"); the origin's run, digest, revision and simulation ("backtest origin/configuration
// mismatch"), timeframe ("backtest origin timeframe mismatch") and symbol ("backtest origin symbol mismatch");
// the 13 strategy properties; the typed inputs and locked libraries; the market, symbol and timeframe.
Status check_live_template(const nlohmann::json& live_template, std::string_view run_id);

}  // namespace duru::trader
