// Running declarations, reassignments and field assignments; the value an assignment leaves.
#include "interpreter/declarations.hpp"

#include <string_view>
#include <vector>

#include "interpreter/builtin_names.hpp"
#include "interpreter/tree_walk.hpp"
#include "values/coercions.hpp"
#include "values/object_value.hpp"

namespace duru {

namespace {

NameId target_name(Engine& e, const Assign& a) {
  NameId n = e.nodes.assign_targets.size() > a.value.id ? e.nodes.assign_targets[a.value.id] : kNoName;
  return n != kNoName ? n : e.names.intern(a.target.segments[0]);
}

// The declared type of the site: cached for this frame, else the annotation, else inferred from the value.
// Filled in place: every declaration asks on every bar, and the answer is nearly always the cached one.
void declaration_type(Engine& e, const Assign& a, DeclarationTypeInfo& info) {
  info.in_call = !e.frames.empty();
  info.frame_id = info.in_call ? e.frames.back().frame_id : 0;
  info.node = a.value.id;
  info.cached = e.declaration_type_cache.find(info.in_call, info.frame_id, info.node);
  if (info.cached) return;
  if (a.declared_type) {
    std::string t = normalize_type_name(*a.declared_type);
    if (!t.empty()) info.found = std::move(t);
  }
  if (!info.found) info.found = e.services->infer_type_fresh(e, a.value);
}

}  // namespace

NameId scoped_local_name(Engine& e, NameId plain) {
  if (e.frames.empty()) return kNoName;
  CallFrame& frame = e.frames.back();
  NameId scoped = frame.local_names().find(plain);
  if (scoped != kNoName) return scoped;
  std::string text = frame.scope_prefix();
  text += e.names.text(plain);
  scoped = e.names.intern(text);
  frame.local_names().set(plain, scoped);
  return scoped;
}

namespace {

// Sets the entry and remembers `source`, the site text it was copied from (null: none).
void write_variable_type(Engine& e, NameId stored, const std::string* type, const std::string* source) {
  if (stored >= e.variable_types.size()) {
    if (!type) return;
    e.variable_types.resize(static_cast<std::size_t>(stored) + 1);
    e.variable_type_sources.resize(e.variable_types.size(), nullptr);
  }
  ++e.variable_type_writes;
  std::optional<std::string>& entry = e.variable_types[stored];
  if (!type) {
    entry.reset();
  } else if (!entry || *entry != *type) {
    entry = *type;
  }
  e.variable_type_sources[stored] = source;
}

}  // namespace

void set_variable_type(Engine& e, NameId stored, const std::string* type) {
  write_variable_type(e, stored, type, nullptr);
}

void record_cached_type_anew(Engine& e, NameId stored, const std::string* cached) {
  write_variable_type(e, stored, cached, cached);
}

void record_declared_type_anew(Engine& e, NameId stored, const DeclarationTypeInfo& info) {
  if (info.cached) {
    record_cached_type_anew(e, stored, info.cached);
    return;
  }
  if (info.found) e.declaration_type_cache.add(info.in_call, info.frame_id, info.node, *info.found);
  set_variable_type(e, stored, info.type());
}

namespace {

// An assignment to a plain name at the top level that is no var declaration: a reassignment, or a
// declaration whose site's type is cached (every bar after its first). The general path below does the same
// for these, with the type worked out first.
bool plain_top_level_assignment(const Engine& e, const Assign& a, const std::string*& cached_type) {
  if (a.is_var || !e.frames.empty() || a.target.is_field_path()) return false;
  if (a.reassign) return true;
  cached_type = e.declaration_type_cache.find(false, 0, a.value.id);
  return cached_type != nullptr;
}

// A var declaration of a plain name at the top level whose site's type is cached (every bar after its
// first): its type is recorded as before, and the name takes the value it keeps from earlier bars, or on a
// bar with none its initial value. The general path below does the same with the type worked out first.
const std::string* cached_top_level_var(const Engine& e, const Assign& a) {
  if (!a.is_var || !e.frames.empty() || a.target.is_field_path() || a.reassign) return nullptr;
  return e.declaration_type_cache.find(false, 0, a.value.id);
}

Status exec_top_level_var(Engine& e, const Assign& a, const std::string* cached_type) {
  const NameId stored = target_name(e, a);
  if (a.is_varip && !e.is_varip_name(stored)) add_name_flag(e.varip_names, stored);
  if (!e.store.variables.contains(stored)) {
    bool from_saved_scope;
    if (const Value* kept = kept_value_of(e, stored, from_saved_scope)) {
      if (from_saved_scope || kept->is_number()) {
        e.store.variables.set_copy(stored, *kept);
      } else {
        e.store.variables.set(stored, kept_value_copy(*kept, a.is_varip || is_bar_kept_cell(e, stored, kept)));
      }
    } else {
      DURU_TRY_ASSIGN(Value v, eval_expression(e, a.value));
      DURU_TRY(ensure_not_void(v));
      record_cached_type(e, stored, cached_type);
      e.store.variables.set(stored, std::move(v));
      return {};
    }
  }
  record_cached_type(e, stored, cached_type);
  return {};
}

Status exec_general_assignment(Engine& e, const Assign& a);

// Keeps the fixed answer of a just settled site's value (see SettledAssignments), once its first run as a
// settled site has evaluated the call, which is when its handler finds the answer fixed.
void fix_settled_value(Engine& e, const Assign& a) {
  const Expression& x = a.value;
  if (x.kind() != ExprKind::Call || x.id >= e.node_flags.size() || e.node_flags[x.id]) return;
  const CallPlan* plan = e.calls.plan_of(x.id);
  if (!plan || !plan->builtin_route) return;
  const Value* answer = plan->site.fixed_answer;
  if (!answer || answer->is_string()) return;
  e.settled_assignments.fix(x.id, answer);
}

// exec_assign_statement for every assignment but a settled one: out of line, so that the settled one, the
// commonest statement of all, keeps a small frame. A plain assignment at the top level is settled here, on
// its first run as one.
[[gnu::noinline]] Status exec_unsettled_assignment(Engine& e, const Assign& a) {
  const std::string* cached_type = nullptr;
  if (plain_top_level_assignment(e, a, cached_type)) {
    const NameId stored = target_name(e, a);
    e.settled_assignments.settle(a.value.id, stored, cached_type);
    Status done = exec_settled_assignment(e, a, *e.settled_assignments.find(a.value.id),
                                          top_level_call_route_at_top_level(e));
    if (done) fix_settled_value(e, a);
    return done;
  }
  if (const std::string* var_type = cached_top_level_var(e, a)) return exec_top_level_var(e, a, var_type);
  return exec_general_assignment(e, a);
}

}  // namespace

Status exec_assign_statement(Engine& e, const Assign& a) {
  const SettledAssignments::Site* site = e.settled_assignments.find(a.value.id);
  if (!site || !e.frames.empty()) [[unlikely]]
    return exec_unsettled_assignment(e, a);
  return exec_settled_assignment(e, a, *site, top_level_call_route_at_top_level(e));
}

Status failed_assignment_value(Result<Value>&& value) { return std::move(value).error(); }

void record_settled_type(Engine& e, ExprId node, NameId stored, const std::string* type) {
  if (type) record_cached_type(e, stored, type);
  e.settled_assignments.note_type_seen(node, e.variable_type_writes);
}

namespace {

// Every assignment the short paths above leave: inside calls, field paths, and a declaration's first bar.
[[gnu::noinline]] Status exec_general_assignment(Engine& e, const Assign& a) {
  const bool path = a.target.is_field_path();
  NameId stored = path ? kNoName : stored_name(e, target_name(e, a));
  DeclarationTypeInfo info;
  const DeclarationTypeInfo* typed = nullptr;
  if (!path && !a.reassign) {
    declaration_type(e, a, info);
    typed = &info;
  }
  if (a.is_var && !path) {
    if (!e.frames.empty()) add_name_flag(e.var_names, stored);
    if (a.is_varip) add_name_flag(e.varip_names, stored);
    if (e.store.variables.contains(stored)) {
      record_declared_type(e, stored, typed);
      return {};
    }
    if (auto kept = scoped_value_snapshot(e, stored, a.is_varip)) {
      e.store.variables.set(stored, std::move(*kept));
      record_declared_type(e, stored, typed);
      return {};
    }
  }
  DURU_TRY_ASSIGN(Value v, eval_expression(e, a.value));
  DURU_TRY(ensure_not_void(v));
  if (path) return assign_target(e, a.target, std::move(v));
  record_declared_type(e, stored, typed);
  e.store.variables.set(stored, std::move(v));
  return {};
}

}  // namespace

Value assigned_value(Engine& e, const Assign& a) {
  NameId root = e.nodes.assign_targets.size() > a.value.id ? e.nodes.assign_targets[a.value.id] : kNoName;
  if (root == kNoName) root = e.names.find(a.target.segments[0]);
  if (!a.target.is_field_path()) return eval_identifier(e, root);
  std::vector<std::string_view> fields(a.target.segments.begin() + 1, a.target.segments.end());
  auto v = resolve_variable_path(e, root, fields.data(), fields.size());
  return v ? std::move(*v) : Value::na();
}

Status assign_target(Engine& e, const AssignTarget& target, Value value) {
  DURU_TRY(ensure_not_void(value));
  if (target.segments.empty()) return EngineError("assignment target is empty");
  NameId root = e.names.intern(target.segments[0]);
  if (target.segments.size() == 1) {
    e.store.variables.set(stored_name(e, root), std::move(value));
    return {};
  }
  Value object = eval_identifier(e, root);
  return assign_object_field_path(e, object, target.segments.data() + 1, target.segments.size() - 1,
                                  std::move(value));
}

Status assign_object_field_path(Engine& e, const Value& object, const std::string* names, std::size_t count,
                                Value value) {
  const Value* current = &object;
  Value held;
  for (std::size_t i = 0;; ++i) {
    if (!current->is(ValueKind::Object)) return EngineError("assignment target is not an object path");
    ObjectData& data = current->object();
    if (!data.fields) data.fields = Rc<FieldTable>::make();
    if (i + 1 == count) {
      e.exposed_objects.note_array_field(data, value);
      data.fields->set(names[i], std::move(value));
      return {};
    }
    const Value* field = data.fields->find(names[i]);
    if (!field) return EngineError("unknown object field: " + names[i]);
    Value next = *field;  // keeps the field's object alive while `held` lets go of its parent
    held = std::move(next);
    current = &held;
  }
}

}  // namespace duru
