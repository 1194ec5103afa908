// The handler table through which the call dispatcher reaches builtins: one function pointer per handler,
// filled by the builtin families when the program that owns the engine assembles its builtin library.
//
// The interpreter sits below the builtin families and may not name their functions, so it names their
// handlers instead: `HandlerId` lists every handler the builtin name index can send a call to, and a
// `BuiltinHandlerTable` maps each id to a function. A family registers its handlers with `set`; an id with
// no function answers "unsupported function call: " + the called name, so the name index is complete from
// the start and each later family only fills its entries. Every handler has one shape: the engine and a
// `BuiltinCall` describing the call (its unevaluated arguments, the call-site slot and node, and the extras
// that the called name fixes); a handler evaluates its own arguments in the caller's scope.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.hpp"
#include "syntax/ast.hpp"
#include "values/value.hpp"

namespace duru {

class Engine;

enum class HandlerId : std::uint16_t {
  builtin_ta_sma,
  builtin_ta_ema_rma,
  builtin_ta_wma,
  builtin_ta_alma,
  builtin_ta_hma,
  builtin_ta_dema,
  builtin_ta_tema,
  builtin_ta_trima,
  builtin_ta_swma,
  builtin_ta_vwma,
  builtin_ta_vwap,
  builtin_ta_rsi,
  builtin_ta_atr,
  builtin_ta_tr,
  builtin_ta_dmi,
  builtin_ta_macd,
  builtin_ta_supertrend,
  builtin_ta_sar,
  builtin_ta_cum,
  builtin_ta_fixnan,
  builtin_ta_highest,
  builtin_ta_lowest,
  builtin_ta_highestbars,
  lowestbars,
  builtin_ta_percentile,
  builtin_ta_percentrank,
  builtin_ta_change_entry,
  builtin_ta_change,
  builtin_ta_roc,
  builtin_ta_stdev,
  builtin_ta_variance,
  builtin_ta_dev,
  builtin_ta_median,
  builtin_ta_mode,
  builtin_ta_range,
  builtin_ta_sum,
  builtin_ta_linreg,
  builtin_ta_correlation,
  builtin_ta_cog,
  builtin_ta_cci,
  builtin_ta_cmo,
  builtin_ta_mfi,
  builtin_ta_tsi,
  builtin_ta_stc,
  builtin_ta_stoch,
  builtin_ta_wpr,
  builtin_ta_bb,
  builtin_ta_bbw,
  builtin_ta_kc,
  builtin_ta_kcw,
  builtin_ta_crossover,
  eval_ta_cross,
  builtin_ta_rising,
  builtin_ta_falling,
  builtin_ta_barssince,
  builtin_ta_valuewhen,
  builtin_ta_pivot,
  builtin_esma,
  builtin_math_abs,
  builtin_math_pow,
  builtin_math_max_min,
  builtin_math_round,
  builtin_math_round_to_mintick,
  builtin_math_avg,
  builtin_avg,
  builtin_math_unary,
  builtin_fib,
  builtin_iff,
  builtin_offset,
  builtin_momentum,
  builtin_nz,
  builtin_na,
  builtin_int,
  builtin_bool,
  builtin_str_tostring,
  builtin_str_tonumber,
  builtin_str_format,
  builtin_str_format_time,
  builtin_str_length,
  builtin_str_contains,
  builtin_str_startswith,
  builtin_str_endswith,
  builtin_str_pos,
  builtin_str_substring,
  builtin_str_replace,
  builtin_str_replace_all,
  builtin_str_lower,
  builtin_str_upper,
  builtin_str_split,
  builtin_str_repeat,
  builtin_color_cast,
  builtin_color_new,
  builtin_color_rgb,
  builtin_color_component,
  builtin_time,
  builtin_time_close,
  builtin_timestamp,
  builtin_time_component,
  builtin_timeframe_change,
  eval_timeframe_in_seconds,
  builtin_input,
  builtin_input_source,
  builtin_log_message,
  builtin_runtime_error,
  builtin_drawing_new,
  builtin_box_new,
  builtin_box_copy,
  builtin_box_get_coord,
  builtin_box_set_coord,
  builtin_na_data_request,
  builtin_test_period,
  builtin_long_short_condition,
  builtin_trlib_cleanarr,
  builtin_trlib_calc_pvsra,
  builtin_array_from,
  builtin_array_new,
  builtin_array_get,
  builtin_array_set,
  builtin_array_call,
  builtin_map_new,
  builtin_matrix_new,
  builtin_strategy_opentrades_size,
  builtin_strategy_opentrades_entry_id,
  builtin_strategy_opentrades_entry_price,
  builtin_strategy_opentrades_entry_time,
  builtin_strategy_opentrades_entry_bar_index,
  builtin_strategy_opentrades_entry_comment,
  builtin_strategy_opentrades_commission,
  builtin_strategy_opentrades_profit,
  builtin_strategy_opentrades_profit_percent,
  builtin_strategy_closedtrades_size,
  builtin_strategy_closedtrades_entry_id,
  builtin_strategy_closedtrades_entry_price,
  builtin_strategy_closedtrades_entry_time,
  builtin_strategy_closedtrades_entry_bar_index,
  builtin_strategy_closedtrades_entry_comment,
  builtin_strategy_closedtrades_exit_id,
  builtin_strategy_closedtrades_exit_price,
  builtin_strategy_closedtrades_exit_time,
  builtin_strategy_closedtrades_exit_bar_index,
  builtin_strategy_closedtrades_exit_comment,
  builtin_strategy_closedtrades_commission,
  builtin_strategy_closedtrades_profit,
  builtin_strategy_closedtrades_profit_percent,
  builtin_strategy_trade_excursion,
  builtin_strategy_default_entry_qty,
  builtin_strategy_risk_allow_entry_in,
  builtin_strategy_risk_max_drawdown,
  builtin_strategy_risk_max_intraday_filled_orders,
  builtin_strategy_risk_max_intraday_loss,
  builtin_strategy_risk_max_position_size,
  eval_request_security,
  eval_request_security_lower_tf,
  eval_request_currency_rate,
  eval_request_footprint,
  eval_ticker_heikinashi,
  eval_strategy_convert_currency,
  eval_pivot_point_levels,
  builtin_matrix_call,
  builtin_map_call,
  builtin_display_noop,
  max_bars_back,
  builtin_float,
  builtin_type_new,
  builtin_array_method_call,
  array_method,
  map_method,
  matrix_method,
  matrix_rows_for_in,
  call_drawing_method,
  bars_to_extreme_of_source,
  bars_to_extreme_of_builtin_series,
  count_,
};

inline constexpr std::size_t kHandlerCount = static_cast<std::size_t>(HandlerId::count_);

// The handler's name as the families spell their functions ("builtin_ta_sma").
std::string_view handler_name(HandlerId id);

struct BuiltinCall;

// Every builtin handler has this one shape, so the dispatcher keeps them in one table.
using BuiltinHandler = Result<Value> (*)(Engine& engine, const BuiltinCall& call);

// What a builtin handler keeps about one call node from one evaluation to the next, so that later
// evaluations skip the work that depends only on the call as written. The dispatcher gives every planned
// builtin call node one site for the whole run and never reads it; the handler fills it at the node's first
// evaluation. `layout` says which argument reader filled `arg_index` (0 while none has): positions in the
// argument list, which are the same for every evaluation of the node whatever the frame, the loop pass or the
// copy of the syntax tree being run; bit k of `literal_args` is set when the argument at arg_index[k] is a
// number literal. `kept_length` is the value of a length argument that is a number literal recording nothing,
// converted once; `kept_length_node` is that argument's node (kNoKeptLength while none is kept).
// `state` is the node's per-call-site state at top level only (no user-function call active,
// so the node's slot is the node itself and one state serves it on every bar); `state_tag` says which
// builtin's table it belongs to, since one node may reach two tables (esma). States never move once created,
// so the pointer stays valid for the whole run, across intrabar reruns.
//
// `routine`, when set, is what the dispatcher calls instead of the handler for the node at top level: a
// handler that finds, at a top-level evaluation, that everything it works out from the call as written is
// kept here (its state, its literal length, and a source it reads straight from this bar's scope by
// `source_name`, with `source_depth` entries of that name's history shown) may install a routine that takes
// them from here and does only the per-bar work. A routine answers exactly as its handler would, handing the
// call to the handler whenever it cannot. The dispatcher clears it whenever the node's argument lists are
// others than the ones it was installed under, and never calls it for a call with a function active.
// `second_name` is a second name such a routine reads from this bar's scope (the second series of a crossing
// test, a length given by name), kNoName when it reads none.
//
// `fixed_answer`, when set, is the value every evaluation of the node at top level answers with for the rest
// of the run, whether through the routine or the handler: an entry that never changes or moves (a resolved
// input). An assignment of the call may store that value without evaluating the call (SettledAssignments).
struct BuiltinSite {
  static constexpr std::uint8_t kAbsent = 0xff;  // the index of an argument the call does not have

  static constexpr ExprId kNoKeptLength = ~ExprId{0};

  std::uint8_t layout = 0;
  std::uint8_t literal_args = 0;
  std::array<std::uint8_t, 6> arg_index{};
  ExprId kept_length_node = kNoKeptLength;
  std::uint64_t kept_length = 0;
  const void* state_tag = nullptr;
  void* state = nullptr;
  BuiltinHandler routine = nullptr;
  const Value* fixed_answer = nullptr;
  std::uint32_t source_name = 0;
  std::uint32_t second_name = ~std::uint32_t{0};
  std::size_t source_depth = 0;
};

// One call of a builtin as the dispatcher hands it over. The arguments are exactly as written: unevaluated,
// in source order, names kept, defaults not filled in; they are borrowed for the duration of the call.
struct BuiltinCall {
  BuiltinCall() = default;
  BuiltinCall(std::span<const CallArg> arguments, std::uint32_t call_slot, ExprId call,
              std::uint32_t flag = 0)
      : args(arguments),
        slot(call_slot),
        call_id(call),
        option(flag),
        flags{static_cast<std::uint8_t>(flag)} {}

  std::span<const CallArg> args;  // empty for the names whose handler is not given the arguments
  // The call-site slot (slot_for_node of the call expression, computed before the handler runs): the call
  // expression's ExprId at top level, and inside script functions a number that differs for every chain of
  // call sites leading here and stays the same on every bar and every loop pass.
  std::uint32_t slot = 0;
  ExprId call_id = 0;        // the call expression's own ExprId
  std::uint32_t option = 0;  // the first flag fixed by the called name: EMA (1) or RMA (0), a colour
                             // component, the flag of `string`, a box edge, a log level ...
  std::array<std::uint8_t, 3> flags{};     // every flag the name fixes, in its row's order (`option` first)
  std::span<const std::string> type_args;  // the written type arguments (map.new<K, V>, matrix.new<T>)
  std::size_t arg_count = 0;               // the number of arguments written, also when they are not passed
  std::string_view name;                   // the callee's full name ("ta.sma", "sma", "na")
  std::string_view text;                   // text fixed by the name: method, component, kind or "math." name
  // Set only by the routes that have them.
  const Value* receiver = nullptr;                   // receiver methods: the receiver's value
  const std::vector<std::string>* target = nullptr;  // receiver methods: the variable path it was read from
  const TypeDecl* type = nullptr;                    // type construction: the declared type
  const Expression* source = nullptr;                // extreme-bar kernels: the source, absent for "low"
  const Expression* length = nullptr;                // extreme-bar kernels: the length
  // The call node's site when the call came from a planned call node; null for calls that other routes make
  // up. A handler that hands the call on with other arguments must clear it.
  BuiltinSite* site = nullptr;
};

// A table of handlers, every entry empty until set (interpreter_handlers.hpp holds the interpreter's own;
// call_builtin_handler in engine_state.hpp runs an entry of the engine's table).
class BuiltinHandlerTable {
 public:
  void set(HandlerId id, BuiltinHandler handler) { handlers_[static_cast<std::size_t>(id)] = handler; }
  BuiltinHandler get(HandlerId id) const { return handlers_[static_cast<std::size_t>(id)]; }

 private:
  std::array<BuiltinHandler, kHandlerCount> handlers_{};
};

}  // namespace duru
