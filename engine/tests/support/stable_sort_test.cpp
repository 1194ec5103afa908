// The stable merge sort: agrees with std::stable_sort under a strict weak order, and finishes with every
// element kept under a comparison that is not one.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "support/stable_sort.hpp"

namespace duru {
namespace {

TEST(StableSortTest, AgreesWithTheStandardStableSort) {
  std::mt19937 random(7);
  for (std::size_t n : {0u, 1u, 2u, 3u, 5u, 16u, 17u, 100u, 1000u}) {
    // Pairs (key, original position): few distinct keys, so ties are common.
    std::vector<std::pair<int, std::size_t>> items;
    for (std::size_t i = 0; i < n; ++i) items.emplace_back(static_cast<int>(random() % 5), i);
    auto expected = items;
    auto by_key = [](const auto& a, const auto& b) { return a.first < b.first; };
    std::stable_sort(expected.begin(), expected.end(), by_key);
    stable_merge_sort(items, by_key);
    EXPECT_EQ(items, expected) << n;
  }
}

TEST(StableSortTest, InconsistentComparisonsKeepEveryElement) {
  std::mt19937 random(11);
  for (std::size_t n : {2u, 7u, 64u, 513u}) {
    std::vector<int> items(n);
    for (std::size_t i = 0; i < n; ++i) items[i] = static_cast<int>(i);
    // Answers at random: no order at all.
    stable_merge_sort(items, [&](int, int) { return random() % 2 == 0; });
    std::vector<int> sorted = items;
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(sorted[i], static_cast<int>(i)) << n;
  }
}

}  // namespace
}  // namespace duru
