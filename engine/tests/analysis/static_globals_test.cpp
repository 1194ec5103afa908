// The static globals: top-level names whose assigned values are static, collected to a fixpoint.
#include "analysis/static_globals.hpp"

#include <gtest/gtest.h>

#include "test_scripts.hpp"

namespace duru {
namespace {

TEST(StaticGlobalsTest, TopLevelAssignmentsCollectedToAFixpoint) {
  struct Case {
    const char* body;
    NameSet expected;
  };
  const Case cases[] = {
      {"len = input.int(14)\nhalf = len / 2\nsrc = close\n", {"len", "half"}},
      // A later declaration makes an earlier reassignment static on the next pass.
      {"var float a = na\nif close > 0\n    b = 1\na := c * 2\nc = 3\n", {"a", "c"}},
      {"x = close\nx := 1\n", {"x"}},  // any static assignment of the name counts
      {"varip v = math.max(1, 2)\ntf = timeframe.period\nsym = syminfo.tickerid\n", {"v", "tf", "sym"}},
      {"m = ta.sma(close, 3)\nn = m + 1\nk = array.new_float()\n", {}},
      {"[a, b] = [1, 2]\nobj.x := 1\nf(x) => x\n", {}},
      {"p = q\nq = r\nr = s\ns = 1\n", {"p", "q", "r", "s"}},
      {"t = \"a\" + str.tostring(1)\nu = input.string(t)\n", {"t", "u"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(collect_static_globals(testing::parse_test_script(5, c.body)), c.expected) << c.body;
  }
}

}  // namespace
}  // namespace duru
