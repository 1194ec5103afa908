// The program's operator new: blocks of megabytes start on a huge page.
//
// A backtest of a million bars keeps a few lists of tens of megabytes (the candles, the equity curve's
// figures, the closed trades as they grow). The general allocator places such a block a few bytes past a
// page boundary, so even when the block is advised onto huge pages its first 2 MiB are faulted in one
// 4 KiB page at a time. Here those blocks start on a 2 MiB boundary instead. Every block, large or small,
// comes from the C allocator and goes back to it through std::free.
#include <cstdlib>
#include <new>

#include "support/huge_pages.hpp"

namespace {

constexpr std::size_t kLargeBlockBytes = std::size_t{2} << 20;

void* allocate(std::size_t size) {
  if (size >= kLargeBlockBytes) {
    // A block that cannot be aligned is still served by the general allocator.
    if (void* block = duru::allocate_on_huge_pages(size)) return block;
  }
  return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

// As the standard one: the new-handler is called until it gives up, then std::bad_alloc is thrown.
void* operator new(std::size_t size) {
  for (;;) {
    if (void* block = allocate(size)) return block;
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

void* operator new[](std::size_t size) { return ::operator new(size); }

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return ::operator new(size);
  } catch (...) {
    return nullptr;
  }
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return ::operator new(size, std::nothrow);
}

// Every block above came from the C allocator, so every form of delete gives it back there; the forms with
// an alignment are left to the library, which pairs them with its own.
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
