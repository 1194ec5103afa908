// Array construction, the function and method forms, calls on values that are not arrays, and array.set
// with its in-place form.
#include <gtest/gtest.h>

#include "collections/array_script.hpp"

namespace duru::testing {
namespace {

// Runs short scripts with run_array_script and compares the text of x, or the error, with an
// expected string. The tables cover how arguments are matched to positions and names, what calls
// answer when the array is na, and array.set whose value is array.get plus a delta. The last test
// needs a second bar, because a history copy of the array exists only from then on.
struct Case {
  const char* body;
  const char* expected;  // the text of x, or the error
};

// Every body is a separate run with its own engine, so cases may reuse names. A failing row is
// identified by its printed body.
void run_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(run_array_script(c.body, {"x"}), c.expected) << c.body;
}

TEST(ArrayConstructionTest, NewAndFrom) {
  // Slot 0 is the size and slot 1 the initial value, which is na when left out. The size is cut to
  // a whole number, so 2.9 gives two elements, and a negative or na size gives an empty array. A
  // third positional argument is ignored without being evaluated, or undefined_f() would fail the
  // run. With size = 1 after three positional values, the order and count error comes ahead of the
  // duplicate one.
  run_cases({
      {"x = array.new_float(3)\n", "x=[na, na, na]"},
      {"x = array.new<int>(2, 5)\n", "x=[5, 5]"},
      {"x = array.new_bool()\n", "x=[]"},
      {"x = array.new_float(-4)\n", "x=[]"},
      {"x = array.new_float(na)\n", "x=[]"},
      {"x = array.new_float(2.9)\n", "x=[na, na]"},
      {"x = array.new_string(1, \"s\")\n", "x=[\"s\"]"},
      {"x = array.new(size = 2, initial_value = 1)\n", "x=[1, 1]"},
      {"x = array.new(2, initial_value = 1)\n", "x=[1, 1]"},
      {"x = array.new(initial_value = 1, size = 2)\n", "x=[1, 1]"},
      {"x = array.new(2, 1, undefined_f())\n", "x=[1, 1]"},
      {"x = array.new(initial_value = 1, 2)\n", "error: array.new: invalid positional argument order/count"},
      {"x = array.new(1, 2, 3, size = 1)\n", "error: array.new: invalid positional argument order/count"},
      {"x = array.new(size = 2, size = 3)\n", "error: array.new: duplicate argument slot 0"},
      {"x = array.new(2, size = 3)\n", "error: array.new: duplicate argument slot 0"},
      {"x = array.new(1, 2, initial_value = 3)\n", "error: array.new: duplicate argument slot 1"},
      {"x = array.new(length = 2)\n", "error: array.new: unknown argument length"},
      {"x = array.new_float(\"a\")\n", "error: failed to coerce string to number: invalid float literal"},
      {"x = array.from(1, \"a\", na, true)\n", "x=[1, \"a\", na, true]"},
      {"x = array.from()\n", "x=[]"},
  });
}

TEST(ArrayConstructionTest, FunctionAndMethodForms) {
  // In the method form the receiver is the array, so a.push(3) needs just the value. In the
  // function form the array is the first position or a name, and names may come in any order:
  // concat with id2 before id1 still appends b to a. An unsupported method is reported with
  // different words in the two forms.
  run_cases({
      {"a = array.from(1, 2)\na.push(3)\nx = a.size()\n", "x=3"},
      {"a = array.from(1, 2)\narray.push(a, value = 3)\nx = a\n", "x=[1, 2, 3]"},
      {"a = array.from(1, 2)\narray.push(id = a, value = 3)\nx = a\n", "x=[1, 2, 3]"},
      // The function form skips one positional argument also when the array is given by name.
      {"a = array.from(1, 2)\narray.push(id = a, 3)\nx = a\n", "error: array.push() expects value"},
      {"a = array.from(1, 2)\nb = array.from(3)\nx = array.concat(id2 = b, id1 = a)\n", "x=[1, 2, 3]"},
      {"x = array.push()\n", "error: array.push() expects an array"},
      {"a = array.from(1)\nx = array.get(a)\n", "error: array.get() expects index"},
      {"a = array.from(1)\nx = a.every(1)\n", "error: unsupported array method call: every"},
      {"a = array.from(1)\nx = array.every(a)\n", "error: unsupported function call: array.every"},
  });
}

TEST(ArrayConstructionTest, CallsOnValuesThatAreNotArrays) {
  // A variable declared as an array but holding na answers as if empty: size 0, searches -1,
  // includes false, and na for the rest. push does not evaluate its value in that case, or
  // undefined_f() would end the run with an error.
  run_cases({
      {"float[] a = na\nx = array.size(a)\n", "x=0"},
      {"float[] a = na\nx = array.indexof(a, 1)\n", "x=-1"},
      {"float[] a = na\nx = array.lastindexof(a, 1)\n", "x=-1"},
      {"float[] a = na\nx = array.includes(a, 1)\n", "x=false"},
      {"float[] a = na\nx = array.get(a, 0)\n", "x=na"},
      {"float[] a = na\nx = array.push(a, undefined_f())\n", "x=na"},
      {"float[] a = na\nx = array.set(a, 0, 1)\n", "x=na"},
  });
}

TEST(ArrayConstructionTest, SetAndTheInPlaceAdd) {
  // The expected values are those of a get, an add and a set done one after the other. With i = 1
  // the delta 2 * -3 turns 2 into -4. With i = 0 and j = 1 the positions differ, so element 0
  // becomes 2 + 1 = 3. The literal 0.9999999999999 is cut to 0, so element 1 becomes 1 + 10 = 11,
  // while 1.0000000000001 is cut to 1 and gives 2 + 10 = 12. Positions outside the array, or na,
  // change nothing.
  run_cases({
      {"x = array.from(1, 2, 3)\narray.set(x, -1, 7)\n", "x=[1, 2, 7]"},
      {"x = array.from(1, 2, 3)\narray.set(x, 10, 7)\narray.set(x, na, 7)\narray.set(x, -4, 7)\n", "x=[1, 2, 3]"},
      {"x = array.from(1, 2, 3)\narray.set(x, 1.9, 7)\n", "x=[1, 7, 3]"},
      // In place: a second reference sees the change; na elements stay na; a na delta makes the element na.
      {"a = array.from(1, na)\nx = a\narray.set(a, 0, array.get(a, 0) + 2)\narray.set(a, 1, array.get(a, 1) + 2)\n",
       "x=[3, na]"},
      {"x = array.from(1, 2)\nfloat y = na\narray.set(x, 0, array.get(x, 0) + y)\n", "x=[na, 2]"},
      {"x = array.from(1, 2)\ni = 1\narray.set(x, i, array.get(x, i) + 2 * -3)\n", "x=[1, -4]"},
      {"x = array.from(true, \"s\")\narray.set(x, 0, array.get(x, 0) + 1)\narray.set(x, 1, array.get(x, 1) + 1)\n",
       "x=[2, \"s1\"]"},
      {"f() => 3\nx = array.from(1, 2)\narray.set(x, 0, array.get(x, 0) + f())\n", "x=[4, 2]"},
      {"x = array.from(1, 2)\ni = 0\nj = 1\narray.set(x, i, array.get(x, j) + 1)\n", "x=[3, 2]"},
      // Number-literal positions are the same only when they truncate to the same element.
      {"x = array.from(1, 2)\narray.set(x, 1, array.get(x, 0.9999999999999) + 10)\n", "x=[1, 11]"},
      {"x = array.from(1, 2)\narray.set(x, 1, array.get(x, 1.0000000000001) + 10)\n", "x=[1, 12]"},
      // A name that holds no array never becomes one.
      {"x = 5.0\narray.set(x, 0, array.get(x, 0) + 1)\n", "x=5"},
      {"float[] x = na\narray.set(x, 0, array.get(x, 0) + 1)\n", "x=na"},
      {"array.set(x, 0, array.get(x, 0) + 1)\n", "x=-"},
  });
}

TEST(ArrayConstructionTest, InPlaceAddOnHistoryFails) {
  // On the first bar a[1] has no earlier array to give, so the write waits for bar_index 1, and
  // the run is given two bars to reach it. No names are needed because the error is the whole
  // result.
  EXPECT_EQ(run_array_script("var a = array.from(1)\nh = a[1]\nif bar_index == 1\n    array.set(h, 0, array.get(h, 0) + 1)\n",
                             {}, 2),
            "error: Cannot modify the elements of a historical array; use array.copy() first");
}

}  // namespace
}  // namespace duru::testing
