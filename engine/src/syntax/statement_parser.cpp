// The statement parser: line forms, blocks, if statements and values, assignments and inline statements.
#include "syntax/statement_parser.hpp"

#include <string>

#include "syntax/expression_parser.hpp"
#include "syntax/function_parser.hpp"
#include "syntax/lexer.hpp"
#include "syntax/line_text.hpp"
#include "syntax/loop_parser.hpp"
#include "syntax/switch_parser.hpp"
#include "syntax/type_enum_parser.hpp"

namespace duru {
namespace {

// Turns the logical lines in context.lines into statements, with context.current as the cursor
// that the readers share. parse_block loops over parse_statement, which picks a form from the
// line's text and hands it to a reader; readers with an indented body call parse_block again. A
// block ends at the first shallower line and leaves it unread, so an if can look there for its
// else. Values that span lines are read with the cursor already past the line that holds them. Ids
// come from the context as nodes are finished, so the order of the parse calls decides the
// numbering.
std::string at_line(unsigned line_number) { return " at line " + std::to_string(line_number); }

// Null once the cursor has passed the last line, so a caller looking for a body or an else has to
// test for the end of input first.
const ScriptLine* current_line(const ParseContext& context) {
  return context.current < context.lines.size() ? &context.lines[context.current] : nullptr;
}

// The statements are complete when they arrive, so the block takes its id after everything inside
// it.
Expression make_block(ParseContext& context, std::vector<Statement> statements) {
  Expression block{Block{std::move(statements)}};
  block.id = context.take_id();
  return block;
}

// The body of an if used as a value, as a Block.
Result<Expression> parse_if_value_body(ParseContext& context, unsigned indent, unsigned line_number) {
  const ScriptLine* next = current_line(context);
  if (!next) return EngineError("if-expression assignment" + at_line(line_number) + " is missing a body");
  // The line that opens the body is consumed by now. With the if at indentation 4, a next line at
  // 4 or less belongs to something else, and the body is missing.
  if (next->indent <= indent) {
    return EngineError("if-expression assignment" + at_line(line_number) + " is missing an indented body");
  }
  NestingScope value_body(context);  // a value's body counts one unit more than a block
  // The first body line sets the indentation for the whole body: any depth greater than the
  // header's will do, but the lines after it must match.
  DURU_TRY_ASSIGN(auto statements, parse_block(context, next->indent));
  return make_block(context, std::move(statements));
}

// The error of an if or else line without the body it needs. Out of line, like the other pieces below, so
// that the frames of the functions blocks nest through stay small.
[[gnu::noinline, gnu::cold]] EngineError missing_body(const char* what, unsigned line_number, bool indented) {
  return EngineError(what + at_line(line_number) + (indented ? " is missing an indented body" : " is missing a body"));
}

// Declared ahead because parse_else_if and parse_if_statement call each other, one round for each
// link of a chain.
Result<Statement> parse_if_statement(ParseContext& context, unsigned indent, std::string_view condition_text,
                                     unsigned line_number);

// Reads an else-if link as one If nested in the else body of the one before.
[[gnu::noinline]] Status parse_else_if(ParseContext& context, unsigned indent, std::string_view condition_text,
                                       unsigned line_number, std::vector<Statement>& else_body) {
  // The check looks one level ahead, so it comes before the scope that adds this level.
  DURU_TRY(check_block_nesting(context, line_number));
  NestingScope nesting(context);
  // The nested if gets the same indentation as the outer one, since all links of a chain line up.
  // The cursor is still on the else-if line, which parse_if_statement steps over as its own
  // header.
  DURU_TRY_ASSIGN(Statement nested, parse_if_statement(context, indent, condition_text, line_number));
  else_body.push_back(std::move(nested));
  return {};
}

// Reads an if statement, its else-if chain and its else body; the if line is the current line.
Result<Statement> parse_if_statement(ParseContext& context, unsigned indent, std::string_view condition_text,
                                     unsigned line_number) {
  ++context.current;
  const ScriptLine* next = current_line(context);
  if (!next || next->indent <= indent) return missing_body("if statement", line_number, next != nullptr);
  // The NaLiteral only fills the place of the condition until it is parsed at the end; it takes no
  // id.
  If statement{Expression{NaLiteral{}}, {}, {}};
  DURU_TRY_ASSIGN(statement.then_body, parse_block(context, next->indent));

  const ScriptLine* follow = current_line(context);
  // Only a line at exactly the if's indentation can continue it. With the if at 0, its body at 8
  // and the next line at 4, the if ends here and the enclosing block rejects that line as nested
  // too far.
  if (follow && follow->indent == indent) {
    if (auto else_if = else_if_condition(follow->text)) {
      DURU_TRY(parse_else_if(context, indent, trim(*else_if), follow->line_number, statement.else_body));
    } else if (follow->text == "else") {
      unsigned else_line = follow->line_number;
      ++context.current;
      const ScriptLine* body = current_line(context);
      if (!body || body->indent <= indent) return missing_body("else statement", else_line, body != nullptr);
      DURU_TRY_ASSIGN(statement.else_body, parse_block(context, body->indent));
    }
  }
  // The condition is numbered after both bodies.
  DURU_TRY_ASSIGN(statement.condition, parse_expression(context, condition_text, line_number));
  return Statement{std::move(statement)};
}

// The value of a declaration whose value text is a loop: the loop in a Block, read with the declaration line.
Result<Expression> parse_loop_value(ParseContext& context, unsigned indent, const ScriptLine& line,
                                    std::string_view value, bool is_var) {
  // The loop parser reads the declaration line as its own header line.
  --context.current;
  NestingScope value_body(context);  // a value's body counts one unit more than a loop's
  // Result needs a starting value; both branches below replace this empty error.
  Result<Statement> loop = EngineError("");
  if (auto condition = while_header_condition(value)) {
    loop = parse_while_statement(context, indent, *condition, line.line_number);
  } else {
    // The for parser gets a made-up line holding the value alone, so "x = for i = 0 to 3" is read
    // as "for i = 0 to 3" with the indentation and number of the real line.
    loop = parse_for_statement(context, indent, ScriptLine{std::string(trim(value)), line.indent, line.line_number});
  }
  if (!loop) return std::move(loop).error();
  Statement statement = std::move(loop).value();
  // The statement holds one of the three loop types, so at most one of these tests applies; the
  // flag is set exactly when the declaration is marked var.
  if (auto* f = statement.get_if<For>()) f->first_round_only = is_var;
  if (auto* f = statement.get_if<ForIn>()) f->first_round_only = is_var;
  if (auto* w = statement.get_if<While>()) w->first_round_only = is_var;
  std::vector<Statement> statements;
  // Moved in, since a braced initializer list would copy the whole loop.
  statements.push_back(std::move(statement));
  return make_block(context, std::move(statements));
}

}  // namespace

// Callers test before opening the NestingScope for the same level. If the limit were 10, depth 8
// would pass and become 9, while depth 9 would be refused because 9 + 1 reaches the limit.
[[gnu::noinline]] Status check_block_nesting(const ParseContext& context, unsigned line_number) {
  // The deeper level must still leave room for the expressions inside it.
  if (context.nesting_depth + 1 >= kMaxNestingDepth) {
    return EngineError("blocks are nested too deeply" + at_line(line_number));
  }
  return {};
}

Result<std::vector<Statement>> parse_block(ParseContext& context, unsigned indent) {
  // At the end of input there is no line to name in an error, and the result is simply an empty
  // list.
  if (const ScriptLine* first = current_line(context)) DURU_TRY(check_block_nesting(context, first->line_number));
  NestingScope nesting(context);
  std::vector<Statement> statements;
  while (const ScriptLine* line = current_line(context)) {
    if (line->indent < indent) break;
    // The statement before has taken any body it accepts, so a deeper line here belongs to
    // nothing, such as an indented line below a plain expression.
    if (line->indent > indent) return EngineError("unexpected nested indentation" + at_line(line->line_number));
    // A successful parse_statement must have moved the cursor, or this loop would read the same
    // line forever.
    DURU_TRY_ASSIGN(Statement statement, parse_statement(context, indent));
    statements.push_back(std::move(statement));
  }
  return statements;
}

namespace {

// The header is parsed only to see whether it succeeds. Its result lives in this frame and is gone
// before any nested block is read.
[[gnu::noinline]] bool is_function_header_line(std::string_view text) {
  return parse_function_header(text).has_value();
}

// A statement read from its line alone, or an assignment whose value may go on over the lines below.
[[gnu::noinline]] Result<Statement> parse_line_statement(ParseContext& context, unsigned indent);

[[gnu::noinline]] Result<Statement> parse_loop_control(ParseContext& context, std::string_view text, unsigned n) {
  if (context.loop_depth == 0) return EngineError(std::string(text) + " is only allowed inside a loop" + at_line(n));
  ++context.current;
  // parse_statement passes only "break" or "continue", so whatever is not the first is the second.
  if (text == "break") return Statement{Break{}};
  return Statement{Continue{}};
}

// An else that belongs to an if is consumed by that if's reader, so one that shows up as the start
// of a statement has no partner.
[[gnu::noinline, gnu::cold]] EngineError unmatched_else(std::string_view text, unsigned n) {
  return EngineError("unexpected '" + std::string(text) + "'" + at_line(n) + " without matching if");
}

}  // namespace

// Blocks nest through this function, so its frame is kept small: the forms with large locals are read in
// functions of their own, which return before any nested block is read.
Result<Statement> parse_statement(ParseContext& context, unsigned indent) {
  // The cursor stays on this line, and the reader chosen below moves it. Both line and text refer
  // into context.lines, which must not be resized while they are in use.
  const ScriptLine& line = context.lines[context.current];
  const std::string_view text = line.text;
  const unsigned n = line.line_number;

  if (text == "break" || text == "continue") return parse_loop_control(context, text, n);
  if (is_function_header_line(text)) return parse_function_declaration(context, indent);
  if (text.size() >= 4) {
    if (text.substr(0, 4) == "type" && is_identifier(trim(text.substr(4)))) {
      return parse_type_declaration(context, indent);
    }
    if (text.substr(0, 4) == "enum" && is_identifier(trim(text.substr(4)))) {
      return parse_enum_declaration(context, indent);
    }
    // The space is part of the test, so a line starting with a name such as "form" goes on to the
    // later forms.
    if (text.substr(0, 4) == "for ") return parse_for_statement(context, indent, line);
  }
  if (auto condition = while_header_condition(text)) return parse_while_statement(context, indent, *condition, n);
  // Tested before the fallback, which would otherwise try to read the line as an expression or
  // assignment.
  if (text == "else" || else_if_condition(text)) return unmatched_else(text, n);
  if (auto condition = if_header_condition(text)) return parse_if_statement(context, indent, trim(*condition), n);
  return parse_line_statement(context, indent);
}

namespace {

Result<Statement> parse_line_statement(ParseContext& context, unsigned indent) {
  const ScriptLine& line = context.lines[context.current];
  const std::string_view text = line.text;
  const unsigned n = line.line_number;
  // Moved first, so that a switch or if value finds its body at the cursor; parse_loop_value steps
  // back again by one.
  ++context.current;
  if (auto header = switch_header_subject(text)) {
    auto value = parse_switch(context, indent, header->subject, n);
    if (!value) return std::move(value).error().with_context("failed to parse switch expression" + at_line(n));
    return Statement{ExprStmt{std::move(value).value()}};
  }
  // "x := y + 1" gives the target x, the reassign flag and the value "y + 1"; a line such as
  // "f(x)" gives nothing and is read whole as an expression.
  auto assignment = split_statement_line(text);
  if (!assignment) {
    auto value = parse_expression(context, text, n);
    if (!value) return std::move(value).error().with_context("failed to parse expression" + at_line(n));
    return Statement{ExprStmt{std::move(value).value()}};
  }

  const bool tuple = assignment->target.is_tuple;
  // A view into assignment's own string, as are the conditions and subjects cut from it, so
  // assignment may be moved from only after the value is parsed.
  const std::string_view value_text = trim_start(assignment->value_text);
  Result<Expression> value = EngineError("");
  if ((value_text.size() >= 4 && value_text.substr(0, 4) == "for ") || while_header_condition(value_text)) {
    value = parse_loop_value(context, indent, line, value_text, assignment->target.is_var);
  } else if (auto header = switch_header_subject(value_text)) {
    value = parse_switch(context, indent, header->subject, n);
    if (!value) {
      return std::move(value).error().with_context(
          std::string(tuple ? "failed to parse switch tuple assignment" : "failed to parse switch assignment") +
          at_line(n));
    }
  } else if (auto condition = if_header_condition(value_text)) {
    value = parse_if_value(context, indent, trim(*condition), n);
  } else {
    value = parse_expression(context, assignment->value_text, n);
    if (!value) {
      return std::move(value).error().with_context(
          std::string(tuple ? "failed to parse tuple assignment" : "failed to parse assignment") + at_line(n));
    }
  }
  // Errors of loop and if values leave here as they are; the switch and expression branches have
  // already returned theirs with context added.
  if (!value) return std::move(value).error();
  return make_assignment(std::move(*assignment), std::move(value).value());
}

}  // namespace

Result<Expression> parse_if_value(ParseContext& context, unsigned indent, std::string_view condition_text,
                                  unsigned line_number) {
  // Here the condition is parsed before the bodies, the reverse of parse_if_statement, so its ids
  // precede theirs.
  DURU_TRY_ASSIGN(Expression condition, parse_expression(context, condition_text, line_number));
  DURU_TRY_ASSIGN(Expression then_value, parse_if_value_body(context, indent, line_number));
  std::optional<Expression> else_value;
  const ScriptLine* follow = current_line(context);
  if (follow && follow->indent == indent) {
    if (auto else_if = else_if_condition(follow->text)) {
      unsigned else_line = follow->line_number;
      // parse_if_value expects its header to be consumed, so the else-if line is passed here,
      // whereas parse_if_statement steps over it itself.
      ++context.current;
      // Each else-if nests one Conditional deeper in the else value of the one before.
      DURU_TRY(check_block_nesting(context, else_line));
      NestingScope nesting(context);
      DURU_TRY_ASSIGN(else_value, parse_if_value(context, indent, trim(*else_if), else_line));
    } else if (follow->text == "else") {
      unsigned else_line = follow->line_number;
      ++context.current;
      DURU_TRY_ASSIGN(else_value, parse_if_value_body(context, indent, else_line));
    }
  }
  // Without an else the value is na. This node takes an id of its own, after the then value and
  // before the Conditional.
  if (!else_value) {
    else_value = Expression{NaLiteral{}};
    else_value->id = context.take_id();
  }
  return make_conditional(context, std::move(condition), std::move(then_value), std::move(*else_value));
}

Result<Expression> parse_inline_statement(ParseContext& context, unsigned indent, std::string_view text,
                                          unsigned line_number) {
  // The text is tried as a whole expression first; if that fails, its error is dropped and the
  // text is tried as an assignment.
  if (auto whole = parse_expression(context, text, line_number)) return std::move(whole).value();
  auto assignment = split_statement_line(text);
  if (!assignment) return EngineError("unsupported inline statement" + at_line(line_number));
  const std::string_view value_text = trim_start(assignment->value_text);
  Result<Expression> value = EngineError("");
  // A switch or if value reads its body from the lines at the cursor, so the caller must already
  // have moved past the line that contains this text.
  if (auto header = switch_header_subject(value_text)) {
    value = parse_switch(context, indent, header->subject, line_number);
  } else if (auto condition = if_header_condition(value_text)) {
    value = parse_if_value(context, indent, trim(*condition), line_number);
  } else {
    value = parse_expression(context, assignment->value_text, line_number);
  }
  if (!value) return std::move(value).error();
  std::vector<Statement> statements;
  statements.push_back(make_assignment(std::move(*assignment), std::move(value).value()));
  return make_block(context, std::move(statements));
}

Expression make_conditional(ParseContext& context, Expression condition, Expression then_value,
                            Expression else_value) {
  // The three parts are built before the call, so the Conditional's id is taken after theirs.
  Expression result{Conditional{std::move(condition), std::move(then_value), std::move(else_value)}};
  result.id = context.take_id();
  return result;
}

// Takes both arguments over and moves their contents into the node. It has no context and so gives
// out no id.
Statement make_assignment(StatementLine line, Expression value) {
  DeclarationTarget& target = line.target;
  if (target.is_tuple) {
    return Statement{TupleAssign{std::move(target.names), std::move(value), target.is_var, target.is_varip}};
  }
  return Statement{Assign{std::move(target.target), std::move(target.declared_type), std::move(target.qualifier),
                          std::move(value), line.reassign, target.is_var, target.is_varip}};
}

}  // namespace duru
