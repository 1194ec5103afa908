#include "support/huge_pages.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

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

}  // namespace
}  // namespace duru
