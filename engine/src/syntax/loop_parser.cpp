// The loop statements: counted for, for-in and while.
#include "syntax/loop_parser.hpp"

#include <optional>
#include <string>

#include "syntax/expression_parser.hpp"
#include "syntax/line_text.hpp"
#include "syntax/statement_line.hpp"
#include "syntax/statement_parser.hpp"

namespace duru {
namespace {

// The texts of a for header, before any of them is parsed.
struct ForHeader {
  // Set for both in-forms, which fill iterable and leave from, to and step empty. The counted form
  // does the reverse.
  bool is_in = false;
  std::string variable;               // counted form: the variable; in-forms: the item
  std::optional<std::string> index;   // index-and-value form only
  std::string_view iterable;
  std::string_view from;
  std::string_view to;
  // Points at the literal "1" when the header has no " by " part, so a counted header has a step
  // text in either case.
  std::string_view step;
};

// Tries the bracketed form, then " in ", then "=", and returns nothing when the form it settles on
// is malformed. Only the shape is checked here; whether the expression texts parse shows later in
// parse_for_statement.
std::optional<ForHeader> read_for_header(std::string_view header) {
  ForHeader result;
  if (!header.empty() && header.front() == '[') {
    std::string_view after = header.substr(1);
    // For "[i, v] in arr" the text after the bracket is "i, v] in arr": the match is at 4, the
    // bindings are "i, v", and the iterable starts at 4 + 5.
    std::size_t in = after.find("] in ");
    if (in != std::string_view::npos) {
      std::string_view bindings = after.substr(0, in);
      std::size_t comma = bindings.find(',');
      // Exactly one comma is accepted, so one name or three names in the brackets make the header
      // invalid.
      if (comma == std::string_view::npos || bindings.find(',', comma + 1) != std::string_view::npos) {
        return std::nullopt;
      }
      auto index = parse_binding_name(bindings.substr(0, comma));
      auto item = parse_binding_name(bindings.substr(comma + 1));
      // The outer optional says whether the name is valid, the inner one is empty for "_". The
      // index may be "_", which leaves result.index unset as in the plain form, but the item must
      // have a name.
      if (!index || !item || !*item) return std::nullopt;
      result.is_in = true;
      result.variable = std::move(**item);
      result.index = std::move(*index);
      result.iterable = trim(after.substr(in + 5));
      return result;
    }
  }
  // Tested before "=", so an iterable that itself contains "=" does not turn the loop into a
  // counted one.
  if (std::size_t in = header.find(" in "); in != std::string_view::npos) {
    std::string_view item = trim(header.substr(0, in));
    if (item.empty() || contains_whitespace(item)) return std::nullopt;
    result.is_in = true;
    result.variable = std::string(item);
    result.iterable = trim(header.substr(in + 4));
    return result;
  }
  // "i = 0 to 10 by 2" is cut at the first "=", then at the first " to " and " by " after it,
  // giving variable "i", from "0", to "10" and step "2".
  std::size_t eq = header.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  std::string_view variable = trim(header.substr(0, eq));
  if (variable.empty() || contains_whitespace(variable)) return std::nullopt;
  std::string_view rest = header.substr(eq + 1);
  std::size_t to = rest.find(" to ");
  if (to == std::string_view::npos) return std::nullopt;
  result.variable = std::string(variable);
  result.from = trim(rest.substr(0, to));
  std::string_view bounds = rest.substr(to + 4);
  if (std::size_t by = bounds.find(" by "); by != std::string_view::npos) {
    result.to = trim(bounds.substr(0, by));
    result.step = trim(bounds.substr(by + 4));
  } else {
    result.to = trim(bounds);
    result.step = "1";
  }
  return result;
}

// Consumes the loop's header line and reads its indented body one loop deeper.
Result<std::vector<Statement>> parse_loop_body(ParseContext& context, unsigned indent, const char* what,
                                               unsigned line_number) {
  // The header must be passed first, because parse_block starts at the current line.
  ++context.current;
  const std::string at_line = " at line " + std::to_string(line_number);
  if (context.current >= context.lines.size()) {
    return EngineError(std::string(what) + " statement" + at_line + " is missing a body");
  }
  unsigned body_indent = context.lines[context.current].indent;
  // The first body line sets the indent for the block; any depth greater than the header's will
  // do.
  if (body_indent <= indent) {
    return EngineError(std::string(what) + " statement" + at_line + " is missing an indented body");
  }
  ++context.loop_depth;
  NestingScope loop_body(context);  // a loop's body counts one unit more than an if block
  auto body = parse_block(context, body_indent);
  // The result is held in body rather than returned early, so the depth is restored when the block
  // fails too.
  --context.loop_depth;
  return body;
}

}  // namespace

Result<Statement> parse_for_statement(ParseContext& context, unsigned indent, const ScriptLine& line) {
  const unsigned n = line.line_number;
  // The line must start with "for ", whose four characters are dropped unchecked. The header keeps
  // views into line.text, so that text must stay unchanged until the body is parsed and the
  // expressions are read.
  auto header = read_for_header(trim(std::string_view(line.text).substr(4)));
  if (!header) return EngineError("invalid for-loop syntax at line " + std::to_string(n));
  DURU_TRY_ASSIGN(auto body, parse_loop_body(context, indent, "for", n));
  // The header's expressions are numbered after the body.
  if (header->is_in) {
    DURU_TRY_ASSIGN(Expression iterable, parse_expression(context, header->iterable, n));
    return Statement{ForIn{std::move(header->variable), std::move(header->index), std::move(iterable),
                           std::move(body), false}};
  }
  DURU_TRY_ASSIGN(Expression from, parse_expression(context, header->from, n));
  DURU_TRY_ASSIGN(Expression to, parse_expression(context, header->to, n));
  DURU_TRY_ASSIGN(Expression step, parse_expression(context, header->step, n));
  return Statement{For{std::move(header->variable), std::move(from), std::move(to), std::move(step),
                       std::move(body), false}};
}

Result<Statement> parse_while_statement(ParseContext& context, unsigned indent, std::string_view condition,
                                        unsigned line_number) {
  // The body goes first, as in a for loop: a failure in it is reported before one in the
  // condition, and the condition's view must outlive it.
  DURU_TRY_ASSIGN(auto body, parse_loop_body(context, indent, "while", line_number));
  DURU_TRY_ASSIGN(Expression parsed, parse_expression(context, condition, line_number));
  return Statement{While{std::move(parsed), std::move(body), false}};
}

}  // namespace duru
