// Statement lines as text: assignment operators, declaration targets and line-form word tests.
#include "syntax/statement_line.hpp"

#include "syntax/lexer.hpp"
#include "syntax/line_text.hpp"

namespace duru {
namespace {

// Reads statement lines as plain text, before their expressions are parsed. The core is
// LineScan::read, a left-to-right scan that skips string contents, tracks brackets and type
// arguments, and records the first assignment operator, the first arrow and the places where
// statements split. split_statement_line takes that operator, has parse_declaration_target read
// the text to its left and derives the value from the text to its right. Smaller helpers recognise
// keyword headers and tell whether a line is still open. A LineScan keeps its state between reads,
// so a growing line is not scanned again from the start.
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Words that may stand before the type in a three-word declaration target.
bool is_qualifier_word(std::string_view word) {
  return word == "const" || word == "input" || word == "simple" || word == "series";
}

// Whether the "<" at `pos` opens type arguments on its own: the word before it names a generic type or
// its constructor.
bool opens_type_arguments(std::string_view text, std::size_t pos) {
  // Steps back over whitespace, then over the whole dotted name. In "array.new<float>" the word is
  // "array.new", so the bracket opens type arguments; in "a < b" it is "a", so the sign is a
  // comparison.
  std::size_t end = pos;
  while (std::size_t n = whitespace_before(text, end)) end -= n;
  std::size_t start = end;
  while (start > 0) {
    char c = text[start - 1];
    if (!(is_ascii_letter(c) || is_ascii_digit(c) || c == '_' || c == '.')) break;
    --start;
  }
  std::string_view word = text.substr(start, end - start);
  return word == "array" || word == "map" || word == "matrix" || word == "array.new" || word == "map.new" ||
         word == "matrix.new";
}

// Tracks type-argument angle brackets the way the statement splitter reads them.
void track_type_arguments(std::string_view text, std::size_t pos, long& depth) {
  char c = text[pos];
  if (c == '<') {
    // Inside type arguments every further "<" nests without a look at the word before it:
    // "map<string, array<float>>" runs 1, 2, 1, 0. The comma is met at depth 1 and so does not
    // split the statement.
    if (depth > 0 || opens_type_arguments(text, pos)) {
      ++depth;
    } else {
      depth = 0;
    }
  } else if (c == '>') {
    // At depth zero a ">" is a comparison and leaves the count alone.
    if (depth > 0) --depth;
  }
}

// A name in a tuple target: "_", or one to three words of which the last is an identifier.
std::optional<std::optional<std::string>> tuple_target_name(std::string_view piece) {
  // An empty outer optional means an invalid name, an empty inner one means "_". Callers must test
  // the outer one first.
  if (piece == "_") return std::optional<std::string>();
  auto words = split_words(piece);
  if (words.empty() || words.size() > 3 || !is_identifier(words.back())) return std::nullopt;
  // Only the last word is kept, so "float x" gives "x"; the words before it are not checked.
  return std::optional<std::string>(std::string(words.back()));
}

// Checks the characters, not the structure: "float[]" and "array<float>" pass, "[]" fails for want
// of a letter or underscore.
bool is_type_text(std::string_view text) {
  bool has_letter = false;
  for (char c : text) {
    if (is_ascii_letter(c) || c == '_') {
      has_letter = true;
    } else if (!(is_ascii_digit(c) || c == ',' || c == '.' || c == '<' || c == '>' || c == '[' || c == ']')) {
      return false;
    }
  }
  return has_letter;
}

// The condition after a keyword that must be followed by whitespace or "(".
std::optional<std::string_view> keyword_condition(std::string_view text, std::string_view keyword) {
  // Something must follow the keyword, so a bare "if" is no header.
  if (text.size() <= keyword.size() || text.substr(0, keyword.size()) != keyword) return std::nullopt;
  if (text[keyword.size()] != '(' && !whitespace_at(text, keyword.size())) return std::nullopt;
  // A bracket stays in the condition: "if(x)" gives "(x)", "if x" gives "x", and "iffy" has
  // already been refused.
  return trim_start(text.substr(keyword.size()));
}

}  // namespace

// Continues where the last read stopped, so the text must begin with what was read before. The
// script layout relies on this when it appends continuation lines.
void LineScan::read(std::string_view text) {
  for (std::size_t i = scanned_; i < text.size(); ++i) {
    char c = text[i];
    if (!strings_.code(c)) continue;
    // The end of the text counts as a NUL, which pairs with nothing. The layout joins
    // continuations with a space, so no two-character operator is cut in half between two reads.
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    if (c == '(' || c == '[') {
      ++depth_;
      continue;
    }
    if (c == ')' || c == ']') {
      // Depth stops at zero, so a stray closing bracket cannot make it negative and hide later
      // splits.
      if (depth_ > 1) {
        --depth_;
      } else {
        depth_ = 0;
        // A closing bracket directly followed by a name ends a statement: "f(x)y" is two.
        if (is_ascii_letter(next) || next == '_') splits_.push_back(Split{i + 1, i + 1});
      }
      continue;
    }
    if (c == '<' || c == '>') track_type_arguments(text, i, type_depth_);
    if ((c == ',' || (c == ';' && allow_semicolons_)) && depth_ == 0 && type_depth_ == 0) {
      // The separator itself is skipped: the piece ends before it and the next starts after it.
      splits_.push_back(Split{i, i + 1});
    }
    // Arrows and assignments count only outside brackets, so the "=" of a named argument in "f(x =
    // 1)" is not an assignment.
    if (depth_ != 0) continue;
    if (!arrow_ && c == '=' && next == '>') arrow_ = i;
    // The first operator wins; later ones belong to the value.
    if (assignment_) continue;
    if ((c == '+' || c == '-' || c == '*' || c == '/') && next == '=') {
      // The position is that of the arithmetic sign, so the value starts two characters on, as it
      // does for ":=".
      assignment_ = AssignmentOperator{i, AssignmentOperator::Kind::Compound};
    } else if (c == ':' && next == '=') {
      assignment_ = AssignmentOperator{i, AssignmentOperator::Kind::Reassign};
    } else if (c == '=' && next != '=') {
      char prev = i > 0 ? text[i - 1] : '\0';
      // Keeps the last character of "==", "!=", "<=" and ">=" from passing for a declaration. In
      // "a == b" the first "=" fails on the character after it, the second on the one before.
      if (!(prev == '!' || prev == '*' || prev == '+' || prev == '-' || prev == '<' || prev == '=' ||
            prev == '>' || prev == '/')) {
        assignment_ = AssignmentOperator{i, AssignmentOperator::Kind::Declare};
      }
    }
  }
  scanned_ = text.size();
}

std::optional<StatementLine> split_statement_line(std::string_view text) {
  LineScan scan(true);
  scan.read(text);
  return split_statement_line(text, scan.assignment());
}

// Takes an operator already found by a scan; its position must be an index into this same text.
std::optional<StatementLine> split_statement_line(std::string_view text, std::optional<AssignmentOperator> op) {
  if (!op) return std::nullopt;
  const std::size_t i = op->position;
  auto target = parse_declaration_target(trim(text.substr(0, i)));
  if (!target) return std::nullopt;
  switch (op->kind) {
    case AssignmentOperator::Kind::Compound: {
      auto target_text = assignment_target_text(*target);
      // A tuple has no single text that could be repeated in the value, so a compound assignment
      // to one is refused.
      if (!target_text) return std::nullopt;
      std::string value = *target_text;
      value += ' ';
      value += text[i];
      // "x *= a + b" becomes the value "x * (a + b)". Without the brackets the sign would bind to
      // "a" alone.
      value += " (";
      value += trim(text.substr(i + 2));
      value += ')';
      return StatementLine{std::move(*target), true, std::move(value)};
    }
    case AssignmentOperator::Kind::Reassign:
      return StatementLine{std::move(*target), true, std::string(trim(text.substr(i + 2)))};
    case AssignmentOperator::Kind::Declare:
      break;
  }
  // A declaration's value stops at its first top-level comma, while the two forms above keep
  // everything to the end of the text.
  return StatementLine{std::move(*target), false, std::string(cut_at_top_level_comma(trim(text.substr(i + 1))))};
}

// After an optional "var " or "varip ", accepts a bracketed tuple, a single word that is a name or
// dotted path, or a type and a name with an optional qualifier.
std::optional<DeclarationTarget> parse_declaration_target(std::string_view text) {
  text = trim(text);
  DeclarationTarget result;
  std::string_view rest = text;
  if (text.substr(0, 6) == "varip ") {
    result.is_var = result.is_varip = true;
    rest = trim_start(text.substr(6));
    if (rest.empty()) return std::nullopt;
  } else if (text.substr(0, 4) == "var ") {
    result.is_var = true;
    rest = trim_start(text.substr(4));
    if (rest.empty()) return std::nullopt;
  } else if (rest.empty()) {
    return std::nullopt;
  }

  // The rest is not empty here, since each branch above returns in that case, so front and back
  // may be read.
  if (rest.front() == '[' && rest.back() == ']' && rest.size() >= 2) {
    result.is_tuple = true;
    std::string_view inner = rest.substr(1, rest.size() - 2);
    SplitState split(inner, ",");
    std::string_view piece;
    while (split_next(split, piece)) {
      piece = trim(piece);
      // Empty pieces are skipped, so "[a, , b]" has two names; a tuple left with none is refused
      // below.
      if (piece.empty()) continue;
      auto name = tuple_target_name(piece);
      if (!name) return std::nullopt;
      result.names.push_back(std::move(*name));
    }
    if (result.names.empty()) return std::nullopt;
    return result;
  }

  // Without whitespace there is no room for a type, so the word must be the target itself.
  if (!contains_whitespace(rest)) {
    auto target = parse_assign_target(rest);
    if (!target) return std::nullopt;
    result.target = std::move(*target);
    return result;
  }

  // Whitespace inside angle brackets belongs to the type: "map<string, float>" is one word.
  std::string compact;
  compact.reserve(rest.size());
  long angle = 0;
  for (std::size_t i = 0; i < rest.size();) {
    char c = rest[i];
    if (c == '<') {
      ++angle;
    } else if (c == '>') {
      if (angle > 0) --angle;
    } else if (angle > 0) {
      if (std::size_t n = whitespace_at(rest, i)) {
        i += n;
        continue;
      }
    }
    compact += c;
    ++i;
  }
  auto words = split_words(compact);
  std::string_view type_text;
  std::string_view name;
  // "const map<string, float> m" has been compacted to "const map<string,float> m", which splits
  // into exactly three words.
  if (words.size() == 3) {
    if (!is_qualifier_word(words[0])) return std::nullopt;
    result.qualifier = std::string(words[0]);
    type_text = words[1];
    name = words[2];
  } else if (words.size() == 2) {
    type_text = words[0];
    name = words[1];
  } else {
    return std::nullopt;
  }
  if (!is_type_text(type_text) || !is_identifier(name)) return std::nullopt;
  result.declared_type = std::string(type_text);
  result.target.segments.emplace_back(name);
  return result;
}

// Accepts one identifier or a dotted path such as "a.b", in which each piece must be an
// identifier.
std::optional<AssignTarget> parse_assign_target(std::string_view text) {
  AssignTarget target;
  if (is_identifier(text)) {
    target.segments.emplace_back(text);
    return target;
  }
  SplitState split(text, ".");
  std::string_view piece;
  while (split_next(split, piece)) {
    if (!is_identifier(piece)) return std::nullopt;
    target.segments.emplace_back(piece);
  }
  if (target.segments.size() < 2) return std::nullopt;
  return target;
}

// Commas in strings, brackets and type arguments do not count: "f(a, b), c" is cut to "f(a, b)".
std::string_view cut_at_top_level_comma(std::string_view text) {
  StringScanner strings;
  long depth = 0;
  long type_depth = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (!strings.code(c)) continue;
    if (c == '(' || c == '[') {
      ++depth;
    } else if (c == ')' || c == ']') {
      if (depth > 0) --depth;
    } else if (c == '<' || c == '>') {
      track_type_arguments(text, i, type_depth);
    } else if (c == ',' && depth == 0 && type_depth == 0) {
      return trim_end(text.substr(0, i));
    }
  }
  return trim_end(text);
}

// Joins the name segments with dots and leaves out any var, qualifier or type, so the result can
// stand as an operand in a compound assignment's value.
std::optional<std::string> assignment_target_text(const DeclarationTarget& target) {
  if (target.is_tuple) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < target.target.segments.size(); ++i) {
    if (i) out += '.';
    out += target.target.segments[i];
  }
  return out;
}

std::optional<std::string_view> if_header_condition(std::string_view text) { return keyword_condition(text, "if"); }

std::optional<std::string_view> else_if_condition(std::string_view text) {
  if (text.substr(0, 4) != "else") return std::nullopt;
  // Whitespace between the words is optional, as trim_start accepts none.
  return if_header_condition(trim_start(text.substr(4)));
}

std::optional<std::string_view> while_header_condition(std::string_view text) {
  return keyword_condition(text, "while");
}

std::optional<SwitchHeader> switch_header_subject(std::string_view text) {
  if (text.size() <= 5 || text.substr(0, 6) != "switch") return std::nullopt;
  // A switch without a subject is still a header, which the caller must tell apart from the empty
  // result for text that is no switch.
  if (text.size() == 6) return SwitchHeader{};
  if (!whitespace_at(text, 6)) return std::nullopt;
  std::string_view subject = trim(text.substr(6));
  if (subject.empty()) return SwitchHeader{};
  return SwitchHeader{subject};
}

// Finds the first arrow outside strings and brackets. The semicolon setting affects only splits,
// so it has no influence here.
std::optional<std::size_t> find_arrow(std::string_view text) {
  LineScan scan(false);
  scan.read(text);
  return scan.arrow();
}

// The nested optional works as in tuple_target_name, but no type word may precede the name.
std::optional<std::optional<std::string>> parse_binding_name(std::string_view text) {
  text = trim(text);
  if (text == "_") return std::optional<std::string>();
  if (is_identifier(text)) return std::optional<std::string>(std::string(text));
  return std::nullopt;
}

// The word must end there, so "order" does not start with the word "or".
bool starts_with_word(std::string_view text, std::string_view word) {
  if (text.substr(0, word.size()) != word) return false;
  return text.size() == word.size() || whitespace_at(text, word.size()) != 0;
}

// The pieces are views into the text, which must outlive them. Empty pieces are kept, so "a,,b"
// gives three and an empty text gives one.
std::vector<std::string_view> split_statements(std::string_view text, bool allow_semicolons) {
  LineScan scan(allow_semicolons);
  scan.read(text);
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (const LineScan::Split& split : scan.splits()) {
    pieces.push_back(trim(text.substr(start, split.end - start)));
    start = split.next;
  }
  pieces.push_back(trim(text.substr(start)));
  return pieces;
}

bool line_continues(std::string_view text) {
  text = trim_end(text);
  if (text.empty()) return false;
  // Must come before the switch below, where the final ">" of an arrow would count as an open
  // comparison.
  if (text.size() >= 2 && text.substr(text.size() - 2) == "=>") return false;
  for (std::string_view word : {std::string_view("and"), std::string_view("or")}) {
    if (text.size() >= word.size() && text.substr(text.size() - word.size()) == word) {
      std::size_t before = text.size() - word.size();
      // The word must stand alone: "a and" continues, "band" does not.
      if (before == 0 || whitespace_before(text, before)) return true;
    }
  }
  switch (text.back()) {
    case '%': case '*': case '+': case ',': case '-': case '/': case ':': case '<': case '=': case '>': case '?':
      return true;
    default:
      return false;
  }
}

// Unlike the depth in LineScan, this may go below zero, so the layout can add up the parts of a
// line: "f(" gives 1, "x)" gives -1, and the sum 0 closes it. Each call starts outside a string,
// so the text must too.
long bracket_depth(std::string_view text) {
  StringScanner strings;
  long depth = 0;
  for (char c : text) {
    if (!strings.code(c)) continue;
    if (c == '(' || c == '[') ++depth;
    if (c == ')' || c == ']') --depth;
  }
  return depth;
}

}  // namespace duru
