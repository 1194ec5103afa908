// The builtin namespaces.
#include <gtest/gtest.h>

#include "interpreter/builtin_name_index.hpp"

namespace duru {
namespace {

// Checks is_builtin_namespace with two loops, one over names it must accept and one over names it
// must refuse; the streamed name tells which entry failed.
TEST(BuiltinNamespacesTest, ExactlyTheTwentyFour) {
  for (const char* n : {"ta", "map", "str", "box", "log", "math", "line", "array", "color", "chart", "label", "table",
                        "alert", "input", "matrix", "ticker", "syminfo", "session", "request", "runtime", "strategy",
                        "barstate", "timeframe", "indicator"})
    EXPECT_TRUE(is_builtin_namespace(n)) << n;
  // Near misses are among them: case, length and a trailing dot all count.
  for (const char* n : {"trLib", "Ta", "math2", "", "t", "display", "format", "plot", "dividends", "ta."})
    EXPECT_FALSE(is_builtin_namespace(n)) << n;
}

}  // namespace
}  // namespace duru
