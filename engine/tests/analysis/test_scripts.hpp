// Test support: whole scripts parsed from text, and short labels for the nodes the analyses report.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "syntax/ast.hpp"
#include "syntax/expression_parser.hpp"
#include "syntax/script_parser.hpp"

namespace duru::testing {

// A script of `version` (0: no version annotation) with `body`, given an indicator declaration line unless
// the body starts with its own.
inline Program parse_test_script(unsigned version, const std::string& body) {
  std::string text = version == 0 ? "" : "//@version=" + std::to_string(version) + "\n";
  // rfind with position 0 can match only at the very start, so this is a prefix test. A body that
  // opens with a blank line or a comment before its own declaration still gets the extra indicator
  // line.
  const bool declares = body.rfind("indicator(", 0) == 0 || body.rfind("strategy(", 0) == 0 ||
                        body.rfind("library(", 0) == 0 || body.rfind("study(", 0) == 0;
  if (!declares) text += "indicator(\"t\")\n";
  text += body;
  Result<Program> program = parse_script(text);
  // EXPECT rather than ASSERT, because a gtest ASSERT needs a function that returns void. The test
  // therefore goes on after a parse failure, with the empty Program returned below.
  EXPECT_TRUE(program.ok()) << text << "\n" << (program.ok() ? "" : program.error().to_string());
  return program.ok() ? std::move(program).value() : Program{};
}

// One expression parsed on its own; a parse failure fails the test and yields na.
inline Expression parse_test_expression(const std::string& text) {
  ParseContext context;
  Result<Expression> e = parse_expression(context, text);
  EXPECT_TRUE(e.ok()) << text << ": " << (e.ok() ? "" : e.error().to_string());
  return e.ok() ? std::move(e).value() : Expression{NaLiteral{}, 0};
}

// Labels for the divisions ("a/b", "7/2", "int()/2") and calls ("f#2": the second call of f in the walk) of a
// program, by expression id.
class NodeLabels {
 public:
  // Declaration arguments are walked before the statements, so a call to f among them is f#1 and
  // the first one in the body f#2. The labels are copied text keyed by id, so the program need not
  // outlive this object.
  explicit NodeLabels(const Program& program) {
    for (const CallArg& arg : program.declaration_args) expr(*arg.value);
    stmts(program.statements);
  }

  // An id without a label gives its number, such as "#17", so a failed comparison still shows
  // which node was reported. The lookup uses find because the map's own operator[] would insert an
  // entry and cannot be called on a const map.
  std::string operator[](ExprId id) const {
    auto found = labels_.find(id);
    return found == labels_.end() ? "#" + std::to_string(id) : found->second;
  }

 private:
  // Gives one side of a division as short text, recursing only through callees, index bases and
  // unary operands. Arguments and offsets are dropped: ta.sma(close, 3)[1] becomes "ta.sma()[]".
  static std::string operand(const Expression& e) {
    if (const auto* id = e.get_if<Identifier>()) return id->name;
    if (const auto* n = e.get_if<NumberLiteral>()) {
      std::string text = std::to_string(n->value);
      // For a double, to_string prints six decimals: 7 is "7.000000", trimmed to "7." and then to
      // "7", while 2.5 keeps its fraction. The decimal point stops the trimming, so 100 does not
      // lose its own zeros.
      text.erase(text.find_last_not_of('0') + 1);
      if (text.back() == '.') text.pop_back();
      return text;
    }
    if (e.is<Path>()) return *expression_name_text(e);
    if (const auto* c = e.get_if<Call>()) return operand(*c->callee) + "()";
    if (const auto* i = e.get_if<Index>()) return operand(*i->base) + "[]";
    if (const auto* u = e.get_if<Unary>())
      return (u->op == UnaryOp::Neg ? "-" : "not ") + operand(*u->operand);
    return "(..)";
  }

  // Labels a node before going into its children, so an outer call is numbered ahead of the calls
  // in its arguments: in f(f(1)) the outer call is f#1 and the inner one f#2.
  void expr(const Expression& e) {
    if (const auto* b = e.get_if<Binary>(); b && b->op == BinaryOp::Div) {
      labels_[e.id] = operand(*b->left) + "/" + operand(*b->right);
    }
    if (const auto* c = e.get_if<Call>()) {
      const std::string name = expression_name_text(*c->callee).value_or("(..)");
      // A new name starts at zero in the map and is raised before use, so numbering begins at 1.
      labels_[e.id] = name + "#" + std::to_string(++calls_[name]);
    }
    // Blocks are handled here because the visit below has no branch for them; adding one there
    // would walk their statements twice and raise the call numbers.
    if (const auto* block = e.get_if<Block>()) stmts(block->statements);
    std::visit(
        [&](const auto& n) {
          using T = std::decay_t<decltype(n)>;
          if constexpr (std::is_same_v<T, TupleLiteral>) {
            for (const auto& x : n.elements) expr(x);
          } else if constexpr (std::is_same_v<T, Call>) {
            expr(*n.callee);
            for (const auto& a : n.args) expr(*a.value);
          } else if constexpr (std::is_same_v<T, Member>) {
            expr(*n.object);
          } else if constexpr (std::is_same_v<T, Index>) {
            expr(*n.base);
            expr(*n.offset);
          } else if constexpr (std::is_same_v<T, Unary>) {
            expr(*n.operand);
          } else if constexpr (std::is_same_v<T, Conditional>) {
            expr(*n.condition);
            expr(*n.then_value);
            expr(*n.else_value);
          } else if constexpr (std::is_same_v<T, Binary>) {
            expr(*n.left);
            expr(*n.right);
          }
        },
        e.node);
  }

  void stmts(const std::vector<Statement>& list) {
    for (const Statement& s : list) stmt(s);
  }

  // Conditions and loop bounds come before the bodies, and the then branch before the else branch,
  // which fixes the call numbers. Statement kinds without a branch here, such as type and enum
  // declarations, add no labels.
  void stmt(const Statement& s) {
    std::visit(
        [&](const auto& n) {
          using T = std::decay_t<decltype(n)>;
          if constexpr (std::is_same_v<T, Assign> || std::is_same_v<T, TupleAssign>) {
            expr(n.value);
          } else if constexpr (std::is_same_v<T, If>) {
            expr(n.condition);
            stmts(n.then_body);
            stmts(n.else_body);
          } else if constexpr (std::is_same_v<T, For>) {
            expr(n.from);
            expr(n.to);
            expr(n.step);
            stmts(n.body);
          } else if constexpr (std::is_same_v<T, ForIn>) {
            expr(n.iterable);
            stmts(n.body);
          } else if constexpr (std::is_same_v<T, While>) {
            expr(n.condition);
            stmts(n.body);
          } else if constexpr (std::is_same_v<T, FunctionDecl>) {
            for (const auto& p : n.parameters) {
              if (p.default_value) expr(*p.default_value);
            }
            stmts(n.body);
          } else if constexpr (std::is_same_v<T, ExprStmt>) {
            expr(n.expression);
          }
        },
        s.node);
  }

  std::map<ExprId, std::string> labels_;
  // Counted separately for each name over the whole program: the calls f, g, f become f#1, g#1,
  // f#2.
  std::map<std::string, unsigned> calls_;
};

}  // namespace duru::testing
