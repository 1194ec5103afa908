// The element methods of arrays: reading, writing, adding, removing, filling, slicing, concatenating,
// copying, joining and searching, with their messages.
#include <gtest/gtest.h>

#include "collections/array_script.hpp"

namespace duru::testing {
namespace {

// Runs each body after a line that sets a to 1, 2, 3 and compares x, or the error, with an
// expected text. Methods that change an array are checked by assigning a to x afterwards, and
// methods that return something by assigning the call itself. The tables cover element access,
// ranges and copies, joining and searching, and a separate test holds concat to its size limit.
struct Case {
  const char* body;      // runs after a = [1, 2, 3]
  const char* expected;  // the text of x, or the error
};

// The printed body leaves out the first line, which has to be added to repeat a failing case by
// hand.
void run_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases)
    EXPECT_EQ(run_array_script(std::string("a = array.from(1, 2, 3)\n") + c.body, {"x"}), c.expected) << c.body;
}

TEST(ArrayMethodsTest, ReadWriteAddRemove) {
  // Negative positions count from the end: -1 reads 3 and -4 is already outside. get, set and
  // remove outside the array give na and change nothing. insert also accepts the position just
  // past the end, so 3 appends while 4 is ignored, and -1 puts the value before the last element.
  // On an empty array pop and shift give na, but first and last are errors.
  run_cases({
      {"x = array.get(a, -1)\n", "x=3"},
      {"x = array.get(a, 3)\n", "x=na"},
      {"x = array.get(a, -4)\n", "x=na"},
      {"x = array.get(a, na)\n", "x=na"},
      {"x = array.get(a, 1.9)\n", "x=2"},
      {"x = a.get(index = 0)\n", "x=1"},
      {"x = array.set(a, 5, 9)\n", "x=na"},
      {"array.insert(a, 3, 9)\nx = a\n", "x=[1, 2, 3, 9]"},
      {"array.insert(a, -1, 9)\nx = a\n", "x=[1, 2, 9, 3]"},
      {"array.insert(a, 4, 9)\nx = a\n", "x=[1, 2, 3]"},
      {"x = array.remove(a, 0)\n", "x=1"},
      {"y = array.remove(a, -1)\nx = a\n", "x=[1, 2]"},
      {"x = array.remove(a, 3)\n", "x=na"},
      {"array.unshift(a, 0)\nx = a\n", "x=[0, 1, 2, 3]"},
      {"x = array.pop(a) + array.shift(a)\n", "x=4"},
      {"array.clear(a)\nx = array.pop(a)\n", "x=na"},
      {"array.clear(a)\nx = array.shift(a)\n", "x=na"},
      {"x = array.first(a) * 10 + array.last(a)\n", "x=13"},
      {"array.clear(a)\nx = array.first(a)\n", "error: array.first() requires a non-empty array"},
      {"array.clear(a)\nx = array.last(a)\n", "error: array.last() requires a non-empty array"},
      {"array.reverse(a)\nx = a\n", "x=[3, 2, 1]"},
      {"x = array.set(a, 0)\n", "error: array.set() expects value"},
      {"x = array.insert(a)\n", "error: array.insert() expects index"},
      {"x = array.push(a, na)\nx := a\n", "x=[1, 2, 3, na]"},
  });
}

TEST(ArrayMethodsTest, FillSliceConcatCopy) {
  // The end of a range is exclusive and defaults to the size: fill from 1 to 3 writes positions 1
  // and 2, and fill from 3 writes nothing. Bounds are cut to whole numbers, so -0.0 to 1.5 covers
  // position 0 alone, and negative bounds are errors here. concat changes its first array and
  // returns that same array, so a push to x also shows in a. It takes the second array as it was
  // before growing, so a.concat(a) ends at six elements. A copy, even of a slice, grows on its
  // own.
  run_cases({
      {"b = array.from(1, 2, 3, 4, 5)\narray.fill(b, 0, 1, 3)\nx = b\n", "x=[1, 0, 0, 4, 5]"},
      {"array.fill(a, 7)\nx = a\n", "x=[7, 7, 7]"},
      {"array.fill(a, 7, 3)\nx = a\n", "x=[1, 2, 3]"},
      {"array.fill(a, 7, -0.0, 1.5)\nx = a\n", "x=[7, 2, 3]"},
      {"x = array.fill(a, 7, 0, 4)\n", "error: array.fill() range is outside the array bounds"},
      {"x = array.fill(a, 7, -1)\n", "error: array.fill() range is outside the array bounds"},
      {"x = array.fill(a, 7, na)\n", "error: array.fill() range is outside the array bounds"},
      {"x = array.fill(a, 7, 2, 1)\n", "error: array.fill() index_from must not exceed index_to"},
      {"x = array.fill(a)\n", "error: array.fill() expects value"},
      {"x = array.slice(a, 1, 3)\n", "x=[2, 3]"},
      {"x = array.slice(a, 1)\n", "error: array.slice() expects index_to"},
      {"a.concat(a)\nx = a\n", "x=[1, 2, 3, 1, 2, 3]"},
      {"x = array.concat(a, array.from(4))\narray.push(x, 5)\nx := a\n", "x=[1, 2, 3, 4, 5]"},
      {"x = array.concat(a, 4)\n", "error: array.concat() requires an array id2"},
      {"x = array.copy(a)\narray.push(x, 4)\nx := a\n", "x=[1, 2, 3]"},
      {"x = array.copy(array.slice(a, 1, 2))\narray.push(x, 4)\n", "x=[2, 4]"},
  });
}

TEST(ArrayMethodsTest, ConcatStopsAtOneHundredThousandElements) {
  // 99990 + 10 lands exactly on the limit and is allowed; one element more is an error.
  const char* body = "a = array.new_float(99990, 0)\nb = array.new_float(10, 1)\narray.concat(a, b)\nx = array.size(a)\n";
  EXPECT_EQ(run_array_script(body, {"x"}), "x=100000");
  const char* over = "a = array.new_float(99990, 0)\nb = array.new_float(11, 1)\narray.concat(a, b)\n";
  EXPECT_EQ(run_array_script(over, {}), "error: array.concat() array is too large; maximum size is 100000");
  // The same two arrays without the concat give no error, which ties the message above to the
  // concat call.
  const char* unchanged = "a = array.new_float(99990, 0)\nb = array.new_float(11, 1)\n";
  EXPECT_EQ(run_array_script(unchanged, {}), "");
}

TEST(ArrayMethodsTest, JoinAndSearch) {
  // Without a separator the texts run together. Numbers below 0.001 or from 10000000 up take the
  // exponent form, so 0.00012 becomes 1.2E-4 and 10000000 becomes 1.0E7, while 0.001 and
  // 1234567.25 stay plain. na joins as NaN, but an na separator is an error and not the default.
  // In searches na matches na, at 1 from the front and 3 from the back, and the string "1" does
  // not match the number 1.
  run_cases({
      {"x = array.join(array.from(1, 2.5, na, \"x\"), \",\")\n", "x=\"1,2.5,NaN,x\""},
      {"x = array.join(array.from(0.5, -0.0, 1234567.25, 10000000, 0.00012, 123456789.5, -2e-7, 0.001, 1e300))\n",
       "x=\"0.5-01234567.251.0E71.2E-41.234567895E8-2.0E-70.0011.0E300\""},
      {"x = array.join(array.from(1.0 / 0, -1.0 / 0), \" \")\n", "x=\"inf -inf\""},
      {"x = array.join(array.new_float(0), \",\")\n", "x=\"\""},
      {"x = array.join(array.from(true))\n", "error: array.join() requires numeric or string elements"},
      {"x = array.join(a, na)\n", "error: array.join() separator must be a string"},
      {"x = array.join(a, 1)\n", "error: array.join() separator must be a string"},
      {"x = array.indexof(array.from(1, na, 2, na), na)\n", "x=1"},
      {"x = array.lastindexof(array.from(1, na, 2, na), na)\n", "x=3"},
      {"x = array.indexof(a, 4)\n", "x=-1"},
      {"x = array.includes(array.from(\"1\"), 1)\n", "x=false"},
      {"x = array.includes(array.from(\"1\"), \"1\")\n", "x=true"},
      {"x = array.indexof(a)\n", "error: array.indexof() expects value"},
  });
}

}  // namespace
}  // namespace duru::testing
