// The builtin library: each family registers its handlers into one table.
#include "setup/builtin_library.hpp"

#include "builtins/color/color_builtins.hpp"
#include "builtins/drawing/drawing_builtins.hpp"
#include "builtins/input/input_builtins.hpp"
#include "builtins/log/log_builtins.hpp"
#include "builtins/math/math_builtins.hpp"
#include "builtins/shims/library_shims.hpp"
#include "builtins/shims/type_constructor.hpp"
#include "builtins/str/str_builtins.hpp"
#include "builtins/str/str_format.hpp"
#include "builtins/str/str_tostring.hpp"
#include "builtins/ta/dispersion.hpp"
#include "builtins/ta/macd_family.hpp"
#include "builtins/ta/moving_averages.hpp"
#include "builtins/ta/oscillators.hpp"
#include "builtins/ta/pivot_levels.hpp"
#include "builtins/ta/series_events.hpp"
#include "builtins/ta/statistics_builtins.hpp"
#include "builtins/ta/trend_systems.hpp"
#include "builtins/ta/true_range_bands.hpp"
#include "builtins/ta/vwap.hpp"
#include "builtins/ta/window_extremes.hpp"
#include "builtins/time/time_builtins.hpp"
#include "builtins/time/time_pattern.hpp"
#include "builtins/time/timeframe_builtins.hpp"
#include "builtins/value/value_builtins.hpp"
#include "collections/array_entries.hpp"
#include "collections/collection_state.hpp"
#include "collections/map_builtins.hpp"
#include "collections/matrix_operations.hpp"
#include "interpreter/interpreter_handlers.hpp"
#include "requests/currency_requests.hpp"
#include "requests/footprint_requests.hpp"
#include "requests/request_security.hpp"
#include "requests/request_security_lower_tf.hpp"
#include "strategy/risk_builtins.hpp"
#include "strategy/trade_accessors.hpp"

namespace duru {

namespace {

// The interpreter's own entries form the base, and each register call then adds its family to the
// same table. A new family needs its own call here, since the library is made from this function's
// result alone.
BuiltinHandlerTable assemble() {
  BuiltinHandlerTable table = interpreter_builtin_handlers();
  register_value_builtins(table);
  register_str_tostring(table);
  register_color_builtins(table);
  register_moving_averages(table);
  register_oscillators(table);
  register_macd_family(table);
  register_dispersion(table);
  register_true_range_bands(table);
  register_vwap(table);
  register_trend_systems(table);
  register_timeframe_builtins(table);
  register_array_builtins(table);
  register_map_builtins(table);
  register_matrix_builtins(table);
  register_strategy_risk_builtins(table);
  register_strategy_trade_accessors(table);
  register_math_builtins(table);
  register_series_events(table);
  register_statistics_builtins(table);
  register_str_builtins(table);
  register_window_extremes(table);
  register_time_builtins(table);
  register_time_pattern_builtins(table);
  register_str_format(table);
  register_input_builtins(table);
  register_drawing_builtins(table);
  register_type_constructor(table);
  register_library_shims(table);
  register_log_builtins(table);
  register_pivot_levels(table);
  register_request_builtins(table);
  register_lower_tf_request(table);
  register_currency_requests(table);
  register_footprint_requests(table);
  return table;
}

}  // namespace

// The table is a function-local static: the first call assembles it, the language makes that
// initialization safe when several threads arrive together, and later calls return the same
// object. It lives until the program ends, so a pointer to it can be stored in an engine.
const BuiltinHandlerTable& builtin_library() {
  static const BuiltinHandlerTable table = assemble();
  return table;
}

void attach_builtin_library(Engine& engine) {
  // The engine stores only the address. Every engine attached here shares this one constant table
  // and does not own it.
  engine.builtin_handlers = &builtin_library();
  // This hook and the next are only installed here; nothing is captured or copied until the engine
  // calls them. An engine given just the handler table would lack both, so attach through this
  // function instead of setting the pointer alone.
  engine.collection_capture = make_collection_state;
  engine.snapshot_object_arrays = snapshot_object_arrays;
}

}  // namespace duru
