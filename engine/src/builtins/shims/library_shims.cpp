// Built-in stand-ins for common script-library functions.
#include "builtins/shims/library_shims.hpp"

#include <cmath>
#include <vector>

#include "builtins/core/argument_windows.hpp"
#include "builtins/drawing/drawing_builtins.hpp"
#include "interpreter/builtin_names.hpp"
#include "interpreter/declarations.hpp"
#include "values/array_value.hpp"

namespace duru {

namespace {

// Handlers that answer library-style calls with the engine's own behaviour. Clearing an array
// works directly on its storage when the target already holds one, and falls back to assigning a
// new empty array otherwise. The crossing test takes one window of closes and compares two pairs
// of means cut from it. The remaining handlers evaluate their arguments and give fixed results.
// Registration ties each handler to its id in the table, which is how a call reaches it.
double mean(const std::vector<double>& v, std::size_t from, std::size_t count) {
  double sum = 0;
  for (std::size_t i = from; i < from + count; ++i) sum += v[i];
  return sum / static_cast<double>(count);
}

// Removes every element an array shows; a slice view removes its window from the storage below it.
Status clear_array_elements(const Value& array) {
  ArrayStorage& storage = array.array();
  if (storage.historical)
    return EngineError("Cannot modify the elements of a historical array; use array.copy() first");
  if (!storage.slice) {
    storage.items.mutate().clear();
    return {};
  }
  // The range is taken before anything is erased. Its start is used below as an index into the
  // root's items, so it has to count from the beginning of the root, not of the parent slice.
  auto [start, length] = array_visible_range(storage);
  // A slice may be cut from another slice; the elements live in the storage at the end of the
  // parent chain.
  ArrayStorage* root = &storage;
  while (root->slice) root = root->slice->parent.get();
  // The flag is tested again because a view that is not marked historical can still rest on a root
  // that is.
  if (root->historical)
    return EngineError("Cannot modify the elements of a historical array; use array.copy() first");
  std::vector<Value>& items = root->items.mutate();
  auto first = items.begin() + static_cast<std::ptrdiff_t>(start);
  // With start 2 and length 3, items 2, 3 and 4 go and the later ones move down.
  items.erase(first, first + static_cast<std::ptrdiff_t>(length));
  // Without this the view would go on showing the elements that moved down into its old window.
  storage.slice->len = 0;
  return {};
}

}  // namespace

Result<Value> builtin_trlib_cleanarr(Engine& engine, const BuiltinCall& call) {
  const Expression* argument = positional_arg(call.args, 0);
  if (!argument) return EngineError("trLib.cleanarr() expects an array");
  AssignTarget target;
  Value current;
  if (const auto* id = argument->get_if<Identifier>()) {
    target.segments = {id->name};
    current = eval_identifier(engine, id->name);
  } else if (const auto* path = argument->get_if<Path>()) {
    target.segments = path->segments;
    // The first segment names the variable and the rest are fields, so a.b.c looks up a and then b
    // and c. The path must have at least one segment.
    std::vector<std::string_view> fields(path->segments.begin() + 1, path->segments.end());
    std::optional<Value> found =
        resolve_variable_path(engine, engine.names.intern(path->segments[0]), fields.data(), fields.size());
    // A path that does not resolve counts as na and so takes the assignment branch below.
    current = found ? std::move(*found) : Value::na();
  } else {
    return EngineError("array mutation requires an assignable target");
  }
  if (current.is(ValueKind::Array)) {
    DURU_TRY(clear_array_elements(current));
  } else {
    DURU_TRY(assign_target(engine, target, make_array_value({})));
  }
  return Value::na();
}

Result<Value> builtin_trlib_calc_pvsra(Engine& engine, const BuiltinCall& call) {
  // The value is dropped; the call is made for the evaluation of the arguments and for its error.
  DURU_TRY(builtin_display_noop(engine, call));
  return Value::tuple({Value::na(), Value::boolean(false), Value::number(0), Value::number(0), Value::number(0)});
}

Result<Value> builtin_na_data_request(Engine& engine, const BuiltinCall& call) {
  return builtin_display_noop(engine, call);
}

Result<Value> builtin_long_short_condition(Engine& engine, const BuiltinCall& call) {
  // The slow mean needs 28 closes, and the same mean one bar earlier needs one more, hence 29.
  DURU_TRY_ASSIGN(std::optional<std::vector<double>> closes, collect_named_series_window(engine, kNameClose, 29));
  if (!closes) return Value::boolean(false);
  const std::vector<double>& c = *closes;
  for (double x : c)
    if (std::isnan(x)) return Value::boolean(false);
  // The window runs from oldest to newest. On this bar the fast mean covers indexes 15 to 28 and
  // the slow one 1 to 28; one bar back they cover 14 to 27 and 0 to 27.
  const double fast = mean(c, 15, 14), slow = mean(c, 1, 28);
  const double fast_prev = mean(c, 14, 14), slow_prev = mean(c, 0, 28);
  // Equal means on the previous bar still allow a crossing, but equal means now do not: 10 and 10
  // followed by fast 10.2 and slow 10.1 is true.
  if (call.option == 1) return Value::boolean(fast > slow && slow_prev >= fast_prev);
  return Value::boolean(slow > fast && fast_prev >= slow_prev);
}

void register_library_shims(BuiltinHandlerTable& table) {
  table.set(HandlerId::builtin_trlib_cleanarr, builtin_trlib_cleanarr);
  table.set(HandlerId::builtin_trlib_calc_pvsra, builtin_trlib_calc_pvsra);
  table.set(HandlerId::builtin_na_data_request, builtin_na_data_request);
  table.set(HandlerId::builtin_long_short_condition, builtin_long_short_condition);
}

}  // namespace duru
