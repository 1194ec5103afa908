// Message templates filled in order.
#include <gtest/gtest.h>

#include "support/error_format.hpp"

namespace duru {
namespace {

// Placeholders are matched by position, not by name: {a} takes the first argument whatever it is
// called. Without an argument left, the braces stay as text, and surplus arguments are dropped.
TEST(ErrorFormat, FillsPlaceholdersInOrder) {
  EXPECT_EQ(error_from_format("array.{method}() expects an array", {"push"}).message(),
            "array.push() expects an array");
  EXPECT_EQ(error_from_format("{a} and {b}", {"x", "y"}).message(), "x and y");
  EXPECT_EQ(error_from_format("{a} and {b}", {"x"}).message(), "x and {b}");
  EXPECT_EQ(error_from_format("no placeholder", {"x"}).message(), "no placeholder");
  EXPECT_EQ(error_from_format("open {brace", {"x"}).message(), "open {brace");
}

}  // namespace
}  // namespace duru
