// A failed allocation ends a step with an error naming the step.
#include "out_of_memory.hpp"

#include <gtest/gtest.h>

#include <new>

namespace duru::charter {
namespace {

TEST(OutOfMemory, FailedAllocationNamesTheStep) {
  const char* step = "starting";
  auto failed = out_of_memory_as_error(step, [&]() -> Result<int> {
    step = "reading candles";
    // Thrown as operator new throws it; a real failed allocation would trip the sanitizers of the test build.
    throw std::bad_alloc();
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().to_string(), "out of memory while reading candles");
  auto fine = out_of_memory_as_error(step, []() -> Result<int> { return 7; });
  ASSERT_TRUE(fine);
  EXPECT_EQ(*fine, 7);
}

}  // namespace
}  // namespace duru::charter
