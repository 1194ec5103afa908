// The strategy.risk.* builtins: each stores its setting in the emulator's state and evaluates to na.
#pragma once

#include "interpreter/builtin_handler.hpp"

namespace duru {

Result<Value> builtin_strategy_risk_allow_entry_in(Engine& engine, const BuiltinCall& call);
Result<Value> builtin_strategy_risk_max_position_size(Engine& engine, const BuiltinCall& call);
Result<Value> builtin_strategy_risk_max_intraday_filled_orders(Engine& engine, const BuiltinCall& call);
Result<Value> builtin_strategy_risk_max_drawdown(Engine& engine, const BuiltinCall& call);
Result<Value> builtin_strategy_risk_max_intraday_loss(Engine& engine, const BuiltinCall& call);

// Puts this file's handlers into the table.
void register_strategy_risk_builtins(BuiltinHandlerTable& table);

}  // namespace duru
