// Requested arrays.
#include "requests/requested_arrays.hpp"

#include <array>
#include <cmath>
#include <optional>
#include <vector>

#include "requests/requested_budget.hpp"
#include "support/saturating_cast.hpp"
#include "values/array_value.hpp"
#include "values/coercions.hpp"

namespace duru {

namespace {

// Computes the supported array calls as whole columns, one result per requested bar. The entry
// point matches the callee to a Shape, evaluates each argument into the slot of its parameter, and
// passes the slots to create or read. Unsupported names or arguments come back as not handled,
// while bad values in a supported call are errors prefixed with the callee's name.
enum class ArrayCall { New, Get, Size, First, Last };

// The order of parameters fixes the slot numbers: slot 0 is size or id, slot 1 is initial_value or
// index.
struct Shape {
  ArrayCall call;
  std::vector<std::string_view> parameters;
};

std::optional<Shape> shape_of(std::string_view name, std::span<const std::string> type_args) {
  if (name == "array.new") {
    // Only the float type argument is accepted; array.new with another one, or with none, is not
    // handled.
    if (type_args.size() != 1 || type_args[0] != "float") return std::nullopt;
    return Shape{ArrayCall::New, {"size", "initial_value"}};
  }
  if (!type_args.empty()) return std::nullopt;
  if (name == "array.new_float") return Shape{ArrayCall::New, {"size", "initial_value"}};
  if (name == "array.get") return Shape{ArrayCall::Get, {"id", "index"}};
  if (name == "array.size") return Shape{ArrayCall::Size, {"id"}};
  if (name == "array.first") return Shape{ArrayCall::First, {"id"}};
  if (name == "array.last") return Shape{ArrayCall::Last, {"id"}};
  return std::nullopt;
}

struct ArrayEvaluation {
  Engine& engine;
  std::string_view name;
  const RequestedSeries& context;
  const RequestedScope& scope;
  unsigned depth;

  EngineError fail(std::string_view what) const { return EngineError(std::string(name) + "() " + std::string(what)); }
  RequestedOutcome create(const std::optional<Column>& size, const std::optional<Column>& initial) const;
  RequestedOutcome read(ArrayCall call, const std::optional<Column>& id, const std::optional<Column>& index) const;
};

RequestedOutcome ArrayEvaluation::create(const std::optional<Column>& size, const std::optional<Column>& initial) const {
  const std::size_t bars = context.bars.size();
  Column out;
  out.reserve(bars);
  for (std::size_t j = 0; j < bars; ++j) {
    // An omitted size leaves the count at 0, giving an empty array on each bar.
    double count = 0;
    if (size) {
      DURU_TRY_ASSIGN(count, to_number((*size)[j]));
    }
    // Written as a negated range so that NaN, which fails each comparison, is refused too. 100000
    // passes; 2.5 fails because its truncation is 2.
    if (!(count >= 0 && count <= kRequestedArraySizeLimit && count == std::trunc(count)))
      return fail("size must be an integer from 0 to 100000");
    const Value value = initial ? (*initial)[j] : Value::na();
    if (!value.is_number() && !value.is_na()) return fail("requires a float initial value");
    const auto elements = static_cast<std::size_t>(count);
    // Charged before the elements are allocated, so the budget can refuse first. The charge adds
    // up over the bars: size 1000 on 500 bars asks for 500000 values.
    DURU_TRY(charge_requested_values(engine, elements));
    out.push_back(make_array_value(std::vector<Value>(elements, value)));
  }
  return std::optional<Column>(std::move(out));
}

RequestedOutcome ArrayEvaluation::read(ArrayCall call, const std::optional<Column>& id,
                                       const std::optional<Column>& index) const {
  if (!id) return fail("requires id");
  if (call == ArrayCall::Get && !index) return fail("requires index");
  Column out;
  out.reserve(id->size());
  // The id column sets the number of results. The index column is read at the same position, so it
  // must be at least as long.
  for (std::size_t j = 0; j < id->size(); ++j) {
    const Value& a = (*id)[j];
    if (!a.is(ValueKind::Array)) return fail("requested receiver is not an array");
    const ArrayStorage& storage = a.array();
    // An array may show only part of its storage, so positions are counted from start and checked
    // against len, not against the storage size.
    const auto [start, len] = array_visible_range(storage);
    const Value* elements = array_element_storage(storage).data() + start;
    switch (call) {
      case ArrayCall::First:
        if (len == 0) return fail("requested index out of bounds");
        out.push_back(elements[0]);
        break;
      case ArrayCall::Size: out.push_back(Value::number(static_cast<double>(len))); break;
      case ArrayCall::Last:
        if (len == 0) return fail("requested array is empty");
        out.push_back(elements[len - 1]);
        break;
      case ArrayCall::Get: {
        DURU_TRY_ASSIGN(const double written, to_number((*index)[j]));
        // NaN has to be caught before the conversion to an integer, where it has no meaningful
        // position.
        if (std::isnan(written)) return fail("requested index out of bounds");
        // Fractions are cut towards zero, so 1.9 reads element 1 and -0.5 reads element 0.
        // Saturation turns huge values into ordinary out-of-range indices.
        std::int64_t k = saturating_to_i64(std::trunc(written));
        const auto length = static_cast<std::int64_t>(len);
        // Negative indices count from the end: with length 3, -1 becomes 2, while -4 becomes -1
        // and is refused.
        if (k < 0) k += length;
        if (k < 0 || k >= length) return fail("requested index out of bounds");
        out.push_back(elements[static_cast<std::size_t>(k)]);
        break;
      }
      // Creation is sent to create before read is called; the case only completes the switch.
      case ArrayCall::New: break;
    }
  }
  return std::optional<Column>(std::move(out));
}

RequestedOutcome requested_array_call(const RequestedCall& call) {
  return eval_requested_array_call(call.engine, call.name, call.call.type_args, call.args(), call.context, call.scope,
                                   call.depth);
}

}  // namespace

RequestedOutcome eval_requested_array_call(Engine& engine, std::string_view name,
                                           std::span<const std::string> type_args, std::span<const CallArg> args,
                                           const RequestedSeries& context, const RequestedScope& scope,
                                           unsigned depth) {
  const std::optional<Shape> shape = shape_of(name, type_args);
  // Decided before any argument is evaluated, so an unsupported call costs nothing here.
  if (!shape) return not_handled();
  const ArrayEvaluation ev{engine, name, context, scope, depth};
  std::array<std::optional<Column>, 2> slots;
  std::size_t positional = 0;
  for (const CallArg& arg : args) {
    std::size_t slot = 0;
    if (arg.is_named()) {
      std::size_t k = 0;
      while (k < shape->parameters.size() && shape->parameters[k] != *arg.name) ++k;
      if (k == shape->parameters.size()) return ev.fail("unknown argument " + *arg.name);
      slot = k;
    } else {
      if (positional == shape->parameters.size()) return ev.fail("too many arguments");
      // Named arguments do not advance the positional counter. In array.get(id=a, 0) the 0
      // therefore lands in slot 0 again and is refused as a duplicate id.
      slot = positional++;
    }
    if (slots[slot]) return ev.fail("duplicate argument " + std::string(shape->parameters[slot]));
    DURU_TRY_ASSIGN(std::optional<Column> column, eval_requested_expression(engine, *arg.value, context, scope, depth));
    // One argument that cannot be handled makes the whole call unhandled, with no partial result.
    if (!column) return not_handled();
    slots[slot] = std::move(column);
  }
  if (shape->call == ArrayCall::New) return ev.create(slots[0], slots[1]);
  return ev.read(shape->call, slots[0], slots[1]);
}

void add_requested_array_calls(RequestedBuiltinTable& table) {
  // The names must match those shape_of accepts; one entered only here would be reported as not
  // handled.
  add_requested_builtin(table, {"array.new", "array.new_float", "array.get", "array.size", "array.first", "array.last"},
                        requested_array_call);
}

}  // namespace duru
