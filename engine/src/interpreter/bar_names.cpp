// Interning the bar driver's names.
#include "interpreter/bar_names.hpp"

namespace duru {

// Looks each spelling up once in the given table and keeps the resulting ids, so they have meaning
// only together with that table. BarNames has no default initialisers, so a field added to the
// struct needs its own line here before anything reads it.
BarNames intern_bar_names(NameTable& t) {
  BarNames n;
  n.position_size = t.intern("strategy.position_size");
  n.position_avg_price = t.intern("strategy.position_avg_price");
  n.opentrades = t.intern("strategy.opentrades");
  n.capital_held = t.intern("strategy.opentrades.capital_held");
  n.closedtrades = t.intern("strategy.closedtrades");
  n.initial_capital = t.intern("strategy.initial_capital");
  n.equity = t.intern("strategy.equity");
  n.netprofit = t.intern("strategy.netprofit");
  n.isconfirmed = t.intern("barstate.isconfirmed");
  n.held_all = t.intern("strategy.max_contracts_held_all");
  n.held_long = t.intern("strategy.max_contracts_held_long");
  n.held_short = t.intern("strategy.max_contracts_held_short");
  n.openprofit = t.intern("strategy.openprofit");
  n.max_drawdown = t.intern("strategy.max_drawdown");
  n.max_runup = t.intern("strategy.max_runup");
  n.mincontract = t.intern("syminfo.mincontract");
  n.pointvalue = t.intern("syminfo.pointvalue");
  n.isfirst = t.intern("barstate.isfirst");
  n.islast = t.intern("barstate.islast");
  n.islastconfirmedhistory = t.intern("barstate.islastconfirmedhistory");
  n.ishistory = t.intern("barstate.ishistory");
  n.isrealtime = t.intern("barstate.isrealtime");
  // From here on the names are plain script variables. The traces find them in the top-level scope
  // only if the script uses exactly this spelling, such as pairFound in mixed case; otherwise they
  // print "?".
  n.hi = t.intern("hi");
  n.lo = t.intern("lo");
  n.pair_found = t.intern("pairFound");
  n.trade_count = t.intern("tradeCount");
  n.is_new_day = t.intern("isNewDay");
  // These eight go into the line of vars_trace_line; the five before them go into that of
  // bar_trace_line.
  n.trade_state = t.intern("trade_state");
  n.long_signal = t.intern("long_signal");
  n.short_signal = t.intern("short_signal");
  n.trailing_stop = t.intern("trailing_stop");
  n.advised_stop = t.intern("advised_stop");
  n.current_stop = t.intern("current_stop");
  n.stop_hit_long = t.intern("stop_hit_long");
  n.tp_hit_long = t.intern("tp_hit_long");
  return n;
}

}  // namespace duru
