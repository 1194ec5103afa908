// Drawing handles and display-only calls. Nothing is drawn: plots, fills, alerts and the setters of labels,
// lines and tables evaluate their arguments (so argument errors and nested calls still happen) and yield na.
// Drawing objects exist only as handles ("box:0", "label:1") numbered from one engine-wide counter; boxes
// alone keep their four coordinates, which the box coordinate getters and setters read and write.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "builtins/core/builtin_call.hpp"

namespace duru {

// Coordinate index 0 top, 1 bottom, 2 left, 3 right; NaN is not set.
struct BoxCoordinates {
  double edges[4] = {NAN, NAN, NAN, NAN};
};

// The engine's drawings: the next id and the coordinates of every box by id. Ids are never reused.
struct DrawingState {
  std::uint64_t counter = 0;
  std::unordered_map<std::uint64_t, BoxCoordinates> boxes;
};

// The id of a handle "box:" + optional "+" + decimal digits fitting in 64 bits; nothing for any other value.
std::optional<std::uint64_t> box_id_of(const Value& value);

// Evaluates every argument in source order with the void check and yields Na.
Result<Value> builtin_display_noop(Engine& engine, const BuiltinCall& call);

// label.new, line.new, table.new (the kind in BuiltinCall::text): arguments as display-only, then a handle.
Result<Value> builtin_drawing_new(Engine& engine, const BuiltinCall& call);

// box.new: positional left, top, right, bottom or those names; a coordinate that does not coerce to a number
// is NaN.
Result<Value> builtin_box_new(Engine& engine, const BuiltinCall& call);

// box.copy: a new box with the coordinates of the first positional argument's box (none when it is no box);
// Na without a positional argument.
Result<Value> builtin_box_copy(Engine& engine, const BuiltinCall& call);

// box.get_top/bottom/left/right (coordinate index in BuiltinCall::option): the number, or Na.
Result<Value> builtin_box_get_coord(Engine& engine, const BuiltinCall& call);

// box.set_top/bottom/left/right: changes the box only for a Number value (NaN included); yields Na.
Result<Value> builtin_box_set_coord(Engine& engine, const BuiltinCall& call);

// h.set_x(...), h.get_x(...) and h.delete() on a handle: display-only (boxes included); any other method
// fails with "unsupported <kind> method call: <method>".
Result<Value> call_drawing_method(Engine& engine, const BuiltinCall& call);

// Puts this file's handlers into the table.
void register_drawing_builtins(BuiltinHandlerTable& table);

}  // namespace duru
