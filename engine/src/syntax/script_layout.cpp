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

bool is_switch_header_line(std::string_view text) {
  if (switch_header_subject(text)) return true;
  auto assignment = split_statement_line(text);
  return assignment && switch_header_subject(trim_start(assignment->value_text));
}

// What the layout has read of a logical line (or of the statement piece the line ended with), so that
// continuing it reads only the new text.
struct LineFacts {
  enum class Kind {
    Unknown,  // whether the text is kept whole or cut into statements is still to be decided
    Whole,    // kept whole (a function header or switch branch), and so is any continuation of it
    Piece,    // one statement as read so far; a "=>" in it was already found not to keep it whole
  };
  LineScan scan{true};
  long brackets = 0;  // bracket_depth of the text
  Kind kind = Kind::Unknown;
  // Whether the text before the assignment operator is a valid target, and whether a compound assignment
  // then reads as an if header: both fixed once the operator is found.
  std::optional<bool> target_valid;
  bool compound_if = false;
};

// Whether the value an assignment assigns starts an if header, reading only the start of the value.
bool value_starts_if(std::string_view text, const AssignmentOperator& op) {
  const std::size_t skip = op.kind == AssignmentOperator::Kind::Declare ? 1 : 2;
  std::string_view v = trim_start(text.substr(op.position + skip));
  if (v.size() <= 2 || v.substr(0, 2) != "if") return false;
  if (v[2] == '(') return true;
  if (!whitespace_at(v, 2)) return false;
  std::string_view rest = trim_start(v.substr(2));
  if (rest.empty()) return false;
  // A declaration's value ends at its first top-level comma.
  return op.kind == AssignmentOperator::Kind::Reassign || rest.front() != ',';
}

struct PendingLine {
  std::string text;
  unsigned indent = 0;
  unsigned line_number = 0;
  long depth = 0;
  LineFacts facts;
};

// Per logical line beside the line itself: the nearest earlier line indented less (plus one; 0 for none),
// and whether that line is a switch header once asked (-1 until then).
struct LineLinks {
  std::size_t parent = 0;
  signed char switch_header = -1;
};

class Layout {
 public:
  Layout(std::string_view text, std::size_t work_budget) : budget_(work_budget) {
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
      if (work_ > budget_) {
        return EngineError("script layout stopped at its work budget of " + std::to_string(budget_) +
                           " steps at line " + std::to_string(line_number));
      }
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

  // Whether the last line is an if header: its own start, or the start of the value it assigns.
  bool last_is_if_header() {
    const std::string& text = result_.lines.back().text;
    if (if_header_condition(text) || else_if_condition(text)) return true;
    std::optional<AssignmentOperator> op = tail_.scan.assignment();
    if (!op) return false;
    if (!tail_.target_valid) {
      work_ += op->position;
      auto target = parse_declaration_target(trim(std::string_view(text).substr(0, op->position)));
      tail_.target_valid = target.has_value();
      if (target && op->kind == AssignmentOperator::Kind::Compound) {
        auto target_text = assignment_target_text(*target);
        tail_.compound_if = target_text && if_header_condition(*target_text + " " + text[op->position] + " (");
      }
    }
    if (!*tail_.target_valid) return false;
    if (op->kind == AssignmentOperator::Kind::Compound) return tail_.compound_if;
    return value_starts_if(text, *op);
  }

  // Whether a deeper code line continues the last logical line rather than starting a statement.
  bool continues_last(std::string_view text) {
    // A negative number under an if header is the first line of its body.
    if (text.front() == '-' && last_is_if_header()) return false;
    if (starts_with_word(text, "and") || starts_with_word(text, "or")) return true;
    switch (text.front()) {
      case '%': case '*': case '+': case '-': case '/': case ':': case '?':
        return true;
      default:
        return false;
    }
  }

  void add_code_line(std::string text, unsigned indent, unsigned line_number) {
    std::vector<ScriptLine>& lines = result_.lines;
    if (pending_) {
      pending_->text += ' ';
      pending_->text += text;
      pending_->depth += bracket_depth(text);
      if (pending_->depth < 1 && !line_continues(pending_->text)) {
        PendingLine finished = std::move(*pending_);
        pending_.reset();
        finished.facts.brackets = finished.depth;
        push_line(finished.indent, std::move(finished.text), finished.line_number, std::move(finished.facts));
      }
      return;
    }
    if (!lines.empty() && lines.back().text != "else" && lines.back().indent < indent && continues_last(text)) {
      ScriptLine last = std::move(lines.back());
      lines.pop_back();
      links_.pop_back();
      LineFacts facts = std::move(tail_);
      last.text += ' ';
      last.text += text;
      long depth = facts.brackets + bracket_depth(text);
      if (depth < 1 && !line_continues(last.text)) {
        facts.brackets = depth;
        push_line(last.indent, std::move(last.text), last.line_number, std::move(facts));
      } else {
        pending_ = PendingLine{std::move(last.text), last.indent, last.line_number, depth, std::move(facts)};
      }
      return;
    }
    long depth = bracket_depth(text);
    if (depth > 0 || line_continues(text)) {
      pending_ = PendingLine{std::move(text), indent, line_number, depth, LineFacts{}};
    } else {
      LineFacts facts;
      facts.brackets = depth;
      push_line(indent, std::move(text), line_number, std::move(facts));
    }
  }

  // The nearest line before the end of `lines` that is indented less than `indent`, plus one (0: none).
  std::size_t enclosing_line(unsigned indent) const {
    std::size_t candidate = result_.lines.size();
    while (candidate > 0 && result_.lines[candidate - 1].indent >= indent) candidate = links_[candidate - 1].parent;
    return candidate;
  }

  bool is_switch_header(std::size_t line) {
    LineLinks& links = links_[line];
    if (links.switch_header < 0) {
      work_ += result_.lines[line].text.size();
      links.switch_header = is_switch_header_line(result_.lines[line].text) ? 1 : 0;
    }
    return links.switch_header == 1;
  }

  void append_line(std::string text, unsigned indent, unsigned line_number) {
    const std::size_t parent = enclosing_line(indent);
    result_.lines.push_back(ScriptLine{std::move(text), indent, line_number});
    links_.push_back(LineLinks{parent, -1});
  }

  // Appends a finished logical line, cut into one line per statement unless it is a function header or a
  // switch branch. `facts` describe the line as read so far (possibly only a start of it).
  void push_line(unsigned indent, std::string text, unsigned line_number, LineFacts facts) {
    const std::optional<std::size_t> arrow_before = facts.scan.arrow();
    const std::size_t splits_before = facts.scan.splits().size();
    facts.scan.read(text);
    if (facts.kind == LineFacts::Kind::Whole ||
        (facts.kind == LineFacts::Kind::Piece && facts.scan.splits().size() == splits_before &&
         (arrow_before || !facts.scan.arrow()))) {
      append_line(std::move(text), indent, line_number);
      tail_ = std::move(facts);
      return;
    }

    work_ += text.size();
    bool whole = false;
    if (facts.scan.arrow()) {
      if (indent > 0) {
        const std::size_t enclosing = enclosing_line(indent);
        whole = enclosing > 0 && is_switch_header(enclosing - 1);
      }
      std::string_view header = std::string_view(text).substr(0, 7) == "export " ? std::string_view(text).substr(7)
                                                                               : std::string_view(text);
      whole = whole || parse_function_header(header).has_value();
    }
    if (whole || facts.scan.splits().empty()) {
      facts.kind = whole ? LineFacts::Kind::Whole : LineFacts::Kind::Piece;
      append_line(std::move(text), indent, line_number);
      tail_ = std::move(facts);
      return;
    }
    std::vector<std::string> pieces;
    std::size_t start = 0;
    auto piece = [&](std::size_t end) {
      std::string_view cut = trim(std::string_view(text).substr(start, end - start));
      if (!cut.empty()) pieces.emplace_back(cut);
    };
    for (const LineScan::Split& split : facts.scan.splits()) {
      piece(split.end);
      start = split.next;
    }
    piece(text.size());
    for (std::string& p : pieces) append_line(std::move(p), indent, line_number);
    // The statement the line ended with (or the line before, when it held none), read on its own.
    tail_ = LineFacts{};
    if (result_.lines.empty()) return;
    const std::string& last = result_.lines.back().text;
    work_ += last.size();
    tail_.scan.read(last);
    tail_.brackets = bracket_depth(last);
    if (tail_.scan.splits().empty() && !tail_.scan.arrow()) tail_.kind = LineFacts::Kind::Piece;
  }

  std::vector<std::string_view> physical_;
  std::size_t index_ = 0;
  bool v5_v6_ = false;
  bool v6_ = false;
  std::optional<PendingLine> pending_;
  ScriptLayout result_;
  std::vector<LineLinks> links_;  // beside result_.lines, one per line
  LineFacts tail_;                // of result_.lines.back()
  std::size_t work_ = 0;
  std::size_t budget_ = 0;
};

}  // namespace

std::size_t layout_work_budget(std::size_t bytes) {
  constexpr std::size_t kWorkPerByte = 32;
  constexpr std::size_t kWorkAllowance = std::size_t{1} << 22;
  return kWorkPerByte * bytes + kWorkAllowance;
}

Result<ScriptLayout> lay_out_script(std::string_view text) {
  return lay_out_script(text, layout_work_budget(text.size()));
}

Result<ScriptLayout> lay_out_script(std::string_view text, std::size_t work_budget) {
  return Layout(text, work_budget).run();
}

}  // namespace duru
