// Profile durations, the switches that create a profile, call counting and the printed report.
#include "interpreter/engine_profile.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>

#include "support/env_switch.hpp"

namespace duru {

namespace {

// Accumulates elapsed times as seconds and nanoseconds and turns them into the text of the
// profiling report. A measurement begins with an optional clock reading and ends in add_since,
// which reads the profile's clock again; without a first reading nothing is added.
// record_builtin_call does the same per builtin name, and profile_report_lines later ranks those
// entries. Profiles point at one shared steady clock unless their clock pointer is replaced.
class SteadyClock : public ProfileClock {
 public:
  std::uint64_t now_nanos() override {
    auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
  }
};

std::string seconds_text(const ProfileDuration& d) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d.as_seconds(), std::chars_format::fixed, 3);
  if (ec != std::errc()) return "0.000";
  return std::string(buffer, end);
}

}  // namespace

void ProfileDuration::add_nanos(std::uint64_t ns) {
  // Only the part of ns below one second joins nanos, so total stays under two seconds and a
  // single carry is enough. Adding 1200000000 ns to 0.9 s gives total 1100000000: one second from
  // ns, one carried, and 100000000 left in nanos.
  std::uint64_t total = static_cast<std::uint64_t>(nanos) + ns % 1000000000u;
  seconds += ns / 1000000000u + total / 1000000000u;
  nanos = static_cast<std::uint32_t>(total % 1000000000u);
}

ProfileClock& monotonic_profile_clock() {
  static SteadyClock clock;
  return clock;
}

void EngineProfile::add_since(ProfileDuration& field, std::optional<std::uint64_t> from) {
  if (!from) return;
  std::uint64_t now = clock->now_nanos();
  // A reading below the start counts as zero, because the unsigned subtraction would wrap to an
  // enormous duration.
  field.add_nanos(now >= *from ? now - *from : 0);
}

std::optional<EngineProfile> profile_from_environment() {
  bool profile = env_switch_set("DURU_PROFILE");
  bool calls = env_switch_set("DURU_CALL_PROFILE");
  // Either switch creates the profile; call_profiling alone decides whether the report may list
  // calls.
  if (!profile && !calls) return std::nullopt;
  EngineProfile p;
  p.call_profiling = calls;
  return p;
}

void record_builtin_call(std::optional<EngineProfile>& profile, std::string_view name,
                         std::optional<std::uint64_t> start) {
  if (!start || !profile) return;
  // The map's transparent comparator searches with the string_view itself, so a key string is
  // built only at a name's first call.
  auto it = profile->top_calls.find(name);
  if (it == profile->top_calls.end()) it = profile->top_calls.emplace(std::string(name), CallProfileEntry{}).first;
  it->second.count += 1;
  profile->add_since(it->second.elapsed, start);
}

std::vector<std::string> profile_report_lines(const EngineProfile& p, const LoopCacheCounters& loops) {
  std::vector<std::string> lines;
  lines.push_back("DURU_PROFILE apply_pending=" + seconds_text(p.apply_pending) + "s script=" +
                  seconds_text(p.script) + "s close_orders=" + seconds_text(p.close_orders) +
                  "s recalc_script=" + seconds_text(p.recalc_script) + "s commit=" + seconds_text(p.commit) +
                  "s recalc_count=" + std::to_string(p.recalc_count) + "\n");
  lines.push_back("DURU_PENDING_PROFILE resolve=" + seconds_text(p.resolve) + "s prepare=" +
                  seconds_text(p.prepare) + "s sort=" + seconds_text(p.sort) + "s process=" +
                  seconds_text(p.process) + "s calls=" + std::to_string(p.calls) +
                  " visits=" + std::to_string(p.visits) + " max_len=" + std::to_string(p.max_len) + "\n");
  lines.push_back("DURU_LOOP_CACHE hits=" + std::to_string(loops.hits) + " incremental=" +
                  std::to_string(loops.incremental) + " full=" + std::to_string(loops.full) +
                  " miss=" + std::to_string(loops.miss) + "\n");
  if (!p.call_profiling || p.top_calls.empty()) return lines;
  std::vector<const std::pair<const std::string, CallProfileEntry>*> entries;
  // Pointers into the map spare copying names and entries; they hold because the map is not
  // changed here.
  for (const auto& entry : p.top_calls) entries.push_back(&entry);
  // Longest time first, then the higher count. Full ties keep the map's name order because the
  // sort is stable, so equal data prints identically.
  std::stable_sort(entries.begin(), entries.end(), [](const auto* a, const auto* b) {
    const ProfileDuration& x = a->second.elapsed;
    const ProfileDuration& y = b->second.elapsed;
    if (x.seconds != y.seconds || x.nanos != y.nanos)
      return x.seconds != y.seconds ? x.seconds > y.seconds : x.nanos > y.nanos;
    return a->second.count > b->second.count;
  });
  lines.push_back("DURU_CALL_PROFILE top_calls:\n");
  for (std::size_t i = 0; i < entries.size() && i < 20; ++i)
    lines.push_back("  " + entries[i]->first + " count=" + std::to_string(entries[i]->second.count) +
                    " elapsed=" + seconds_text(entries[i]->second.elapsed) + "s\n");
  return lines;
}

}  // namespace duru
