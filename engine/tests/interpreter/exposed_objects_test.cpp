// The list of objects whose array fields may have gained a holder: each object listed once, and let go of
// once nothing else holds it, also when only another listed object held it.
#include "interpreter/exposed_objects.hpp"

#include <gtest/gtest.h>

namespace duru {
namespace {

TEST(ExposedObjectsTest, ListsOnceAndLetsGoOfWhatOnlyItHolds) {
  ExposedObjects list;
  Value inner = new_object_value("T", Rc<FieldTable>::make());
  auto fields = Rc<FieldTable>::make();
  fields->set("q", inner);
  Value outer = new_object_value("U", std::move(fields));
  list.note(inner.object());
  list.note(outer.object());
  list.note(inner.object());
  EXPECT_EQ(list.size(), 2u);

  // Held by outer's field: kept while outer is held.
  inner = Value::na();
  list.drop_unheld();
  EXPECT_EQ(list.size(), 2u);
  // Letting go of outer leaves inner held by the list alone.
  outer = Value::na();
  list.drop_unheld();
  EXPECT_TRUE(list.empty());

  // An unlisted object is listed again when noted again.
  Value again = new_object_value("T", Rc<FieldTable>::make());
  list.note(again.object());
  list.clear();
  EXPECT_FALSE(again.object().exposure_listed);
  list.note(again.object());
  EXPECT_EQ(list.size(), 1u);
}

}  // namespace
}  // namespace duru
