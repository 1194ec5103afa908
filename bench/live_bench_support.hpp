// What the live-session benchmarks share: the generated hourly walk laid out one minute apart, and the
// process's resident set.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "../examples/candle_generator.hpp"

namespace duru::bench {

inline std::vector<Candle> minute_bars(std::size_t count) {
  std::vector<Candle> bars = examples::generate_candles(count);
  for (std::size_t i = 0; i < bars.size(); ++i) bars[i].time = bars[0].time + static_cast<std::int64_t>(i) * 60000;
  return bars;
}

// The process's resident set in KiB, from /proc/self/status; 0 when it cannot be read.
inline double resident_kib() {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  double kib = 0;
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, "VmRSS:", 6) == 0) kib = std::strtod(line + 6, nullptr);
  std::fclose(f);
  return kib;
}

}  // namespace duru::bench
