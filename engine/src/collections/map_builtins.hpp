// The map builtins: map.new<K, V>(), the function form map.name(id, ...) and the method form m.name(...),
// with the declared-type checks of keys and values.
#pragma once

#include <span>
#include <string_view>

#include "interpreter/builtin_handler.hpp"
#include "interpreter/engine_state.hpp"
#include "support/error.hpp"
#include "syntax/ast.hpp"
#include "values/value.hpp"

namespace duru {

// map.new<K, V>(): only in Duru v5 and later, two type arguments and no value arguments.
Result<Value> builtin_map_new(Engine& engine, const BuiltinCall& call);

// map.name(...) with the method name in call.text: the map is the argument named id (id1 for put_all), else
// the first positional one; the method's other arguments are then counted after it.
Result<Value> builtin_map_call(Engine& engine, const BuiltinCall& call);

// One map method. `map_is_argument` is true for the function form (whose first positional argument is the
// map, or stands in its place when the map was named) and false for the method form.
Result<Value> map_method(Engine& engine, const Value& map, std::string_view method, std::span<const CallArg> args,
                         bool map_is_argument);

// Whether the element fits the declared key or value type: na passes (except na for bool in Duru v6 and
// later, "invalid missing map element"); else "map element does not match declared type {type}".
Status check_map_element(const Engine& engine, const Value& element, std::string_view type);

// Puts the map handlers into the table.
void register_map_builtins(BuiltinHandlerTable& table);

}  // namespace duru
