// Copy-on-write of element lists: snapshots and history copies share the list until one side changes it.
#include <gtest/gtest.h>

#include "collections/array_access.hpp"
#include "values/array_value.hpp"

namespace duru {
namespace {

// Checks when copies of an array share one element list and when a write separates them. Writes go
// through ArrayWriteView::take, which refuses a historical copy, and the sizes seen through the
// other values show whom a change has reached. The second test does the same for an array that has
// a slice, where the snapshots stay tied to the same storage.
Value numbers(std::initializer_list<double> list) {
  std::vector<Value> items;
  for (double d : list) items.push_back(Value::number(d));
  return make_array_value(std::move(items));
}

// For a slice this is the slice's own length, not the length of the array it was cut from.
std::size_t visible_size(const Value& v) { return array_elements_ref(v.array()).size(); }

TEST(ArrayAccessTest, CopiesShareTheListUntilAChange) {
  Value live = numbers({1, 2});
  Value history = snapshot_historical_array(live);
  Value kept = snapshot_array_value(live);
  EXPECT_TRUE(history.array().items.shares_list_with(live.array().items));
  EXPECT_TRUE(kept.array().items.shares_list_with(live.array().items));
  EXPECT_TRUE(history.array().historical);
  EXPECT_FALSE(kept.array().historical);
  {
    // The enclosing braces end the write view before the lists are compared.
    auto view = ArrayWriteView::take(live.array());
    ASSERT_TRUE(view.ok());
    view->items().push_back(Value::number(3));
  }
  EXPECT_FALSE(history.array().items.shares_list_with(live.array().items));
  EXPECT_EQ(visible_size(live), 3u);
  EXPECT_EQ(visible_size(history), 2u);
  EXPECT_EQ(visible_size(kept), 2u);
  // The per-bar snapshot changes alone, too.
  {
    // kept and history still shared the old list at this point, so clearing kept must leave
    // history with its two elements.
    auto view = ArrayWriteView::take(kept.array());
    ASSERT_TRUE(view.ok());
    view->items().clear();
  }
  EXPECT_EQ(visible_size(kept), 0u);
  EXPECT_EQ(visible_size(history), 2u);
  EXPECT_EQ(visible_size(live), 3u);
  // The historical copy is refused even though it no longer shares its list with either of the
  // others.
  EXPECT_FALSE(ArrayWriteView::take(history.array()).ok());
}

TEST(ArrayAccessTest, SnapshotsOfArraysWithViewsKeepTheirStorage) {
  Value root = numbers({1, 2, 3});
  auto view = make_array_slice(root, 0, 2);
  ASSERT_TRUE(view.ok());
  Value kept = snapshot_array_value(root);
  // Once a slice exists, the snapshot of the root is the same payload and not a copy.
  EXPECT_EQ(kept.payload_identity(), root.payload_identity());
  Value kept_view = snapshot_array_value(*view);
  EXPECT_NE(kept_view.payload_identity(), view->payload_identity());
  auto w = ArrayWriteView::take(kept_view.array());
  ASSERT_TRUE(w.ok());
  w->items().push_back(Value::number(9));
  // Ends the write before the sizes are read. The push through the copied slice grows the root
  // from 3 to 4 and that slice from 2 to 3.
  w->release();
  EXPECT_EQ(visible_size(root), 4u);
  EXPECT_EQ(visible_size(kept_view), 3u);
  EXPECT_EQ(visible_size(*view), 2u);  // its own length cell did not change
}

}  // namespace
}  // namespace duru
