// The small common parts: hexadecimal text, UUIDs, UTF-8 checks and the breakable mutex.
#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>

#include "common/breakable_mutex.hpp"
#include "common/hex_text.hpp"
#include "common/secure_random.hpp"
#include "common/utf8_check.hpp"

namespace duru::trader {
namespace {

TEST(HexText, DecodesBothCasesAndNamesTheFaultWithoutTheText) {
  std::vector<unsigned char> bytes;
  ASSERT_TRUE(hex_decode("00fFa0", bytes).ok());
  EXPECT_EQ(bytes, (std::vector<unsigned char>{0x00, 0xff, 0xa0}));
  EXPECT_EQ(hex_encode(bytes.data(), bytes.size()), "00ffa0");
  EXPECT_EQ(hex_decode("abc", bytes).error().to_string(), "odd number of hex digits");
  EXPECT_EQ(hex_decode("0g", bytes).error().to_string(), "invalid hex character");
  EXPECT_TRUE(bytes.empty());
}

TEST(SecureRandom, MakesVersion4Uuids) {
  const std::string a = *new_uuid_v4();
  const std::string b = *new_uuid_v4();
  const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  EXPECT_TRUE(std::regex_match(a, form)) << a;
  EXPECT_TRUE(std::regex_match(b, form)) << b;
  EXPECT_NE(a, b);
}

TEST(Utf8Check, RefusesIllFormedTextWithItsPosition) {
  EXPECT_TRUE(check_utf8("caf\xc3\xa9", "name").ok());
  EXPECT_EQ(check_utf8("ab\xc3", "name").error().to_string(), "name is not valid UTF-8 (byte 2)");
}

TEST(BreakableMutex, BreaksWhenWorkUnderItIsAbandoned) {
  BreakableMutex mutex;
  { ASSERT_TRUE(mutex.lock().has_value()); }
  EXPECT_FALSE(mutex.broken());
  try {
    auto guard = mutex.lock();
    throw std::runtime_error("abandoned");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(mutex.broken());
  EXPECT_FALSE(mutex.lock().has_value());

  BreakableMutex marked;
  {
    auto guard = marked.lock();
    guard->mark_broken();
  }
  EXPECT_FALSE(marked.lock().has_value());
}

}  // namespace
}  // namespace duru::trader
