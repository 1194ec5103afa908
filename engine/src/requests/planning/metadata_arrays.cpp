// Arrays in the metadata planner.
#include "requests/planning/metadata_arrays.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "collections/array_access.hpp"
#include "requests/request_predicates.hpp"
#include "support/saturating_cast.hpp"
#include "values/array_value.hpp"
#include "values/coercions.hpp"

namespace duru {
namespace {

// Runs the array builtins of the metadata planner on real array values and reports how many
// elements each operation touched. A call enters with its argument values in written order, is
// arranged into slots with the receiver or the size first, and is then dispatched by operation
// name. Creating operations build a fresh array from the slots, while the others need a known
// array in slot 0 and read or change its storage in place. Unknown operands end in an error
// instead of an unknown result, because the planner could no longer tell what the array holds. The
// element counter is shared by reference down the whole path, so each step adds to the same total.
bool is_scalar_element(const Value& v) { return v.is_number() || v.is_bool() || v.is_string() || v.is_na(); }

// The underscore is part of the test: "new_float" matches, "newer" does not. What follows the
// underscore is not looked at, so typed forms get no check of their element kind here.
bool is_new_operation(std::string_view operation) {
  return operation == "new" || operation.starts_with("new_");
}

// The parameters of the operations that take named arguments, in order; empty for the others.
std::vector<std::string_view> parameter_table(std::string_view operation) {
  // Both parameters may be left out of a named call; arrange_named fills in 0 and na for them.
  if (is_new_operation(operation)) return {"size", "initial_value"};
  if (operation == "get" || operation == "remove") return {"id", "index"};
  if (operation == "set" || operation == "insert") return {"id", "index", "value"};
  if (operation == "push" || operation == "unshift") return {"id", "value"};
  constexpr std::array<std::string_view, 6> receiver_only{"pop", "copy", "size", "shift", "clear", "reverse"};
  if (std::find(receiver_only.begin(), receiver_only.end(), operation) != receiver_only.end()) return {"id"};
  // An empty table makes arrange_named refuse the call. "from" ends here, since it takes any
  // number of elements and has no names to match.
  return {};
}

// Puts the values into the order of the parameter table, so that named and positional calls reach
// the same code. For a.set(value = 5, index = 0) the slots become a, 0, 5. values must run
// parallel to args, because both are read with the same i.
Result<std::vector<MetadataValue>> arrange_named(std::string_view operation, const MetadataValue& receiver,
                                                 const std::vector<CallArg>& args, std::vector<MetadataValue> values) {
  const std::vector<std::string_view> parameters = parameter_table(operation);
  if (parameters.empty()) return EngineError("unsupported named metadata array arguments");
  std::vector<MetadataValue> slots(parameters.size());
  // Kept apart from the slots because an argument may be given and still have an unknown value,
  // which leaves its slot looking empty. Without it such a slot could be filled twice or be
  // overwritten by a default.
  std::vector<bool> filled(parameters.size(), false);
  std::size_t position = 0;
  if (receiver) {
    slots[0] = receiver;
    filled[0] = true;
    // The receiver takes the id slot, so the first positional argument goes to slot 1.
    position = 1;
  }
  bool seen_named = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::size_t target = 0;
    if (!args[i].is_named()) {
      if (seen_named) return EngineError("positional metadata argument after named");
      target = position++;
    } else {
      seen_named = true;
      const auto at = std::find(parameters.begin(), parameters.end(), *args[i].name);
      if (at == parameters.end()) return EngineError("unknown metadata array argument");
      target = static_cast<std::size_t>(at - parameters.begin());
    }
    // One test covers three cases: more positional arguments than parameters, the same name twice,
    // and a name already taken by position or by the receiver, as id is in a.push(1, id = b). The
    // range test must come first, because filled[target] is read after it.
    if (target >= slots.size() || filled[target]) return EngineError("duplicate or excess metadata array argument");
    slots[target] = std::move(values[i]);
    filled[target] = true;
  }
  // Defaults exist for the creating operations alone. A parameter left out elsewhere stays an
  // unknown slot, which the operation refuses when it reads it.
  if (is_new_operation(operation)) {
    if (!filled[0]) slots[0] = Value::number(0);
    if (!filled[1]) slots[1] = Value::na();
  }
  return slots;
}

// The index at position 1: a known finite whole number, not negative.
Result<std::uint64_t> read_metadata_index(const std::vector<MetadataValue>& values) {
  if (values.size() < 2 || !values[1]) return EngineError("unknown metadata index");
  DURU_TRY_ASSIGN(const double index, to_number(*values[1]));
  // Refuses NaN and infinities as well as 2.5 and -1, so there is no counting back from the end.
  // No upper limit is tested here: callers must compare the result with the array's size.
  if (!std::isfinite(index) || index != std::trunc(index) || index < 0) return EngineError("invalid metadata index");
  return saturating_to_u64(index);
}

// The element at `position`: known and scalar.
Result<Value> read_metadata_element(const std::vector<MetadataValue>& values, std::size_t position) {
  // The position depends on the operation: 2 after an index, as in set and insert, and 1 right
  // after the receiver, as in push and unshift.
  if (values.size() <= position || !values[position]) return EngineError("unknown metadata array element");
  if (!is_scalar_element(*values[position])) return EngineError("nested metadata collection escape");
  return *values[position];
}

// The first pass makes sure that every value is known, which lets the second dereference them
// freely. No values at all give an empty array.
Result<MetadataValue> from_values(const std::vector<MetadataValue>& values) {
  for (const MetadataValue& v : values)
    if (!v) return EngineError("unknown collection element");
  std::vector<Value> items;
  items.reserve(std::min(values.size(), kMetadataArrayBound));
  for (const MetadataValue& v : values) {
    // The size is tested before the element is added, so exactly kMetadataArrayBound elements pass
    // and one more fails.
    if (items.size() == kMetadataArrayBound || !is_scalar_element(*v))
      return EngineError("metadata collection must contain bounded scalar values");
    items.push_back(*v);
  }
  return MetadataValue(make_array_value(std::move(items)));
}

// With no arguments the size stays 0 and the array is empty.
Result<MetadataValue> new_array(const std::vector<MetadataValue>& values) {
  double size = 0;
  if (!values.empty()) {
    if (!values[0]) return EngineError("unknown metadata array size");
    DURU_TRY_ASSIGN(size, to_number(*values[0]));
  }
  // The range test is written as a negation so that NaN fails too, since both comparisons are
  // false for it. That has to be settled before the cast to an integer size below.
  if (!(size >= 0 && size <= static_cast<double>(kMetadataArrayBound)) || size != std::trunc(size))
    return EngineError("unknown metadata array size");
  Value initial = Value::na();
  if (values.size() >= 2) {
    // An initial value that was given but is unknown is refused and does not fall back to na.
    if (!values[1]) return EngineError("unknown metadata initial element");
    if (!is_scalar_element(*values[1])) return EngineError("nested metadata collections not supported");
    initial = *values[1];
  }
  return MetadataValue(make_array_value(std::vector<Value>(static_cast<std::size_t>(size), initial)));
}

// The elements a change through a write view copied: the whole list, when the array shared it with a copy
// (a var array's snapshot) until now.
class ChangeCount {
 public:
  // Remembers which list the array uses now, so it has to be constructed before the write view is
  // taken; afterwards a switch to another list could no longer be seen.
  ChangeCount(ArrayStorage& array, std::size_t& elements)
      : array_(array), elements_(elements), list_(array.items.list_identity()) {}
  // Runs on every way out of the operation, error returns included. The guard is declared before
  // the view and so destroyed after it, which means the size added is the one left by the change:
  // a push that splits off a shared list of 100 elements adds 101.
  ~ChangeCount() {
    if (array_.items.list_identity() != list_) elements_ += array_.items.size();
  }
  // A copy would add the same elements a second time when destroyed.
  ChangeCount(const ChangeCount&) = delete;
  ChangeCount& operator=(const ChangeCount&) = delete;

 private:
  ArrayStorage& array_;
  std::size_t& elements_;
  // Serves for comparison and is not dereferenced.
  const void* list_;
};

// Operands are read before the write view is taken, so a bad index or element fails while the
// array is untouched. Bounds are tested after that, against the view's own items.
Result<MetadataValue> receiver_op(std::string_view operation, ArrayStorage& array,
                                  const std::vector<MetadataValue>& values, std::size_t& elements) {
  if (operation == "get") {
    DURU_TRY_ASSIGN(const std::uint64_t index, read_metadata_index(values));
    const std::span<const Value> view = array_elements_ref(array);
    if (index >= view.size()) return EngineError("metadata index out of bounds");
    return MetadataValue(view[index]);
  }
  if (operation == "size") return MetadataValue(Value::number(static_cast<double>(array_elements_ref(array).size())));
  if (operation == "copy") {
    const std::span<const Value> view = array_elements_ref(array);
    elements += view.size();
    return MetadataValue(make_array_value(std::vector<Value>(view.begin(), view.end())));
  }
  if (operation == "set" || operation == "insert") {
    // Read ahead of the element, so when both are unknown the index is the one reported.
    DURU_TRY_ASSIGN(const std::uint64_t index, read_metadata_index(values));
    DURU_TRY_ASSIGN(Value element, read_metadata_element(values, 2));
    ChangeCount counted(array, elements);
    DURU_TRY_ASSIGN(ArrayWriteView view, ArrayWriteView::take(array));
    std::vector<Value>& items = view.items();
    if (operation == "set") {
      if (index >= items.size()) return EngineError("metadata set out of bounds");
      items[index] = std::move(element);
    } else {
      // An index equal to the size is allowed here and appends, whereas set needs an existing
      // element.
      if (index > items.size() || items.size() >= kMetadataArrayBound) return EngineError("metadata insert bounds");
      // Counts the elements that make room: inserting at 3 into 10 elements moves 7. It has to be
      // read before the insert changes the size.
      elements += items.size() - index;
      items.insert(items.begin() + static_cast<std::ptrdiff_t>(index), std::move(element));
    }
    return MetadataValue(Value::na());
  }
  if (operation == "push" || operation == "unshift") {
    DURU_TRY_ASSIGN(Value element, read_metadata_element(values, 1));
    ChangeCount counted(array, elements);
    DURU_TRY_ASSIGN(ArrayWriteView view, ArrayWriteView::take(array));
    std::vector<Value>& items = view.items();
    if (items.size() >= kMetadataArrayBound) return EngineError("metadata array size limit");
    // Putting an element in front moves all the others, while push at the end adds nothing to the
    // count.
    if (operation == "unshift") elements += items.size();
    items.insert(operation == "push" ? items.end() : items.begin(), std::move(element));
    return MetadataValue(Value::na());
  }
  if (operation == "pop" || operation == "shift") {
    ChangeCount counted(array, elements);
    DURU_TRY_ASSIGN(ArrayWriteView view, ArrayWriteView::take(array));
    std::vector<Value>& items = view.items();
    // Must precede the iterator arithmetic below, as an empty list has neither a last nor a first
    // element.
    if (items.empty()) return EngineError(operation == "pop" ? "empty metadata pop" : "empty metadata shift");
    if (operation == "shift") elements += items.size();
    const auto at = operation == "pop" ? items.end() - 1 : items.begin();
    // Taken out before the erase, which destroys the element.
    Value removed = std::move(*at);
    items.erase(at);
    return MetadataValue(std::move(removed));
  }
  if (operation == "remove") {
    DURU_TRY_ASSIGN(const std::uint64_t index, read_metadata_index(values));
    ChangeCount counted(array, elements);
    DURU_TRY_ASSIGN(ArrayWriteView view, ArrayWriteView::take(array));
    std::vector<Value>& items = view.items();
    if (index >= items.size()) return EngineError("metadata remove bounds");
    // Counts the removed element along with those that close the gap: removing index 3 of 10 adds
    // 7.
    elements += items.size() - index;
    const auto at = items.begin() + static_cast<std::ptrdiff_t>(index);
    Value removed = std::move(*at);
    items.erase(at);
    return MetadataValue(std::move(removed));
  }
  if (operation == "clear" || operation == "reverse") {
    ChangeCount counted(array, elements);
    DURU_TRY_ASSIGN(ArrayWriteView view, ArrayWriteView::take(array));
    std::vector<Value>& items = view.items();
    // Counted before the change, because after clear the size would be 0.
    elements += items.size();
    if (operation == "clear")
      items.clear();
    else
      std::reverse(items.begin(), items.end());
    return MetadataValue(Value::na());
  }
  const std::string name(operation);
  // Both ways refuse; the text just tells an operation named as a mutator from other names.
  if (is_array_mutator_name(operation)) return EngineError("unsupported metadata mutation " + name);
  return EngineError("unsupported metadata array operation " + name);
}

}  // namespace

Result<MetadataValue> eval_metadata_array_call(std::string_view operation, const MetadataValue& receiver,
                                               const std::vector<CallArg>& args, std::vector<MetadataValue> values,
                                               std::size_t& elements) {
  // One named argument is enough to send the whole call through the parameter table.
  const bool any_named = std::any_of(args.begin(), args.end(), [](const CallArg& a) { return a.is_named(); });
  if (any_named) {
    DURU_TRY_ASSIGN(std::vector<MetadataValue> arranged, arrange_named(operation, receiver, args, std::move(values)));
    return eval_metadata_array_op(operation, arranged, elements);
  }
  // Makes a.push(5) the same as array.push(a, 5). In the "array." form the receiver is unknown and
  // the array is already the first value.
  if (receiver) values.insert(values.begin(), receiver);
  return eval_metadata_array_op(operation, values, elements);
}

Result<MetadataValue> eval_metadata_array_op(std::string_view operation, const std::vector<MetadataValue>& values,
                                             std::size_t& elements) {
  // The creating operations come before the receiver test, since their first value is an element
  // or a size and not an array.
  if (operation == "from") {
    elements += values.size();
    return from_values(values);
  }
  if (is_new_operation(operation)) {
    DURU_TRY_ASSIGN(MetadataValue made, new_array(values));
    // Counted from the finished array, so the size has already passed its checks.
    elements += array_elements_ref(made->array()).size();
    return made;
  }
  if (values.empty() || !values[0] || !values[0]->is(ValueKind::Array))
    return EngineError("unknown metadata array receiver");
  const Value array = *values[0];  // kept alive while the operation changes it
  return receiver_op(operation, array.array(), values, elements);
}

}  // namespace duru
