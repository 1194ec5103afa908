// duru_inspect run over scripts that keep arrays from bar to bar: history copies, var arrays and views.
#include <gtest/gtest.h>

#include <string>

#include "../tools/run_view.hpp"

namespace {

std::string run_view(const std::string& script, const std::string& options) {
  const char* candles =
      "1704067200000,10,12,8,11,100\n"
      "1704153600000,11,13,10,12,100\n"
      "1704240000000,12,12.5,9,9.5,100\n";
  return duru::testing::run_view(script, candles, options);
}

TEST(ArrayRunViewTest, ArraysAcrossBars) {
  struct Case {
    const char* script;
    const char* vars;
    const char* expected;
  };
  const Case cases[] = {
      // A var array grows; its history keeps each bar's elements.
      {"var a = array.new_float(0)\narray.push(a, close)\nn = array.size(a)\nh = array.join(a[1], \";\")\n"
       "s = array.sum(a)\n",
       "n,h,s",
       "{\"n\":1.0,\"h\":null,\"s\":11.0}\n{\"n\":2.0,\"h\":\"11\",\"s\":23.0}\n"
       "{\"n\":3.0,\"h\":\"11;12\",\"s\":32.5}\n"},
      // An array made on every bar is new each bar; its history is the previous bar's.
      {"a = array.from(close, open)\narray.sort(a)\nlo = array.get(a, 0)\np = array.get(a[1], 0)\n", "lo,p",
       "{\"lo\":10.0,\"p\":null}\n{\"lo\":11.0,\"p\":10.0}\n{\"lo\":9.5,\"p\":11.0}\n"},
      // Views cut on the first bar keep writing into the var array on later bars.
      {"var a = array.from(0, 100)\nvar s = array.slice(a, 0, 1)\narray.push(s, bar_index)\n"
       "j = array.join(a, \",\")\n",
       "j", "{\"j\":\"0,0,100\"}\n{\"j\":\"0,0,1,100\"}\n{\"j\":\"0,0,1,2,100\"}\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(run_view(std::string("//@version=5\nindicator(\"t\")\n") + c.script, std::string("--vars ") + c.vars),
              std::string(c.expected) + "rc=0")
        << c.script;
}

TEST(ArrayRunViewTest, ChangingAHistoryCopyStopsTheRun) {
  EXPECT_EQ(run_view("//@version=5\nindicator(\"t\")\nvar a = array.from(1)\nn = array.size(a)\n"
                     "if bar_index == 1\n    array.push(a[1], 2)\n",
                     "--vars n"),
            "{\"n\":1.0}\nerror: Cannot modify the elements of a historical array; use array.copy() first\nrc=1");
}

}  // namespace
