// Recursive-descent parser for one Duru expression, eight precedence levels, ids taken as nodes complete.
#include "syntax/expression_parser.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "syntax/lexer.hpp"

namespace duru {
namespace {

// A parsed subtree with its height, so the parser can refuse trees deeper than every walker can take.
struct Parsed {
  Expression expr;
  // A leaf has height 1 and a built node one more than its tallest child. In a chain of binary
  // operators the left side adds nothing, so a + b + c has height 2, while a + (b + c) has height
  // 3.
  unsigned height;
};

// Control descends from conditional() through binary(), prefix() and postfix() to primary(), so
// what is reached later binds tighter: -a.b * c groups as (-(a.b)) * c. Brackets, call arguments
// and conditional branches re-enter at conditional(). A node takes its id after its children have
// theirs, so a parent's id is greater than the ids below it.
class ExpressionParser {
 public:
  // The budget is what the enclosing code has left of the nesting limit. The comparison comes
  // first because the subtraction is unsigned and would wrap to a huge budget; with a budget of 0
  // even a single literal is refused in conditional().
  ExpressionParser(ParseContext& context, std::vector<Token> tokens)
      : ctx_(context), tokens_(std::move(tokens)), budget_(kMaxNestingDepth > context.nesting_depth
                                                               ? kMaxNestingDepth - context.nesting_depth
                                                               : 0) {}

  Result<Expression> run() {
    DURU_TRY_ASSIGN(Parsed result, conditional());
    // Without this check, a text such as "a b" would parse as a and silently drop the rest.
    DURU_TRY(expect_token(TokenKind::Eof));
    return std::move(result.expr);
  }

 private:
  const Token& current() const { return tokens_[position_]; }
  const Token& peek(std::size_t ahead) const {
    // An index past the end is clamped to the last token, which is Eof, so lookahead needs no
    // bounds check at the call site.
    return tokens_[std::min(position_ + ahead, tokens_.size() - 1)];
  }
  // Takes the current token and moves past it, never past Eof.
  const Token& take() {
    const Token& t = tokens_[position_];
    if (t.kind != TokenKind::Eof) ++position_;
    return t;
  }

  Status expect_token(TokenKind kind) {
    const Token& t = take();
    if (t.kind != kind) {
      return EngineError(std::string("expected ") + token_kind_name(kind) + ", got " + token_text_form(t));
    }
    return {};
  }

  Result<std::string> expect_identifier() {
    const Token& t = take();
    if (t.kind != TokenKind::Identifier) return EngineError("expected identifier, got " + token_text_form(t));
    return t.text;
  }

  EngineError too_deep() const {
    return EngineError("expression is nested too deeply at offset " + std::to_string(current().offset));
  }

  // Guards the recursion of the descent itself: parentheses build no node but still nest calls. Every nested
  // level passes through conditional() except repeated prefixes, so those two count.
  // The nesting units the recursion uses: one for the outermost level, the weight for each one inside it.
  unsigned recursion_units() const { return depth_ == 0 ? 0 : 1 + (depth_ - 1) * kExpressionRecursionWeight; }

  // Counts one level of recursion for as long as it lives. The destructor undoes the count on the
  // early returns of the DURU_TRY macros too, so siblings start from the same depth.
  struct Enter {
    explicit Enter(unsigned& depth) : d(depth) { ++d; }
    ~Enter() { --d; }
    unsigned& d;
  };

  // Wraps finished children in a new node. The height is tested before take_id(), so a refused
  // node uses up no id.
  Result<Parsed> node(Expression::Node n, unsigned child_height) {
    unsigned height = child_height + 1;
    if (height > budget_) return too_deep();
    return Parsed{Expression{std::move(n), ctx_.take_id()}, height};
  }

  Result<Parsed> conditional() {
    Enter guard(depth_);
    if (recursion_units() > budget_) return too_deep();
    DURU_TRY_ASSIGN(Parsed condition, binary(0));
    if (current().kind != TokenKind::Question) return condition;
    take();
    DURU_TRY_ASSIGN(Parsed then_value, conditional());
    DURU_TRY(expect_token(TokenKind::Colon));
    // Parsing the else value with conditional() makes the operator right-associative: a ? b : c ?
    // d : e groups as a ? b : (c ? d : e).
    DURU_TRY_ASSIGN(Parsed else_value, conditional());
    unsigned h = std::max({condition.height, then_value.height, else_value.height});
    return node(Conditional{std::move(condition.expr), std::move(then_value.expr), std::move(else_value.expr)}, h);
  }

  // Binary operators by precedence level, lowest first: or, and, equality, comparison, additive, multiplicative.
  // Returns -1 for a token that is no binary operator.
  static int binary_level(TokenKind kind, BinaryOp& op) {
    switch (kind) {
      case TokenKind::Or: op = BinaryOp::Or; return 0;
      case TokenKind::And: op = BinaryOp::And; return 1;
      case TokenKind::EqEq: op = BinaryOp::Eq; return 2;
      case TokenKind::NotEq: op = BinaryOp::Ne; return 2;
      case TokenKind::Lt: op = BinaryOp::Lt; return 3;
      case TokenKind::Lte: op = BinaryOp::Le; return 3;
      case TokenKind::Gt: op = BinaryOp::Gt; return 3;
      case TokenKind::Gte: op = BinaryOp::Ge; return 3;
      case TokenKind::Plus: op = BinaryOp::Add; return 4;
      case TokenKind::Minus: op = BinaryOp::Sub; return 4;
      case TokenKind::Star: op = BinaryOp::Mul; return 5;
      case TokenKind::Slash: op = BinaryOp::Div; return 5;
      case TokenKind::Percent: op = BinaryOp::Mod; return 5;
      default: return -1;
    }
  }

  // Precedence climbing over the six binary levels: every operator is left-associative, and each operand
  // is parsed at the next higher level. One frame per level of nesting instead of one per precedence level.
  Result<Parsed> binary(int min_level) {
    DURU_TRY_ASSIGN(Parsed left, prefix());
    BinaryOp op = BinaryOp::Add;
    // The -1 for a token that is no operator is below any min_level, so it ends the loop, as does
    // an operator of a lower level, which is left for the caller's loop. In a or b and c, the
    // operand after "or" is read by binary(1), which takes b and c together before returning.
    for (int level; (level = binary_level(current().kind, op)) >= min_level;) {
      take();
      // Asking for one level higher keeps an equal operator out of the right operand: in a - b -
      // c, binary(5) returns just b, and the loop then builds (a - b) - c. Nothing binds tighter
      // than level 5 among the binary operators, so prefix() is called directly and saves a frame.
      Result<Parsed> right_result = level == 5 ? prefix() : binary(level + 1);
      if (!right_result) return std::move(right_result).error();
      Parsed right = std::move(right_result).value();
      // A chain of left-associative operators is one level however long: every walk follows its left spine
      // in a loop.
      const unsigned left_height = left.expr.is<Binary>() ? left.height : left.height + 1;
      unsigned h = std::max(left_height, right.height + 1);
      // This repeats the test of node(), which can't be used here because it would add a level for
      // each link of the chain.
      if (h > budget_) return too_deep();
      left = Parsed{make_binary(ctx_.next_expr_id, op, std::move(left.expr), std::move(right.expr)), h};
    }
    return left;
  }

  // The operand is read by prefix() again, so signs and "not" can repeat and bind tighter than any
  // binary operator: not a == b groups as (not a) == b.
  Result<Parsed> prefix() {
    TokenKind kind = current().kind;
    if (kind != TokenKind::Minus && kind != TokenKind::Not) return postfix();
    take();
    // A run such as "- - - a" recurses here without passing through conditional(), so it needs its
    // own guard.
    Enter guard(depth_);
    if (recursion_units() > budget_) return too_deep();
    DURU_TRY_ASSIGN(Parsed operand, prefix());
    return node(Unary{kind == TokenKind::Minus ? UnaryOp::Neg : UnaryOp::Not, std::move(operand.expr)},
                operand.height);
  }

  // Tries to read "<...>" type arguments followed by "("; on success leaves the position on the "(".
  bool type_arguments(std::vector<std::string>& out) {
    // Scans ahead with k and moves position_ just on success, because "<" may as well be a
    // comparison. For f<map<string, int>, bool>(x) the result is "map<string,int>" and "bool": the
    // comma at depth 2 belongs to the text, the one at depth 1 starts a new argument.
    std::size_t start = position_;
    std::size_t k = position_ + 1;
    unsigned depth = 1;
    std::vector<std::string> texts(1);
    for (;; ++k) {
      // In this switch, continue goes on to the next token, while break leaves the switch and
      // gives up. Eof falls under default, so the scan ends at the latest there.
      const Token& t = tokens_[std::min(k, tokens_.size() - 1)];
      switch (t.kind) {
        case TokenKind::Identifier: texts.back() += t.text; continue;
        case TokenKind::LBracket: texts.back() += '['; continue;
        case TokenKind::RBracket: texts.back() += ']'; continue;
        case TokenKind::Dot: texts.back() += '.'; continue;
        case TokenKind::Lt:
          texts.back() += '<';
          ++depth;
          continue;
        case TokenKind::Comma:
          if (depth == 1) {
            texts.emplace_back();
          } else {
            texts.back() += ',';
          }
          continue;
        case TokenKind::Gt:
          if (depth > 1) {
            texts.back() += '>';
            --depth;
            continue;
          }
          // The "(" decides between the two readings: a < b stays a comparison, but a < b > (c) is
          // taken as a call of a with type argument b.
          if (k + 1 < tokens_.size() && tokens_[k + 1].kind == TokenKind::LParen) {
            position_ = k + 1;
            out = std::move(texts);
            return true;
          }
          break;
        default:
          break;
      }
      position_ = start;
      return false;
    }
  }

  // Suffixes are applied from left to right, each wrapping the result so far, so f(x)[1].y is a
  // Member of an Index of a Call. Each such wrap adds one to the height, unlike a chain of binary
  // operators.
  Result<Parsed> postfix() {
    DURU_TRY_ASSIGN(Parsed result, primary());
    std::vector<std::string> type_args;
    while (true) {
      switch (current().kind) {
        case TokenKind::Dot: {
          take();
          DURU_TRY_ASSIGN(std::string name, expect_identifier());
          // Dotted names collapse into one Path instead of nested Members, and its height stays 1
          // however many segments it has. The Path takes a new id for each segment added, so in
          // a.b.c the ids first given to a and a.b belong to no node in the tree. The name is
          // moved out before result.expr is overwritten, since id points into it.
          if (auto* id = result.expr.get_if<Identifier>()) {
            Path path{{std::move(id->name), std::move(name)}};
            result.expr = Expression{std::move(path), ctx_.take_id()};
          } else if (auto* path = result.expr.get_if<Path>()) {
            path->segments.push_back(std::move(name));
            result.expr.id = ctx_.take_id();
          } else {
            DURU_TRY_ASSIGN(result, node(Member{std::move(result.expr), std::move(name)}, result.height));
          }
          continue;
        }
        case TokenKind::Lt:
          // On success the current token is "(", so the next turn of the loop builds the call that
          // uses type_args. Otherwise "<" is left for binary() to read as a comparison.
          if (type_arguments(type_args)) continue;
          return result;
        case TokenKind::LParen: {
          take();
          std::vector<CallArg> args;
          unsigned h = result.height;
          if (current().kind != TokenKind::RParen) {
            while (true) {
              std::optional<std::string> name;
              // Two tokens are needed to tell a named argument from an expression that starts with
              // a name. The lexer makes "==" a single token, so f(a == b) passes a positional
              // argument.
              if (current().kind == TokenKind::Identifier && peek(1).kind == TokenKind::Eq) {
                DURU_TRY_ASSIGN(name, expect_identifier());
                DURU_TRY(expect_token(TokenKind::Eq));
              }
              DURU_TRY_ASSIGN(Parsed value, conditional());
              h = std::max(h, value.height);
              args.push_back(CallArg{std::move(name), std::move(value.expr)});
              if (current().kind != TokenKind::Comma) break;
              // After a comma another argument must follow, so f(a,) fails in conditional() on the
              // ")".
              take();
            }
          }
          DURU_TRY(expect_token(TokenKind::RParen));
          DURU_TRY_ASSIGN(result, node(Call{std::move(result.expr), std::move(args), std::move(type_args)}, h));
          // The vector was moved from, so it is cleared to keep a following call, as in
          // f<int>(x)(y), from starting with leftover type arguments.
          type_args.clear();
          continue;
        }
        case TokenKind::LBracket: {
          take();
          DURU_TRY_ASSIGN(Parsed offset, conditional());
          DURU_TRY(expect_token(TokenKind::RBracket));
          unsigned h = std::max(result.height, offset.height);
          DURU_TRY_ASSIGN(result, node(Index{std::move(result.expr), std::move(offset.expr)}, h));
          continue;
        }
        default:
          return result;
      }
    }
  }

  Result<Parsed> primary() {
    const Token& t = take();
    switch (t.kind) {
      case TokenKind::Number: {
        ExprId id = ctx_.take_id();
        // The literals 1 and 1.0 hold the same double, so the id set is what keeps them apart in
        // later stages.
        if (t.float_form) ctx_.float_literal_ids.insert(id);
        return Parsed{Expression{NumberLiteral{t.number}, id}, 1};
      }
      case TokenKind::String: {
        ExprId id = ctx_.take_id();
        // A colour becomes an ordinary StringLiteral; just the recorded id tells #ff0000 from the
        // string "#ff0000".
        if (t.color) ctx_.color_literal_ids.insert(id);
        return Parsed{Expression{StringLiteral{t.text}, id}, 1};
      }
      case TokenKind::True:
      case TokenKind::False:
        return Parsed{Expression{BoolLiteral{t.kind == TokenKind::True}, ctx_.take_id()}, 1};
      case TokenKind::Na:
        return Parsed{Expression{NaLiteral{}, ctx_.take_id()}, 1};
      case TokenKind::Identifier:
        return Parsed{Expression{Identifier{t.text}, ctx_.take_id()}, 1};
      case TokenKind::LParen: {
        DURU_TRY_ASSIGN(Parsed inner, conditional());
        DURU_TRY(expect_token(TokenKind::RParen));
        // Parentheses leave no node and take no id, so (a).b becomes the same Path as a.b.
        return inner;
      }
      case TokenKind::LBracket: {
        std::vector<Expression> elements;
        // Starting from 0 gives the empty tuple [] a height of 1, like a leaf.
        unsigned h = 0;
        if (current().kind == TokenKind::RBracket) {
          take();
        } else {
          while (true) {
            DURU_TRY_ASSIGN(Parsed element, conditional());
            h = std::max(h, element.height);
            elements.push_back(std::move(element.expr));
            if (current().kind != TokenKind::Comma) break;
            take();
          }
          DURU_TRY(expect_token(TokenKind::RBracket));
        }
        return node(TupleLiteral{std::move(elements)}, h);
      }
      default:
        return EngineError("unexpected token in expression: " + token_text_form(t));
    }
  }

  ParseContext& ctx_;
  std::vector<Token> tokens_;
  // Index of the next token to read; it stays on Eof once it gets there.
  std::size_t position_ = 0;
  // Number of Enter guards now alive.
  unsigned depth_ = 0;
  unsigned budget_;
};

}  // namespace

Expression make_binary(std::uint32_t& next_expr_id, BinaryOp op, Expression left, Expression right) {
  Expression e{Binary{op, std::move(left), std::move(right)}, next_expr_id};
  ++next_expr_id;
  return e;
}

Result<Expression> parse_expression(ParseContext& context, std::string_view text, unsigned line_number) {
  // The line is noted before the first id is taken, because an ExpressionLine entry starts at the
  // first id read from its text.
  context.note_expression_line(line_number);
  DURU_TRY_ASSIGN(std::vector<Token> tokens, tokenize(text));
  return ExpressionParser(context, std::move(tokens)).run();
}

}  // namespace duru
