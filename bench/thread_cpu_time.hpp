// Benchmark support: the CPU time of the calling thread, so that a measured loop is not charged for the time
// other processes on a busy machine take.
#pragma once

#include <ctime>

namespace duru::bench {

inline double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace duru::bench
