// The higher-timeframe history an instance's script requests, sized and fetched before its session is built.
//
// A script may read its own chart symbol on longer timeframes through request.security; the live engine
// refuses such a read unless a dataset of verified closed bars is bound for exactly that timeframe. For each
// timeframe the script requests, the window must reach back over the whole span the session will replay (the
// chart warm-up plus every journal entry since), plus the bars the script itself needs before its values are
// real. Nothing is written and nothing is cached: every call reads the account and the exchange afresh.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "broker/broker_context.hpp"
#include "interpreter/chart_binding.hpp"
#include "support/error.hpp"

namespace duru::trader {

// One dataset per requested timeframe of the script (the admission's order), each named `chart_symbol`, "UTC",
// "USDT", the instrument's tick size, with K = floor(C × N ÷ T) + W + 3 closed bars of the fixed timeframe that
// feeds it exactly, close time = open time + T: C and T the chart and requested lengths in seconds, N the
// instance's "warmup" (1000 unless a non-negative JSON integer) plus its "journal_seq" (0 unless one), W the
// script's own warm-up. In order, the first failure ends it: "account_id is required", the enabled account,
// "timeframe is required", the chart timeframe, "symbol is required", "unsupported market", the instrument
// rules, the admission; then per timeframe the exact feed ("requested timeframe has no exact supported
// exchange feed: R"), "only genuine same-symbol higher timeframe data is supported" (not longer than the
// chart), "requested history window overflow" (K beyond 64 bits), the candles' errors, and the tick size
// ("tick_size must be a decimal string", "invalid tick_size").
Result<std::vector<RequestedDataset>> load_warmup_history(const BrokerContext& broker, const nlohmann::json& instance,
                                                          const std::string& chart_symbol);

}  // namespace duru::trader
