// Decoding answer bodies by their declared charset.
#include "exchanges/transport/response_charset.hpp"

#include <gtest/gtest.h>

namespace duru::trader {
namespace {

// The parameter name matches in any letter case and quotes around the value are dropped, but the
// value keeps its own case. Other parameters are passed over, and no charset gives an empty label.
TEST(ResponseCharset, FindsTheCharsetParameter) {
  EXPECT_EQ(content_type_charset("application/json; charset=iso-8859-1"), "iso-8859-1");
  EXPECT_EQ(content_type_charset("text/plain;format=x; Charset=\"UTF-16LE\""), "UTF-16LE");
  EXPECT_EQ(content_type_charset("application/json"), "");
}

// Decoding has no error result: bytes that cannot be read become U+FFFD, and an empty or unknown
// label is read as UTF-8.
TEST(ResponseCharset, DecodesByLabelAndByteOrderMark) {
  struct Case {
    // Held as std::string because the UTF-16 rows contain zero bytes; those rows pass an explicit
    // length, since a plain literal would end at the first zero.
    std::string bytes;
    std::string label;
    std::string expected;
  };
  // The cut UTF-8 row splits its literal before "b", which would otherwise be taken as another hex
  // digit of the escape. In the first utf-16le row the units D83D and DE00 join into U+1F600,
  // while a lone D800 or an odd last byte gives one U+FFFD.
  const std::vector<Case> cases = {
      {"a\x80\xFF", "iso-8859-1", "a\u20AC\u00FF"},
      {"\x80\x81\x9F", " Latin1 ", "\u20AC\u0081\u0178"},
      {"\x80", "us-ascii", "\u20AC"},
      {"\xC3\xA9", "", "\u00E9"},
      {"\xC3\xA9", "no-such-label", "\u00E9"},
      {"a\xE2\x82" "b", "utf-8", "a\uFFFDb"},  // a cut sequence is one replacement
      {"\xF0\x80\x80", "utf-8", "\uFFFD\uFFFD\uFFFD"},  // overlong: each byte
      {"\xED\xA0\x80", "utf-8", "\uFFFD\uFFFD\uFFFD"},  // a surrogate
      {"\xEF\xBB\xBFok", "iso-8859-1", "ok"},  // the byte-order mark wins over the label
      {std::string("\xFF\xFEo\x00k\x00", 6), "utf-8", "ok"},
      {std::string("\xFE\xFF\x00o\x00k", 6), "", "ok"},
      {std::string("o\x00\x3D\xD8\x00\xDE", 6), "utf-16le", "o\U0001F600"},
      {std::string("\x00o\xD8\x00", 4), "utf-16be", "o\uFFFD"},
      {std::string("o\x00k", 3), "utf-16", "o\uFFFD"},
      {"\x80", "866", "\u0410"},
      {"\xE8", "ISO_8859-2", "\u010D"},
      {"\xC0", "x-cp1251", "\u0410"},
      {"\xC1", "koi8", "\u0430"},
      {"\x82\xA0", "sjis", "\u3042"},
      {"\xB0\xA1", "ks_c_5601-1987", "\uAC00"},
      {"abc", "iso-2022-kr", "\uFFFD"},
      {"", "replacement", ""},
      {"a\x80", "x-user-defined", "a\uF780"},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_response_body(c.bytes, c.label), c.expected) << c.label;
}

}  // namespace
}  // namespace duru::trader
