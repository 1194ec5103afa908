// The map builtins and their argument rules.
#include "collections/map_builtins.hpp"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "interpreter/argument_eval.hpp"
#include "interpreter/evaluator.hpp"
#include "values/array_value.hpp"
#include "values/coercions.hpp"
#include "values/map_value.hpp"
#include "values/object_value.hpp"

namespace duru {

namespace {

// Evaluates the map builtins for scripts: `map.new` makes an empty typed map, and the function
// form and the method form both end in `map_method`. The function form first evaluates its map
// argument and passes the whole argument list on; the method form takes its map from the receiver.
// `map_method` evaluates and checks the arguments before it changes the map, so a bad key or value
// returns an error with nothing stored. Enum names count as types through a search of the
// program's declarations. A script without a version is treated as version 1, which is too low for
// `map.new`.
unsigned script_version(const Engine& e) { return e.has_version ? e.version : 1; }

// Walks the program's own statement list, so an enum is found wherever it stands in that list,
// even below the call that names it.
bool is_declared_enum(const Engine& e, std::string_view name) {
  for (const Statement& s : e.program.statements)
    if (const auto* d = s.get_if<EnumDecl>(); d && d->name == name) return true;
  return false;
}

bool is_key_type(const Engine& e, std::string_view t) {
  return t == "int" || t == "bool" || t == "float" || t == "color" || t == "string" || is_declared_enum(e, t);
}

bool is_value_type(const Engine& e, std::string_view t) {
  static constexpr std::string_view kBuiltin[] = {"int",   "bool",     "float",     "color",      "string",
                                                  "box",   "line",     "label",     "table",      "linefill",
                                                  "polyline", "footprint", "volume_row", "chart.point"};
  for (std::string_view b : kBuiltin)
    if (t == b) return true;
  return e.user_type_table.contains(t) || is_declared_enum(e, t);
}

// The argument of that name, else the positional one at `position` (positional arguments counted alone).
const Expression* find_map_arg(std::span<const CallArg> args, std::string_view name, std::size_t position) {
  // A named argument wins wherever it stands; positions are tried only after no name has matched.
  for (const CallArg& a : args)
    if (a.is_named() && *a.name == name) return a.value.get();
  for (const CallArg& a : args) {
    if (a.is_named()) continue;
    // `position` counts down over the unnamed arguments. For `map.put(m, "a", 5)` the key is asked
    // for at 1: `m` lowers it to 0 and `"a"` is returned.
    if (position == 0) return a.value.get();
    --position;
  }
  return nullptr;
}

std::string with_method(std::string_view method, std::string_view rest) {
  std::string text = "map.";
  text += method;
  text += rest;
  return text;
}

// The absent value of get and remove: false for a bool map, else na.
Value absent_value(const MapData& data) { return data.value_type == "bool" ? Value::boolean(false) : Value::na(); }

// Keys and values are both read in the order of `pairs`, so entry i of one array belongs to entry
// i of the other as long as the map isn't changed in between.
Result<Value> array_of(const MapData& data, bool keys) {
  std::vector<Value> items;
  items.reserve(data.pairs.size());
  for (const auto& [k, v] : data.pairs) items.push_back(keys ? k : v);
  return make_array_value(std::move(items));
}

}  // namespace

Status check_map_element(const Engine& e, const Value& element, std::string_view type) {
  // A NaN number is treated exactly like na. Returning here also means that the type tests below
  // see no missing values.
  if (element.is_na() || (element.is_number() && std::isnan(element.as_number()))) {
    if (type == "bool" && script_version(e) >= 6) return EngineError("invalid missing map element");
    return {};
  }
  bool fits = false;
  // 3.0 fits `int` and 3.5 does not. The finiteness test is needed because infinity equals its own
  // truncation; `float` accepts infinity.
  if (type == "int")
    fits = element.is_number() && std::isfinite(element.as_number()) &&
           element.as_number() == std::trunc(element.as_number());
  else if (type == "float")
    fits = element.is_number();
  else if (type == "bool")
    fits = element.is_bool();
  else if (type == "color")
    fits = element.is(ValueKind::Color);
  else if (type == "string")
    fits = element.is_string();
  else if (element.is_string())
    fits = is_declared_enum(e, type);
  else if (element.is(ValueKind::Object))
    fits = element.object().type_name == type;
  else if (element.is(ValueKind::VisualHandle))
    fits = element.as_text().substr(0, element.as_text().find(':')) == type;
  if (!fits) return EngineError("map element does not match declared type " + std::string(type));
  return {};
}

Result<Value> builtin_map_new(Engine& e, const BuiltinCall& call) {
  if (script_version(e) < 5) return EngineError("maps require Duru v5 or later");
  if (call.type_args.size() != 2 || call.arg_count != 0)
    return EngineError("map.new requires exactly two type arguments and no value arguments");
  const std::string& key_type = call.type_args[0];
  const std::string& value_type = call.type_args[1];
  if (!is_key_type(e, key_type)) return EngineError("map keys require a value type");
  if (!is_value_type(e, value_type)) return EngineError("unsupported map value type: " + value_type);
  return make_map_value(key_type, value_type);
}

Result<Value> builtin_map_call(Engine& e, const BuiltinCall& call) {
  const std::string_view method = call.text;
  // `put_all` takes two maps and so names its first one `id1`; the other methods use `id`.
  const Expression* id = find_map_arg(call.args, method == "put_all" ? "id1" : "id", 0);
  if (!id) return EngineError(with_method(method, " requires a map id"));
  DURU_TRY_ASSIGN(Value map, eval_nonvoid_expression(e, *id));
  if (!map.is(ValueKind::Map)) return EngineError(with_method(method, " requires a non-na map id"));
  // The list still holds the map argument, which has been evaluated here once; `true` makes
  // `map_method` skip its position instead of evaluating it again.
  return map_method(e, map, method, call.args, true);
}

Result<Value> map_method(Engine& e, const Value& map_value, std::string_view method, std::span<const CallArg> args,
                         bool map_is_argument) {
  // Added to each position looked up below: the key is positional argument 0 in `m.get(k)` and 1
  // in `map.get(m, k)`.
  const std::size_t offset = map_is_argument ? 1 : 0;
  MapStorage& map = map_value.map();
  // The key, formed and checked against the declared key type.
  auto key_arg = [&]() -> Result<std::pair<Value, MapKey>> {
    const Expression* x = find_map_arg(args, "key", offset);
    if (!x) return EngineError(with_method(method, " requires a key"));
    DURU_TRY_ASSIGN(Value key, eval_nonvoid_expression(e, *x));
    DURU_TRY_ASSIGN(MapKey k, map_key_of(key));
    DURU_TRY(check_map_element(e, key, map.data->key_type));
    // Both forms are returned because `put` stores the script value and finds its place by the
    // formed key; the other methods need only the formed key.
    return std::pair<Value, MapKey>(std::move(key), std::move(k));
  };

  if (method == "get" || method == "contains") {
    DURU_TRY_ASSIGN(auto key, key_arg());
    // Read after the key has been evaluated, so changes which that evaluation made to this map are
    // seen.
    const MapData& data = *map.data;
    std::optional<std::uint64_t> at = map_key_index(data, key.second);
    if (method == "contains") return Value::boolean(at.has_value());
    // A stored na and a missing key can look the same to the caller here; `contains` tells them
    // apart.
    return at ? data.pairs[*at].second : absent_value(data);
  }
  if (method == "put") {
    DURU_TRY_ASSIGN(auto key, key_arg());
    const Expression* x = find_map_arg(args, "value", offset + 1);
    if (!x) return EngineError("map.put requires a value");
    DURU_TRY_ASSIGN(Value value, eval_nonvoid_expression(e, *x));
    DURU_TRY(check_map_element(e, value, map.data->value_type));
    // Comes last, after both checks, so a value of the wrong type leaves an existing entry as it
    // was. The key formed above is reused rather than formed twice.
    DURU_TRY(map_insert_formed(map, key.first, key.second, value));
    return Value::na();
  }
  if (method == "remove") {
    DURU_TRY_ASSIGN(auto key, key_arg());
    std::optional<Value> removed = map_remove(map, key.second);
    return removed ? std::move(*removed) : absent_value(*map.data);
  }
  if (method == "size") return Value::number(static_cast<double>(map.data->pairs.size()));
  if (method == "keys" || method == "values") return array_of(*map.data, method == "keys");
  if (method == "copy") return copy_map_value(map_value);
  if (method == "clear") {
    // The data may be shared with another holder, as `put_all` does with its source, so it is
    // unshared before being emptied. `pairs` and `index` describe the same entries and must be
    // cleared together.
    MapData& data = unshare_map_data(map);
    data.pairs.clear();
    data.index.clear();
    return Value::na();
  }
  if (method == "put_all") {
    const Expression* x = find_map_arg(args, "id2", offset);
    if (!x) return EngineError("map.put_all requires a second map");
    DURU_TRY_ASSIGN(Value other, eval_nonvoid_expression(e, *x));
    if (!other.is(ValueKind::Map)) return EngineError("map.put_all requires a non-na second map");
    // The second map's pairs as they are now, so putting a map into itself changes nothing.
    const Rc<MapData> source = other.map().data;
    // The declared names must be equal: an `int` map can't be put into a `float` map, although
    // each whole number would fit. This equality is why the loop below needs no check per element.
    if (source->key_type != map.data->key_type || source->value_type != map.data->value_type)
      return EngineError("map.put_all requires matching key/value types");
    for (const auto& [k, v] : source->pairs) DURU_TRY(map_insert(map, k, v));
    return Value::na();
  }
  return EngineError("unsupported map method: " + std::string(method));
}

namespace {

Result<Value> map_method_handler(Engine& e, const BuiltinCall& call) {
  if (!call.receiver || !call.receiver->is(ValueKind::Map))
    return EngineError(with_method(call.text, " requires a non-na map id"));
  // Held in a local so that the map stays alive while the argument expressions are evaluated.
  Value map = *call.receiver;
  return map_method(e, map, call.text, call.args, false);
}

}  // namespace

void register_map_builtins(BuiltinHandlerTable& table) {
  table.set(HandlerId::builtin_map_new, builtin_map_new);
  table.set(HandlerId::builtin_map_call, builtin_map_call);
  table.set(HandlerId::map_method, map_method_handler);
}

}  // namespace duru
