// Echoed input is cut at a character boundary.
#include "common/echo_text.hpp"

#include <gtest/gtest.h>

namespace duru::trader {
namespace {

TEST(EchoText, LongTextIsCutBeforeASplitCharacter) {
  EXPECT_EQ(echo_text(""), "");
  EXPECT_EQ(echo_text(std::string(kMaxEchoBytes, 'a')), std::string(kMaxEchoBytes, 'a'));
  EXPECT_EQ(echo_text(std::string(kMaxEchoBytes + 1, 'a')), std::string(kMaxEchoBytes, 'a') + "...");
  // Three-byte characters: 66 fit whole in 200 bytes, the 67th would be split.
  std::string euros;
  for (int i = 0; i < 100'000; ++i) euros += "\xE2\x82\xAC";
  std::string kept;
  for (int i = 0; i < 66; ++i) kept += "\xE2\x82\xAC";
  EXPECT_EQ(echo_text(euros), kept + "...");
}

}  // namespace
}  // namespace duru::trader
