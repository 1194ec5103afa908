// Huge-page advice for large buffers.
#include "support/huge_pages.hpp"

#include <cstdint>
#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace duru {

namespace {

constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

}  // namespace

void advise_huge_pages(const void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kHugePage = kHugePageBytes;
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  if (bytes < kHugePage || start > UINTPTR_MAX - bytes) return;
  const std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (start + bytes) & ~(kHugePage - 1);
  if (last <= first) return;
  // A refusal (no transparent huge pages, an older kernel) leaves the buffer on ordinary pages.
  (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

void* allocate_on_huge_pages(std::size_t bytes) {
  // The size is rounded up to whole huge pages (aligned_alloc wants a multiple of the alignment, and the
  // block's last page can then be a huge one too); only the pages written ever take memory.
  if (bytes == 0 || bytes > SIZE_MAX - kHugePageBytes) return nullptr;
  const std::size_t rounded = (bytes + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
  void* block = std::aligned_alloc(kHugePageBytes, rounded);
  if (block != nullptr) advise_huge_pages(block, rounded);
  return block;
}

}  // namespace duru
