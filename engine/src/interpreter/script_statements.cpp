// The script's statements run once, and the orders filled on close after a run.
#include "interpreter/script_statements.hpp"

#include "interpreter/declarations.hpp"
#include "interpreter/equity_marks.hpp"
#include "interpreter/statement_executor.hpp"

namespace duru {

namespace {

// The script's own statements run at the top level, where assignments settle: each assignment and if
// statement of the list runs in this one frame (exec_statement's dispatch inlined), so that the statements
// every bar passes cost no call of their own. Anything else takes exec_statement. `ProfileKept`: the engine
// keeps a profile, which may time every call (top_level_call_route); without one, no call is timed, and with
// one, per-call profiling is not switched while the statements run, so the route of their calls is worked out
// once for the list.
template <bool ProfileKept>
[[gnu::noinline]] Status run_top_level_statements(Engine& e, const std::vector<Statement>& statements) {
  if (!e.frames.empty()) [[unlikely]] {
    for (const Statement& s : statements) DURU_TRY(exec_statement(e, s));
    return {};
  }
  const bool top_level_route = !ProfileKept || top_level_call_route_at_top_level(e);
  for (const Statement& s : statements) {
    if (s.kind() == StmtKind::Assign) {
      DURU_TRY(exec_top_level_assign_statement(e, s.as<Assign>(), top_level_route));
    } else if (s.kind() == StmtKind::If) {
      DURU_TRY(run_if_statement<true>(e, s.as<If>(), top_level_route));
    } else {
      DURU_TRY(exec_other_statement(e, s));
    }
  }
  return {};
}

}  // namespace

Status run_script_statements(Engine& e, const std::vector<Statement>& statements) {
  if (e.profile) [[unlikely]]
    return run_top_level_statements<true>(e, statements);
  return run_top_level_statements<false>(e, statements);
}

Status post_script_orders(Engine& e, const Candle& candle, bool on_close) {
  const bool was_active = e.trading.close_pass_active;
  const std::size_t closed_before = e.trading.closed_trade_profits.size();
  e.trading.close_pass_active = true;
  Status s = e.strategy_hooks->apply_orders_on_close(e, candle, on_close);
  e.trading.close_pass_active = was_active;
  DURU_TRY(std::move(s));
  if (was_active || e.trading.closed_trade_profits.size() == closed_before) return {};
  mark_drawdown_at_close(e, candle.close);
  return {};
}

}  // namespace duru
