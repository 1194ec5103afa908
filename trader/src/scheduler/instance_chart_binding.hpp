// The chart an instance's engine session sees: its symbol as "<EXCHANGE>:<symbol>" (".P" added for swap), bound
// to USDT, crypto, UTC and the instrument's tick size and quantity step. Requested datasets are bound
// separately, after it.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "interpreter/chart_binding.hpp"
#include "support/error.hpp"

namespace duru::trader {

// "BINANCE:BTCUSDT.P" for a binance swap instance of BTCUSDT, "BINANCE:BTCUSDT" for spot.
std::string instance_chart_symbol(std::string_view exchange, std::string_view symbol, std::string_view market);

// The binding of the instance's chart symbol; `rules` are the instrument rules with "tick_size" (the mintick)
// and "quantity_step" (the mincontract) as decimal text. The point value is 1.
Result<ChartBinding> instance_chart_binding(std::string_view exchange, const nlohmann::json& instance,
                                            const nlohmann::json& rules);

}  // namespace duru::trader
