// What the closed-trade loop cache (closed_trade_loop_cache.hpp) asks of the strategy emulator: its verdict
// on a for statement over the closed trades, and the number of trades closed so far. Script function calls
// read that number too, for the results they keep per call site.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "syntax/ast.hpp"

namespace duru {

class Engine;

// What the emulator says of one for statement: the names it reads from outside, the names it writes (the
// loop variable included), both sorted, and whether it can be continued over newly closed trades.
struct ClosedTradesLoopAnalysis {
  std::vector<std::string> inputs;
  std::vector<std::string> outputs;
  bool incremental = false;
};

// The emulator's side of the cache. Without hooks no loop is cacheable.
class ClosedTradeLoopHooks {
 public:
  virtual ~ClosedTradeLoopHooks() = default;
  // The verdict for the statement (kept by the emulator for the run), or null when it is not cacheable.
  virtual const ClosedTradesLoopAnalysis* analyze_closed_trades_loop(Engine& engine,
                                                                     const For& statement) = 0;
  virtual std::uint64_t closed_trade_count(const Engine& engine) const = 0;
};

}  // namespace duru
