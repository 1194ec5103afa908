// The close pass called on emulator state by itself, outside a run of bars.
#include <gtest/gtest.h>

#include <cstdlib>

#include "strategy/close_pass.hpp"
#include "strategy_fixtures.hpp"

namespace duru {
namespace {

using testing::candle;
using testing::make_state;

// Without a run that read the switch for it, the pass reads DURU_LOG_EXIT itself on every call.
TEST(ClosePassTest, CalledOnItsOwnTheTraceFollowsTheEnvironment) {
  const struct {
    const char* value;  // nullptr: unset
    const char* trace;
  } cases[] = {
      {"", "APPLY_ORDERS_ON_CLOSE bar=3 pending_before_take=0\nAPPLY_ORDERS_ON_CLOSE_DONE bar=3 remaining=0\n"},
      {nullptr, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? "set" : "unset");
    StrategyState s = make_state({}, 5);
    s.bar_index = 3;
    if (c.value)
      setenv("DURU_LOG_EXIT", c.value, 1);
    else
      unsetenv("DURU_LOG_EXIT");
    ::testing::internal::CaptureStderr();
    apply_orders_on_close(s, candle(101, 102, 100, 101, 0), true);
    const std::string trace = ::testing::internal::GetCapturedStderr();
    unsetenv("DURU_LOG_EXIT");
    EXPECT_EQ(trace, c.trace);
  }
}

}  // namespace
}  // namespace duru
