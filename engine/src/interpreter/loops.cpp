// Running for, for-in and while loops.
#include "interpreter/loops.hpp"

#include <cmath>
#include <limits>
#include <utility>

#include "interpreter/builtin_handler.hpp"
#include "interpreter/compiled_loop_body.hpp"
#include "interpreter/counted_passes.hpp"
#include "interpreter/declarations.hpp"
#include "interpreter/loop_pass.hpp"
#include "interpreter/tree_walk.hpp"
#include "support/saturating_cast.hpp"
#include "values/array_value.hpp"
#include "values/coercions.hpp"
#include "values/map_value.hpp"
#include "values/object_value.hpp"

namespace duru {

namespace {

// Records the entries a loop is about to overwrite and puts them back (or removes the names) when the loop
// is left, whatever the way out.
class LoopBindings {
 public:
  LoopBindings(Engine& e, const NameId* names, std::size_t count) : e_(e) {
    for (std::size_t i = 0; i < count; ++i) {
      const Value* v = e.store.variables.find(names[i]);
      saved_[i] = {names[i], v ? OptValue(*v) : OptValue()};
    }
    count_ = count;
  }
  LoopBindings(const LoopBindings&) = delete;
  LoopBindings& operator=(const LoopBindings&) = delete;
  ~LoopBindings() {
    for (std::size_t i = count_; i-- > 0;) {
      auto& [name, value] = saved_[i];
      if (value.has_value())
        e_.store.variables.set(name, std::move(*value));
      else
        e_.store.variables.erase(name);
    }
  }

 private:
  Engine& e_;
  std::pair<NameId, OptValue> saved_[2];
  std::size_t count_ = 0;
};

// Inside a call a loop's names are locals of the callee from the first iteration on, under their scoped names,
// the same entries a reassignment in the body writes; otherwise the first call would keep the loop's value
// under the plain name and the body's `i := ...` under the scoped one, and read them differently from later calls.
NameId bound_name(Engine& e, ExprId key, std::size_t index, const std::string& text) {
  const std::vector<NameId>* bound = e.nodes.bound_names_of(key);
  NameId n = bound && index < bound->size() ? (*bound)[index] : e.names.intern(text);
  return e.frames.empty() ? n : scoped_local_name(e, n);
}

// Whether `to` is evaluated again before every iteration: from Duru 6 on, judged by the version of the
// `to` node (library code keeps its own).
bool reevaluates_end(const Engine& e, const For& s) {
  const auto& versions = e.program.library_expression_versions;
  if (!versions.empty()) {
    auto it = versions.find(s.to.id);
    if (it != versions.end()) return it->second >= 6;
  }
  return e.has_version && e.version >= 6;
}

}  // namespace

NameId loop_storage_name(const Engine& e, NameId name) {
  NameId scoped = lookup_local(e, name);
  return scoped != kNoName ? scoped : name;
}

Result<std::optional<ForRange>> eval_for_bounds(Engine& e, const For& s) {
  DURU_TRY_ASSIGN(double from, eval_number(e, s.from));
  DURU_TRY_ASSIGN(double to, eval_number(e, s.to));
  DURU_TRY_ASSIGN(double step, eval_number(e, s.step));
  if (std::isnan(from) || std::isnan(to) || std::isnan(step)) return std::optional<ForRange>();
  if (std::isinf(from) || std::isinf(to) || std::isinf(step))
    return EngineError("for loop bounds and step must be finite");
  if (step < 1) return EngineError("for loop step must be positive");
  return std::optional<ForRange>(
      ForRange{saturating_to_i64(from), saturating_to_i64(to), saturating_to_i64(step)});
}

Result<OptValue> exec_for_loop(Engine& e, const For& s, std::int64_t from, std::int64_t to, std::int64_t step,
                               bool value_form, bool value_wanted) {
  if (step < 1) return EngineError("for loop step must be positive");
  const bool reevaluate = reevaluates_end(e, s);
  const NameId name = bound_name(e, s.from.id, 0, s.variable);
  LoopBindings restore(e, &name, 1);
  LoopBodyRun body(e, s.body, reevaluate ? &s.to : nullptr);
  if (body.whole(value_form, value_wanted, s.variable))
    return body.run_counted(e, name, from, to, step, value_form && value_wanted);
  return counted_passes<true>(
      e, name, from, to, step, reevaluate, [&] { return eval_number(e, s.to); },
      [&](BodyOutcome& outcome) { return body.run(e, value_form, value_wanted, outcome); });
}

Result<OptValue> exec_for_in_loop(Engine& e, const ForIn& s, bool value_form, bool value_wanted) {
  DURU_TRY_ASSIGN(Value collection, eval_expression(e, s.iterable));
  const bool is_array = collection.is(ValueKind::Array);
  const bool is_map = collection.is(ValueKind::Map);
  const bool is_matrix = collection.is(ValueKind::Object) && collection.object().type_name == "matrix";
  if (!is_array && !is_map && !is_matrix) return OptValue();
  const bool pair_form = s.index.has_value();
  if (is_map && !pair_form) return EngineError("map for-in requires [key, value] bindings");
  NameId names[2];
  std::size_t count = 0;
  if (pair_form) names[count++] = bound_name(e, s.iterable.id, 1, *s.index);
  names[count++] = bound_name(e, s.iterable.id, 0, s.item);
  LoopBindings restore(e, names, count);
  LoopBodyRun body(e, s.body);
  OptValue value;
  for (std::size_t i = 0;; ++i) {
    Value first;
    Value second;
    if (is_array) {
      auto [start, len] = array_visible_range(collection.array());
      if (i >= len) break;
      first = Value::number(static_cast<double>(i));
      second = array_element_storage(collection.array())[start + i];
    } else if (is_matrix) {
      // The rows are read again at every step, so rows the body adds or removes count.
      BuiltinCall row_call;
      row_call.receiver = &collection;
      row_call.option = static_cast<std::uint32_t>(i);
      DURU_TRY_ASSIGN(Value row, call_builtin_handler(e, HandlerId::matrix_rows_for_in, row_call));
      if (row.is_void()) break;
      first = Value::number(static_cast<double>(i));
      second = std::move(row);
    } else {
      const auto& pairs = collection.map().pairs();
      if (i >= pairs.size()) break;
      first = pairs[i].first;
      second = pairs[i].second;
    }
    if (i >= kLoopIterationLimit) return EngineError("for-in loop exceeded iteration limit");
    if (pair_form) e.store.variables.set(names[0], std::move(first));
    e.store.variables.set(names[count - 1], std::move(second));
    BodyOutcome outcome;
    DURU_TRY(body.run(e, value_form, value_wanted, outcome));
    if (outcome.end == BodyEnd::Break) break;
    if (outcome.end == BodyEnd::Finished) value = std::move(outcome.value);
  }
  return value;
}

Result<OptValue> exec_while_loop(Engine& e, const While& s, bool value_form, bool value_wanted) {
  LoopBodyRun body(e, s.body);
  OptValue value;
  for (std::uint64_t iterations = 0;; ++iterations) {
    if (iterations >= kLoopIterationLimit) return EngineError("while loop exceeded iteration limit");
    DURU_TRY_ASSIGN(Value condition, eval_expression(e, s.condition));
    DURU_TRY_ASSIGN(bool go_on, to_bool(condition));
    if (!go_on) break;
    BodyOutcome outcome;
    DURU_TRY(body.run(e, value_form, value_wanted, outcome));
    if (outcome.end == BodyEnd::Break) break;
    if (outcome.end == BodyEnd::Finished) value = std::move(outcome.value);
  }
  return value;
}

}  // namespace duru
