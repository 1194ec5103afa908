// The static-call tests and the reassigned-name collection.
#include "requests/planning_predicates.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/program_walkers.hpp"

namespace duru {
namespace {

// Judges from the syntax tree whether a script's calls stay within a fixed set of names, and
// collects the names it reassigns. The expression and statement tests call each other, so a call
// nested in a branch or block expression is reached at any depth. program_uses_static_calls
// gathers the user function names before it tests anything, so a call standing above its
// function's declaration still passes. The reassignment walk takes the same two-way path but never
// stops early, since it has to see every part.
constexpr auto kStaticCallPrefixes = std::to_array<std::string_view>({
    "input.",
    "ta.",
    "math.",
    "str.",
    "color.",
    "request.",
    "strategy.",
});

// Unlike the pure-builtin list: no tostring, and of the array builtins only the four that read.
constexpr auto kStaticCallNames = std::to_array<std::string_view>({
    "na",         "nz",         "int",        "bool",           "plot",      "fill",      "input",
    "float",      "hline",      "alert",      "string",         "fixnan",    "plotbar",   "bgcolor",
    "plotchar",   "barcolor",   "security",   "array.get",      "plotshape", "plotarrow", "array.from",
    "array.copy", "array.size", "plotcandle", "alertcondition",
});

// User functions are looked up first, so a script's own function passes whatever it is called.
// Prefixes include their dot: "ta.sma" passes by "ta.", while "array.push" matches no prefix and
// no exact name and fails.
bool is_static_call_name(std::string_view name, const NameSet& user_functions) {
  if (user_functions.count(name) != 0) return true;
  for (std::string_view prefix : kStaticCallPrefixes) {
    if (name.size() >= prefix.size() && name.substr(0, prefix.size()) == prefix) return true;
  }
  for (std::string_view exact : kStaticCallNames) {
    if (name == exact) return true;
  }
  return false;
}

bool all_static_statements(const std::vector<Statement>& statements, const NameSet& user_functions) {
  for (const Statement& stmt : statements) {
    if (!is_static_call_statement(stmt, user_functions)) return false;
  }
  return true;
}

// Declared ahead because the two overloads need each other: statements hold expressions, and a
// block expression holds statements.
void collect_reassigned_in(const Expression& expr, NameSet& names);

void collect_reassigned_in(const std::vector<Statement>& statements, NameSet& names) {
  for (const Statement& stmt : statements) {
    // Only a rebinding of the name itself counts: x := 1 adds x, while p.x := 1 adds nothing.
    if (const auto* a = stmt.get_if<Assign>(); a && a->reassign && !a->target.is_field_path()) {
      names.insert(a->target.segments.front());
    }
    // Both callbacks return false, which keeps the walker going; true would end it at the first
    // part.
    any_statement_part(
        stmt,
        [&](const Expression& e) {
          collect_reassigned_in(e, names);
          return false;
        },
        [&](const std::vector<Statement>& body) {
          collect_reassigned_in(body, names);
          return false;
        });
  }
}

void collect_reassigned_in(const Expression& expr, NameSet& names) {
  // Only the statement overload records names, so a block is handed to it.
  if (const auto* block = expr.get_if<Block>()) {
    collect_reassigned_in(block->statements, names);
    return;
  }
  any_flat_subexpression(expr, [&](const Expression& sub) {
    collect_reassigned_in(sub, names);
    return false;
  });
}

}  // namespace

bool is_static_call_expression(const Expression& expr, const NameSet& user_functions) {
  switch (expr.kind()) {
    case ExprKind::Block:
      return all_static_statements(expr.as<Block>().statements, user_functions);
    case ExprKind::Call: {
      const Call& call = expr.as<Call>();
      const std::optional<std::string> name = callee_name_text(*call.callee);
      if (!name || !is_static_call_name(*name, user_functions)) return false;
      // A permitted name is not enough: ta.sma(array.push(a, 1), 3) fails on its first argument
      // unless array.push is a user function.
      for (const CallArg& arg : call.args) {
        if (!is_static_call_expression(*arg.value, user_functions)) return false;
      }
      return true;
    }
    default:
      // Literals and names pass; every other kind passes when its parts do.
      return !any_flat_subexpression(
          expr, [&](const Expression& sub) { return !is_static_call_expression(sub, user_functions); });
  }
}

bool is_static_call_statement(const Statement& stmt, const NameSet& user_functions) {
  if (const auto* a = stmt.get_if<Assign>(); a && a->target.is_field_path()) return false;
  if (stmt.is<TypeDecl>()) return false;
  if (const auto* f = stmt.get_if<FunctionDecl>(); f && f->is_method) return false;
  // Negated twice: the walker searches for a part that fails, so a statement without parts passes.
  return !any_statement_part(
      stmt, [&](const Expression& e) { return !is_static_call_expression(e, user_functions); },
      [&](const std::vector<Statement>& body) { return !all_static_statements(body, user_functions); });
}

bool program_uses_static_calls(const Program& program) {
  NameSet user_functions;
  // Methods are left out of the names, and a top-level method makes the program fail the statement
  // test below.
  for (const Statement& stmt : program.statements) {
    if (const auto* f = stmt.get_if<FunctionDecl>(); f && !f->is_method) user_functions.insert(f->name);
  }
  for (const CallArg& arg : program.declaration_args) {
    if (!is_static_call_expression(*arg.value, user_functions)) return false;
  }
  return all_static_statements(program.statements, user_functions);
}

NameSet collect_reassigned_names(const Program& program) {
  NameSet names;
  for (const CallArg& arg : program.declaration_args) collect_reassigned_in(*arg.value, names);
  collect_reassigned_in(program.statements, names);
  return names;
}

}  // namespace duru
