// Token kind names and the text form of tokens in parser messages.
#include "syntax/token.hpp"

#include <cstdio>

#include "support/number_text.hpp"
#include "support/unicode.hpp"

namespace duru {

// Builds the text that parser messages show for a token. token_text_form starts from the kind name
// and adds a payload in parentheses for identifiers, strings and numbers; text payloads pass
// through quote_text, which escapes whatever the two character tests below flag. The name table is
// indexed by the enum's numeric value, so its order and length must follow TokenKind exactly.
const char* token_kind_name(TokenKind kind) {
  static const char* const names[] = {
      "Identifier", "Number", "String", "True",   "False",   "Na",    "And",   "Or",     "Not",  "LParen",
      "RParen",     "LBracket", "RBracket", "Comma", "Dot",  "Question", "Colon", "Plus", "Minus", "Star",
      "Slash",      "Percent", "Eq",      "EqEq",  "NotEq",  "Lt",    "Lte",   "Gt",     "Gte",  "Eof",
  };
  return names[static_cast<unsigned>(kind)];
}

namespace {

// Checked apart from is_printable because a mark written raw would attach to the character before
// it, even to the opening quote.
bool is_combining_mark(char32_t c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x0483 && c <= 0x0489) || (c >= 0x0591 && c <= 0x05BD) ||
         (c >= 0x0610 && c <= 0x061A) || (c >= 0x064B && c <= 0x065F) || (c >= 0x0900 && c <= 0x0903) ||
         (c >= 0x093A && c <= 0x094F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
         (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xFE20 && c <= 0xFE2F) ||
         (c >= 0xE0100 && c <= 0xE01EF);
}

bool is_printable(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
  // The plain space is the one white-space character shown as itself.
  if (c != 0x20 && is_white_space(c)) return false;
  switch (c) {
    case 0xAD: case 0x61C: case 0x6DD: case 0x70F: case 0x180E: case 0xFEFF: case 0xFFFE: case 0xFFFF:
      return false;
    default:
      break;
  }
  if ((c >= 0x600 && c <= 0x605) || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
      (c >= 0x2060 && c <= 0x206F) || (c >= 0xFFF9 && c <= 0xFFFB) || (c >= 0xE000 && c <= 0xF8FF) ||
      c >= 0xF0000) {
    return false;
  }
  return true;
}

}  // namespace

std::string quote_text(std::string_view text) {
  std::string out = "\"";
  auto chars = decode_utf8(text);
  if (!chars) {
    // Token texts are built from decoded characters, so this only guards against misuse.
    out += "\\u{fffd}\"";
    return out;
  }
  for (char32_t c : *chars) {
    switch (c) {
      // Each continue goes on to the next character of the loop, past the general escaping below.
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\t': out += "\\t"; continue;
      case '\r': out += "\\r"; continue;
      case '\n': out += "\\n"; continue;
      case 0: out += "\\0"; continue;
      default: break;
    }
    if (!is_printable(c) || is_combining_mark(c)) {
      // Any 32-bit value fits: at most eight hex digits, four characters around them and the
      // terminator make 13 bytes.
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
      out += buf;
    } else {
      append_utf8(out, c);
    }
  }
  out += '"';
  return out;
}

std::string token_text_form(const Token& token) {
  std::string out = token_kind_name(token.kind);
  switch (token.kind) {
    case TokenKind::Identifier:
    case TokenKind::String:
      out += '(';
      out += quote_text(token.text);
      out += ')';
      break;
    case TokenKind::Number:
      out += '(';
      append_number(out, token.number);
      out += ')';
      break;
    default:
      break;
  }
  return out;
}

}  // namespace duru
