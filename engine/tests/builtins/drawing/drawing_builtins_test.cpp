// Drawing handles, box coordinates, display-only calls and methods on handles.
#include "builtins/drawing/drawing_builtins.hpp"

#include <gtest/gtest.h>

#include "../../interpreter/call_harness.hpp"
#include "setup/builtin_library.hpp"

namespace duru {
namespace {

// Each call builds a fresh engine and runs one bar, so drawing ids start again at 0. A failing
// script yields its "error: ..." text in place of the variables.
std::string run(const std::string& body, const std::vector<std::string>& names) {
  testing::CallHarness h("//@version=5\n" + body, &builtin_library());
  return h.run_bars(1, names);
}

TEST(DrawingBuiltins, HandlesShareOneCounter) {
  // All five kinds draw from the same counter, and box.copy takes an id of its own: the copy is
  // box:2, which pushes the line to 3.
  EXPECT_EQ(run("b = box.new(1, 2, 3, 4)\nl = label.new(0, 0, \"x\")\nc = box.copy(b)\nn = line.new(0, 0, 1, 1)\n"
                "t = table.new(position.top_right, 1, 1)\n",
                {"b", "l", "c", "n", "t"}),
            "b=VisualHandle(\"box:0\") l=VisualHandle(\"label:1\") c=VisualHandle(\"box:2\") "
            "n=VisualHandle(\"line:3\") t=VisualHandle(\"table:4\")");
  // The id is taken after the arguments, so a drawing nested in an argument gets the smaller id.
  EXPECT_EQ(run("l = label.new(0, 0, str.tostring(box.new()))\n", {"l"}), "l=VisualHandle(\"label:1\")");
}

TEST(DrawingBuiltins, BoxCoordinates) {
  // Positional arguments count only among themselves, in the order left, top, right, bottom, so
  // (top = 5, 1) sets left to 1 and gives 5 * 10 + 1 = 51. When a coordinate is given twice the
  // later one wins: (left = 1, 9, 8, 7, 6, 5) ends with left 9 and bottom 6, hence 96. Setters
  // ignore na and strings, but 0 / 0 does replace the old value. A copy has its own coordinates,
  // giving 8 * 10 + 9 = 89. The method forms b.set_left and b.get_left do not reach the
  // coordinates at all.
  const std::pair<const char*, const char*> cases[] = {
      {"b = box.new(1, 2, 3, 4)\nx = str.tostring(box.get_left(b)) + str.tostring(box.get_top(b)) + "
       "str.tostring(box.get_right(b)) + str.tostring(box.get_bottom(b))",
       "x=\"1234\""},
      {"b = box.new(top = 5, 1)\nx = box.get_top(b) * 10 + box.get_left(b)", "x=51.0"},
      {"b = box.new(left = \"7\")\nx = box.get_left(b)", "x=7.0"},
      {"b = box.new(left = \"x\")\nx = box.get_left(b)", "x=na"},  // a failed coercion is NaN
      {"b = box.new(9, left = 1, left = 2, border_color = color.red)\nx = box.get_left(b)", "x=2.0"},
      {"b = box.new(left = 1, 9, 8, 7, 6, 5)\nx = box.get_left(b) * 10 + box.get_bottom(b)", "x=96.0"},
      {"b = box.new(1)\nx = box.get_top(b)", "x=na"},
      {"l = label.new(0, 0)\nx = box.get_top(l)", "x=na"},
      {"x = box.get_top(na)", "x=na"},
      {"x = box.get_top()", "x=na"},
      {"b = box.new(1, 2, 3, 4)\nbox.set_right(b, 9)\nx = box.get_right(b)", "x=9.0"},
      {"b = box.new(1, 2, 3, 4)\nbox.set_right(b, na)\nx = box.get_right(b)", "x=3.0"},
      {"b = box.new(1, 2, 3, 4)\nbox.set_right(b, \"9\")\nx = box.get_right(b)", "x=3.0"},
      {"b = box.new(1, 2, 3, 4)\nx = box.set_right(b)\ny = box.get_right(b)", "x=na"},
      {"b = box.new(1, 2, 3, 4)\nbox.set_right(b, 0 / 0)\nx = box.get_right(b)", "x=na"},
      {"b = box.new(1, 2, 3, 4)\nc = box.copy(b)\nbox.set_left(b, 8)\nbox.set_left(c, 9)\n"
       "x = box.get_left(b) * 10 + box.get_left(c)",
       "x=89.0"},
      {"l = label.new(0, 0)\nc = box.copy(l)\nx = box.get_left(c)", "x=na"},
      {"b = box.new(1, 2, 3, 4)\nx = box.copy(id = b)", "x=na"},
      {"b = box.new(1, 2, 3, 4)\nb.set_left(5)\nx = box.get_left(b)", "x=1.0"},
      {"b = box.new(1, 2, 3, 4)\nx = b.get_left()", "x=na"},
      {"b = box.new(1, 2, 3, 4)\nx = b.copy()", "error: unsupported box method call: copy"},
      {"l = label.new(0, 0)\nx = l.delete()", "x=na"},
      {"l = label.new(0, 0)\nx = l.move(1)", "error: unsupported label method call: move"},
  };
  for (const auto& [body, expected] : cases) EXPECT_EQ(run(body, {"x"}), expected) << body;
  // A leading plus is accepted in the id.
  EXPECT_EQ(box_id_of(Value::visual_handle("box:+12")), 12u);
  // The id must be a whole unsigned 64-bit number after "box:"; the last text is 2^64, one too
  // large.
  for (const char* text : {"box:", "box:-1", "box:1x", "label:1", "box:18446744073709551616"})
    EXPECT_EQ(box_id_of(Value::visual_handle(text)), std::nullopt) << text;
  // The kind of the value matters as well as its text: a plain string is no handle.
  EXPECT_EQ(box_id_of(Value::string("box:1")), std::nullopt);
}

TEST(DrawingBuiltins, DisplayOnlyCalls) {
  // These calls give na, yet their arguments are still evaluated, so a void argument or an unknown
  // function inside one stops the script. Names such as strategy.risk.foo and trLib.updateZones
  // also give na instead of an unsupported call error.
  const std::pair<const char*, const char*> cases[] = {
      {"x = plot(close)", "x=na"},
      {"x = color.from_gradient(close, 0, 1, color.red, color.blue)", "x=na"},
      {"x = plot(log.info(\"v\"))", "error: cannot use void as a value"},
      {"x = label.set_text(na, text = log.info(\"v\"))", "error: cannot use void as a value"},
      {"l = label.new(0, 0)\nx = l.set_text(log.info(\"v\"))", "error: cannot use void as a value"},
      {"x = table.cell(na, 0, 0, text = undefined_f())", "error: unsupported function call: undefined_f"},
      {"x = strategy.risk.foo(1)", "x=na"},
      {"x = box.set_bgcolor(na, color.red)", "x=na"},
      {"x = trLib.updateZones(1, 2)", "x=na"},
  };
  for (const auto& [body, expected] : cases) EXPECT_EQ(run(body, {"x"}), expected) << body;
}

}  // namespace
}  // namespace duru
