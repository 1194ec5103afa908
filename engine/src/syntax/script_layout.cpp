// The layout pass of a script: physical lines to logical lines.
#include "syntax/script_layout.hpp"

#include <string>

#include "syntax/function_parser.hpp"
#include "syntax/line_text.hpp"
#include "syntax/statement_line.hpp"
#include "syntax/text_queries.hpp"

namespace duru {
namespace {

// The value of a "@version=" annotation in a comment line, when it has a valid one.
std::optional<std::uint8_t> read_version_annotation(std::string_view line) {
  std::size_t at = line.find("@version");
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = trim_start(line.substr(at + 8));
  if (rest.empty() || rest.front() != '=') return std::nullopt;
  std::string digits = leading_digits(trim_start(rest.substr(1)));
  if (digits.empty()) return std::nullopt;
  unsigned value = 0;
  for (char c : digits) {
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > 255) return std::nullopt;
  }
  return static_cast<std::uint8_t>(value);
}

// Columns of leading whitespace; a tab moves to the next multiple of four.
unsigned measure_indent(std::string_view line) {
  unsigned columns = 0;
  std::size_t pos = 0;
  while (std::size_t n = whitespace_at(line, pos)) {
    columns = line[pos] == '\t' ? columns / 4 * 4 + 4 : columns + 1;
    pos += n;
  }
  return columns;
}

bool is_if_header_line(std::string_view text) {
  if (if_header_condition(text) || else_if_condition(text)) return true;
  auto assignment = split_statement_line(text);
  return assignment && if_header_condition(trim_start(assignment->value_text));
}

bool is_switch_header_line(std::string_view text) {
  if (switch_header_subject(text)) return true;
  auto assignment = split_statement_line(text);
  return assignment && switch_header_subject(trim_start(assignment->value_text));
}

// Whether a deeper code line continues the logical line before it rather than starting a statement.
bool continues_previous(std::string_view previous, std::string_view text) {
  // A negative number under an if header is the first line of its body.
  if (text.front() == '-' && is_if_header_line(previous)) return false;
  if (starts_with_word(text, "and") || starts_with_word(text, "or")) return true;
  switch (text.front()) {
    case '%': case '*': case '+': case '-': case '/': case ':': case '?':
      return true;
    default:
      return false;
  }
}

struct PendingLine {
  std::string text;
  unsigned indent = 0;
  unsigned line_number = 0;
  long depth = 0;
};

class Layout {
 public:
  explicit Layout(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string_view::npos) {
        physical_.push_back(text.substr(start));
        break;
      }
      std::size_t stop = end > start && text[end - 1] == '\r' ? end - 1 : end;
      physical_.push_back(text.substr(start, stop - start));
      start = end + 1;
    }
  }

  Result<ScriptLayout> run() {
    for (index_ = 0; index_ < physical_.size(); ++index_) {
      std::string_view line = physical_[index_];
      std::string_view rest = trim_start(line);
      if (rest.empty()) continue;
      if (rest.substr(0, 2) == "//") {
        if (auto v = read_version_annotation(line)) {
          result_.version = v;
          v5_v6_ = *v == 5 || *v == 6;
          v6_ = *v == 6;
        }
        continue;
      }
      unsigned line_number = static_cast<unsigned>(index_ + 1);
      unsigned indent = measure_indent(line);
      DURU_TRY_ASSIGN(std::string code, code_text(line, line_number));
      std::string_view trimmed = trim(code);
      if (trimmed.empty()) continue;
      add_code_line(std::string(trimmed), indent, line_number);
    }
    if (pending_) {
      return EngineError("unterminated multiline expression starting at line " +
                         std::to_string(pending_->line_number));
    }
    return std::move(result_);
  }

 private:
  // The line's code without its comment, following strings that wrap onto later physical lines.
  Result<std::string> code_text(std::string_view line, unsigned start_line) {
    std::string code;
    code.reserve(line.size());
    StringScanner strings;
    std::string_view rest = line;
    while (true) {
      for (std::size_t i = 0; i < rest.size(); ++i) {
        char c = rest[i];
        if (!strings.in_string() && c == '/' && i + 1 < rest.size() && rest[i + 1] == '/') break;
        strings.code(c);
        code += c;
      }
      if (!strings.in_string()) return code;
      DURU_TRY_ASSIGN(rest, wrapped_string_continuation(start_line));
      // An escaping backslash at the end of a line only joins the lines.
      if (strings.escaped()) code.pop_back();
      strings.clear_escape();
      code += ' ';
    }
  }

  // Moves to the physical line that continues a string and returns its text after the accepted indentation.
  Result<std::string_view> wrapped_string_continuation(unsigned start_line) {
    auto unterminated = [&] {
      return EngineError("unterminated string starting at line " + std::to_string(start_line));
    };
    if (index_ + 1 >= physical_.size()) return unterminated();
    ++index_;
    if (v5_v6_ && physical_[index_] == " ") {
      if (index_ + 1 >= physical_.size()) return unterminated();
      ++index_;
    }
    std::string_view line = physical_[index_];
    if (v6_ && line.size() >= 2 && line[0] == '\t' && !whitespace_at(line, 1)) return line.substr(1);
    if (v5_v6_) {
      std::size_t spaces = 0;
      while (spaces < line.size() && line[spaces] == ' ') ++spaces;
      bool accepted = spaces > 0 && spaces < line.size() && !whitespace_at(line, spaces) &&
                      (!(result_.version == 5) || spaces % 4 != 0);
      if (accepted) return line.substr(spaces);
    }
    return EngineError("unsupported wrapped string indentation at line " + std::to_string(index_ + 1) +
                       " (string starts at line " + std::to_string(start_line) + ")");
  }

  void add_code_line(std::string text, unsigned indent, unsigned line_number) {
    std::vector<ScriptLine>& lines = result_.lines;
    if (pending_) {
      pending_->text += ' ';
      pending_->text += text;
      pending_->depth += bracket_depth(text);
      if (pending_->depth < 1 && !line_continues(pending_->text)) {
        push_logical_line(lines, pending_->indent, pending_->text, pending_->line_number);
        pending_.reset();
      }
      return;
    }
    if (!lines.empty() && lines.back().text != "else" && lines.back().indent < indent &&
        continues_previous(lines.back().text, text)) {
      ScriptLine last = std::move(lines.back());
      lines.pop_back();
      last.text += ' ';
      last.text += text;
      long depth = bracket_depth(last.text);
      if (depth < 1 && !line_continues(last.text)) {
        push_logical_line(lines, last.indent, last.text, last.line_number);
      } else {
        pending_ = PendingLine{std::move(last.text), last.indent, last.line_number, depth};
      }
      return;
    }
    long depth = bracket_depth(text);
    if (depth > 0 || line_continues(text)) {
      pending_ = PendingLine{std::move(text), indent, line_number, depth};
    } else {
      push_logical_line(lines, indent, text, line_number);
    }
  }

  std::vector<std::string_view> physical_;
  std::size_t index_ = 0;
  bool v5_v6_ = false;
  bool v6_ = false;
  std::optional<PendingLine> pending_;
  ScriptLayout result_;
};

}  // namespace

void push_logical_line(std::vector<ScriptLine>& lines, unsigned indent, std::string_view text,
                       unsigned line_number) {
  bool switch_branch = false;
  if (indent > 0 && find_arrow(text)) {
    for (std::size_t i = lines.size(); i-- > 0;) {
      if (lines[i].indent < indent) {
        switch_branch = is_switch_header_line(lines[i].text);
        break;
      }
    }
  }
  std::string_view header = text.substr(0, 7) == "export " ? text.substr(7) : text;
  if (switch_branch || parse_function_header(header)) {
    lines.push_back(ScriptLine{std::string(text), indent, line_number});
    return;
  }
  for (std::string_view piece : split_statements(text, true)) {
    if (!piece.empty()) lines.push_back(ScriptLine{std::string(piece), indent, line_number});
  }
}

Result<ScriptLayout> lay_out_script(std::string_view text) { return Layout(text).run(); }

}  // namespace duru
