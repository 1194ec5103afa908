// Input quoted in messages: control characters escaped, long input cut on a character boundary.
#include "support/echoed_text.hpp"

#include <gtest/gtest.h>

namespace duru {
namespace {

TEST(EchoedText, EscapesControlCharactersAndCutsLongInput) {
  const struct {
    std::string text;
    std::size_t limit;
    std::string shown;
  } cases[] = {
      {"plain", 200, "plain"},
      {std::string("a\0b", 3), 200, "a\\u0000b"},
      {"\t\n\r\x1b[31m\x7f", 200, "\\u0009\\u000a\\u000d\\u001b[31m\\u007f"},
      {"abcdef", 3, "abc…"},
      {"abc", 3, "abc"},
      // Characters, not bytes, are counted, and a cut never splits one.
      {"\xC3\xA9\xC3\xA9\xC3\xA9", 2, "\xC3\xA9\xC3\xA9…"},
      {std::string(5, '\0'), 2, "\\u0000\\u0000…"},
  };
  for (const auto& c : cases) EXPECT_EQ(echoed_text(c.text, c.limit), c.shown) << c.text;
  EXPECT_EQ(echoed_text(std::string(1000, 'x')), std::string(kEchoedCharacters, 'x') + "…");
  EXPECT_EQ(one_line_text(std::string("line\nnext\0", 10) + std::string(1000, 'y')),
            "line\\u000anext\\u0000" + std::string(1000, 'y'));
}

}  // namespace
}  // namespace duru
