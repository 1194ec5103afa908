// The lexer: decodes an expression text into characters once and scans it left to right into tokens.
#include "syntax/lexer.hpp"

#include <algorithm>
#include <string>

#include "support/decimal_to_double.hpp"
#include "support/echoed_text.hpp"
#include "support/unicode.hpp"

namespace duru {
namespace {

// Scans the text as code points, with the first character of each token choosing the method that
// reads the rest. Those methods start with i_ on that first character and leave it just past the
// last one, and the first error ends the scan without returning tokens. Offsets therefore count
// characters, not bytes, except in the message about invalid UTF-8. Names, numbers and colours
// accept ASCII alone, so narrowing their characters to char loses nothing; other characters are
// kept just inside strings.
bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_name_start(char32_t c) { return is_ascii_letter(c) || c == '_'; }
bool is_name_char(char32_t c) { return is_name_start(c) || is_ascii_digit(c); }
bool is_hex_digit(char32_t c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Converts a number text of digits, points and an optional exponent, correctly rounded. More than one point
// does not convert. Out-of-range values become infinity or zero rather than failing.
Result<double> convert_number(const std::string& text) {
  // The scanner collects digits and points together, so "1.2.3" arrives here whole and fails,
  // instead of being split into 1.2 and .3.
  if (std::count(text.begin(), text.end(), '.') > 1) return EngineError("invalid float literal");
  return decimal_to_double(text);
}

class Lexer {
 public:
  explicit Lexer(std::u32string chars) : s_(std::move(chars)) {}

  Result<std::vector<Token>> run() {
    std::vector<Token> tokens;
    // A guess of one token for two characters, plus one for Eof; the vector still grows when
    // tokens are denser.
    tokens.reserve(s_.size() / 2 + 1);
    while (i_ < s_.size()) {
      char32_t c = s_[i_];
      if (is_white_space(c)) {
        ++i_;
        continue;
      }
      auto start = static_cast<std::uint32_t>(i_);
      Token t;
      t.offset = start;
      if (is_name_start(c)) {
        // The tests are ordered: a point followed by a digit must be tried as a number before
        // punctuation() would take it as a Dot.
        name(t);
      } else if (is_ascii_digit(c) || (c == '.' && next_is_digit())) {
        DURU_TRY(number(t));
      } else if (c == '"' || c == '\'') {
        DURU_TRY(string(t));
      } else if (c == '#') {
        DURU_TRY(color(t));
      } else {
        DURU_TRY(punctuation(t));
      }
      tokens.push_back(std::move(t));
    }
    // The parser relies on this last token to stop, so it is added even for an empty text.
    Token eof;
    eof.kind = TokenKind::Eof;
    eof.offset = static_cast<std::uint32_t>(s_.size());
    tokens.push_back(std::move(eof));
    return tokens;
  }

 private:
  bool next_is_digit() const { return i_ + 1 < s_.size() && is_ascii_digit(s_[i_ + 1]); }
  bool at(std::size_t k, char32_t c) const { return k < s_.size() && s_[k] == c; }

  // Reads the whole word before comparing it, so "order" is one identifier and not "or" with a
  // rest. The comparison is case-sensitive, which makes "True" an identifier, and a keyword token
  // carries no text.
  void name(Token& t) {
    std::string text;
    while (i_ < s_.size() && is_name_char(s_[i_])) text.push_back(static_cast<char>(s_[i_++]));
    static const struct {
      const char* word;
      TokenKind kind;
    } keywords[] = {{"true", TokenKind::True}, {"false", TokenKind::False}, {"na", TokenKind::Na},
                    {"and", TokenKind::And},   {"or", TokenKind::Or},       {"not", TokenKind::Not}};
    for (const auto& k : keywords) {
      if (text == k.word) {
        t.kind = k.kind;
        return;
      }
    }
    t.kind = TokenKind::Identifier;
    t.text = std::move(text);
  }

  Status number(Token& t) {
    std::string text;
    if (s_[i_] == '.') {
      // A number written ".5" reads as "0.5"; no exponent part is recognised after it.
      text = "0.";
      ++i_;
      while (i_ < s_.size() && (is_ascii_digit(s_[i_]) || s_[i_] == '.')) text.push_back(static_cast<char>(s_[i_++]));
    } else {
      while (i_ < s_.size() && (is_ascii_digit(s_[i_]) || s_[i_] == '.')) text.push_back(static_cast<char>(s_[i_++]));
      if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
        // Looks ahead with k and moves i_ just when at least one digit follows. "1e-5" is one
        // number, while "2em" gives the number 2 and the name "em".
        std::size_t k = i_ + 1;
        if (k < s_.size() && (s_[k] == '+' || s_[k] == '-')) ++k;
        std::size_t digits_start = k;
        while (k < s_.size() && is_ascii_digit(s_[k])) ++k;
        if (k > digits_start) {
          for (std::size_t j = i_; j < k; ++j) text.push_back(static_cast<char>(s_[j]));
          i_ = k;
        }
      }
    }
    DURU_TRY_ASSIGN(t.number, convert_number(text));
    t.kind = TokenKind::Number;
    // Judged by the spelling, not the value: "5.", ".5" and "1e3" are in float form, "10" is not.
    t.float_form = text.find_first_of(".eE") != std::string::npos;
    return {};
  }

  Status string(Token& t) {
    char32_t quote = s_[i_];
    std::size_t start = i_++;
    std::string content;
    while (true) {
      if (i_ >= s_.size()) return unterminated(start);
      char32_t c = s_[i_++];
      // Just the quote character that opened the string closes it, so the other kind can appear
      // inside unescaped.
      if (c == quote) break;
      if (c == '\\') {
        if (i_ >= s_.size()) return unterminated(start);
        char32_t e = s_[i_++];
        append_utf8(content, e == 'n' ? U'\n' : e == 't' ? U'\t' : e);
        continue;
      }
      append_utf8(content, c);
    }
    t.kind = TokenKind::String;
    t.text = std::move(content);
    return {};
  }

  static EngineError unterminated(std::size_t start) {
    return EngineError("unterminated string literal at offset " + std::to_string(start));
  }

  Status color(Token& t) {
    std::size_t start = i_;
    std::string text = "#";
    ++i_;
    while (i_ < s_.size() && is_hex_digit(s_[i_])) text.push_back(static_cast<char>(s_[i_++]));
    // The sizes include the "#", so 6 or 8 hex digits are accepted. In "#ff00zz" the scan stops
    // after four digits, and the size of 5 is refused.
    if (text.size() != 7 && text.size() != 9) {
      return EngineError("invalid color literal at offset " + std::to_string(start));
    }
    t.kind = TokenKind::String;
    t.text = std::move(text);
    t.color = true;
    return {};
  }

  Status punctuation(Token& t) {
    char32_t c = s_[i_];
    // Picks between an operator with "=" and its one-character form, and advances past what it
    // took. Its cases return at once, because the shared step after the switch would skip another
    // character.
    auto two = [&](TokenKind with_eq, TokenKind alone) {
      if (at(i_ + 1, '=')) {
        i_ += 2;
        return with_eq;
      }
      ++i_;
      return alone;
    };
    switch (c) {
      case '(': t.kind = TokenKind::LParen; break;
      case ')': t.kind = TokenKind::RParen; break;
      case '[': t.kind = TokenKind::LBracket; break;
      case ']': t.kind = TokenKind::RBracket; break;
      case ',': t.kind = TokenKind::Comma; break;
      case '?': t.kind = TokenKind::Question; break;
      case ':': t.kind = TokenKind::Colon; break;
      case '+': t.kind = TokenKind::Plus; break;
      case '-': t.kind = TokenKind::Minus; break;
      case '*': t.kind = TokenKind::Star; break;
      case '/': t.kind = TokenKind::Slash; break;
      case '%': t.kind = TokenKind::Percent; break;
      case '.': t.kind = TokenKind::Dot; break;
      case '=': t.kind = two(TokenKind::EqEq, TokenKind::Eq); return {};
      case '<': t.kind = two(TokenKind::Lte, TokenKind::Lt); return {};
      // ">>" comes out as two Gt tokens, which lets the parser close nested type arguments such as
      // f<g<int>>(x) one level at a time.
      case '>': t.kind = two(TokenKind::Gte, TokenKind::Gt); return {};
      case '!':
        if (at(i_ + 1, '=')) {
          t.kind = TokenKind::NotEq;
          i_ += 2;
          return {};
        }
        return EngineError("unexpected token '!' at offset " + std::to_string(i_));
      default: {
        std::string shown;
        append_utf8(shown, c);
        return EngineError("unexpected character '" + echoed_text(shown) + "' at offset " + std::to_string(i_));
      }
    }
    ++i_;
    return {};
  }

  std::u32string s_;
  std::size_t i_ = 0;
};

}  // namespace

Result<std::vector<Token>> tokenize(std::string_view text) {
  std::size_t bad = 0;
  auto chars = decode_utf8(text, &bad);
  if (!chars) return EngineError("expression text is not valid UTF-8 at byte " + std::to_string(bad));
  return Lexer(std::move(*chars)).run();
}

// Works on bytes: the cast maps those of non-ASCII characters to 128 and above, where no test
// matches, so they are refused. Keywords do pass, so "and" counts as an identifier here although
// tokenize gives it its own kind.
bool is_identifier(std::string_view text) {
  if (text.empty()) return false;
  if (!is_name_start(static_cast<unsigned char>(text[0]))) return false;
  for (char c : text) {
    if (!is_name_char(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

}  // namespace duru
