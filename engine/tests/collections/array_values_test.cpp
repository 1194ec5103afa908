// Array values: shared references, slice views and their chains, history copies across bars.
#include <gtest/gtest.h>

#include "collections/array_script.hpp"

namespace duru::testing {
namespace {

struct Case {
  const char* body;
  std::vector<std::string> names;
  const char* expected;
  int bars = 1;
};

void run_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(run_array_script(c.body, c.names, c.bars), c.expected) << c.body;
}

const char* kParentAndView = "a = array.from(1, 2, 3, 4, 5)\ns = array.slice(a, 1, 3)\n";

TEST(ArrayValuesTest, ViewsShareTheirParentsElements) {
  auto with_view = [](const char* rest) { return std::string(kParentAndView) + rest; };
  const std::string push = with_view("array.push(s, 9)\n");
  const std::string pop = with_view("array.push(s, 9)\narray.pop(s)\n");
  const std::string set = with_view("array.set(s, 0, 7)\ng = array.get(a, 1)\n");
  const std::string nested = with_view("v = array.slice(s, 1, 2)\narray.push(v, 8)\n");
  const std::string front = with_view("array.insert(a, 0, 0)\n");
  const std::string shared = "a = array.from(1)\nb = a\narray.push(b, 2)\n";
  const std::string whole = "a = array.from(1, 2)\ns = array.slice(a, 0, array.size(a))\n";
  const std::string sort_view = "a = array.from(5, 3, 1, 4)\ns = array.slice(a, 1, 4)\narray.sort(s)\n";
  run_cases({
      {push.c_str(), {"a", "s"}, "a=[1, 2, 3, 9, 4, 5] s=[2, 3, 9]"},
      {pop.c_str(), {"a", "s"}, "a=[1, 2, 3, 4, 5] s=[2, 3]"},
      {set.c_str(), {"g", "s"}, "g=7 s=[7, 3]"},
      {nested.c_str(), {"a", "s", "v"}, "a=[1, 2, 3, 8, 4, 5] s=[2, 3, 8] v=[3, 8]"},
      {front.c_str(), {"a", "s"}, "a=[0, 1, 2, 3, 4, 5] s=[1, 2]"},
      {shared.c_str(), {"a"}, "a=[1, 2]"},
      {whole.c_str(), {"s"}, "s=[1, 2]"},
      {sort_view.c_str(), {"a", "s"}, "a=[5, 1, 3, 4] s=[1, 3, 4]"},
  });
}

TEST(ArrayValuesTest, ViewsWhoseWindowNoLongerFits) {
  const std::string read = std::string(kParentAndView) + "array.clear(a)\nn = array.size(s)\n";
  const std::string push = std::string(kParentAndView) + "array.clear(a)\narray.push(s, 1)\n";
  const std::string slice = std::string(kParentAndView) + "array.clear(a)\nt = array.slice(s, 0, 1)\n";
  const std::string shorter = std::string(kParentAndView) + "array.pop(a)\narray.pop(a)\narray.pop(a)\n";
  run_cases({
      {read.c_str(), {"n", "s"}, "n=0 s=[]"},
      {push.c_str(), {}, "error: Slice is out of bounds of the parent array"},
      {slice.c_str(), {}, "error: Slice is out of bounds of the parent array"},
      {shorter.c_str(), {"s"}, "s=[2]"},
  });
}

TEST(ArrayValuesTest, SliceBounds) {
  const char* message = "error: array.slice() requires 0 <= index_from < index_to <= array size";
  for (const char* call : {"array.slice(a, 0, 0)", "array.slice(a, 1.5, 3)", "array.slice(a, 0, na)",
                           "array.slice(a, -1, 2)", "array.slice(a, 0, 4)", "array.slice(a, 2, 1)"})
    EXPECT_EQ(run_array_script(std::string("a = array.from(1, 2, 3)\ns = ") + call + "\n", {}), message) << call;
}

TEST(ArrayValuesTest, HistoryCopiesAcrossBars) {
  run_cases({
      // The history keeps each bar's elements; the live array goes on changing.
      {"var a = array.new_float(0)\narray.push(a, close)\nh = a[1]\n", {"a", "h"}, "a=[10, 11, 12] h=[10, 11]", 3},
      // A varip array keeps its elements from bar to bar as well, and its history is copied the same way.
      {"varip a = array.new_float(0)\narray.push(a, close)\nh = a[1]\n", {"a", "h"}, "a=[10, 11, 12] h=[10, 11]", 3},
      // History copies refuse changes, before the arguments are evaluated; copies of them do not.
      {"var a = array.from(1)\nh = a[1]\narray.push(h, 1)\n", {}, "error: " "Cannot modify the elements of a "
       "historical array; use array.copy() first", 2},
      {"var a = array.from(1)\narray.push(a[1], undefined_f())\n", {}, "error: Cannot modify the elements of a "
       "historical array; use array.copy() first", 2},
      {"var a = array.from(1)\nh = a[1]\narray.set(h, 0, 5)\n", {}, "error: Cannot modify the elements of a "
       "historical array; use array.copy() first", 2},
      {"var a = array.from(1)\nh = a[1]\nt = array.slice(h, 0, 1)\narray.push(t, 5)\n", {},
       "error: Cannot modify the elements of a historical array; use array.copy() first", 2},
      {"var a = array.from(1)\nc = array.copy(a[1])\narray.push(c, 2)\ng = array.get(a[1], 0)\n", {"c", "g"},
       "c=[1, 2] g=1", 2},
      // A history copy of a view reads its root's current elements within its old window.
      {"var a = array.from(1, 2, 3)\nvar s = array.slice(a, 0, 2)\nif bar_index == 1\n    array.set(a, 0, 9)\n"
       "h = s[1]\n", {"h"}, "h=[9, 2]", 2},
      // Views made on an earlier bar stay attached to the storage later changes go to.
      {"var a = array.from(1, 2, 3)\nvar s = array.slice(a, 0, 1)\narray.push(s, 0)\n", {"a", "s"},
       "a=[1, 0, 0, 0, 2, 3] s=[1, 0, 0, 0]", 3},
  });
}

}  // namespace
}  // namespace duru::testing
