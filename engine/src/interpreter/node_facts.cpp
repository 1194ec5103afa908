// Construction-time analysis of the program's nodes: names, path plans, switch subjects, recorded nodes.
#include "interpreter/node_facts.hpp"

#include <functional>

#include "analysis/history_needs.hpp"
#include "analysis/program_walkers.hpp"
#include "interpreter/engine_state.hpp"
#include "interpreter/strategy_constant_names.hpp"
#include "values/color_components.hpp"
#include "values/display_options.hpp"

namespace duru {

namespace {

// ASCII capitals only: "USD" passes, while "Usd", "US1" and the empty string fail.
bool is_upper_letters(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < 'A' || c > 'Z') return false;
  return true;
}

bool in_list(std::string_view s, std::initializer_list<std::string_view> list) {
  for (std::string_view x : list)
    if (x == s) return true;
  return false;
}

// Tells whether a two-segment name belongs to the names read from the built-in values. For
// example, strategy.equity is listed, while a strategy name that is not listed here keeps
// Lead::None and goes to the general resolution.
bool reads_builtin_value(std::string_view ns, std::string_view member) {
  if (ns == "syminfo") return in_list(member, {"mintick", "tickerid", "pointvalue", "mincontract"});
  if (ns == "session") return in_list(member, {"ismarket", "ispremarket", "ispostmarket"});
  if (ns == "strategy")
    return in_list(member, {"equity", "netprofit", "grossloss", "grossprofit", "wintrades", "losstrades",
                            "opentrades", "closedtrades", "max_runup", "max_drawdown", "position_size",
                            "position_avg_price", "initial_capital"});
  if (ns == "barstate")
    return in_list(member, {"islast", "isfirst", "isconfirmed", "islastconfirmedhistory"});
  if (ns == "timeframe")
    return in_list(member, {"isdwm", "isdaily", "isweekly", "ismonthly", "isseconds", "isminutes",
                            "isintraday", "multiplier"});
  return false;
}

// The first table of two-segment names: a value decided by the name and the version, when there is one.
void plan_two_segment_lead(Engine& e, PathPlan& plan, std::string_view ns, std::string_view member) {
  using Lead = PathPlan::Lead;
  // Lead and value are set together, so a plan with Lead::Constant from this function carries its
  // value.
  auto constant = [&](Value v) {
    plan.lead = Lead::Constant;
    plan.constant = std::move(v);
  };
  // Without a declared version, or below version 4, the math names get no lead and are left to the
  // general resolution.
  bool math_constants = e.has_version && e.version >= 4;
  if (ns == "math") {
    if (!math_constants) return;
    if (member == "e")
      constant(Value::number(2.718281828459045));
    else if (member == "pi")
      constant(Value::number(3.141592653589793));
    else if (member == "phi")
      constant(Value::number(1.618033988749895));
    else if (member == "rphi")
      constant(Value::number(0.6180339887498948));
  } else if (ns == "color") {
    // The lookup takes the version, so the same member can give a constant under one version and
    // leave the lead at None under another.
    if (auto c = lookup_named_color(member, e.has_version, e.version)) constant(Value::color(*c));
  } else if (ns == "chart") {
    if (member == "bg_color")
      plan.lead = Lead::ChartBgColor;
    else if (member == "is_standard")
      constant(Value::boolean(true));
  } else if (ns == "display") {
    if (auto m = display_option_mask(member, e.has_version, e.version)) constant(Value::display_options(*m));
  } else if (ns == "currency") {
    // The member is not checked against a list of currencies: currency.USD becomes the text "USD",
    // and another all-capitals member becomes its own text in the same way.
    if (is_upper_letters(member)) constant(Value::string(member));
  } else if (ns == "strategy" && member == "long") {
    constant(Value::direction(TradeDirection::Long));
  } else if (ns == "strategy" && member == "short") {
    constant(Value::direction(TradeDirection::Short));
  } else if (ns == "barstate" && member == "isnew") {
    constant(Value::boolean(true));
  } else if (ns == "timeframe" && member == "period") {
    plan.lead = Lead::TimeframePeriod;
  }
  // Runs last so that a lead chosen above wins; a name found in neither table keeps Lead::None.
  if (plan.lead == Lead::None && reads_builtin_value(ns, member)) plan.lead = Lead::BuiltinValue;
}

// Walks every expression and statement of the program once per pass, in program order: the declaration
// arguments, then the statements with everything nested in them (block expressions, function bodies,
// parameter and field defaults, enum member values).
class FactsBuilder {
 public:
  // The per-node tables are sized by next_expr_id and indexed directly by ExprId, so the methods
  // below check an id against limit_ before they use it.
  explicit FactsBuilder(Engine& e) : e_(e), limit_(e.program.next_expr_id) {
    e_.nodes.names.assign(limit_, kNoName);
    e_.nodes.roles.assign(limit_, 0);
    e_.nodes.assign_targets.assign(limit_, kNoName);
    e_.nodes.bound_names.assign(limit_, {});
    e_.node_flags.assign(limit_, 0);
    counts_.assign(limit_, 0);
  }

  // The passes depend on each other: mark_switches needs the finished counts, and the statement
  // hook is active during the second walk only.
  void run() {
    // Pass 1: how often each id occurs (the switch desugaring repeats its subject's ids).
    walk_program([&](const Expression& x) {
      // Counting stops at 2, since the one question asked later is whether an id occurs more than
      // once; a byte therefore cannot overflow.
      if (x.id < limit_ && counts_[x.id] < 2) ++counts_[x.id];
    });
    // Pass 2: names, plans, roles, recorded nodes and history needs; the names that statements declare.
    for (const CallArg& arg : e_.program.declaration_args) flag(arg.value->id);
    on_statement_ = [&](const Statement& s) { note_declaration(s); };
    walk_program([&](const Expression& x) { note(x); });
    // Removed before mark_switches walks the program again, because a further call of
    // note_declaration would push each function into user_function_table a second time.
    on_statement_ = nullptr;
    mark_switches();
    // These series get a history name whether or not the script refers to their past.
    for (NameId n : {kNameOpen, kNameHigh, kNameLow, kNameClose, kNameVolume, kNameTime, kNameTimeClose})
      e_.store.add_history_name(n);
    // Variables whose history builtins and user functions read (history references were noted above).
    for (const std::string& name : collect_history_needs(e_.program).names)
      e_.store.add_history_name(e_.names.intern(name));
  }

 private:
  using Visit = std::function<void(const Expression&)>;

  void walk_program(const Visit& visit) {
    for (const CallArg& arg : e_.program.declaration_args) walk_expression(*arg.value, visit);
    walk_statements(e_.program.statements, visit);
  }

  void walk_statements(const std::vector<Statement>& stmts, const Visit& visit) {
    for (const Statement& s : stmts) walk_statement(s, visit);
  }

  void walk_statement(const Statement& s, const Visit& visit) {
    // The hook sees a statement before its expressions and nested statements are visited, so outer
    // declarations are noted before inner ones.
    if (on_statement_) on_statement_(s);
    // The chain has no final else: a statement kind without a branch passes silently, and
    // expressions inside it would get no names, plans or flags. A new kind that holds expressions
    // needs its branch here.
    std::visit(
        [&](const auto& st) {
          using T = std::decay_t<decltype(st)>;
          if constexpr (std::is_same_v<T, Assign> || std::is_same_v<T, TupleAssign>) {
            walk_expression(st.value, visit);
          } else if constexpr (std::is_same_v<T, If>) {
            walk_expression(st.condition, visit);
            walk_statements(st.then_body, visit);
            walk_statements(st.else_body, visit);
          } else if constexpr (std::is_same_v<T, For>) {
            walk_expression(st.from, visit);
            walk_expression(st.to, visit);
            walk_expression(st.step, visit);
            walk_statements(st.body, visit);
          } else if constexpr (std::is_same_v<T, ForIn>) {
            walk_expression(st.iterable, visit);
            walk_statements(st.body, visit);
          } else if constexpr (std::is_same_v<T, While>) {
            walk_expression(st.condition, visit);
            walk_statements(st.body, visit);
          } else if constexpr (std::is_same_v<T, EnumDecl>) {
            for (const EnumMember& m : st.members) walk_expression(m.value, visit);
          } else if constexpr (std::is_same_v<T, TypeDecl>) {
            for (const TypeField& f : st.fields)
              if (f.default_value) walk_expression(*f.default_value, visit);
          } else if constexpr (std::is_same_v<T, FunctionDecl>) {
            for (const Parameter& p : st.parameters)
              if (p.default_value) walk_expression(*p.default_value, visit);
            walk_statements(st.body, visit);
          } else if constexpr (std::is_same_v<T, ExprStmt>) {
            walk_expression(st.expression, visit);
          }
        },
        s.node);
  }

  // Visits a node before its children. mark_switches relies on this order to meet the outermost
  // conditional of a switch before the inner ones.
  void walk_expression(const Expression& x, const Visit& visit) {
    visit(x);
    // Statements in a block must go through walk_statement, or the hook would miss the
    // declarations inside it.
    if (const auto* b = x.get_if<Block>()) {
      walk_statements(b->statements, visit);
      return;
    }
    any_subexpression(x, [&](const Expression& child) {
      walk_expression(child, visit);
      // Returning false keeps any_subexpression going, so the remaining children are walked too.
      return false;
    });
  }

  void flag(ExprId id) {
    if (id < limit_) e_.node_flags[id] = 1;
  }

  // Can meet the same id several times, as copies of a switch subject share their ids; apart from
  // the list of pending calls, the entries written for the node are then set again to the same
  // thing or kept.
  void note(const Expression& x) {
    if (x.id >= limit_) return;
    switch (x.kind()) {
      case ExprKind::Identifier:
        e_.nodes.names[x.id] = e_.names.intern(x.as<Identifier>().name);
        break;
      case ExprKind::Path:
        // A repeated path keeps its first plan. For a path the entry in names is an index into
        // plans and not a name, so it has to be read together with the node's kind.
        if (e_.nodes.names[x.id] == kNoName) {
          e_.nodes.names[x.id] = static_cast<NameId>(e_.nodes.plans.size());
          e_.nodes.plans.push_back(make_path_plan(e_, x.as<Path>().segments, true));
        }
        break;
      case ExprKind::StringLiteral:
        if (e_.program.color_literal_ids.count(x.id)) e_.nodes.roles[x.id] |= kRoleColorLiteral;
        break;
      case ExprKind::Binary: {
        BinaryOp op = x.as<Binary>().op;
        if (op != BinaryOp::And && op != BinaryOp::Or) break;
        // An expression that came from a library follows the library's version and not the
        // script's: "and" from a version 5 library inside a version 6 script does not get the
        // short-circuit role, and the reverse case does.
        auto v = e_.program.library_expression_versions.find(x.id);
        bool own = v != e_.program.library_expression_versions.end();
        bool has = own || e_.has_version;
        unsigned version = own ? v->second : e_.version;
        if (has && version >= 6) e_.nodes.roles[x.id] |= kRoleShortCircuit;
        break;
      }
      case ExprKind::Call: {
        // Calls, the receiver of a method-style callee and every argument keep their values in slots.
        const auto& call = x.as<Call>();
        flag(x.id);
        // For a callee such as a.f the object a is flagged as well, since it is not among the
        // written arguments.
        if (const auto* m = call.callee->get_if<Member>()) flag(m->object->id);
        for (const CallArg& a : call.args) flag(a.value->id);
        // Stores the address of the node, so the syntax tree must stay in place while the pending
        // list is in use. An outer call is listed before the calls in its arguments.
        e_.calls.pending.push_back(&x);
        break;
      }
      case ExprKind::Index: {
        const Expression& base = *x.as<Index>().base;
        flag(base.id);
        // The base gets a history slot in any case, but a history name only if it is a plain
        // identifier: close[1] adds both, (a + b)[1] the slot alone.
        e_.store.add_history_slot(base.id);
        if (const auto* id = base.get_if<Identifier>()) e_.store.add_history_name(e_.names.intern(id->name));
        break;
      }
      default:
        break;
    }
  }

  void note_declaration(const Statement& s) {
    NameTable& names = e_.names;
    if (const auto* a = s.get_if<Assign>()) {
      for (const std::string& seg : a->target.segments) names.intern(seg);
      // A dotted target is recorded under its root: for p.x = 1 the value's entry names p,
      // although x is interned too.
      if (a->value.id < limit_) e_.nodes.assign_targets[a->value.id] = names.intern(a->target.segments[0]);
    } else if (const auto* t = s.get_if<TupleAssign>()) {
      std::vector<NameId> bound;
      // Skipped positions stay in the list, so [a, _, b] gives three entries with kNoName in the
      // middle and each name still lines up with its tuple element.
      for (const auto& n : t->names) bound.push_back(n ? names.intern(*n) : kNoName);
      bind(t->value.id, std::move(bound));
    } else if (const auto* f = s.get_if<For>()) {
      bind(f->from.id, {names.intern(f->variable)});
    } else if (const auto* fi = s.get_if<ForIn>()) {
      // The element comes first and the index second, whatever their order in the script; readers
      // depend on these positions.
      std::vector<NameId> bound{names.intern(fi->item)};
      if (fi->index) bound.push_back(names.intern(*fi->index));
      bind(fi->iterable.id, std::move(bound));
    } else if (const auto* fd = s.get_if<FunctionDecl>()) {
      names.intern(fd->name);
      // Declarations of the same name are collected in program order, whereas a repeated type name
      // below replaces the earlier entry. Both tables point into the program's syntax tree.
      e_.user_function_table[fd->name].push_back(fd);
      for (const Parameter& p : fd->parameters) {
        names.intern(p.name);
        if (p.default_value) flag(p.default_value->id);
      }
    } else if (const auto* en = s.get_if<EnumDecl>()) {
      for (const EnumMember& m : en->members) bind(m.value.id, {names.intern(en->name + "." + m.name)});
    } else if (const auto* td = s.get_if<TypeDecl>()) {
      NameId n = names.intern(td->name);
      e_.user_type_table[td->name] = td;
      // A byte table indexed by NameId, grown just far enough: with 10 entries and n = 40 it grows
      // to 41, the new ones zero. A later name can lie past its end, so a reader must check the
      // size.
      if (n >= e_.user_type_names.size()) e_.user_type_names.resize(static_cast<std::size_t>(n) + 1);
      e_.user_type_names[n] = 1;
      for (const TypeField& f : td->fields)
        if (f.default_value) flag(f.default_value->id);
    }
  }

  void bind(ExprId key, std::vector<NameId> bound) {
    if (key < limit_) e_.nodes.bound_names[key] = std::move(bound);
  }

  // A switch with a subject becomes conditionals whose conditions compare copies of the subject (same ids).
  static const Expression* switch_subject(const Expression& cond_node) {
    const auto* c = cond_node.get_if<Conditional>();
    if (!c) return nullptr;
    const auto* b = c->condition->get_if<Binary>();
    if (!b || b->op != BinaryOp::Eq) return nullptr;
    return b->left.get();
  }

  // A switch on x with arms 1 and 2 and a default c arrives as x == 1 ? a : (x == 2 ? b : c), with
  // x's id occurring twice. The outer conditional gets head and member (1 | 2 = 3), the inner one
  // member (2), and the chain ends at c. With a single compared arm the id occurs once and no role
  // is set.
  void mark_switches() {
    walk_program([&](const Expression& x) {
      const Expression* subject = switch_subject(x);
      if (!subject || subject->id >= limit_ || counts_[subject->id] < 2 || x.id >= limit_) return;
      if (e_.nodes.roles[x.id] & kRoleSwitchMember) return;  // reached as the else of an earlier member
      e_.nodes.roles[x.id] |= kRoleSwitchHead | kRoleSwitchMember;
      // Members down the else chain share the subject's id.
      const Expression* cur = x.as<Conditional>().else_value.get();
      while (const Expression* s = switch_subject(*cur)) {
        // A different subject id means that another switch, or an ordinary comparison, sits in the
        // else branch; the walk reaches that node later and judges it by itself.
        if (s->id != subject->id || cur->id >= limit_) break;
        e_.nodes.roles[cur->id] |= kRoleSwitchMember;
        cur = cur->as<Conditional>().else_value.get();
      }
    });
  }

  std::function<void(const Statement&)> on_statement_;
  Engine& e_;
  std::uint32_t limit_;
  // Occurrences of each id: 0, 1, or 2 for two and more.
  std::vector<std::uint8_t> counts_;
};

}  // namespace

// With `intern` false, names are looked up by find, so a name passed as text at run time adds
// nothing to the name table. An empty path gives a plan with no lead and no names.
PathPlan make_path_plan(Engine& e, const std::vector<std::string>& segments, bool intern) {
  PathPlan plan;
  plan.segment_count = segments.size();
  if (segments.empty()) return plan;
  std::string full;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i) full += '.';
    full += segments[i];
  }
  auto name = [&](std::string_view s) { return intern ? e.names.intern(s) : e.names.find(s); };
  plan.root = name(segments[0]);
  plan.full_name = name(full);
  plan.fields.assign(segments.begin() + 1, segments.end());
  // The views point into the strings of plan.fields, so they are taken once that list is complete,
  // and it must not change afterwards.
  for (const std::string& f : plan.fields) plan.field_views.push_back(f);

  // Anything under "display" other than a two-segment name with a known option is refused,
  // including a bare "display" and longer paths. The error is only stored here; building the plan
  // does not fail.
  if (segments[0] == "display" &&
      !(segments.size() == 2 && display_option_mask(segments[1], e.has_version, e.version))) {
    plan.lead = PathPlan::Lead::DisplayError;
    plan.error = "unknown or unsupported display option: " + full;
    return plan;
  }
  if (segments.size() == 2) {
    plan_two_segment_lead(e, plan, segments[0], segments[1]);
  } else if (full == "strategy.short") {
    plan.fallback_constant = Value::direction(TradeDirection::Short);
  } else if (full == "strategy.long") {
    plan.fallback_constant = Value::direction(TradeDirection::Long);
  }
  // Set independently of the lead, and a direction chosen above is kept. The constant's value is
  // its own full dotted name as text.
  if (!plan.fallback_constant.has_value() && is_strategy_constant_name(full))
    plan.fallback_constant = Value::string(full);
  return plan;
}

void derive_node_facts(Engine& engine) {
  FactsBuilder(engine).run();
}

}  // namespace duru
