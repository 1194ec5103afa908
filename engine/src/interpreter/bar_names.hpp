// The names the bar driver writes on every bar, interned once so that a bar stores by number. The variables
// of the bar (series, index, calendar fields) are known names of the name table.
#pragma once

#include "interpreter/name_table.hpp"

namespace duru {

struct BarNames {
  // Built-in values of the bar.
  NameId position_size, position_avg_price, opentrades, capital_held, closedtrades, initial_capital, equity,
      netprofit, isconfirmed, held_all, held_long, held_short, openprofit, max_drawdown, max_runup;
  NameId mincontract, pointvalue;
  NameId isfirst, islast, islastconfirmedhistory, ishistory, isrealtime;
  // Variables the debug traces print.
  NameId hi, lo, pair_found, trade_count, is_new_day;
  NameId trade_state, long_signal, short_signal, trailing_stop, advised_stop, current_stop, stop_hit_long,
      tp_hit_long;
};

BarNames intern_bar_names(NameTable& names);

}  // namespace duru
