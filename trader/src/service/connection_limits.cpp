// The process's descriptor limit.
#include "service/connection_limits.hpp"

#include <sys/resource.h>

namespace duru::trader {

// Reads the process's soft limit on open descriptors, answering UINT64_MAX when it is unlimited or
// cannot be read.
std::uint64_t process_descriptor_limit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
  return static_cast<std::uint64_t>(limit.rlim_cur);
}

}  // namespace duru::trader
