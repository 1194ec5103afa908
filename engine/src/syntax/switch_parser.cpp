// The switch and its desugaring into a Conditional chain.
#include "syntax/switch_parser.hpp"

#include <algorithm>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "syntax/expression_parser.hpp"
#include "syntax/line_text.hpp"
#include "syntax/statement_line.hpp"
#include "syntax/statement_parser.hpp"

namespace duru {
namespace {

struct SwitchCase {
  std::optional<Expression> value;  // absent for the default case
  Expression result;
};

// The result of one case: its local block, or the inline statements after "=>".
Result<Expression> parse_case_result(ParseContext& context, unsigned case_indent, std::string_view text,
                                     unsigned line_number) {
  const std::string at_line = " at line " + std::to_string(line_number);
  if (text.empty()) {
    if (context.current >= context.lines.size() || context.lines[context.current].indent <= case_indent) {
      return EngineError("switch branch" + at_line + " is missing its local block");
    }
    DURU_TRY_ASSIGN(auto statements, parse_block(context, context.lines[context.current].indent));
    Expression block{Block{std::move(statements)}};
    block.id = context.take_id();
    return block;
  }
  auto pieces = split_statements(text, false);
  if (pieces.size() == 1) return parse_inline_statement(context, case_indent, text, line_number);
  std::vector<Statement> statements;
  for (std::string_view piece : pieces) {
    if (piece.empty()) return EngineError("empty switch branch statement" + at_line);
    DURU_TRY_ASSIGN(Expression value, parse_inline_statement(context, case_indent, piece, line_number));
    if (auto* block = value.get_if<Block>()) {
      for (auto& statement : block->statements) statements.push_back(std::move(statement));
    } else {
      statements.push_back(Statement{ExprStmt{std::move(value)}});
    }
  }
  Expression block{Block{std::move(statements)}};
  block.id = context.take_id();
  return block;
}

// Each case of a switch with a subject compares its own copy of the subject, so the copies together are
// bounded: a switch of many cases has a small subject, and a large subject only a few cases.
constexpr std::size_t kSubjectCopyBudget = 2000000;

// The nodes of an expression, counted without recursion up to `cap` (and `cap` for any more).
std::size_t count_nodes(const Expression& root, std::size_t cap) {
  std::size_t count = 0;
  std::vector<const Expression*> pending{&root};
  while (!pending.empty() && count < cap) {
    const Expression& x = *pending.back();
    pending.pop_back();
    ++count;
    std::visit(
        [&](const auto& n) {
          using T = std::decay_t<decltype(n)>;
          if constexpr (std::is_same_v<T, TupleLiteral>) {
            for (const Expression& element : n.elements) pending.push_back(&element);
          } else if constexpr (std::is_same_v<T, Block>) {
            count = cap;  // a block holds statements: no subject of a comparison is one
          } else if constexpr (std::is_same_v<T, Call>) {
            pending.push_back(n.callee.get());
            for (const CallArg& arg : n.args) pending.push_back(arg.value.get());
          } else if constexpr (std::is_same_v<T, Member>) {
            pending.push_back(n.object.get());
          } else if constexpr (std::is_same_v<T, Index>) {
            pending.push_back(n.base.get());
            pending.push_back(n.offset.get());
          } else if constexpr (std::is_same_v<T, Unary>) {
            pending.push_back(n.operand.get());
          } else if constexpr (std::is_same_v<T, Conditional>) {
            pending.push_back(n.condition.get());
            pending.push_back(n.then_value.get());
            pending.push_back(n.else_value.get());
          } else if constexpr (std::is_same_v<T, Binary>) {
            pending.push_back(n.left.get());
            pending.push_back(n.right.get());
          }
        },
        x.node);
  }
  return std::min(count, cap);
}

// Puts the nesting depth back to what it was before the switch, however the switch is left.
class DepthRestore {
 public:
  explicit DepthRestore(ParseContext& context) : context_(context), saved_(context.nesting_depth) {}
  ~DepthRestore() { context_.nesting_depth = saved_; }
  DepthRestore(const DepthRestore&) = delete;
  DepthRestore& operator=(const DepthRestore&) = delete;

 private:
  ParseContext& context_;
  unsigned saved_;
};

}  // namespace

Result<Expression> parse_switch(ParseContext& context, unsigned indent, std::optional<std::string_view> subject,
                                unsigned line_number) {
  const std::string at_line = " at line " + std::to_string(line_number);
  if (context.current >= context.lines.size()) return EngineError("switch expression" + at_line + " is missing cases");
  const unsigned case_indent = context.lines[context.current].indent;
  if (case_indent <= indent) return EngineError("switch expression" + at_line + " is missing an indented body");

  std::optional<Expression> subject_value;
  std::size_t subject_nodes = 0;
  if (subject) {
    DURU_TRY_ASSIGN(subject_value, parse_expression(context, *subject, line_number));
    subject_nodes = count_nodes(*subject_value, kSubjectCopyBudget + 1);
  }

  DepthRestore restore(context);
  const unsigned base_depth = context.nesting_depth;
  std::vector<SwitchCase> cases;
  bool has_default = false;
  while (context.current < context.lines.size() && context.lines[context.current].indent == case_indent) {
    const ScriptLine& line = context.lines[context.current];
    const std::string case_at_line = " at line " + std::to_string(line.line_number);
    // Case k becomes the k-th link of a Conditional chain along else values, which every walker follows in a
    // loop: the cases of one switch are one level.
    if (base_depth + 1 >= kMaxNestingDepth) return EngineError("switch cases are nested too deeply" + case_at_line);
    if (subject_nodes * (cases.size() + 1) > kSubjectCopyBudget) {
      return EngineError("switch subject is too large for this many cases" + case_at_line);
    }
    context.nesting_depth = base_depth + 1;

    auto arrow = find_arrow(line.text);
    if (!arrow) return EngineError("invalid switch case" + case_at_line);
    std::string_view case_text = trim(std::string_view(line.text).substr(0, *arrow));
    std::string_view result_text = trim(std::string_view(line.text).substr(*arrow + 2));
    ++context.current;

    std::optional<Expression> value;
    if (!case_text.empty()) {
      auto parsed = parse_expression(context, case_text, line.line_number);
      if (!parsed) return std::move(parsed).error().with_context("failed to parse switch case" + case_at_line);
      value = std::move(parsed).value();
    } else if (has_default) {
      return EngineError("switch expression" + at_line + " has multiple default branches");
    } else {
      has_default = true;
    }

    auto result = parse_case_result(context, case_indent, result_text, line.line_number);
    if (!result) return std::move(result).error().with_context("failed to parse switch result" + case_at_line);
    cases.push_back(SwitchCase{std::move(value), std::move(result).value()});
  }

  Expression chain{NaLiteral{}};
  chain.id = context.take_id();
  for (std::size_t i = cases.size(); i-- > 0;) {
    SwitchCase& c = cases[i];
    if (!c.value) {
      // A default case ends the chain; cases written after it are dropped.
      chain = std::move(c.result);
      continue;
    }
    Expression condition = subject_value
                               ? make_binary(context.next_expr_id, BinaryOp::Eq, *subject_value, std::move(*c.value))
                               : std::move(*c.value);
    chain = make_conditional(context, std::move(condition), std::move(c.result), std::move(chain));
  }
  return chain;
}

}  // namespace duru
