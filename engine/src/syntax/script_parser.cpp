// The whole-script parser: layout, then the top-level walk over declaration, import, export and statement lines.
#include "syntax/script_parser.hpp"

#include <string>

#include "syntax/expression_lines.hpp"
#include "syntax/expression_parser.hpp"
#include "syntax/lexer.hpp"
#include "syntax/line_text.hpp"
#include "syntax/script_layout.hpp"
#include "syntax/statement_parser.hpp"
#include "support/unicode.hpp"

namespace duru {
namespace {

// Turns script text into a Program: the text is checked as UTF-8, laid out into logical lines,
// then walked from top to bottom. Each line at the top level goes by its prefix to the
// declaration, import, export or general statement path. These paths share one ParseContext, and
// each must move its current line past what it has read or the walk would not advance. The first
// error ends the parse. After the walk, the literal ids, the id counter and the annotated version
// are handed to the Program.
std::string at_line(unsigned line_number) { return " at line " + std::to_string(line_number); }

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The bracket must directly follow the name, so "study (" is not taken for a declaration and goes
// on as an ordinary statement.
bool is_declaration_line(std::string_view text) {
  return starts_with(text, "strategy(") || starts_with(text, "study(") || starts_with(text, "indicator(") ||
         starts_with(text, "library(");
}

// A library version: a whole number from 1 to 4294967295 in plain ASCII digits without a leading zero.
bool is_library_version(std::string_view text) {
  if (text.empty() || text.size() > 10 || text.front() == '0') return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  // Digit strings of equal length compare as text in the same order as their numbers, so ten
  // digits need no conversion that could overflow: "4294967296" is refused. Shorter ones always
  // fit.
  return text.size() < 10 || text <= "4294967295";
}

// Walks the lines once, filling the program as it goes. It holds references, so the context and
// program must outlive it.
class TopLevel {
 public:
  TopLevel(ParseContext& context, Program& program) : context_(context), program_(program) {}

  Status run() {
    while (context_.current < context_.lines.size()) {
      const ScriptLine& line = context_.lines[context_.current];
      // An indented line that reaches this walk was not consumed as part of the statement before
      // it.
      if (line.indent != 0) return EngineError("unexpected indentation" + at_line(line.line_number));
      if (is_declaration_line(line.text)) {
        DURU_TRY(declaration(line));
      } else if (starts_with(line.text, "import ")) {
        DURU_TRY(import(line));
      } else if (starts_with(line.text, "export ")) {
        DURU_TRY(export_statement());
      } else {
        DURU_TRY_ASSIGN(Statement statement, parse_statement(context_, 0));
        program_.statements.push_back(std::move(statement));
      }
    }
    // Checked only after the last line, so the declaration need not come first. A script without
    // any code lines fails here as well.
    if (!declared_) return EngineError("missing strategy(...), study(...), or indicator(...) declaration");
    return {};
  }

 private:
  Status declaration(const ScriptLine& line) {
    if (declared_) return EngineError("multiple script declarations" + at_line(line.line_number));
    declared_ = true;
    if (starts_with(line.text, "library(")) program_.is_library = true;
    // The whole line is parsed as one expression, since the prefix test alone does not prove that
    // the line is a single call.
    DURU_TRY_ASSIGN(Expression call, parse_expression(context_, line.text, line.line_number));
    auto* parsed = call.get_if<Call>();
    if (!parsed) return EngineError("invalid script declaration" + at_line(line.line_number));
    program_.declaration_args = std::move(parsed->args);
    // parse_expression is given text rather than lines, so the line is stepped over here.
    ++context_.current;
    return {};
  }

  // Accepts "import a/b/3", where the alias is the middle piece "b", and "import a/b/3 as c",
  // where it is "c". Any other word count or path shape is an error.
  Status import(const ScriptLine& line) {
    auto words = split_words(line.text);
    std::string_view path = words.size() > 1 ? words[1] : std::string_view();
    std::vector<std::string_view> pieces;
    SplitState split(path, "/");
    std::string_view piece;
    while (split_next(split, piece)) pieces.push_back(piece);
    bool valid = pieces.size() == 3 && is_identifier(pieces[0]) && is_identifier(pieces[1]) &&
                 is_library_version(pieces[2]);
    std::string_view alias;
    if (valid && words.size() == 2) {
      alias = pieces[1];
    } else if (valid && words.size() == 4 && words[2] == "as" && is_identifier(words[3])) {
      alias = words[3];
    } else {
      return EngineError("invalid version-locked library import" + at_line(line.line_number) + ": " + line.text);
    }
    // Default aliases can collide too: "a/tools/1" and "b/tools/2" both yield "tools", and the
    // second import is refused.
    for (const auto& earlier : program_.imports) {
      if (earlier.alias == alias) {
        return EngineError("duplicate library alias '" + std::string(alias) + "'" + at_line(line.line_number));
      }
    }
    program_.imports.push_back(Import{std::string(path), std::string(alias), line.line_number});
    ++context_.current;
    return {};
  }

  Status export_statement() {
    ScriptLine& line = context_.lines[context_.current];
    const unsigned n = line.line_number;
    // is_library is set by the declaration, so a library's declaration must stand above its first
    // export.
    if (!program_.is_library) return EngineError("export is only valid in a library" + at_line(n));
    // Removes "export " from the stored line itself, because parse_statement reads the line from
    // the context and must find a plain definition there.
    line.text.erase(0, 7);
    DURU_TRY_ASSIGN(Statement statement, parse_statement(context_, 0));
    // The kind is known only after parsing, so errors inside the statement come before the one
    // about what can be exported. Functions also carry a flag; types and enums are recorded by
    // name alone.
    if (auto* function = statement.get_if<FunctionDecl>()) {
      function->exported = true;
      program_.exported_names.insert(function->name);
    } else if (const auto* type = statement.get_if<TypeDecl>()) {
      program_.exported_names.insert(type->name);
    } else if (const auto* enumeration = statement.get_if<EnumDecl>()) {
      program_.exported_names.insert(enumeration->name);
    } else {
      return EngineError("only functions, methods, types and enums can be exported" + at_line(n));
    }
    program_.statements.push_back(std::move(statement));
    return {};
  }

  ParseContext& context_;
  Program& program_;
  bool declared_ = false;
};

}  // namespace

Result<ParsedScript> parse_script_with_lines(std::string_view text) {
  // Runs before the layout, so the byte offset refers to the text as it was passed in.
  if (auto bad = find_invalid_utf8(text)) {
    return EngineError("script text is not valid UTF-8 at byte " + std::to_string(*bad));
  }
  DURU_TRY_ASSIGN(ScriptLayout layout, lay_out_script(text));
  ParseContext context;
  context.lines = std::move(layout.lines);
  Program program;
  DURU_TRY(TopLevel(context, program).run());
  program.float_literal_ids = std::move(context.float_literal_ids);
  program.color_literal_ids = std::move(context.color_literal_ids);
  program.next_expr_id = context.next_expr_id;
  program.version = layout.version;
  // Ids past the script's own (those linked library code takes) have no line of this text.
  context.note_expression_line(0);
  return ParsedScript{std::move(program), std::move(context.expression_lines)};
}

// Same parse, with the table of expression lines dropped.
Result<Program> parse_script(std::string_view text) {
  DURU_TRY_ASSIGN(ParsedScript parsed, parse_script_with_lines(text));
  return std::move(parsed.program);
}

}  // namespace duru
