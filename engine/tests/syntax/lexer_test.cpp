// Tokens, their text forms and offsets, and the lexer's refusals.
#include <gtest/gtest.h>

#include "syntax/lexer.hpp"

namespace duru {
namespace {

// Tokens of a text as "offset:form" words joined by spaces, or "error: message".
std::string lex(std::string_view text) {
  // A refusal replaces the whole result: tokens read before the offending character are not shown,
  // so a refusal row never lists partial output.
  auto tokens = tokenize(text);
  if (!tokens) return "error: " + tokens.error().to_string();
  std::string out;
  for (const auto& t : *tokens) {
    if (!out.empty()) out += ' ';
    // The offset counts characters, not bytes. In "'é'+x" the quoted é takes two bytes, yet Plus
    // is at 3, after quote, é and quote. The last word is the Eof token, whose offset is the
    // text's length in characters.
    out += std::to_string(t.offset) + ":" + token_text_form(t);
  }
  return out;
}

// Rows that look alike differ in how far a token reaches. An exponent needs a digit, so "1e+"
// gives Number, Identifier and Plus, and ".5e3" stops after ".5" although "1.e5" takes its
// exponent. Operators take the longest match from the left, so ":==>" is Colon, EqEq, Gt. A lone
// "na" is a keyword, while "NA" and "True" stay identifiers.
TEST(LexerTest, TokenTable) {
  struct Case {
    const char* text;
    const char* tokens;
  };
  const Case cases[] = {
      {"", "0:Eof"},
      {" \t\n", "3:Eof"},
      {"a<=b", "0:Identifier(\"a\") 1:Lte 3:Identifier(\"b\") 4:Eof"},
      {"a<b", "0:Identifier(\"a\") 1:Lt 2:Identifier(\"b\") 3:Eof"},
      {"= =", "0:Eq 2:Eq 3:Eof"},
      {"==", "0:EqEq 2:Eof"},
      {"x != y", "0:Identifier(\"x\") 2:NotEq 5:Identifier(\"y\") 6:Eof"},
      {":==>", "0:Colon 1:EqEq 3:Gt 4:Eof"},
      {"'a\"b' \"c'd\"", "0:String(\"a\\\"b\") 6:String(\"c'd\") 11:Eof"},
      {"'it\\'s' '\\q\\r\\\\'", "0:String(\"it's\") 8:String(\"qr\\\\\") 16:Eof"},
      {"'\\n\\t'", "0:String(\"\\n\\t\") 6:Eof"},
      {"#ff0000 #FF000080", "0:String(\"#ff0000\") 8:String(\"#FF000080\") 17:Eof"},
      {"#ff0000ZZ", "0:String(\"#ff0000\") 7:Identifier(\"ZZ\") 9:Eof"},
      {"1e5 2E-3", "0:Number(100000.0) 4:Number(0.002) 8:Eof"},
      {"1e", "0:Number(1.0) 1:Identifier(\"e\") 2:Eof"},
      {"1e+", "0:Number(1.0) 1:Identifier(\"e\") 2:Plus 3:Eof"},
      {"1. .5 1.e5", "0:Number(1.0) 3:Number(0.5) 6:Number(100000.0) 10:Eof"},
      {"x.5", "0:Identifier(\"x\") 1:Number(0.5) 3:Eof"},
      {".5e3", "0:Number(0.5) 2:Identifier(\"e3\") 4:Eof"},
      {"1e16 0.00001 1e400 1e-400", "0:Number(1e16) 5:Number(1e-5) 13:Number(inf) 19:Number(0.0) 25:Eof"},
      {"0.1 123456789012345678", "0:Number(0.1) 4:Number(1.2345678901234568e17) 22:Eof"},
      {"True NA not na and or false", "0:Identifier(\"True\") 5:Identifier(\"NA\") 8:Not 12:Na 15:And 19:Or 22:False 27:Eof"},
      {"ta.sma", "0:Identifier(\"ta\") 2:Dot 3:Identifier(\"sma\") 6:Eof"},
      {"'\xC3\xA9'+x", "0:String(\"\xC3\xA9\") 3:Plus 4:Identifier(\"x\") 5:Eof"},
      {"'\xC2\xA0\x01'", "0:String(\"\\u{a0}\\u{1}\") 4:Eof"},
      {"'e\xCC\x81'", "0:String(\"e\\u{301}\") 4:Eof"},
  };
  for (const auto& c : cases) EXPECT_EQ(lex(c.text), c.tokens) << c.text;
}

// Offsets point at the start of the refused token: an unterminated string reports its opening
// quote and a colour its '#'. Float refusals carry no offset, and invalid UTF-8 is reported by
// byte. "#ff00000" is refused because a seventh hex digit follows, whereas "#ff0000ZZ" in the
// table above is accepted, as Z is no hex digit.
TEST(LexerTest, Refusals) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"!x", "unexpected token '!' at offset 0"},
      {"a !", "unexpected token '!' at offset 2"},
      {"\"abc", "unterminated string literal at offset 0"},
      {"x + 'ab\\", "unterminated string literal at offset 4"},
      {"#fff", "invalid color literal at offset 0"},
      {"a #ff00000", "invalid color literal at offset 2"},
      {"#", "invalid color literal at offset 0"},
      {"1.2.3", "invalid float literal"},
      {"1..2", "invalid float literal"},
      {".5.", "invalid float literal"},
      {"a { b", "unexpected character '{' at offset 2"},
      {"a && b", "unexpected character '&' at offset 2"},
      {"\xC3\xA9t\xC3\xA9", "unexpected character '\xC3\xA9' at offset 0"},
      {"'\xC3\xA9' $", "unexpected character '$' at offset 4"},
      {"a \xFF", "expression text is not valid UTF-8 at byte 2"},
      // Control characters are quoted escaped, so that the message stays one printable line.
      {"a \x1b[2J", "unexpected character '\\u001b' at offset 2"},
      {"a \x7f", "unexpected character '\\u007f' at offset 2"},
  };
  for (const auto& c : cases) EXPECT_EQ(lex(c.text), std::string("error: ") + c.error) << c.text;
  // This case stays out of the table because a const char* would end at the NUL; the explicit
  // length 2 keeps that character in the text.
  EXPECT_EQ(lex(std::string("x\0", 2)), "error: unexpected character '\\u0000' at offset 1");
}

// Only ASCII letters count, and the whole text has to be one name: empty text, a dot, a space or a
// leading digit fails it.
TEST(LexerTest, IsIdentifier) {
  for (const char* yes : {"a", "_x1", "ABC_9"}) EXPECT_TRUE(is_identifier(yes)) << yes;
  for (const char* no : {"", "1a", "a-b", "a.b", "\xC3\xA9", "a b"}) EXPECT_FALSE(is_identifier(no)) << no;
}

}  // namespace
}  // namespace duru
