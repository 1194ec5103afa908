// Statement lines as text: the assignment operator of a line, its declaration target, and the small word
// tests that recognise line forms. Nothing here builds expression nodes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "syntax/ast.hpp"

namespace duru {

// Follows string literals through a text one byte at a time: a double or single quote opens a string, a
// backslash escapes the next character, and the opening quote closes it.
class StringScanner {
 public:
  // Feeds one byte; true when it stands outside any string (an opening or closing quote counts as inside).
  bool code(char c) {
    if (quote_) {
      if (escape_) {
        escape_ = false;
      } else if (c == '\\') {
        escape_ = true;
      } else if (c == quote_) {
        quote_ = 0;
      }
      return false;
    }
    if (c == '"' || c == '\'') {
      quote_ = c;
      return false;
    }
    return true;
  }
  bool in_string() const { return quote_ != 0; }
  bool escaped() const { return escape_; }
  void clear_escape() { escape_ = false; }

 private:
  char quote_ = 0;
  bool escape_ = false;
};

// Where a statement line's first top-level assignment operator stands and which one it is.
struct AssignmentOperator {
  enum class Kind { Compound, Reassign, Declare };  // "+=" "-=" "*=" "/=", ":=", "="
  std::size_t position = 0;
  Kind kind = Kind::Declare;
};

// Reads a statement line once, byte by byte, for what the layout and the statement parser look for outside
// strings and brackets: the points where statements split, the first "=>" and the first assignment
// operator. The text may grow at its end between reads, by whitespace and more text, so that a logical line
// continued over many physical lines is read once in all.
class LineScan {
 public:
  explicit LineScan(bool allow_semicolons) : allow_semicolons_(allow_semicolons) {}

  // Reads text[scanned(), text.size()); `text` starts with everything read before.
  void read(std::string_view text);
  std::size_t scanned() const { return scanned_; }

  // A piece ends at `end` and the next one starts at `next`.
  struct Split {
    std::size_t end;
    std::size_t next;
  };
  const std::vector<Split>& splits() const { return splits_; }
  std::optional<std::size_t> arrow() const { return arrow_; }
  std::optional<AssignmentOperator> assignment() const { return assignment_; }

 private:
  bool allow_semicolons_;
  StringScanner strings_;
  long depth_ = 0;
  long type_depth_ = 0;
  std::size_t scanned_ = 0;
  std::vector<Split> splits_;
  std::optional<std::size_t> arrow_;
  std::optional<AssignmentOperator> assignment_;
};

// The left side of a declaration or assignment: one target with its annotation, or a tuple of names.
struct DeclarationTarget {
  bool is_tuple = false;
  AssignTarget target;                           // single target only
  std::optional<std::string> declared_type;      // single target only
  std::optional<std::string> qualifier;          // single target only
  std::vector<std::optional<std::string>> names;  // tuple only; an absent entry is "_"
  bool is_var = false;
  bool is_varip = false;
};

// A line that is an assignment: its target, whether it reassigns, and the text of the value.
struct StatementLine {
  DeclarationTarget target;
  bool reassign = false;
  std::string value_text;
};

// The assignment a line makes, or nothing when the line is to be read as an expression.
std::optional<StatementLine> split_statement_line(std::string_view text);
// The same for a line whose first top-level assignment operator is already known.
std::optional<StatementLine> split_statement_line(std::string_view text, std::optional<AssignmentOperator> op);

std::optional<DeclarationTarget> parse_declaration_target(std::string_view text);
std::optional<AssignTarget> parse_assign_target(std::string_view text);

// The text up to its first comma outside strings, brackets and type arguments, without trailing whitespace.
std::string_view cut_at_top_level_comma(std::string_view text);

// A name, or a field path joined with "."; nothing for a tuple.
std::optional<std::string> assignment_target_text(const DeclarationTarget& target);

// The condition text of "if c" / "if(c)", of "else if c", and of "while c".
std::optional<std::string_view> if_header_condition(std::string_view text);
std::optional<std::string_view> else_if_condition(std::string_view text);
std::optional<std::string_view> while_header_condition(std::string_view text);

// A switch header: "switch" alone or followed by whitespace and an optional subject.
struct SwitchHeader {
  std::optional<std::string_view> subject;
};
std::optional<SwitchHeader> switch_header_subject(std::string_view text);

// Position of the first "=>" outside strings, parentheses and square brackets.
std::optional<std::size_t> find_arrow(std::string_view text);

// One name of a for-in header: "_" gives an absent name, an identifier its name; anything else is refused.
std::optional<std::optional<std::string>> parse_binding_name(std::string_view text);

// The text begins with `word` followed by whitespace or the end.
bool starts_with_word(std::string_view text, std::string_view word);

// Pieces of the text at commas (and semicolons when allowed) outside strings, brackets and type arguments,
// and after a closing bracket directly followed by a letter. Pieces are trimmed; the last is always there.
std::vector<std::string_view> split_statements(std::string_view text, bool allow_semicolons);

// Whether a logical line ending with this text goes on on the next line.
bool line_continues(std::string_view text);

// Opening minus closing parentheses and square brackets outside strings.
long bracket_depth(std::string_view text);

}  // namespace duru
