// History needs of builtin calls and history references.
#include "analysis/history_needs.hpp"

#include <algorithm>
#include <array>

#include "support/saturating_cast.hpp"
#include "syntax/chain_operands.hpp"

namespace duru {

namespace {

// Sorted, so a lookup is a binary search over constant texts.
constexpr std::array<std::string_view, 117> kHistoryReadingNames = [] {
  // The 117 names fill the array exactly, so adding one means raising the length here, in the
  // return type and in the declaration.
  std::array<std::string_view, 117> names = {
      "bb", "kc", "sma", "ema", "wma", "hma", "rsi", "mfi", "cmo", "sum", "cci", "mom", "wpr", "kcw", "roc",
      "rma", "cum", "dev", "bbw", "tsi", "cog", "sar", "stc", "swma", "vwma", "alma", "dema", "macd", "mode",
      "range", "stdev", "trima", "ta.bb", "ta.kc", "stoch", "cross", "ta.sma", "ta.ema", "ta.wma", "ta.hma",
      "linreg", "ta.rsi", "ta.mfi", "ta.cmo", "ta.sum", "ta.cci", "ta.mom", "ta.wpr", "lowest", "ta.kcw",
      "change", "ta.roc", "ta.rma", "ta.cum", "median", "ta.dev", "ta.bbw", "ta.tsi", "ta.cog", "ta.sar",
      "ta.stc", "rising", "fixnan", "offset", "ta.swma", "ta.vwma", "highest", "ta.alma", "ta.dema", "ta.macd",
      "ta.mode", "falling", "duru_rsi", "math.sum", "ta.range", "ta.stdev", "ta.trima", "ta.stoch", "pivotlow",
      "variance", "ta.cross", "ta.linreg", "ta.lowest", "pivothigh", "ta.change", "valuewhen", "barssince",
      "ta.median", "crossover", "ta.rising", "ta.fixnan", "ta.highest", "lowestbars", "crossunder",
      "ta.falling", "highestbars", "correlation", "ta.pivotlow", "percentrank", "ta.variance", "ta.pivothigh",
      "ta.valuewhen", "ta.barssince", "ta.crossover", "ta.lowestbars", "ta.crossunder", "ta.highestbars",
      "ta.correlation", "ta.percentrank", "percentile_nearest_rank", "ta.percentile_nearest_rank",
      "percentile_linear_interpolation", "ta.percentile_linear_interpolation",
      // The triple exponential average and momentum read their source's history as well.
      "ta.tema", "tema", "TEMA", "momentum"};
  // Sorting happens at compile time, so the list above may stand in any order. The binary search
  // in is_history_reading_builtin relies on it.
  std::sort(names.begin(), names.end());
  return names;
}();

void walk_statements(const std::vector<Statement>& statements, const NameSet& functions, HistoryNeeds& needs) {
  for (const Statement& s : statements) collect_indicator_calls_in_statement(s, functions, needs);
}

// Deeper literal offsets than this are taken as reads of any depth: the histories they would bound are
// kept whole anyway.
constexpr std::uint64_t kDeepestBoundedRead = 5000;

}  // namespace

void HistoryNeeds::note_reference(const std::string& name, const Expression& offset) {
  // Counted as a run counts an offset: truncated, with NaN and negatives 0.
  const auto* literal = offset.get_if<NumberLiteral>();
  // An offset that is no number literal gets 5001, so the single test below covers it together
  // with literals that are too deep: x[5000] is still bounded, x[5001] and x[n] are not.
  const std::uint64_t depth = literal ? saturating_to_u64(literal->value) : kDeepestBoundedRead + 1;
  if (depth > kDeepestBoundedRead) {
    unbounded_reads.insert(name);
    return;
  }
  // A first reference creates the entry with 0, so x[0] is recorded too; x[1], x[3], x[2] in turn
  // leave 3. The entry stays when the name also lands in `unbounded_reads`, so a depth is a bound
  // only for names absent from that set.
  std::uint64_t& deepest = read_depths[name];
  deepest = std::max(deepest, depth);
}

bool is_history_reading_builtin(std::string_view name) {
  return std::binary_search(kHistoryReadingNames.begin(), kHistoryReadingNames.end(), name);
}

void collect_indicator_calls_in_statement(const Statement& statement, const NameSet& functions,
                                          HistoryNeeds& needs) {
  auto expr = [&](const Expression& x) { collect_indicator_calls_in_expression(x, functions, needs); };
  // Bodies go back through walk_statements to this function, so nested code is reached at any
  // level. Statement kinds without a branch here add nothing.
  std::visit(
      [&](const auto& s) {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, Assign> || std::is_same_v<T, TupleAssign>) {
          expr(s.value);
        } else if constexpr (std::is_same_v<T, If>) {
          expr(s.condition);
          walk_statements(s.then_body, functions, needs);
          walk_statements(s.else_body, functions, needs);
        } else if constexpr (std::is_same_v<T, For>) {
          expr(s.from);
          expr(s.to);
          expr(s.step);
          walk_statements(s.body, functions, needs);
        } else if constexpr (std::is_same_v<T, ForIn>) {
          expr(s.iterable);
          walk_statements(s.body, functions, needs);
        } else if constexpr (std::is_same_v<T, While>) {
          expr(s.condition);
          walk_statements(s.body, functions, needs);
        } else if constexpr (std::is_same_v<T, FunctionDecl>) {
          // Defaults are expressions of their own and can hold history reads; the pointer is null
          // for a parameter without one.
          for (const Parameter& p : s.parameters)
            if (p.default_value) expr(*p.default_value);
          walk_statements(s.body, functions, needs);
        } else if constexpr (std::is_same_v<T, EnumDecl>) {
          for (const EnumMember& m : s.members) expr(m.value);
        } else if constexpr (std::is_same_v<T, TypeDecl>) {
          for (const TypeField& f : s.fields)
            if (f.default_value) expr(*f.default_value);
        } else if constexpr (std::is_same_v<T, ExprStmt>) {
          expr(s.expression);
        }
      },
      statement.node);
}

void collect_indicator_calls_in_expression(const Expression& x, const NameSet& functions, HistoryNeeds& needs) {
  auto walk = [&](const Expression& child) { collect_indicator_calls_in_expression(child, functions, needs); };
  switch (x.kind()) {
    case ExprKind::TupleLiteral:
      for (const Expression& element : x.as<TupleLiteral>().elements) walk(element);
      return;
    case ExprKind::Block:
      walk_statements(x.as<Block>().statements, functions, needs);
      return;
    case ExprKind::Member:
      walk(*x.as<Member>().object);
      return;
    case ExprKind::Unary:
      walk(*x.as<Unary>().operand);
      return;
    case ExprKind::Binary:
    case ExprKind::Conditional: {
      // Returning false keeps the search going, so every operand is walked; true would end it at
      // the first.
      any_chain_operand(x, [&](const Expression& operand) {
        walk(operand);
        return false;
      });
      return;
    }
    case ExprKind::Index: {
      const Index& ix = x.as<Index>();
      // The operand's id: the interpreter keeps the history of the operand's slot.
      needs.reference_ids.insert(ix.base->id);
      if (const auto* id = ix.base->get_if<Identifier>()) {
        needs.names.insert(id->name);
        needs.note_reference(id->name, *ix.offset);
      }
      // Both sides can hold further reads. In x[y[1]] the outer step puts x in `unbounded_reads`,
      // because its offset is no literal, and walking the offset then gives y the depth 1. In
      // x[1][2] the outer base is no identifier, so only the inner reference counts for x, with
      // depth 1.
      walk(*ix.base);
      walk(*ix.offset);
      return;
    }
    case ExprKind::Call: {
      const Call& call = x.as<Call>();
      std::optional<std::string> name = expression_name_text(*call.callee);
      // A user function may index its parameter, but the walk of its body records that read under
      // the parameter's name. The caller's variable is therefore counted here, at the call, with
      // no bound on the depth.
      if (name && (is_history_reading_builtin(*name) || functions.count(*name))) {
        // The position or role of an argument is not looked at: ta.sma(x, len) adds both x and
        // len.
        for (const CallArg& a : call.args)
          if (const auto* id = a.value->get_if<Identifier>()) {
            needs.names.insert(id->name);
            needs.unbounded_reads.insert(id->name);
          }
      }
      // The callee can hide reads as well, as in f(x[1]).g(), where they sit in the object of the
      // member.
      walk(*call.callee);
      // Arguments are walked even after their names were noted, so ta.sma(ta.ema(x, 3), 5) finds x
      // through the inner call.
      for (const CallArg& a : call.args) walk(*a.value);
      return;
    }
    default:
      return;  // literals, na, identifiers and dotted names
  }
}

HistoryNeeds collect_history_needs(const Program& program) {
  // The function names are gathered in a pass of their own, so a call that stands before the
  // declaration is still recognised as a user function call.
  NameSet functions;
  for (const Statement& s : program.statements)
    if (const auto* f = s.get_if<FunctionDecl>()) functions.insert(f->name);
  HistoryNeeds needs;
  for (const Statement& s : program.statements) collect_indicator_calls_in_statement(s, functions, needs);
  return needs;
}

}  // namespace duru
