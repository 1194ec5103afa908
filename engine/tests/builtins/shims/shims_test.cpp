// The user-type constructor, array.from and the built-in stand-ins for script-library functions.
#include "builtins/shims/library_shims.hpp"
#include "builtins/shims/type_constructor.hpp"

#include <gtest/gtest.h>

#include "../../interpreter/call_harness.hpp"
#include "interpreter/builtin_name_index.hpp"
#include "setup/builtin_library.hpp"

namespace duru {
namespace {

// Runs the body as a version 5 script for one bar with the built-in library loaded. The result
// lists the requested names as `name=value` in the order given, separated by spaces; a name
// without a value prints as `-`, and a failed run gives the error text instead.
std::string run(const std::string& body, const std::vector<std::string>& names) {
  testing::CallHarness h("//@version=5\n" + body, &builtin_library());
  return h.run_bars(1, names);
}

// Arguments are applied over the field defaults: positional ones by field order, named ones by
// name, with the last write to a field winning. Without a default, a float field starts as na and
// a bool field as false. Unknown names and surplus positional values are ignored, but a void
// argument is still an error.
TEST(Shims, TypeConstructor) {
  const char* type = "type Point\n    int x = 0\n    float y\n    bool flag\n";
  const std::pair<const char*, const char*> cases[] = {
      {"p = Point.new()", "p=Point{x=0.0, y=na, flag=false}"},
      {"p = Point.new(1, 2)", "p=Point{x=1.0, y=2.0, flag=false}"},
      {"p = Point.new(y = 5)", "p=Point{x=0.0, y=5.0, flag=false}"},
      {"p = Point.new(5, x = 7)", "p=Point{x=7.0, y=na, flag=false}"},  // the 5 is dropped
      {"p = Point.new(x = 1, x = 2)", "p=Point{x=2.0, y=na, flag=false}"},
      {"p = Point.new(z = 1)", "p=Point{x=0.0, y=na, flag=false}"},
      {"p = Point.new(1, 2, true, 9)", "p=Point{x=1.0, y=2.0, flag=true}"},
      {"p = Point.new(log.info(\"v\"))", "error: cannot use void as a value"},
  };
  for (const auto& [body, expected] : cases) EXPECT_EQ(run(std::string(type) + body, {"p"}), expected) << body;
  // A default may be an expression over bar data: `close` yields 10.0, the close of the harness's
  // bar.
  EXPECT_EQ(run("type T\n    float v = close\n    string s = \"t\"\np = T.new()", {"p"}), "p=T{v=10.0, s=\"t\"}");
}

TEST(Shims, ArrayFrom) {
  EXPECT_EQ(run("a = array.from(1, 2, 3)", {"a"}), "a=[1.0, 2.0, 3.0]");
  EXPECT_EQ(run("a = array.from()", {"a"}), "a=[]");
  // A named argument still becomes an element, in its written place, and element types may be
  // mixed.
  EXPECT_EQ(run("a = array.from(x = 1, \"s\")", {"a"}), "a=[1.0, \"s\"]");
  EXPECT_EQ(run("a = array.from(1, log.info(\"v\"))", {"a"}), "error: cannot use void as a value");
}

// The match is on the exact, case-sensitive name, so neither `Ta` nor a longer name such as
// `math2` counts as a namespace.
TEST(Shims, BuiltinNamespaces) {
  for (const char* name : {"ta", "alert", "indicator", "timeframe"}) EXPECT_TRUE(is_builtin_namespace(name)) << name;
  for (const char* name : {"trLib", "Ta", "math2", ""}) EXPECT_FALSE(is_builtin_namespace(name)) << name;
}

// Clearing happens in place: after `b = a`, emptying `a` empties `b` too. When the target holds na
// there is nothing to clear, so a new empty array is stored into the variable or field. That is
// why the argument must be assignable, and why `a[1]` is rejected.
TEST(Shims, CleanArr) {
  // In the rows that expect `b=-` the script does not define `b`.
  const std::pair<const char*, const char*> cases[] = {
      {"a = array.from(1, 2)\nb = a\ntrLib.cleanarr(a)", "a=[] b=[]"},
      {"a = na\ntrLib.cleanarr(a)", "a=[] b=-"},
      {"type H\n    float[] xs\nh = H.new(array.from(1))\ntrLib.cleanarr(h.xs)\na = h.xs", "a=[] b=-"},
      {"type H\n    float xs\nh = H.new()\ntrLib.cleanarr(h.xs)\na = h.xs", "a=[] b=-"},
      {"a = array.from(1)\ntrLib.cleanarr(a[1])", "error: array mutation requires an assignable target"},
      {"trLib.cleanarr()", "error: trLib.cleanarr() expects an array"},
  };
  for (const auto& [body, expected] : cases) EXPECT_EQ(run(body, {"a", "b"}), expected) << body;
}

TEST(Shims, NaRequestsAndPvsra) {
  EXPECT_EQ(run("[v, f, a, b, c] = trLib.calcPvsra(close, volume)", {"v", "f", "a", "b", "c"}),
            "v=na f=false a=0.0 b=0.0 c=0.0");
  EXPECT_EQ(run("x = request.earnings(\"X\", earnings.actual)", {"x"}), "x=na");
  EXPECT_EQ(run("x = trLib.getPvsraFlagByColor(color.red)", {"x"}), "x=na");
  // The arguments are still evaluated even though the answer is a fixed na, so an error inside
  // them surfaces.
  EXPECT_EQ(run("x = request.dividends(undefined_f())", {"x"}), "error: unsupported function call: undefined_f");
}

}  // namespace
}  // namespace duru
