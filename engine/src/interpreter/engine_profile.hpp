// Optional profiling counters of an engine: where the time of a run goes (bar phases, reruns, order passes,
// loop caches and, when asked for, builtin calls by name).
//
// The profile exists only when a profiling switch was set when the engine was built; without it no clock is
// read and nothing is allocated, so the only cost on the bar path is one test per measured step. The clock is
// an interface so that tests can drive it; the engine uses a monotonic clock.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace duru {

// An elapsed time as whole seconds and nanoseconds below one second.
struct ProfileDuration {
  std::uint64_t seconds = 0;
  std::uint32_t nanos = 0;

  void add_nanos(std::uint64_t ns);
  double as_seconds() const { return static_cast<double>(seconds) + static_cast<double>(nanos) / 1e9; }
};

// Readings in nanoseconds of a clock that never goes back.
class ProfileClock {
 public:
  virtual ~ProfileClock() = default;
  virtual std::uint64_t now_nanos() = 0;
};

// The steady clock of the standard library.
ProfileClock& monotonic_profile_clock();

struct CallProfileEntry {
  std::uint64_t count = 0;
  ProfileDuration elapsed;
};

// How the for loops over the closed trades used their result cache; counted on every run.
struct LoopCacheCounters {
  std::uint64_t hits = 0;
  std::uint64_t incremental = 0;
  std::uint64_t full = 0;
  std::uint64_t miss = 0;
};

struct EngineProfile {
  ProfileDuration apply_pending, script, close_orders, recalc_script, commit;
  ProfileDuration resolve, prepare, sort, process;
  std::map<std::string, CallProfileEntry, std::less<>> top_calls;
  std::uint64_t recalc_count = 0;
  std::uint64_t calls = 0, visits = 0, max_len = 0;
  bool call_profiling = false;
  ProfileClock* clock = &monotonic_profile_clock();

  // A reading to measure from: a time, or nothing when `profile` is absent.
  static std::optional<std::uint64_t> start(const std::optional<EngineProfile>& profile) {
    if (!profile) return std::nullopt;
    return profile->clock->now_nanos();
  }
  // Adds the time since `from` to `field` (nothing when there was no reading).
  void add_since(ProfileDuration& field, std::optional<std::uint64_t> from);
};

// The profile an engine gets from the switches DURU_PROFILE and DURU_CALL_PROFILE: absent when neither is
// set; call profiling only with DURU_CALL_PROFILE.
std::optional<EngineProfile> profile_from_environment();

// Counts one builtin call under `name` and adds the time since `start`; nothing without a profile or a start.
void record_builtin_call(std::optional<EngineProfile>& profile, std::string_view name,
                         std::optional<std::uint64_t> start);

// The report printed after an offline run: the phase line, the pending-order line and the loop-cache line,
// then, when call profiling is on and calls were recorded, the twenty slowest calls. Each line ends with "\n".
std::vector<std::string> profile_report_lines(const EngineProfile& profile, const LoopCacheCounters& loops);

}  // namespace duru
