// Large buffers backed by huge pages where the system offers them.
#pragma once

#include <cstddef>
#include <vector>

namespace duru {

// Asks the system to back the whole 2 MiB pages inside [data, data + bytes) with huge pages when they are
// first touched: a buffer of a million bars then costs a few hundred page faults instead of tens of
// thousands. Advice only, for memory not yet written: nothing changes where the system has no such pages or
// refuses, and the contents are never affected.
void advise_huge_pages(const void* data, std::size_t bytes);

// A block of at least `bytes` that starts on a 2 MiB boundary, advised onto huge pages before anything is
// written to it, so that its first pages are huge ones too (a block from the general allocator starts a few
// bytes into a page, which leaves up to 2 MiB of its head on small pages); null when there is no memory for
// it. It is given back with std::free. Meant for blocks of megabytes: a smaller one costs a whole huge page.
void* allocate_on_huge_pages(std::size_t bytes);

// The capacity a full list of `capacity` elements of `element_bytes` grows to: twice as many, except that a
// list that has outgrown kSmallListBytes goes straight to a whole huge page. Every step below 2 MiB is fresh
// memory faulted in 4 KiB at a time (a growing list never fits in the blocks it left behind), so the steps
// from 64 KiB up to 2 MiB would cost hundreds of page faults, where the huge page costs one (in a program
// whose blocks of 2 MiB start on one). A list that never fills kSmallListBytes stays below twice that.
inline constexpr std::size_t kSmallListBytes = std::size_t{64} << 10;
inline constexpr std::size_t kHugePageListBytes = std::size_t{2} << 20;

constexpr std::size_t grown_list_capacity(std::size_t capacity, std::size_t element_bytes) {
  if (capacity < 16) return 16;
  const std::size_t doubled = capacity * 2;
  if (capacity * element_bytes >= kSmallListBytes && doubled * element_bytes < kHugePageListBytes)
    return (kHugePageListBytes + element_bytes - 1) / element_bytes;
  return doubled;
}

// Room for one more element of a list that grows without a known end: when it is full, its elements move to
// larger storage (grown_list_capacity) that was advised onto huge pages before they were written, so a list
// of megabytes grows through a few page faults instead of one per 4 KiB page.
template <class T>
void make_room_on_huge_pages(std::vector<T>& list) {
  if (list.size() < list.capacity()) return;
  std::vector<T> larger;
  larger.reserve(grown_list_capacity(list.capacity(), sizeof(T)));
  advise_huge_pages(larger.data(), larger.capacity() * sizeof(T));
  for (T& item : list) larger.push_back(std::move(item));
  list.swap(larger);
}

}  // namespace duru
