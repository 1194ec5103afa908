// Tokens of a Duru expression and their text form in parser messages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace duru {

// Token kinds in their fixed order; the names are what parser messages print.
enum class TokenKind : std::uint8_t {
  Identifier, Number, String, True, False, Na, And, Or, Not,
  LParen, RParen, LBracket, RBracket, Comma, Dot, Question, Colon,
  Plus, Minus, Star, Slash, Percent, Eq, EqEq, NotEq, Lt, Lte, Gt, Gte, Eof,
};

const char* token_kind_name(TokenKind kind);

struct Token {
  TokenKind kind = TokenKind::Eof;
  std::string text;     // Identifier name, String content (or colour literal text)
  double number = 0.0;  // Number value
  std::uint32_t offset = 0;  // character position in the expression text
  bool float_form = false;   // Number written with ".", "e" or "E"
  bool color = false;        // String written as a colour literal "#RRGGBB" / "#RRGGBBAA"
};

// The token's text form: Identifier("x"), Number(2.0), String("a\"b"), RParen.
std::string token_text_form(const Token& token);

// Quotes a text as token text forms do: backslash before " and \, \t \r \n \0, and \u{hex} for other
// non-printable characters and combining marks.
std::string quote_text(std::string_view text);

}  // namespace duru
