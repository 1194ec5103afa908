// Large buffers backed by huge pages where the system offers them.
#pragma once

#include <cstddef>

namespace duru {

// Asks the system to back the whole 2 MiB pages inside [data, data + bytes) with huge pages when they are
// first touched: a buffer of a million bars then costs a few hundred page faults instead of tens of
// thousands. Advice only, for memory not yet written: nothing changes where the system has no such pages or
// refuses, and the contents are never affected.
void advise_huge_pages(const void* data, std::size_t bytes);

}  // namespace duru
