// The result cache of for loops over the strategy's closed trades (for i = 0 to strategy.closedtrades - 1).
// When the emulator vouches that a loop's writes depend only on some input variables and on the closed
// trades, the loop's final writes are stored; a later run with the same inputs replays them instead of
// looping, or, for an incremental loop, replays them and loops only over the trades closed since.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "interpreter/closed_trade_loop_hooks.hpp"
#include "interpreter/engine_state.hpp"
#include "support/error.hpp"
#include "syntax/ast.hpp"
#include "values/value.hpp"

namespace duru {

// Runs the for statement through the cache: its result (na in the statement form), or nothing when the
// plain loop applies (counted as a miss where the cache was consulted).
std::optional<Result<Value>> run_cached_for_loop(Engine& engine, const For& statement, bool value_form);

// Whether the path strategy.closedtrades occurs in the expression or statement (function bodies excluded).
bool mentions_closed_trade_count(const Expression& expression);
bool statement_mentions_closed_trade_count(const Statement& statement);

// The values of the names, or nothing when one fails or is not a number, bool, text, colour or na.
std::optional<std::vector<Value>> capture_loop_inputs(const Engine& engine,
                                                      const std::vector<std::string>& names);

}  // namespace duru
