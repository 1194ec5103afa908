// User type and enum declarations.
#include "syntax/type_enum_parser.hpp"

#include <string>

#include "syntax/expression_parser.hpp"
#include "syntax/lexer.hpp"
#include "syntax/line_text.hpp"

namespace duru {
namespace {

// Parses type and enum declarations into statements, one body line per field or member. Both
// parsers start with context.current on the declaration line; enter_body steps past it and takes
// the body indentation from the next line. The loops then run while lines have exactly that
// indentation, and leave context.current on the first line that differs. Errors carry the line
// number, and the first one ends the declaration.
std::string at_line(unsigned line_number) { return " at line " + std::to_string(line_number); }

// Consumes the declaration line and returns the indentation of its body lines.
Result<unsigned> enter_body(ParseContext& context, unsigned indent, const char* what, const char* missing) {
  // Saved before advancing, since both errors below name the declaration line and not the one
  // after it.
  const unsigned n = context.lines[context.current].line_number;
  ++context.current;
  if (context.current >= context.lines.size()) {
    return EngineError(std::string(what) + " declaration" + at_line(n) + " is missing " + missing);
  }
  unsigned body_indent = context.lines[context.current].indent;
  if (body_indent <= indent) {
    return EngineError(std::string(what) + " declaration" + at_line(n) + " is missing an indented body");
  }
  return body_indent;
}

// A field default is a constant the type can hold without running code.
bool is_literal_default(const Expression& value) {
  switch (value.kind()) {
    case ExprKind::NumberLiteral:
    case ExprKind::StringLiteral:
    case ExprKind::BoolLiteral:
    case ExprKind::NaLiteral:
    case ExprKind::Identifier:
    case ExprKind::Path:
      return true;
    case ExprKind::Unary: {
      const auto& unary = value.as<Unary>();
      // A negative number is a Neg over a number literal, so -5 passes while -x and -(1 + 2) are
      // refused.
      return unary.op == UnaryOp::Neg && unary.operand->is<NumberLiteral>();
    }
    default:
      return false;
  }
}

}  // namespace

Result<Statement> parse_type_declaration(ParseContext& context, unsigned indent) {
  TypeDecl decl;
  // Skips the four letters of the keyword; the caller must have recognised it, as substr throws on
  // a shorter line.
  decl.name = std::string(trim(std::string_view(context.lines[context.current].text).substr(4)));
  DURU_TRY_ASSIGN(unsigned field_indent, enter_body(context, indent, "type", "fields"));
  while (context.current < context.lines.size() && context.lines[context.current].indent == field_indent) {
    const ScriptLine& line = context.lines[context.current];
    const std::string_view text = line.text;
    const std::string m = at_line(line.line_number);
    std::size_t eq = text.find('=');
    // Without an equals sign eq is npos, and substr then takes the whole line.
    auto words = split_words(trim(text.substr(0, eq)));
    if (words.empty() || !is_identifier(words.back())) return EngineError("invalid type field declaration" + m);
    TypeField field;
    field.name = std::string(words.back());
    // The name comes off first, so a line holding just "varip" declares a field of that name, not
    // a modifier without one.
    words.pop_back();
    std::size_t first = 0;
    if (!words.empty() && words.front() == "varip") {
      field.is_varip = true;
      first = 1;
    }
    if (first < words.size()) {
      std::string type;
      // Words are joined without spaces, so "array", "<", "float", ">" give "array<float>". With
      // no words left the field keeps no declared type.
      for (std::size_t i = first; i < words.size(); ++i) type += words[i];
      field.field_type = std::move(type);
    }
    for (const auto& earlier : decl.fields) {
      if (earlier.name == field.name) return EngineError("duplicate type field " + field.name + m);
    }
    if (eq != std::string_view::npos) {
      auto value = parse_expression(context, trim(text.substr(eq + 1)), line.line_number);
      if (!value) return std::move(value).error().with_context("invalid type field default" + m);
      // Checked on the parsed tree, so an expression that parses well but needs evaluating, such
      // as 1 + 2, is still refused.
      if (!is_literal_default(*value)) {
        return EngineError("type field default must be a literal or built-in variable" + m);
      }
      field.default_value = std::move(value).value();
    }
    decl.fields.push_back(std::move(field));
    // Reached only once the field is stored; an error above leaves context.current on the
    // offending line.
    ++context.current;
  }
  return Statement{std::move(decl)};
}

Result<Statement> parse_enum_declaration(ParseContext& context, unsigned indent) {
  EnumDecl decl;
  decl.name = std::string(trim(std::string_view(context.lines[context.current].text).substr(4)));
  DURU_TRY_ASSIGN(unsigned member_indent, enter_body(context, indent, "enum", "members"));
  while (context.current < context.lines.size() && context.lines[context.current].indent == member_indent) {
    const ScriptLine& line = context.lines[context.current];
    const std::string_view text = line.text;
    const std::string m = at_line(line.line_number);
    // The na value is a placeholder, replaced by the parsed expression before the member is
    // stored.
    EnumMember member{std::string(), Expression{NaLiteral{}}};
    std::string value_text;
    if (std::size_t eq = text.find('='); eq != std::string_view::npos) {
      std::string_view name = trim(text.substr(0, eq));
      std::string_view value = trim(text.substr(eq + 1));
      // Splitting at the first equals sign means a bare "name =" is an error here and does not
      // fall back to the default value.
      if (!is_identifier(name) || value.empty()) return EngineError("invalid enum member declaration" + m);
      member.name = std::string(name);
      value_text = std::string(value);
    } else {
      std::string_view name = trim(text);
      if (!is_identifier(name)) return EngineError("invalid enum member declaration" + m);
      member.name = std::string(name);
      // A member without a value gets its own name as a string: buy is parsed as if written buy =
      // "buy". The name has passed is_identifier, so it is quoted without escaping.
      value_text = "\"" + member.name + "\"";
    }
    auto value = parse_expression(context, value_text, line.line_number);
    if (!value) return std::move(value).error().with_context("failed to parse enum member value" + m);
    member.value = std::move(value).value();
    decl.members.push_back(std::move(member));
    ++context.current;
  }
  return Statement{std::move(decl)};
}

}  // namespace duru
