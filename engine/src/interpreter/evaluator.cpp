// The recursive expression evaluator, history references and slot recording.
#include "interpreter/evaluator.hpp"

#include <cmath>
#include <limits>

#include "interpreter/builtin_names.hpp"
#include "interpreter/call_dispatcher.hpp"
#include "interpreter/chain_nodes.hpp"
#include "interpreter/node_fact_derivation.hpp"
#include "values/coercions.hpp"
#include "values/color_components.hpp"
#include "values/object_value.hpp"
#include "interpreter/operators.hpp"
#include "support/saturating_cast.hpp"
#include "values/text_length.hpp"

namespace duru {

namespace {

// Recording of a node's value in its slot when the node is recorded; a text's length must have been checked.
// A node that is not recorded gets no slot inside calls either: nothing would ever look it up.
inline void record_checked(Engine& e, ExprId id, const Value& v) {
  if (!is_recorded_node(e, id)) return;
  std::uint32_t slot = slot_for_node(e, id);
  if (slot != id && e.store.is_history_slot(id)) e.store.add_history_slot(slot);
  e.store.record_slot(slot, v);
}

// Length check and recording of a node's value, after a successful evaluation of any kind but Identifier.
Status record_node(Engine& e, ExprId id, const Value& v) {
  if (v.is_string()) DURU_TRY(check_string_length(v.as_text(), e.string_limit));
  record_checked(e, id, v);
  return {};
}

Result<Value> finish(Engine& e, ExprId id, Value v) {
  DURU_TRY(record_node(e, id, v));
  return v;
}

// What eval_expression does with the result of a node other than an identifier: a value is recorded (and a
// text's length checked), an error passed on.
inline Result<Value> settle(Engine& e, ExprId id, Result<Value> r) {
  if (r) {
    // Most nodes record nothing: that case returns before the recording.
    if (!r->is_string()) {
      if (!is_recorded_node(e, id)) return r;
      record_checked(e, id, *r);
      return r;
    }
    Status recorded = record_node(e, id, *r);
    if (!recorded) return std::move(recorded).error();
  }
  return r;
}


NameId identifier_name(const Engine& e, const Expression& x) {
  NameId n = e.nodes.name_of(x.id);
  return n != kNoName ? n : e.names.find(x.as<Identifier>().name);
}

// The known names the general lookup treats specially (tr, tickerid, hl2 to hlcc4), as bits of one word.
constexpr std::uint64_t name_bit(NameId n) { return std::uint64_t{1} << n; }
constexpr std::uint64_t kSpecialReadNames = name_bit(kNameTr) | name_bit(kNameTickerid) | name_bit(kNameHl2) |
                                            name_bit(kNameHlc3) | name_bit(kNameOhlc4) | name_bit(kNameHlcc4);
static_assert(kNameHlcc4 - kNameHl2 == 3 && kNameTr < 64 && kNameTickerid < 64 && kNameHlcc4 < 64);

// An identifier's value read straight from this bar's scope when no call is active and the name is none of
// the few the general lookup treats specially: the scope is where that lookup looks first, so the result is
// the same. Null: take the general lookup.
const Value* top_scope_value(const Engine& e, NameId n) {
  if (!e.frames.empty() || (n < 64 && ((kSpecialReadNames >> n) & 1))) return nullptr;
  return e.store.variables.find(n);
}

// Inside a call, the entry of the callee's local under that name, where the general lookup looks first; the
// known names (some of which the general lookup treats specially) are left to it. Null: take the general lookup.
const Value* call_local_value(const Engine& e, NameId n) {
  if (e.frames.empty() || n < kKnownNameCount) return nullptr;
  const NameId scoped = e.frames.back().local_names().find(n);
  return scoped == kNoName ? nullptr : e.store.variables.find(scoped);
}

Value read_identifier(const Engine& e, const Expression& x) {
  const NameId n = identifier_name(e, x);
  if (const Value* v = top_scope_value(e, n)) return *v;
  if (const Value* v = call_local_value(e, n)) return *v;
  return eval_identifier(e, n);
}

// A history offset as a bar count: truncated, NaN and negatives give 0, huge values saturate.
Result<std::uint64_t> history_count(Engine& e, const Expression& offset) {
  double d;
  if (auto fast = eval_numeric_fast(e, offset)) {
    if (!*fast) return std::move(*fast).error();
    d = **fast;
  } else {
    DURU_TRY_ASSIGN(Value v, eval_expression(e, offset));
    DURU_TRY_ASSIGN(d, to_number(v));
  }
  return saturating_to_u64(d);
}

Value history_entry(const HistoryList* list, std::uint64_t count) {
  if (!list || count > list->size()) return Value::na();
  return (*list)[list->size() - count];
}

bool is_position_size_path(const Expression& x) {
  const auto* p = x.get_if<Path>();
  return p && p->segments.size() == 2 && p->segments[0] == "strategy" && p->segments[1] == "position_size";
}

Result<Value> eval_history(Engine& e, const Index& ix) {
  const Expression& base = *ix.base;
  if (base.is<Identifier>()) {
    DURU_TRY_ASSIGN(std::uint64_t count, history_count(e, *ix.offset));
    NameId n = identifier_name(e, base);
    if (count == 0) return eval_identifier(e, n);
    NameId scoped = lookup_local(e, n);
    return history_entry(e.store.series_history_of(scoped != kNoName ? scoped : n), count);
  }
  DURU_TRY_ASSIGN(Value current, eval_expression(e, base));
  DURU_TRY(ensure_not_void(current));
  DURU_TRY_ASSIGN(std::uint64_t count, history_count(e, *ix.offset));
  if (count == 0) return current;
  if (is_position_size_path(base)) {
    const auto& h = e.store.position_size_history;
    if (count > h.size()) return Value::na();
    return Value::number(h[h.size() - count]);
  }
  std::uint32_t slot = existing_slot_for_node(e, base.id);
  return history_entry(slot < e.store.slot_histories.size() ? &e.store.slot_histories[slot] : nullptr, count);
}

Result<Value> eval_member(Engine& e, const Member& m) {
  DURU_TRY_ASSIGN(Value object, eval_expression(e, *m.object));
  if (object.is(ValueKind::Object)) {
    ObjectData& data = object.object();
    const Value* field = data.fields ? data.fields->find(m.name) : nullptr;
    if (!field) return Value::na();
    e.exposed_objects.note_array_field(data, *field);
    return *field;
  }
  if (object.is_na()) return Value::na();
  return EngineError("field access requires an object: " + m.name);
}

Result<Value> eval_block(Engine& e, const Block& b) {
  Value result = Value::na();
  for (const Statement& s : b.statements) {
    DURU_TRY_ASSIGN(OptValue v, e.services->exec_block_value(e, s));
    if (v.has_value()) result = std::move(*v);
  }
  return result;
}

Result<Value> eval_node(Engine& e, const Expression& x);

// Records the value of the chain's conditionals whose value is the value found below them, innermost first,
// as evaluating each of them in turn would have.
Result<Value> settle_passed(Engine& e, const ChainNodes& passed, Result<Value> r) {
  for (std::size_t i = passed.size(); i-- > 0 && r;) r = settle(e, passed[i].id, std::move(r));
  return r;
}

// The conditionals of a switch with a subject, from `x` down its else values: the subject's value is given,
// so it runs once per switch.
Result<Value> eval_switch_members(Engine& e, const Expression& x, const Value& subject) {
  ChainNodes passed;
  const Expression* member = &x;
  while (true) {
    const auto& c = member->as<Conditional>();
    const Expression& condition = *c.condition;
    const auto& cmp = condition.as<Binary>();
    Result<Value> matched = eval_binary_with_left(e, condition.id, BinaryOp::Eq, *cmp.left, *cmp.right, subject);
    if (matched) matched = finish(e, condition.id, std::move(*matched));
    if (!matched) return settle_passed(e, passed, std::move(matched).error());
    Result<bool> take = to_bool(*matched);
    if (!take) return settle_passed(e, passed, std::move(take).error());
    if (*take) return settle_passed(e, passed, eval_expression(e, *c.then_value));
    const Expression& rest = *c.else_value;
    if (!(e.nodes.role_of(rest.id) & kRoleSwitchMember) || (e.nodes.role_of(rest.id) & kRoleSwitchHead)) {
      return settle_passed(e, passed, eval_expression(e, rest));
    }
    passed.push(&rest);
    member = &rest;
  }
}

// A conditional and the conditionals that follow it as else values (the cases of a switch), in a loop.
Result<Value> eval_conditional(Engine& e, const Expression& x, const Conditional& top) {
  ChainNodes passed;
  const Expression* node = &x;
  const Conditional* c = &top;
  while (true) {
    if (e.nodes.role_of(node->id) & kRoleSwitchHead) {
      const Expression& subject_node = *c->condition->as<Binary>().left;
      Result<Value> subject = eval_expression(e, subject_node);
      if (subject) {
        if (Status usable = ensure_not_void(*subject); !usable) subject = std::move(usable).error();
      }
      if (!subject) return settle_passed(e, passed, std::move(subject).error());
      return settle_passed(e, passed, eval_switch_members(e, *node, *subject));
    }
    Result<Value> cond = eval_expression(e, *c->condition);
    if (!cond) return settle_passed(e, passed, std::move(cond).error());
    Result<bool> take = to_bool(*cond);
    if (!take) return settle_passed(e, passed, std::move(take).error());
    const Expression& next = *take ? *c->then_value : *c->else_value;
    if (*take || !next.is<Conditional>()) return settle_passed(e, passed, eval_expression(e, next));
    passed.push(&next);
    node = &next;
    c = &next.as<Conditional>();
  }
}

// A binary node whose left operand is itself one: the chain below is evaluated in a loop from its first
// operand up, each link's value recorded as evaluating it on its own would.
Result<Value> eval_binary_chain(Engine& e, const Expression& x) {
  ChainNodes links;  // the binary nodes below x, outermost first
  for (const Expression* link = x.as<Binary>().left.get(); link->is<Binary>(); link = link->as<Binary>().left.get()) {
    links.push(link);
  }
  const Expression& innermost = links[links.size() - 1];
  const auto& first = innermost.as<Binary>();
  Result<Value> value = settle(e, innermost.id, eval_binary_expression(e, innermost.id, first.op, *first.left, *first.right));
  for (std::size_t i = links.size(); i-- > 0;) {
    if (!value) return value;
    DURU_TRY(ensure_not_void(*value));
    const Expression& above = i == 0 ? x : links[i - 1];
    const auto& b = above.as<Binary>();
    value = eval_binary_with_left(e, above.id, b.op, *b.left, *b.right, std::move(*value));
    if (i > 0) value = settle(e, above.id, std::move(value));
  }
  return value;
}

Result<Value> eval_node(Engine& e, const Expression& x) {
  switch (x.kind()) {
    case ExprKind::NumberLiteral:
      return Value::number(x.as<NumberLiteral>().value);
    case ExprKind::StringLiteral: {
      const std::string& text = x.as<StringLiteral>().value;
      if (e.nodes.role_of(x.id) & kRoleColorLiteral) {
        DURU_TRY_ASSIGN(ColorValue c, parse_color_literal(text));
        return Value::color(c);
      }
      return Value::string(text);
    }
    case ExprKind::BoolLiteral:
      return Value::boolean(x.as<BoolLiteral>().value);
    case ExprKind::NaLiteral:
      return Value::na();
    case ExprKind::TupleLiteral: {
      const auto& elements = x.as<TupleLiteral>().elements;
      std::vector<Value> items;
      items.reserve(elements.size());
      for (const Expression& el : elements) {
        DURU_TRY_ASSIGN(Value v, eval_expression(e, el));
        DURU_TRY(ensure_not_void(v));
        items.push_back(std::move(v));
      }
      return Value::tuple(std::move(items));
    }
    case ExprKind::Block:
      return eval_block(e, x.as<Block>());
    case ExprKind::Identifier:
      return eval_identifier(e, identifier_name(e, x));
    case ExprKind::Path: {
      NameId plan_index = e.nodes.name_of(x.id);
      if (plan_index == kNoName) {
        PathPlan plan = make_path_plan(e, x.as<Path>().segments, false);
        if (plan.lead == PathPlan::Lead::DisplayError) return EngineError(plan.error);
        return resolve_dotted_name(e, plan);
      }
      const PathPlan& plan = e.nodes.plans[plan_index];
      if (plan.lead == PathPlan::Lead::DisplayError) return EngineError(plan.error);
      return resolve_dotted_name(e, plan);
    }
    case ExprKind::Call:
      return e.services->eval_call(e, x);
    case ExprKind::Member:
      return eval_member(e, x.as<Member>());
    case ExprKind::Index:
      return eval_history(e, x.as<Index>());
    case ExprKind::Unary: {
      const auto& u = x.as<Unary>();
      DURU_TRY_ASSIGN(Value v, eval_expression(e, *u.operand));
      if (u.op == UnaryOp::Not) {
        DURU_TRY_ASSIGN(bool b, to_bool(v));
        return Value::boolean(!b);
      }
      if (v.is_number()) return Value::number(-v.as_number());
      DURU_TRY_ASSIGN(double d, to_number(v));
      return Value::number(-d);
    }
    case ExprKind::Conditional:
      return eval_conditional(e, x, x.as<Conditional>());
    case ExprKind::Binary: {
      const auto& b = x.as<Binary>();
      if (b.left->kind() == ExprKind::Binary) return eval_binary_chain(e, x);
      return eval_binary_expression(e, x.id, b.op, *b.left, *b.right);
    }
  }
  return Value::na();
}

}  // namespace

namespace {

// A text result of a call: its length checked and the value recorded, or the length error in its place.
[[gnu::noinline]] void settle_call_text(Engine& e, ExprId id, Result<Value>& r) {
  if (Status recorded = record_node(e, id, *r); !recorded) r = std::move(recorded).error();
}

// settle of a call's result, filled in the one result object the caller receives: a builtin call at the top
// level returns through here on every bar, and passing the result through settle's parameter would move it
// once more. The call goes straight to the dispatcher once the dispatcher evaluates the engine's calls.
[[gnu::always_inline]] inline Result<Value> eval_settled_call(Engine& e, const Expression& x) {
  Result<Value> r = e.calls.dispatcher_evaluates ? eval_dispatched_call(e, x) : e.services->eval_call(e, x);
  if (r) [[likely]] {
    if (r->is_string())
      settle_call_text(e, x.id, r);
    else if (is_recorded_node(e, x.id))
      record_checked(e, x.id, *r);
  }
  return r;
}

// Every node but identifiers and calls. Kept apart so that the two commonest kinds run without the
// registers and stack the general switch needs.
[[gnu::noinline]] Result<Value> eval_other_expression(Engine& e, const Expression& x) {
  return settle(e, x.id, eval_node(e, x));
}

}  // namespace

void settle_call_result(Engine& e, ExprId id, Result<Value>& r) {
  if (r->is_string())
    settle_call_text(e, id, r);
  else
    record_checked(e, id, *r);
}

Result<Value> eval_expression(Engine& e, const Expression& x) {
  if (x.kind() == ExprKind::Identifier) return read_identifier(e, x);
  // Calls, the most frequent recorded nodes, go to the dispatcher without the general switch.
  if (x.kind() == ExprKind::Call) return eval_settled_call(e, x);
  return eval_other_expression(e, x);
}

Result<double> eval_number(Engine& e, const Expression& x) {
  switch (x.kind()) {
    case ExprKind::NumberLiteral: {
      const double d = x.as<NumberLiteral>().value;
      // The same test as eval_expression's: a literal that records nothing returns at once.
      if (!is_recorded_node(e, x.id)) return d;
      record_checked(e, x.id, Value::number(d));
      return d;
    }
    case ExprKind::Identifier: {
      const NameId n = identifier_name(e, x);
      if (const Value* v = top_scope_value(e, n))
        return to_number(*v);
      if (const Value* v = call_local_value(e, n)) return to_number(*v);
      return to_number(eval_identifier(e, n));
    }
    default: {
      DURU_TRY_ASSIGN(Value v, eval_expression(e, x));
      return to_number(v);
    }
  }
}

bool plain_number_operand(const Engine& e, const Expression& x, double& out) {
  if (x.kind() == ExprKind::Identifier) {
    const NameId n = identifier_name(e, x);
    const Value* read = top_scope_value(e, n);
    if (!read) read = call_local_value(e, n);
    if (read) {
      if (!read->is_number()) return false;
      out = read->as_number();
      return true;
    }
    const Value v = eval_identifier(e, n);
    if (!v.is_number()) return false;
    out = v.as_number();
    return true;
  }
  if (x.kind() == ExprKind::NumberLiteral && !is_recorded_node(e, x.id)) {
    out = x.as<NumberLiteral>().value;
    return true;
  }
  return false;
}

NameId scope_read_name(const Engine& e, const Expression& x) {
  if (x.kind() != ExprKind::Identifier) return kNoName;
  const NameId n = e.nodes.name_of(x.id);
  if (n == kNoName || (n < 64 && ((kSpecialReadNames >> n) & 1))) return kNoName;
  return n;
}

std::optional<Result<double>> eval_numeric_fast(Engine& e, const Expression& x) {
  switch (x.kind()) {
    case ExprKind::NumberLiteral:
      return Result<double>(x.as<NumberLiteral>().value);
    case ExprKind::Identifier:
      return builtin_series_value(e, identifier_name(e, x));
    case ExprKind::Unary: {
      const auto& u = x.as<Unary>();
      if (u.op != UnaryOp::Neg) return std::nullopt;
      auto r = eval_numeric_fast(e, *u.operand);
      if (r && *r) return Result<double>(-**r);
      return r;
    }
    case ExprKind::Binary: {
      // An operator chain is folded in a loop from its first operand up.
      ChainNodes links;  // outermost first
      const Expression* operand = &x;
      for (; operand->is<Binary>(); operand = operand->as<Binary>().left.get()) {
        if (operand->as<Binary>().op > BinaryOp::Mod) return std::nullopt;
        links.push(operand);
      }
      auto l = eval_numeric_fast(e, *operand);
      if (!l || !*l) return l;
      double a = **l;
      for (std::size_t i = links.size(); i-- > 0;) {
        const Expression& link = links[i];
        const auto& b = link.as<Binary>();
        auto r = eval_numeric_fast(e, *b.right);
        if (!r || !*r) return r;
        const double c = **r;
        switch (b.op) {
          case BinaryOp::Add:
            a = a + c;
            break;
          case BinaryOp::Sub:
            a = a - c;
            break;
          case BinaryOp::Mul:
            a = a * c;
            break;
          case BinaryOp::Div: {
            const double q = a / c;
            a = e.integer_divisions.contains(e.current_unit, link.id) ? std::trunc(q) : q;
            break;
          }
          default:
            a = std::fmod(a, c);
            break;
        }
      }
      return Result<double>(a);
    }
    default:
      return std::nullopt;
  }
}

}  // namespace duru
