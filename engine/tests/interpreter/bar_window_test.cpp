// The bar window: absolute indices that never shift, the newest bar always kept, bounded storage.
#include "interpreter/bar_window.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace duru {
namespace {

TEST(BarWindow, IndicesStayWhileTheOldestAreForgotten) {
  BarWindow<int> w(std::vector<int>{0, 1, 2});
  for (int i = 3; i < 100; ++i) {
    w.push_back(i);
    w.forget_before(w.size() - 10);
    // Storage never holds more than twice the kept bars plus one.
    EXPECT_LE(w.stored(), 21u) << i;
  }
  EXPECT_EQ(w.size(), 100u);
  EXPECT_EQ(w.first_index(), 90u);
  for (std::size_t i = 90; i < 100; ++i) EXPECT_EQ(w[i], static_cast<int>(i));
  EXPECT_EQ(std::vector<int>(w.begin(), w.end()), (std::vector<int>{90, 91, 92, 93, 94, 95, 96, 97, 98, 99}));
  EXPECT_EQ(w.back(), 99);

  // Forgetting never moves back, and never drops the newest bar.
  w.forget_before(50);
  EXPECT_EQ(w.first_index(), 90u);
  w.forget_before(1000);
  EXPECT_EQ(w.first_index(), 99u);
  EXPECT_EQ(w.kept().size(), 1u);
  EXPECT_EQ(w[99], 99);

  // A window restarted at a bar index counts from there.
  w.start_at(500);
  EXPECT_TRUE(w.empty());
  EXPECT_EQ(w.size(), 500u);
  w.push_back(7);
  EXPECT_EQ(w[500], 7);
  EXPECT_EQ(w.first_index(), 500u);
  w.clear();
  EXPECT_EQ(w.size(), 0u);
}

}  // namespace
}  // namespace duru
