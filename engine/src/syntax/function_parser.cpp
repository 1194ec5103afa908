// Function and method declarations.
#include "syntax/function_parser.hpp"

#include <string>

#include "syntax/expression_parser.hpp"
#include "syntax/lexer.hpp"
#include "syntax/line_text.hpp"
#include "syntax/statement_line.hpp"
#include "syntax/statement_parser.hpp"
#include "syntax/text_queries.hpp"

namespace duru {
namespace {

// Turns a line such as "f(int a, b = 2) => a + b" into a FunctionDecl. The header is first cut
// into views of the line's text, which must outlive them; then the defaults go through
// parse_expression, and last the body is read, either from the indented lines below or from the
// text after the arrow. The steps share the ParseContext, whose current index must stand on the
// header line at the start and is moved past it before the body is read.
bool is_qualifier_word(std::string_view word) {
  return word == "const" || word == "input" || word == "simple" || word == "series";
}

// Restores the loop depth of the enclosing code when a function body is left, however it is left.
class LoopDepthScope {
 public:
  explicit LoopDepthScope(ParseContext& context) : context_(context), saved_(context.loop_depth) {
    context.loop_depth = 0;
  }
  ~LoopDepthScope() { context_.loop_depth = saved_; }
  // A copy would write the saved depth back a second time, at the wrong moment.
  LoopDepthScope(const LoopDepthScope&) = delete;
  LoopDepthScope& operator=(const LoopDepthScope&) = delete;

 private:
  ParseContext& context_;
  unsigned saved_;
};

}  // namespace

// A mismatch gives nothing rather than an error, so the function can serve as a test of a line's
// shape. "method add(int a, b = 1) => a + b" yields the name "add", the parameters "int a" and "b
// = 1" and the body "a + b".
std::optional<FunctionHeader> parse_function_header(std::string_view text) {
  auto arrow = find_arrow(text);
  if (!arrow) return std::nullopt;
  FunctionHeader header;
  std::string_view head = trim(text.substr(0, *arrow));
  std::string_view body = trim(text.substr(*arrow + 2));
  if (!body.empty()) header.body = body;
  // The space is part of the test, so in "method(x) => x" the word is the function's own name.
  if (head.size() >= 7 && head.substr(0, 7) == "method ") head = head.substr(7);
  if (head.empty() || head.back() != ')') return std::nullopt;
  // The first "(" opens the parameter list even when a default contains a call, as in f(a = g(1)).
  std::size_t open = head.find('(');
  if (open == std::string_view::npos) return std::nullopt;
  header.name = trim(head.substr(0, open));
  // Whitespace inside the name rules out heads such as "x = f(a)", where the text before the "("
  // is "x = f".
  if (header.name.empty() || contains_whitespace(header.name)) return std::nullopt;
  // Leaves out both parentheses: "f(a, b)" has 7 characters with "(" at 1, so 4 characters from
  // position 2 give "a, b". The length can't underflow, since the last character is ")" and the
  // "(" lies before it.
  std::string_view parameter_text = head.substr(open + 1, head.size() - open - 2);
  if (trim(parameter_text).empty()) return header;
  for (std::string_view piece : split_statements(parameter_text, true)) {
    if (piece.empty()) continue;
    if (!parameter_name(piece)) return std::nullopt;
    header.parameters.push_back(piece);
  }
  return header;
}

std::optional<std::string_view> parameter_name(std::string_view text) {
  // Without "=", find returns npos and substr takes the whole text. The first "=" counts, so a
  // default may itself contain "==".
  std::size_t eq = text.find('=');
  auto words = split_words(text.substr(0, eq));
  if (words.empty() || !is_identifier(words.back())) return std::nullopt;
  return words.back();
}

Result<std::vector<Parameter>> parse_parameters(ParseContext& context,
                                                const std::vector<std::string_view>& parameter_texts,
                                                unsigned line_number) {
  std::vector<Parameter> parameters;
  parameters.reserve(parameter_texts.size());
  for (std::string_view text : parameter_texts) {
    std::size_t eq = text.find('=');
    std::string_view declaration = trim(text.substr(0, eq));
    Parameter parameter;
    std::string_view name = parameter_name(declaration).value_or(std::string_view());
    parameter.name = std::string(name);
    // The declaration is trimmed and the name is its last word, so cutting off the name's length
    // leaves what stands before it. For "simple int len = 14" that is "simple int", which then
    // splits into the qualifier "simple" and the type "int".
    std::string_view prefix = trim(declaration.substr(0, declaration.size() - name.size()));
    std::size_t space = prefix.find(' ');
    std::string_view type_text = prefix;
    if (space != std::string_view::npos && is_qualifier_word(prefix.substr(0, space))) {
      parameter.qualifier = std::string(prefix.substr(0, space));
      type_text = trim(prefix.substr(space));
    }
    if (!type_text.empty()) parameter.declared_type = strip_whitespace(type_text);
    if (eq != std::string_view::npos) {
      auto value = parse_expression(context, trim(text.substr(eq + 1)), line_number);
      if (!value) {
        return std::move(value).error().with_context("invalid default for " + parameter.name + " at line " +
                                                     std::to_string(line_number));
      }
      parameter.default_value = std::move(value).value();
    }
    parameters.push_back(std::move(parameter));
  }
  return parameters;
}

Result<Statement> parse_function_declaration(ParseContext& context, unsigned indent) {
  const ScriptLine& line = context.lines[context.current];
  const std::string_view text = line.text;
  const unsigned n = line.line_number;
  const std::string at_line = " at line " + std::to_string(n);
  auto header = parse_function_header(text);
  if (!header) return EngineError("function declaration" + at_line + " is missing a body");

  FunctionDecl decl;
  decl.name = std::string(header->name);
  decl.is_method = text.size() > 6 && text.substr(0, 7) == "method ";
  // Defaults are parsed before the body, so their nodes take the lower ids.
  DURU_TRY_ASSIGN(decl.parameters, parse_parameters(context, header->parameters, n));

  // Break and continue in the body may only refer to loops of the body itself.
  LoopDepthScope loop_scope(context);
  ++context.current;
  if (!header->body) {
    // A body below the header must be indented deeper than the header, and its first line sets the
    // indent for the whole block. With the header at 0 and the next line at 4, the block is read
    // at 4; a next line at 0 means there is no body.
    if (context.current >= context.lines.size() || context.lines[context.current].indent <= indent) {
      return EngineError("function declaration" + at_line + " is missing a body");
    }
    DURU_TRY_ASSIGN(decl.body, parse_block(context, context.lines[context.current].indent));
  } else {
    for (std::string_view piece : split_statements(*header->body, false)) {
      if (piece.empty()) return EngineError("empty function body statement" + at_line);
      if (piece == "break" || piece == "continue") {
        return EngineError("loop control is only allowed inside a loop" + at_line);
      }
      auto value = parse_inline_statement(context, indent, piece, n);
      if (!value) return std::move(value).error().with_context("failed to parse function body" + at_line);
      // A piece that yields a Block has its statements moved into the body one by one, so they are
      // statements of the function itself and not nested inside an expression statement.
      if (auto* block = value->get_if<Block>()) {
        for (auto& statement : block->statements) decl.body.push_back(std::move(statement));
      } else {
        decl.body.push_back(Statement{ExprStmt{std::move(value).value()}});
      }
    }
  }
  return Statement{std::move(decl)};
}

}  // namespace duru
