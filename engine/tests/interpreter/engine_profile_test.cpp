// Profile durations, call counting and the printed report, with a clock the test drives.
#include <gtest/gtest.h>

#include <cstdlib>

#include "interpreter/engine_profile.hpp"

namespace duru {
namespace {

// Supplies a clock whose readings the tests choose, and uses it to check how measured time is
// carried into seconds, summed per call name and printed. A reading returns the current time and
// then moves it on by the step, so two readings in a row differ by the step in force at the first
// one. The report test relies on such pairs of start and end readings. The environment test
// changes process-wide variables and removes them at the end.
class StepClock : public ProfileClock {
 public:
  std::uint64_t now = 0;
  std::uint64_t step = 0;  // added after every reading
  std::uint64_t now_nanos() override {
    std::uint64_t t = now;
    now += step;
    return t;
  }
};

TEST(EngineProfileTest, DurationsCarryNanoseconds) {
  ProfileDuration d;
  d.add_nanos(999999999);
  // 999999999 + 2 is 1000000001 ns, so one full second carries over and 1 ns stays.
  d.add_nanos(2);
  EXPECT_EQ(d.seconds, 1u);
  EXPECT_EQ(d.nanos, 1u);
  // One addition may carry several seconds: 3 on top of 1 give 4, and the 1 ns is untouched.
  d.add_nanos(3000000000ull);
  EXPECT_EQ(d.seconds, 4u);
  EXPECT_EQ(d.nanos, 1u);
}

TEST(EngineProfileTest, ReportLines) {
  StepClock clock;
  std::optional<EngineProfile> profile = EngineProfile{};
  profile->clock = &clock;
  profile->call_profiling = true;
  clock.step = 1500000000;  // every measured step takes 1.5 s
  auto start = EngineProfile::start(profile);
  profile->add_since(profile->script, start);
  // The argument takes the start reading before the call takes the end one, so each call adds 1.5
  // s and the two make 3.000s.
  record_builtin_call(profile, "ta.sma", EngineProfile::start(profile));
  record_builtin_call(profile, "ta.sma", EngineProfile::start(profile));
  clock.step = 250000000;
  record_builtin_call(profile, "math.max", EngineProfile::start(profile));
  record_builtin_call(profile, "ta.ema", EngineProfile::start(profile));
  record_builtin_call(profile, "ta.ema", EngineProfile::start(profile));
  record_builtin_call(profile, "ignored", std::nullopt);  // no reading: nothing is counted
  profile->recalc_count = 3;
  const std::vector<std::string> expected = {
      "DURU_PROFILE apply_pending=0.000s script=1.500s close_orders=0.000s recalc_script=0.000s commit=0.000s "
      "recalc_count=3\n",
      "DURU_PENDING_PROFILE resolve=0.000s prepare=0.000s sort=0.000s process=0.000s calls=0 visits=0 max_len=0\n",
      "DURU_LOOP_CACHE hits=4 incremental=0 full=0 miss=0\n",
      "DURU_CALL_PROFILE top_calls:\n",
      "  ta.sma count=2 elapsed=3.000s\n",
      "  ta.ema count=2 elapsed=0.500s\n",  // ties on time go to the larger count
      "  math.max count=1 elapsed=0.250s\n",
  };
  // Rows go by elapsed time, not by recording order: math.max came before ta.ema, but its 0.25 s
  // puts it below 0.5 s.
  EXPECT_EQ(profile_report_lines(*profile, LoopCacheCounters{4, 0, 0, 0}), expected);
  profile->call_profiling = false;
  EXPECT_EQ(profile_report_lines(*profile, {}).size(), 3u);
}

TEST(EngineProfileTest, NoProfileReadsNoClock) {
  std::optional<EngineProfile> none;
  EXPECT_FALSE(EngineProfile::start(none));
  record_builtin_call(none, "x", 5);  // nothing to record into; must not fail
}

TEST(EngineProfileTest, SwitchesFromTheEnvironment) {
  struct Case {
    const char* profile;
    const char* calls;
    bool present;
    bool call_profiling;
  };
  const Case cases[] = {
      {nullptr, nullptr, false, false},
      {"", nullptr, true, false},
      {nullptr, "1", true, true},
      {"\xff", nullptr, false, false},  // not valid text: unset
  };
  for (const Case& c : cases) {
    // Both variables are set or removed for each case, so nothing is left over from the previous
    // one. An empty string counts as set.
    if (c.profile) setenv("DURU_PROFILE", c.profile, 1); else unsetenv("DURU_PROFILE");
    if (c.calls) setenv("DURU_CALL_PROFILE", c.calls, 1); else unsetenv("DURU_CALL_PROFILE");
    auto p = profile_from_environment();
    EXPECT_EQ(p.has_value(), c.present);
    if (p) {
      EXPECT_EQ(p->call_profiling, c.call_profiling);
    }
  }
  unsetenv("DURU_PROFILE");
  unsetenv("DURU_CALL_PROFILE");
}

}  // namespace
}  // namespace duru
