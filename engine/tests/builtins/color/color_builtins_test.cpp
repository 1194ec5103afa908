// Colour literals, both palettes, color.new, color.rgb, color() and the components, with every message.
#include <gtest/gtest.h>

#include "builtins/color/color_builtins.hpp"
#include "interpreter/evaluator.hpp"
#include "values/color_components.hpp"
#include "values/value_equality.hpp"
#include "../builtin_harness.hpp"

namespace duru {
namespace {

using testing::EvalHarness;
using testing::HarnessOptions;

// Builds the text debug_text is expected to give for a colour. The opacity comes in already
// spelled as its variant, so a case tells HexByte(255) from RequestedTransparency(50.0) and checks
// which form a builtin stored, not just how opaque the colour is.
std::string color_text(std::uint32_t rgb, const char* opacity) {
  char buf[16];
  // The zero padding keeps leading zero channels: 0x010203 gives "#010203", not "#10203". Seven
  // characters and the terminator fit the buffer, and the cast matches the unsigned int that %X
  // takes.
  std::snprintf(buf, sizeof buf, "#%06X", static_cast<unsigned>(rgb));
  return std::string("Color(ColorValue { rgb: ") + buf + ", opacity: " + opacity + " })";
}

// Evaluates with the colour builtins routed; the variable c holds #FF8000 at transparency 50 and o holds the
// opaque #FF8000, both typed "color"; n is a number typed "int".
std::string run(const std::string& expression, unsigned version = 5) {
  // One harness per call keeps the cases independent. The routes, variables and types below must
  // all be in place before the final eval(), which is the only step that runs the expression.
  EvalHarness h(expression, HarnessOptions{version});
  if (!h.parsed()) return "parse error: " + h.parse_error();
  testing::route(h.services(), {"color.new", builtin_color_new});
  testing::route(h.services(), {"color.rgb", builtin_color_rgb});
  testing::route(h.services(), {"color", builtin_color_cast});
  // The three component names share one handler, and the option that route() copies into the
  // BuiltinCall picks the channel: for 0xFF8000, option 0 gives 255, option 1 gives 128 and option
  // 2 gives 0.
  testing::route(h.services(), {"color.r", builtin_color_component, 0});
  testing::route(h.services(), {"color.g", builtin_color_component, 1});
  testing::route(h.services(), {"color.b", builtin_color_component, 2});
  Engine& e = h.engine();
  // This colour carries a requested transparency instead of a hex byte, so color(c) shows that the
  // cast hands the opacity through in the form it had.
  e.store.variables.set(e.names.intern("c"), Value::color({0xFF8000, ColorOpacity::requested(50)}));
  e.store.variables.set(e.names.intern("o"), Value::color({0xFF8000, ColorOpacity::hex_byte(255)}));
  e.store.variables.set(e.names.intern("n"), Value::number(7));
  // Types are registered apart from the values, because the messages name them: n is refused with
  // "requires color, not int", while f(), which has no type registered here, gets the shorter
  // "requires color".
  h.services().types["c"] = "color";
  h.services().types["o"] = "color";
  h.services().types["n"] = "int";
  return h.eval();
}

TEST(ColorBuiltinsTest, LiteralsAndPalettes) {
  // Folds success and failure into one string, so that good and bad literals are compared in the
  // same way.
  auto literal = [](const char* text) -> std::string {
    auto r = parse_color_literal(text);
    if (!r) return "error: " + r.error().to_string();
    return debug_text(Value::color(*r));
  };
  // Six digits mean fully opaque, and a seventh and eighth digit form the opacity byte: 80 in
  // hexadecimal is 128. Digits may be in either case.
  EXPECT_EQ(literal("#2196F3"), color_text(0x2196F3, "HexByte(255)"));
  EXPECT_EQ(literal("#2196f380"), color_text(0x2196F3, "HexByte(128)"));
  // Only six or eight hexadecimal digits after a "#" are a literal. The list has the lengths on
  // either side (5, 7 and 9), the short forms of 3 and 4, a digit that is not hexadecimal and a
  // missing "#".
  for (const char* bad : {"#12345", "#1234567", "#12345G", "2196F3", "#FFF", "#FFFF", "", "#", "#2196F3800"})
    EXPECT_EQ(literal(bad), "error: invalid color literal") << bad;

  struct Case {
    const char* name;
    // The first value is expected in version 6, the second both in version 5 and with no version
    // given.
    std::uint32_t newer, older;
  };
  // Red, teal and yellow differ between the palettes. The other rows hold the same value twice,
  // which pins that the version leaves them alone. Black is 0x363A45 here, not zero.
  const Case cases[] = {{"red", 0xF23645, 0xFF5252},   {"teal", 0x089981, 0x00897B}, {"yellow", 0xFDD835, 0xFFEB3B},
                        {"blue", 0x2196F3, 0x2196F3},  {"aqua", 0x00BCD4, 0x00BCD4}, {"fuchsia", 0xE040FB, 0xE040FB},
                        {"white", 0xFFFFFF, 0xFFFFFF}, {"black", 0x363A45, 0x363A45}};
  for (const Case& c : cases) {
    EXPECT_EQ(run(std::string("color.") + c.name, 6), color_text(c.newer, "HexByte(255)")) << c.name;
    EXPECT_EQ(run(std::string("color.") + c.name, 5), color_text(c.older, "HexByte(255)")) << c.name;
    EXPECT_EQ(run(std::string("color.") + c.name, 0), color_text(c.older, "HexByte(255)")) << c.name;
  }
  // An unknown name gives an empty result instead of a default colour, and the lookup is
  // case-sensitive, so "Red" is not found.
  EXPECT_FALSE(lookup_named_color("pink", true, 6));
  EXPECT_FALSE(lookup_named_color("Red", true, 6));
}

TEST(ColorBuiltinsTest, Evaluation) {
  struct Case {
    const char* expression;
    // Owns its text, since color_text returns a temporary that a plain pointer would outlive.
    std::string expected;
  };
  // One message covers a transparency that is out of range, infinite or not a number at all, and
  // color.new and color.rgb share it.
  const std::string kTransp = "error: color transparency must be numeric in 0..100";
  // Transparency 0 and 100 become the exact bytes 255 and 0, while values between them stay as
  // requested. Errors win over na: color.new(na, 200) fails on the range though color.new(na, 50)
  // is Na, and color.rgb(na, 0, 300) fails on its last component. A wrong static type also wins,
  // as color.new(n, na) shows. The rows run at version 5, so color.red is 0xFF5252.
  const Case cases[] = {
      // color.new
      {"color.new(color.red, 0)", color_text(0xFF5252, "HexByte(255)")},
      {"color.new(color.red, 100)", color_text(0xFF5252, "HexByte(0)")},
      {"color.new(color.red, 50)", color_text(0xFF5252, "RequestedTransparency(50.0)")},
      {"color.new(color.red, 12.5)", color_text(0xFF5252, "RequestedTransparency(12.5)")},
      {"color.new(c, 0)", color_text(0xFF8000, "HexByte(255)")},
      {"color.new(color.red, 101)", kTransp},
      {"color.new(color.red, -1)", kTransp},
      {"color.new(color.red, 1 / 0)", kTransp},
      {"color.new(color.red, f())", color_text(0xFF5252, "RequestedTransparency(1.0)")},
      {"color.new(color.red, na)", "Na"},
      {"color.new(color.red, 0 / 0)", "Na"},
      {"color.new(na, 50)", "Na"},
      {"color.new(na, 200)", kTransp},
      {"color.new(n, na)", "error: color.new requires color, not int"},
      {"color.new(f(), 50)", "error: color.new requires color"},
      {"color.new(color.red, t())", kTransp},
      {"color.new(transp = 50, color = c)", color_text(0xFF8000, "RequestedTransparency(50.0)")},
      {"color.new(color = c, 50)", "error: positional argument follows named argument in color.new"},
      {"color.new(c)", "error: missing required color.new argument"},
      {"color.new()", "error: missing required color.new argument"},
      {"color.new(transp = 5)", "error: missing required color.new argument"},
      {"color.new(c, 50, 1)", "error: too many arguments for color.new"},
      {"color.new(c, transp = 1, transp = 2)", "error: duplicate color.new parameter transp"},
      {"color.new(c, alpha = 1)", "error: unknown color.new parameter alpha"},
      {"color.new(\"x\", seq())", "error: color.new requires color, not string"},
      {"color.new(c, \"50\")", "error: color.new requires numeric transp, not string"},
      {"color.new(c, void())", kTransp},
      // color.rgb
      {"color.rgb(255, 0, 0)", color_text(0xFF0000, "HexByte(255)")},
      {"color.rgb(255, 128, 1, 50)", color_text(0xFF8001, "RequestedTransparency(50.0)")},
      {"color.rgb(0, 0, 0, 100)", color_text(0x000000, "HexByte(0)")},
      {"color.rgb(blue = 3, red = 1, green = 2)", color_text(0x010203, "HexByte(255)")},
      {"color.rgb(12.5, 0, 0)", "error: fractional RGB component quantization is not yet supported"},
      {"color.rgb(255.5, 0, 0)", "error: color.rgb component must be in 0..255"},  // above 255 first
      {"color.rgb(256, 0, 0)", "error: color.rgb component must be in 0..255"},
      {"color.rgb(-1, 0, 0)", "error: color.rgb component must be in 0..255"},
      {"color.rgb(na, 0, 0)", "Na"},
      {"color.rgb(0 / 0, 0, 0)", "Na"},
      {"color.rgb(na, 0, 300)", "error: color.rgb component must be in 0..255"},
      {"color.rgb(t(), 0, 0)", "error: color.rgb component must be numeric"},
      {"color.rgb(na, 0, 0, 200)", kTransp},
      {"color.rgb(1, 2, 3, na)", "Na"},
      {"color.rgb(1, 2, 3, t())", kTransp},
      {"color.rgb(1, 2)", "error: missing required color.rgb argument"},
      {"color.rgb(1, 2, 3, 4, 5)", "error: too many arguments for color.rgb"},
      {"color.rgb(1, 2, \"3\")", "error: color.rgb requires numeric blue, not string"},
      {"color.rgb(c, 2, 3)", "error: color.rgb requires numeric red, not color"},
      // color()
      {"color(c)", color_text(0xFF8000, "RequestedTransparency(50.0)")},
      {"color(na)", "Na"},
      {"color(x = c)", color_text(0xFF8000, "RequestedTransparency(50.0)")},
      {"color(f())", "error: color requires color or na"},
      {"color(n)", "error: color requires color, not int"},
      {"color()", "error: missing required color argument"},
      {"color(y = c)", "error: unknown color parameter y"},
      {"color(c, c)", "error: too many arguments for color"},
      {"color(x = c, c)", "error: positional argument follows named argument in color"},
      {"color(c, x = c)", "error: duplicate color parameter x"},
      {"color(c, z = c)", "error: unknown color parameter z"},
      // components
      {"color.r(color.new(o, 30))", "Number(255.0)"},
      {"color.g(color.new(o, 30))", "Number(128.0)"},
      {"color.b(color.new(o, 30))", "Number(0.0)"},
      {"color.r(na)", "Na"},
      {"color.g(f())", "error: color.g requires color"},
      {"color.b(color = c, 1)", "error: positional argument follows named argument in color.b"},
      {"color.r(x = c)", "error: unknown color.r parameter x"},
      {"color.r(\"c\")", "error: color.r requires color, not string"},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.expression), c.expected) << c.expression;
}

TEST(ColorBuiltinsTest, BindingFailuresEvaluateNothing) {
  // The calls fail on their argument count alone: one too many for color.new, too few for
  // color.rgb and one too many for color.
  for (const char* expression : {"color.new(seq(), 1, 2)", "color.rgb(seq(), 1)", "color(seq(), 1)"}) {
    EvalHarness h(expression, HarnessOptions{5});
    testing::route(h.services(), {"color.new", builtin_color_new});
    testing::route(h.services(), {"color.rgb", builtin_color_rgb});
    testing::route(h.services(), {"color", builtin_color_cast});
    // Finding the prefix at position 0 is enough here, as the exact messages are checked by the
    // Evaluation cases.
    EXPECT_EQ(h.eval().rfind("error: ", 0), 0u) << expression;
    // seq() counts its own calls, so zero proves that the arguments were bound before the first of
    // them was evaluated. A handler that evaluated while binding would still return the error but
    // leave a side effect behind.
    EXPECT_EQ(h.services().calls["seq"], 0) << expression;
  }
}

TEST(ColorBuiltinsTest, EqualityAcrossTransparencies) {
  // Each side gets its own harness, because a harness holds one expression. eval_expression is
  // called directly, since values_equal needs the values and not their debug text.
  auto eq = [](const char* a, const char* b) -> std::string {
    EvalHarness h(std::string(a), HarnessOptions{5});
    testing::route(h.services(), {"color.new", builtin_color_new});
    Result<Value> x = eval_expression(h.engine(), h.expression());
    EvalHarness g(std::string(b), HarnessOptions{5});
    testing::route(g.services(), {"color.new", builtin_color_new});
    Result<Value> y = eval_expression(g.engine(), g.expression());
    auto r = values_equal(*x, *y);
    // The outer test is for a comparison that failed, the inner one for its answer, so "false" and
    // an error stay apart.
    return r ? (*r ? "true" : "false") : "error: " + r.error().to_string();
  };
  const std::string kQuant = "error: color equality across unverified transparency quantization is not supported";
  EXPECT_EQ(eq("color.new(color.red, 50)", "color.new(color.red, 50)"), "true");
  // With the same RGB, two opacities that differ, or one requested and one given as a byte, are an
  // error and not "false".
  EXPECT_EQ(eq("color.new(color.red, 50)", "color.new(color.red, 40)"), kQuant);
  EXPECT_EQ(eq("color.new(color.red, 50)", "color.red"), kQuant);
  // Different RGB values settle the answer before the opacity matters.
  EXPECT_EQ(eq("color.new(color.red, 50)", "color.new(color.blue, 50)"), "false");
  // Transparency 0 is stored as HexByte(255), the same form as the palette colour, so the two
  // compare equal without the quantization error.
  EXPECT_EQ(eq("color.new(color.red, 0)", "color.red"), "true");
}

TEST(ColorBuiltinsTest, StringOrColorLiteral) {
  EvalHarness h("#FF000080", HarnessOptions{5});
  ASSERT_TRUE(h.parsed());
  const Engine& e = h.engine();
  auto text = [](const Result<Value>& r) { return r ? debug_text(*r) : "error: " + r.error().to_string(); };
  // The node id decides how the text is read. Under the id of the colour literal it is parsed as a
  // colour, with 80 as opacity byte 128.
  EXPECT_EQ(text(eval_string_or_color_literal(e, h.expression().id, "#FF000080")),
            color_text(0xFF0000, "HexByte(128)"));
  // Seven digits under the literal's id are an error; there is no falling back to a plain string.
  EXPECT_EQ(text(eval_string_or_color_literal(e, h.expression().id, "#FF00008")), "error: invalid color literal");
  // The next id is not that of the colour literal, so the same text stays a string.
  EXPECT_EQ(text(eval_string_or_color_literal(e, h.expression().id + 1, "#FF000080")), "String(\"#FF000080\")");
}

}  // namespace
}  // namespace duru
