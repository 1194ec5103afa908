// Construction-time analysis of the program's nodes: names, path plans, switch subjects, recorded nodes.
#include "interpreter/node_fact_derivation.hpp"

#include <functional>
#include <optional>

#include "analysis/history_needs.hpp"
#include "analysis/program_walkers.hpp"
#include "interpreter/engine_state.hpp"
#include "interpreter/strategy_constant_names.hpp"
#include "values/color_components.hpp"
#include "values/display_options.hpp"

namespace duru {

namespace {

// Walks the parsed program and fills tables indexed by expression id, so that evaluation can look
// up names, path plans, operator roles and history needs instead of working them out again.
// derive_node_facts sizes and fills these tables and queues the calls. mark_recorded_nodes and
// plan_history_read_depths walk the program again and consult the call plans, so they belong after
// both the derivation and the planning of calls. A call without a plan is treated as reading
// everything, which costs extra recording but loses no history.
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

// Lists the two-segment names whose value has to be fetched while the script runs. A name missing
// here, and not given a constant or special lead by plan_two_segment_lead, keeps Lead::None.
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
  auto constant = [&](Value v) {
    plan.lead = Lead::Constant;
    plan.constant = std::move(v);
  };
  // The math constants need a declared version of 4 or later. In a script without a version, or
  // with version 3, math.pi gets no lead at all.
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
    // Both this lookup and the display one below depend on the version; a member they do not know
    // leaves the lead at None instead of raising an error here.
    if (auto c = lookup_named_color(member, e.has_version, e.version)) constant(Value::color(*c));
  } else if (ns == "chart") {
    if (member == "bg_color")
      plan.lead = Lead::ChartBgColor;
    else if (member == "is_standard")
      constant(Value::boolean(true));
  } else if (ns == "display") {
    if (auto m = display_option_mask(member, e.has_version, e.version)) constant(Value::display_options(*m));
  } else if (ns == "currency") {
    // No list of currency codes is consulted: a member made only of the letters A to Z becomes its
    // own text, so currency.USD gives "USD", while currency.usd gets no lead.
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
  // Runs last and only for a name still without a lead, so a constant decided above is not
  // replaced by a run-time lookup.
  if (plan.lead == Lead::None && reads_builtin_value(ns, member)) plan.lead = Lead::BuiltinValue;
}

using Visit = std::function<void(const Expression&)>;
using OnStatement = std::function<void(const Statement&)>;

// Declared ahead because expressions and statements nest in each other: a block expression holds
// statements, and statements hold expressions.
void walk_statements(const std::vector<Statement>& stmts, const Visit& visit, const OnStatement& on_statement);

// Calls visit on a node before walking what is nested in it, and passes on_statement down so that
// statements inside block expressions are reported too. The callbacks return false to keep the
// walkers going, since a true result would end the search early.
void walk_expression(const Expression& x, const Visit& visit, const OnStatement& on_statement) {
  // walk_chain hands over the links and their operands separately: links are visited here,
  // operands are walked in full. Returning afterwards keeps the general path below from visiting
  // the same nodes again.
  if (chain_link(x)) {
    walk_chain(
        x,
        [&](const Expression& link) {
          visit(link);
          return false;
        },
        [&](const Expression& operand) {
          walk_expression(operand, visit, on_statement);
          return false;
        });
    return;
  }
  visit(x);
  // A block's statements go through walk_statements, as on_statement would otherwise miss the
  // declarations and loops inside the block.
  if (const auto* b = x.get_if<Block>()) {
    walk_statements(b->statements, visit, on_statement);
    return;
  }
  any_subexpression(x, [&](const Expression& child) {
    walk_expression(child, visit, on_statement);
    return false;
  });
}

void walk_statement(const Statement& s, const Visit& visit, const OnStatement& on_statement) {
  // The statement is reported before its parts, so an outer declaration is noted ahead of those
  // nested in it. The callback may be empty, as it is for walks that only look at expressions, and
  // calling an empty std::function would throw.
  if (on_statement) on_statement(s);
  any_statement_part(
      s,
      [&](const Expression& x) {
        walk_expression(x, visit, on_statement);
        return false;
      },
      [&](const std::vector<Statement>& body) {
        walk_statements(body, visit, on_statement);
        return false;
      });
}

void walk_statements(const std::vector<Statement>& stmts, const Visit& visit, const OnStatement& on_statement) {
  for (const Statement& s : stmts) walk_statement(s, visit, on_statement);
}

// Walks every expression and statement of the program once, in program order: the declaration arguments,
// then the statements with everything nested in them (block expressions, function bodies, parameter and
// field defaults, enum member values).
void walk_program(const Program& program, const Visit& visit, const OnStatement& on_statement = nullptr) {
  for (const CallArg& arg : program.declaration_args) walk_expression(*arg.value, visit, on_statement);
  walk_statements(program.statements, visit, on_statement);
}

// Fills the engine's per-node tables in one run. The tables have one entry for each id below
// limit_, and an id at or above it has no entry, so each write by id is preceded by a range test.
class FactsBuilder {
 public:
  // The use of assign resets entries as well as sizing the tables, so constructing a builder wipes
  // flags set earlier. mark_recorded_nodes takes its limit from the size of node_flags and would
  // flag nothing if it ran before this.
  explicit FactsBuilder(Engine& e) : e_(e), limit_(e.program.next_expr_id) {
    e_.nodes.names.assign(limit_, kNoName);
    e_.nodes.roles.assign(limit_, 0);
    e_.nodes.assign_targets.assign(limit_, kNoName);
    e_.nodes.bound_names.assign(limit_, {});
    e_.node_flags.assign(limit_, 0);
    counts_.assign(limit_, 0);
  }

  // Keeps the passes in order: the counts have to be complete before mark_switches can tell a
  // repeated subject from an ordinary comparison.
  void run() {
    // Pass 1: how often each id occurs (the switch desugaring repeats its subject's ids).
    walk_program(e_.program, [&](const Expression& x) {
      // The count stops at 2 because only "more than once" matters; a free-running 8-bit counter
      // would wrap to 0 after 256 occurrences and hide the repetition.
      if (x.id < limit_ && counts_[x.id] < 2) ++counts_[x.id];
    });
    // Pass 2: names, plans, roles, history operands and history needs; the names that statements declare.
    walk_program(
        e_.program, [&](const Expression& x) { note(x); }, [&](const Statement& s) { note_declaration(s); });
    mark_switches();
    // These seven series get a history whether or not the program refers to their past.
    for (NameId n : {kNameOpen, kNameHigh, kNameLow, kNameClose, kNameVolume, kNameTime, kNameTimeClose})
      e_.store.add_history_name(n);
    // Variables whose history builtins and user functions read (history references were noted above).
    for (const std::string& name : collect_history_needs(e_.program).names)
      e_.store.add_history_name(e_.names.intern(name));
  }

 private:
  // Can meet the same id more than once, because copies of a switch subject keep their ids.
  // Interning a name again returns the same number, while a path plan needs the explicit test
  // below.
  void note(const Expression& x) {
    if (x.id >= limit_) return;
    switch (x.kind()) {
      case ExprKind::Identifier:
        e_.nodes.names[x.id] = e_.names.intern(x.as<Identifier>().name);
        break;
      case ExprKind::Path:
        // For a path node this entry holds an index into plans, not a NameId, so the node's kind
        // has to be known before it is used. The first path gets 0, the next new id 1. The kNoName
        // test gives repeated ids one shared plan instead of appending a new one for each copy.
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
        // A version recorded for the node itself wins over the script's. An "and" from a library
        // recorded with version 5 gets no short-circuit role even in a version 6 script, and
        // without either version the role is left off.
        auto v = e_.program.library_expression_versions.find(x.id);
        bool own = v != e_.program.library_expression_versions.end();
        bool has = own || e_.has_version;
        unsigned version = own ? v->second : e_.version;
        if (has && version >= 6) e_.nodes.roles[x.id] |= kRoleShortCircuit;
        break;
      }
      case ExprKind::Call:
        // Stores the address of the tree node, so the program must not be moved or rebuilt while
        // the queue is in use. Copies that share an id are queued separately.
        e_.calls.pending.push_back(&x);
        break;
      case ExprKind::Index: {
        const Expression& base = *x.as<Index>().base;
        // The base of a history reference gets a slot under its node id, which also serves bases
        // such as x + y that have no name. A plain identifier additionally gets a history under
        // its name.
        e_.store.add_history_slot(base.id);
        if (const auto* id = base.get_if<Identifier>()) e_.store.add_history_name(e_.names.intern(id->name));
        break;
      }
      default:
        break;
    }
  }

  // Interns the names a statement introduces and stores them under the id of one of its
  // expressions, since the tables are keyed by expression. Execution must use the same key: the
  // loops look theirs up by the id of the from or the iterable expression.
  void note_declaration(const Statement& s) {
    NameTable& names = e_.names;
    if (const auto* a = s.get_if<Assign>()) {
      for (const std::string& seg : a->target.segments) names.intern(seg);
      // Only the root of the target is recorded: an assignment to p.x stores p under the id of the
      // assigned value.
      if (a->value.id < limit_) e_.nodes.assign_targets[a->value.id] = names.intern(a->target.segments[0]);
    } else if (const auto* t = s.get_if<TupleAssign>()) {
      std::vector<NameId> bound;
      // A skipped tuple position still takes an entry, kNoName, so that entry i keeps matching
      // element i of the tuple.
      for (const auto& n : t->names) bound.push_back(n ? names.intern(*n) : kNoName);
      bind(t->value.id, std::move(bound));
    } else if (const auto* f = s.get_if<For>()) {
      bind(f->from.id, {names.intern(f->variable)});
    } else if (const auto* fi = s.get_if<ForIn>()) {
      // The item comes first and the optional index second; exec_for_in_loop asks for entry 0 and
      // entry 1 in that sense, so swapping them would exchange the two bindings.
      std::vector<NameId> bound{names.intern(fi->item)};
      if (fi->index) bound.push_back(names.intern(*fi->index));
      bind(fi->iterable.id, std::move(bound));
    } else if (const auto* fd = s.get_if<FunctionDecl>()) {
      names.intern(fd->name);
      // Declarations that share a name are collected in program order, whereas a repeated type
      // name further down replaces the earlier entry.
      e_.user_function_table[fd->name].push_back(fd);
      for (const Parameter& p : fd->parameters) names.intern(p.name);
    } else if (const auto* en = s.get_if<EnumDecl>()) {
      // Each member is interned under its dotted name, such as Side.Buy for member Buy of enum
      // Side, and keyed by the id of its value expression.
      for (const EnumMember& m : en->members) bind(m.value.id, {names.intern(en->name + "." + m.name)});
    } else if (const auto* td = s.get_if<TypeDecl>()) {
      NameId n = names.intern(td->name);
      e_.user_type_table[td->name] = td;
      // The flags are indexed by NameId and grow only as far as the highest type name, so a reader
      // has to check the size before indexing with another name.
      if (n >= e_.user_type_names.size()) e_.user_type_names.resize(static_cast<std::size_t>(n) + 1);
      e_.user_type_names[n] = 1;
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

  // Marks the conditionals that came from one switch. With subject x and cases a and b the tree is
  // x == a ? p : (x == b ? q : r), and both copies of x carry one id. The outer conditional
  // becomes head and member, the inner one member only.
  void mark_switches() {
    walk_program(e_.program, [&](const Expression& x) {
      const Expression* subject = switch_subject(x);
      // A conditional written with == has the same shape as a switch, but its left side normally
      // occurs once. The count of at least 2 tells them apart, which also leaves a switch with a
      // single case unmarked.
      if (!subject || subject->id >= limit_ || counts_[subject->id] < 2 || x.id >= limit_) return;
      if (e_.nodes.roles[x.id] & kRoleSwitchMember) return;  // reached as the else of an earlier member
      e_.nodes.roles[x.id] |= kRoleSwitchHead | kRoleSwitchMember;
      // Members down the else chain share the subject's id.
      const Expression* cur = x.as<Conditional>().else_value.get();
      while (const Expression* s = switch_subject(*cur)) {
        // A different subject id means that another switch or an ordinary conditional starts here.
        // It is left unmarked, and the walk judges it on its own when it gets there.
        if (s->id != subject->id || cur->id >= limit_) break;
        e_.nodes.roles[cur->id] |= kRoleSwitchMember;
        cur = cur->as<Conditional>().else_value.get();
      }
    });
  }

  Engine& e_;
  // One past the highest expression id, and the size of the tables indexed by id.
  std::uint32_t limit_;
  // Occurrences by expression id: 0, 1, or 2 for two and more.
  std::vector<std::uint8_t> counts_;
};

// What a builtin handler may read of the values its argument expressions had on earlier bars, which an
// argument other than a plain name keeps in its slot's history (a plain name's past is kept under the name).
enum class ArgumentPasts : std::uint8_t {
  None,   // no argument's past
  First,  // only the past of the first positional argument
  Any,    // the past of any argument
};

// The handlers not listed may read the past of any argument: a new handler is recorded for until it is
// listed here.
ArgumentPasts argument_pasts(HandlerId handler) {
  using H = HandlerId;
  // The grouping decides what mark_recorded_nodes flags. Listing a handler as None or First when
  // it reads more leaves an argument's slot unrecorded, while leaving it to the default only
  // records more than needed. Check what a handler reads before moving it up.
  switch (handler) {
    // Per-call-site state, current values, or histories kept under names (high, low, close, volume).
    case H::builtin_ta_sma:
    case H::builtin_ta_ema_rma:
    case H::builtin_esma:
    case H::builtin_ta_vwap:
    case H::builtin_ta_rsi:
    case H::builtin_ta_atr:
    case H::builtin_ta_tr:
    case H::builtin_ta_dmi:
    case H::builtin_ta_macd:
    case H::builtin_ta_supertrend:
    case H::builtin_ta_sar:
    case H::builtin_ta_cum:
    case H::builtin_ta_fixnan:
    case H::builtin_ta_wpr:
    case H::eval_pivot_point_levels:
    case H::builtin_math_abs:
    case H::builtin_math_pow:
    case H::builtin_math_max_min:
    case H::builtin_math_round:
    case H::builtin_math_round_to_mintick:
    case H::builtin_math_avg:
    case H::builtin_avg:
    case H::builtin_math_unary:
    case H::builtin_fib:
    case H::builtin_iff:
    case H::builtin_nz:
    case H::builtin_na:
    case H::builtin_int:
    case H::builtin_bool:
    case H::builtin_float:
    case H::builtin_str_tostring:
    case H::builtin_str_tonumber:
    case H::builtin_str_format:
    case H::builtin_str_format_time:
    case H::builtin_str_length:
    case H::builtin_str_contains:
    case H::builtin_str_startswith:
    case H::builtin_str_endswith:
    case H::builtin_str_pos:
    case H::builtin_str_substring:
    case H::builtin_str_replace:
    case H::builtin_str_replace_all:
    case H::builtin_str_lower:
    case H::builtin_str_upper:
    case H::builtin_str_split:
    case H::builtin_str_repeat:
    case H::builtin_color_cast:
    case H::builtin_color_new:
    case H::builtin_color_rgb:
    case H::builtin_color_component:
    case H::builtin_time:
    case H::builtin_time_close:
    case H::builtin_timestamp:
    case H::builtin_time_component:
    case H::builtin_timeframe_change:
    case H::eval_timeframe_in_seconds:
    case H::builtin_input:
    case H::builtin_input_source:
    case H::builtin_log_message:
    case H::builtin_runtime_error:
    case H::builtin_drawing_new:
    case H::builtin_box_new:
    case H::builtin_box_copy:
    case H::builtin_box_get_coord:
    case H::builtin_box_set_coord:
    case H::builtin_display_noop:
    case H::call_drawing_method:
    case H::builtin_na_data_request:
    case H::builtin_test_period:
    case H::builtin_long_short_condition:
    case H::builtin_trlib_cleanarr:
    case H::builtin_trlib_calc_pvsra:
    case H::builtin_type_new:
    case H::builtin_array_from:
    case H::builtin_array_new:
    case H::builtin_array_get:
    case H::builtin_array_set:
    case H::builtin_array_call:
    case H::builtin_array_method_call:
    case H::array_method:
    case H::builtin_map_new:
    case H::builtin_map_call:
    case H::map_method:
    case H::builtin_matrix_new:
    case H::builtin_matrix_call:
    case H::matrix_method:
    case H::matrix_rows_for_in:
    case H::builtin_strategy_opentrades_size:
    case H::builtin_strategy_opentrades_entry_id:
    case H::builtin_strategy_opentrades_entry_price:
    case H::builtin_strategy_opentrades_entry_time:
    case H::builtin_strategy_opentrades_entry_bar_index:
    case H::builtin_strategy_opentrades_entry_comment:
    case H::builtin_strategy_opentrades_commission:
    case H::builtin_strategy_opentrades_profit:
    case H::builtin_strategy_opentrades_profit_percent:
    case H::builtin_strategy_closedtrades_size:
    case H::builtin_strategy_closedtrades_entry_id:
    case H::builtin_strategy_closedtrades_entry_price:
    case H::builtin_strategy_closedtrades_entry_time:
    case H::builtin_strategy_closedtrades_entry_bar_index:
    case H::builtin_strategy_closedtrades_entry_comment:
    case H::builtin_strategy_closedtrades_exit_id:
    case H::builtin_strategy_closedtrades_exit_price:
    case H::builtin_strategy_closedtrades_exit_time:
    case H::builtin_strategy_closedtrades_exit_bar_index:
    case H::builtin_strategy_closedtrades_exit_comment:
    case H::builtin_strategy_closedtrades_commission:
    case H::builtin_strategy_closedtrades_profit:
    case H::builtin_strategy_closedtrades_profit_percent:
    case H::builtin_strategy_trade_excursion:
    case H::builtin_strategy_default_entry_qty:
    case H::builtin_strategy_risk_allow_entry_in:
    case H::builtin_strategy_risk_max_drawdown:
    case H::builtin_strategy_risk_max_intraday_filled_orders:
    case H::builtin_strategy_risk_max_intraday_loss:
    case H::builtin_strategy_risk_max_position_size:
    // Requested series are computed from their own columns; the chart-side evaluation only keys them.
    case H::eval_request_security:
    case H::eval_request_security_lower_tf:
    case H::eval_request_currency_rate:
    case H::eval_request_footprint:
    case H::eval_ticker_heikinashi:
    case H::eval_strategy_convert_currency:
    case H::max_bars_back:
      return ArgumentPasts::None;
    // The source's past (the first positional argument, or a named one); lengths, multipliers, offsets and
    // flags are read on the current bar only.
    case H::builtin_ta_wma:
    case H::builtin_ta_hma:
    case H::builtin_ta_alma:
    case H::builtin_ta_swma:
    case H::builtin_ta_vwma:
    case H::builtin_ta_dema:
    case H::builtin_ta_tema:
    case H::builtin_ta_trima:
    case H::builtin_ta_stdev:
    case H::builtin_ta_variance:
    case H::builtin_ta_dev:
    case H::builtin_ta_roc:
    case H::builtin_ta_cmo:
    case H::builtin_ta_mfi:
    case H::builtin_ta_cci:
    case H::builtin_ta_cog:
    case H::builtin_momentum:
    case H::builtin_ta_tsi:
    case H::builtin_ta_stc:
    case H::builtin_ta_bb:
    case H::builtin_ta_bbw:
    case H::builtin_ta_kc:
    case H::builtin_ta_kcw:
    case H::builtin_ta_change_entry:
    case H::builtin_ta_change:
    case H::builtin_ta_median:
    case H::builtin_ta_mode:
    case H::builtin_ta_percentile:
    case H::builtin_ta_percentrank:
    case H::builtin_ta_linreg:
    case H::builtin_ta_rising:
    case H::builtin_ta_falling:
    case H::builtin_ta_barssince:
    case H::builtin_ta_pivot:
    case H::builtin_ta_highest:
    case H::builtin_ta_lowest:
    case H::builtin_ta_highestbars:
    case H::lowestbars:
    case H::bars_to_extreme_of_source:
    case H::bars_to_extreme_of_builtin_series:
    case H::builtin_ta_range:
    case H::builtin_ta_sum:
    case H::builtin_offset:
      return ArgumentPasts::First;
    default:
      return ArgumentPasts::Any;
  }
}

// What evaluating a call may read of slot histories: its arguments' pasts, and its own earlier results.
struct CallReads {
  // The defaults are the cautious answer, so a value built without details asks for everything to
  // be recorded.
  ArgumentPasts arguments = ArgumentPasts::Any;
  bool own_results = true;
};

constexpr CallReads kReadsEverything{ArgumentPasts::Any, true};
constexpr CallReads kReadsNothing{ArgumentPasts::None, false};

CallReads builtin_reads(HandlerId handler) {
  // fixnan and cum carry their own result forward from the call's earlier results.
  const bool own = handler == HandlerId::builtin_ta_fixnan || handler == HandlerId::builtin_ta_cum;
  // The two answers are independent: both handlers named above are listed under None for their
  // arguments, yet the call's own node still has to be recorded.
  return CallReads{argument_pasts(handler), own};
}

// Judges a call by its planned route and target. A call without a plan, or one whose callee is
// only known at run time, falls to the cautious answer, because no handler can be looked up for
// it.
CallReads call_reads(const CallPlan* plan) {
  if (!plan) return kReadsEverything;
  const NameTarget& target = plan->target;
  switch (plan->route) {
    case CallRoute::Target:
      if (target.kind == NameTarget::Kind::Builtin) return builtin_reads(target.match.handler);
      // The arguments of a script function become its parameters, whose pasts are kept under their names.
      if (target.kind == NameTarget::Kind::UserFunction) return kReadsNothing;
      // The order calls (strategy.entry, strategy.exit, ...) are run by the strategy emulator, which reads
      // current values only; any other name nothing serves fails before its arguments run, unless the engine's
      // services serve it themselves: then nothing is known of it.
      return plan->name.starts_with("strategy.") ? kReadsNothing : kReadsEverything;
    case CallRoute::FastMath:
    case CallRoute::TypeNew:
    case CallRoute::TypeCopy:
    case CallRoute::Member:
      // sqrt, floor and ceil, type construction and copies, and the receiver methods of arrays, maps,
      // matrices, drawings and scripts read current values only.
      return kReadsNothing;
    case CallRoute::Path:
      // The receiver decides at run time between the array methods, script methods and the planned target;
      // only the target may read pasts.
      return target.kind == NameTarget::Kind::Builtin ? builtin_reads(target.match.handler) : kReadsNothing;
    case CallRoute::DynamicCallee:
      break;
  }
  return kReadsEverything;
}

}  // namespace

// Resolves what can be known of a dotted name before it is evaluated. The segments a, b, c give
// root a, full name a.b.c and fields b and c. With intern off, names are only searched for, so an
// unknown one yields kNoName and the name table does not grow. An empty path returns a plan with
// nothing but its segment count.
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
  // Runs after fields is complete, because a vector that still grew would move its strings away
  // from under views of them.
  for (const std::string& f : plan.fields) plan.field_views.push_back(f);

  // Covers an unknown option as well as a display path that does not have exactly two segments.
  // The message is stored in the plan instead of being raised here, and the early return leaves
  // the plan without a fallback constant.
  if (segments[0] == "display" &&
      !(segments.size() == 2 && display_option_mask(segments[1], e.has_version, e.version))) {
    plan.lead = PathPlan::Lead::DisplayError;
    plan.error = "unknown or unsupported display option: " + full;
    return plan;
  }
  // The two directions below are for dotted text that arrives with another segment count, for
  // instance as the single segment "strategy.short". In the two-segment form plan_two_segment_lead
  // has already made them constants.
  if (segments.size() == 2) {
    plan_two_segment_lead(e, plan, segments[0], segments[1]);
  } else if (full == "strategy.short") {
    plan.fallback_constant = Value::direction(TradeDirection::Short);
  } else if (full == "strategy.long") {
    plan.fallback_constant = Value::direction(TradeDirection::Long);
  }
  // Other strategy constants stand for their own full name as a string. The test keeps a direction
  // set just above from being overwritten by text.
  if (!plan.fallback_constant.has_value() && is_strategy_constant_name(full))
    plan.fallback_constant = Value::string(full);
  return plan;
}

void derive_node_facts(Engine& engine) {
  FactsBuilder(engine).run();
}

// Flags the nodes whose values on earlier bars may be read: bases of history references, calls
// that read their own results, and arguments whose past the handler uses. It relies on the call
// plans being in place; without them each call and all its arguments would be flagged.
void mark_recorded_nodes(Engine& e) {
  const std::size_t limit = e.node_flags.size();
  auto flag = [&](ExprId id) {
    if (id < limit) e.node_flags[id] = 1;
  };
  walk_program(e.program, [&](const Expression& x) {
    if (const auto* ix = x.get_if<Index>()) {
      flag(ix->base->id);
      // This ends only the callback; the walk itself still goes on into the base and the offset.
      return;
    }
    const auto* call = x.get_if<Call>();
    if (!call) return;
    const CallReads reads = call_reads(e.calls.plan_of(x.id));
    // Has to come before the return below: fixnan and cum read no argument's past, so the other
    // order would leave their own results unrecorded.
    if (reads.own_results) flag(x.id);
    if (reads.arguments == ArgumentPasts::None) return;
    bool first_positional = true;
    // For a handler in the First group called with x - y and 10, only x - y is flagged. With
    // source = x followed by a positional 10 both are, since a named argument does not use up the
    // first positional place.
    for (const CallArg& a : call->args) {
      // A named argument may stand for the first one (source = x).
      if (reads.arguments == ArgumentPasts::Any || a.is_named() || first_positional) flag(a.value->id);
      if (!a.is_named()) first_positional = false;
    }
  });
}

// Finds the call that directly holds the argument with this id. The walk cannot be stopped, so
// once a name is found the remaining calls are passed over and the first matching call wins. An id
// that is no call's argument gives the generic text.
std::string call_name_of_argument(const Engine& e, ExprId argument) {
  std::optional<std::string> found;
  walk_program(e.program, [&](const Expression& x) {
    const auto* call = x.get_if<Call>();
    if (found || !call) return;
    for (const CallArg& a : call->args)
      if (a.value->id == argument) found = callee_name_text(*call->callee);
  });
  return found ? *found : std::string("a builtin");
}

namespace {

// Whether the call is one of the array, map and matrix functions, which read current values only.
bool is_collection_call(const CallPlan* plan) {
  // A call without a plan does not count as a collection call, so plan_history_read_depths keeps
  // treating it as a possible reader of the past.
  if (!plan) return false;
  const std::string& name = plan->name;
  return name.starts_with("array.") || name.starts_with("map.") || name.starts_with("matrix.");
}

}  // namespace

// Works out how many values of a variable's history can be reached, for variables whose past is
// read only at depths known in advance. Names without such a bound get no depth here.
void plan_history_read_depths(Engine& e) {
  HistoryNeeds needs = collect_history_needs(e.program);
  walk_program(e.program, [&](const Expression& x) {
    if (const auto* ix = x.get_if<Index>()) {
      // Only a plain identifier is noted, because the depths are kept by variable name; other
      // bases have their slot's history instead.
      if (const auto* id = ix->base->get_if<Identifier>()) needs.note_reference(id->name, *ix->offset);
      return;
    }
    const auto* call = x.get_if<Call>();
    if (!call) return;
    const CallPlan* plan = e.calls.plan_of(x.id);
    if (call_reads(plan).arguments == ArgumentPasts::None || is_collection_call(plan)) return;
    // A call that may read the past chooses how far back it goes, so a variable passed to it has
    // no fixed bound. This takes in each plain name among the arguments, even for handlers that
    // read only the first one's past: that may give up a bound but does not set one too small.
    for (const CallArg& a : call->args)
      if (const auto* id = a.value->get_if<Identifier>()) needs.unbounded_reads.insert(id->name);
  });
  std::vector<std::uint32_t>& depths = e.store.history_read_depths;
  for (const auto& [text, deepest] : needs.read_depths) {
    if (needs.unbounded_reads.count(text)) continue;
    const NameId n = e.names.find(text);
    // Skips names that were never interned and the known names, which have the lowest ids; neither
    // receives a depth.
    if (n == kNoName || n < kKnownNameCount) continue;
    // Entries added in between start at 0, which is distinct from a planned depth as long as the
    // deepest offset is not negative.
    if (n >= depths.size()) depths.resize(static_cast<std::size_t>(n) + 1, 0);
    // Offset 0 is the current value, so a deepest offset of 5 needs 6 values.
    depths[n] = static_cast<std::uint32_t>(deepest + 1);
  }
}

}  // namespace duru
