// Drawing handles and display-only calls.
#include "builtins/drawing/drawing_builtins.hpp"

#include <string>

#include "interpreter/argument_eval.hpp"
#include "interpreter/evaluator.hpp"
#include "values/coercions.hpp"

namespace duru {

namespace {

// One counter numbers the handles of every kind, so no two share an id: if a box takes 7 as
// "box:7", the next drawing gets 8 whatever its kind. The number is also the key under which a
// box's coordinates are stored.
Value new_handle(Engine& engine, std::string_view kind, std::uint64_t* id_out = nullptr) {
  DrawingState& drawings = engine.builtin_states.get<DrawingState>();
  std::uint64_t id = drawings.counter++;
  if (id_out) *id_out = id;
  return Value::visual_handle(std::string(kind) + ":" + std::to_string(id));
}

// Evaluates the arguments in order for their effects and errors only, dropping the values; the
// first failure ends the walk and is returned.
Status eval_all_nonvoid(Engine& engine, std::span<const CallArg> args) {
  for (const CallArg& a : args) DURU_TRY(eval_nonvoid_expression(engine, *a.value));
  return {};
}

}  // namespace

// Accepts one optional plus sign and leading zeros, so "box:7", "box:+7" and "box:007" all give 7.
// Other kinds, an empty number, a non-digit and a number beyond 64 bits give nothing.
std::optional<std::uint64_t> box_id_of(const Value& value) {
  if (!value.is(ValueKind::VisualHandle)) return std::nullopt;
  std::string_view text = value.as_text();
  if (!text.starts_with("box:")) return std::nullopt;
  text.remove_prefix(4);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t id = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    if (__builtin_mul_overflow(id, 10u, &id) || __builtin_add_overflow(id, static_cast<std::uint64_t>(c - '0'), &id))
      return std::nullopt;
  }
  return id;
}

Result<Value> builtin_display_noop(Engine& engine, const BuiltinCall& call) {
  DURU_TRY(eval_all_nonvoid(engine, call.args));
  return Value::na();
}

// The arguments come first, so a failing one uses up no handle number.
Result<Value> builtin_drawing_new(Engine& engine, const BuiltinCall& call) {
  DURU_TRY(eval_all_nonvoid(engine, call.args));
  return new_handle(engine, call.text);
}

// Edges are stored as top, bottom, left, right. Positional arguments 10, 50, 20, 40 therefore set
// left 10, top 50, right 20 and bottom 40, which is edges 2, 0, 3 and 1.
Result<Value> builtin_box_new(Engine& engine, const BuiltinCall& call) {
  // Positions 0..3 are left, top, right, bottom; as indexes into BoxCoordinates: 2, 0, 3, 1.
  constexpr int kPositional[4] = {2, 0, 3, 1};
  BoxCoordinates box;
  std::size_t position = 0;
  for (const CallArg& a : call.args) {
    DURU_TRY_ASSIGN(Value v, eval_expression(engine, *a.value));
    int edge = -1;
    if (a.is_named()) {
      const std::string& n = *a.name;
      edge = n == "top" ? 0 : n == "bottom" ? 1 : n == "left" ? 2 : n == "right" ? 3 : -1;
    } else {
      if (position < 4) edge = kPositional[position];
      ++position;
    }
    // Arguments that name no edge are skipped only here, after their evaluation, so their effects
    // and errors still count.
    if (edge < 0) continue;
    Result<double> number = to_number(v);
    box.edges[edge] = number ? *number : NAN;  // a value that does not coerce leaves the edge unset
  }
  std::uint64_t id = 0;
  Value handle = new_handle(engine, "box", &id);
  engine.builtin_states.get<DrawingState>().boxes[id] = box;
  return handle;
}

// A new handle is returned even when the argument is no box handle or its box has no stored
// coordinates; the copy then has no entry either, and reading its edges gives Na.
Result<Value> builtin_box_copy(Engine& engine, const BuiltinCall& call) {
  const Expression* source = positional_arg(call.args, 0);
  if (!source) return Value::na();
  DURU_TRY_ASSIGN(Value v, eval_expression(engine, *source));
  std::uint64_t id = 0;
  Value handle = new_handle(engine, "box", &id);
  DrawingState& drawings = engine.builtin_states.get<DrawingState>();
  if (std::optional<std::uint64_t> from = box_id_of(v)) {
    auto it = drawings.boxes.find(*from);
    if (it != drawings.boxes.end()) {
      // Copied to a local first, so that inserting the new entry does not depend on a reference
      // into the same map.
      BoxCoordinates copy = it->second;
      drawings.boxes[id] = copy;
    }
  }
  return handle;
}

Result<Value> builtin_box_get_coord(Engine& engine, const BuiltinCall& call) {
  const Expression* box = positional_arg(call.args, 0);
  if (!box) return Value::na();
  DURU_TRY_ASSIGN(Value v, eval_expression(engine, *box));
  std::optional<std::uint64_t> id = box_id_of(v);
  if (!id) return Value::na();
  const DrawingState& drawings = engine.builtin_states.get<DrawingState>();
  auto it = drawings.boxes.find(*id);
  if (it == drawings.boxes.end()) return Value::na();
  // The mask keeps the index within the four edges, in the order builtin_box_new stores them. An
  // unset edge is held as NaN and read back as Na.
  double edge = it->second.edges[call.option & 3];
  return std::isnan(edge) ? Value::na() : Value::number(edge);
}

Result<Value> builtin_box_set_coord(Engine& engine, const BuiltinCall& call) {
  const Expression* box = positional_arg(call.args, 0);
  if (!box) return Value::na();
  DURU_TRY_ASSIGN(Value b, eval_expression(engine, *box));
  const Expression* value = positional_arg(call.args, 1);
  if (!value) return Value::na();
  DURU_TRY_ASSIGN(Value v, eval_expression(engine, *value));
  std::optional<std::uint64_t> id = box_id_of(b);
  // Both arguments have been evaluated by now, whatever the outcome. A value that is not a number
  // leaves the edge as it was, and a box id without an entry gets one here.
  if (v.is_number() && id) engine.builtin_states.get<DrawingState>().boxes[*id].edges[call.option & 3] = v.as_number();
  return Value::na();
}

// Setters, getters and delete evaluate their arguments and give Na without touching the stored
// coordinates. Any other method fails before its arguments are evaluated, with the kind taken from
// the handle text up to the colon, such as "box" from "box:7".
Result<Value> call_drawing_method(Engine& engine, const BuiltinCall& call) {
  std::string_view method = call.text;
  if ((method.size() > 3 && (method.starts_with("set_") || method.starts_with("get_"))) || method == "delete") {
    DURU_TRY(eval_all_nonvoid(engine, call.args));
    return Value::na();
  }
  std::string_view handle = call.receiver ? call.receiver->as_text() : std::string_view();
  std::string_view kind = handle.substr(0, handle.find(':'));
  return EngineError("unsupported " + std::string(kind) + " method call: " + std::string(method));
}

void register_drawing_builtins(BuiltinHandlerTable& table) {
  table.set(HandlerId::builtin_display_noop, builtin_display_noop);
  table.set(HandlerId::builtin_drawing_new, builtin_drawing_new);
  table.set(HandlerId::builtin_box_new, builtin_box_new);
  table.set(HandlerId::builtin_box_copy, builtin_box_copy);
  table.set(HandlerId::builtin_box_get_coord, builtin_box_get_coord);
  table.set(HandlerId::builtin_box_set_coord, builtin_box_set_coord);
  table.set(HandlerId::call_drawing_method, call_drawing_method);
}

}  // namespace duru
