#include "support/huge_pages.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace duru {
namespace {

TEST(HugePages, LargeBlocksStartOnAHugePageAndHoldWhatIsWritten) {
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  // Below, at and past one huge page, and a size that is not a multiple of any page.
  for (const std::size_t bytes : {std::size_t{1}, std::size_t{1} << 20, std::size_t{2} << 20,
                                  (std::size_t{5} << 20) + 12345}) {
    auto* block = static_cast<unsigned char*>(allocate_on_huge_pages(bytes));
    ASSERT_NE(block, nullptr) << bytes;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % kHugePage, 0u) << bytes;
    // Every byte asked for is there, first to last.
    std::memset(block, 0xa5, bytes);
    EXPECT_EQ(block[0], 0xa5);
    EXPECT_EQ(block[bytes - 1], 0xa5);
    std::free(block);
  }
}

TEST(HugePages, ImpossibleSizesGetNoBlock) {
  EXPECT_EQ(allocate_on_huge_pages(0), nullptr);
  EXPECT_EQ(allocate_on_huge_pages(SIZE_MAX), nullptr);
  EXPECT_EQ(allocate_on_huge_pages(SIZE_MAX - (std::size_t{1} << 20)), nullptr);
}

TEST(HugePages, FullListsDoubleUntilTheyJumpToAWholeHugePage) {
  constexpr std::size_t kHuge = std::size_t{2} << 20;
  struct Case {
    std::size_t capacity, element_bytes, grown;
  };
  const Case cases[] = {
      {0, 288, 16},                             // an empty list starts with room for 16
      {15, 8, 16},
      {16, 288, 32},                            // small lists double
      {128, 288, 256},                          // 36 KiB: still doubles
      {256, 288, (kHuge + 287) / 288},          // 72 KiB: straight to a whole huge page, rounded up
      {8192, 8, kHuge / 8},                     // exactly 64 KiB of doubles
      {8191, 8, 16382},                         // just below it
      {kHuge / 8, 8, kHuge / 4},                // a huge page's worth doubles again
      {(kHuge + 287) / 288, 288, (kHuge + 287) / 288 * 2},
      {(std::size_t{1} << 20) / 8, 8, kHuge / 8},  // 1 MiB doubles onto exactly 2 MiB
  };
  for (const Case& c : cases)
    EXPECT_EQ(grown_list_capacity(c.capacity, c.element_bytes), c.grown) << c.capacity << " x " << c.element_bytes;
}

TEST(HugePages, AListGrownOneElementAtATimeKeepsEveryElementInOrder) {
  // Elements that own memory, so that a lost move or a copy of a moved-from element shows.
  std::vector<std::string> list;
  std::size_t last_capacity = list.capacity();
  std::size_t growths = 0;
  for (std::size_t i = 0; i < 100000; ++i) {
    make_room_on_huge_pages(list);
    list.push_back("element number " + std::to_string(i));
    if (list.capacity() != last_capacity) {
      EXPECT_EQ(list.capacity(), grown_list_capacity(last_capacity, sizeof(std::string)));
      last_capacity = list.capacity();
      ++growths;
    }
  }
  for (std::size_t i = 0; i < list.size(); ++i) ASSERT_EQ(list[i], "element number " + std::to_string(i));
  // 16, 32, ... 2048 elements (64 KiB), then a huge page's worth and its double.
  EXPECT_EQ(growths, 10u);
}

}  // namespace
}  // namespace duru
