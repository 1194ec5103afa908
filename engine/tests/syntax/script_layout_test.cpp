// The layout pass on long continued lines and long switches: each physical line is read a bounded number of
// times, so these lay out without reaching the layout's work budget. The parser then reads an operator chain
// and the cases of a switch as one level each, and refuses a chain of conditionals for its depth. A small
// budget shows the layout's refusal itself.
#include "syntax/script_layout.hpp"

#include <gtest/gtest.h>

#include "support/hostile_scripts.hpp"
#include "syntax/script_parser.hpp"

namespace duru {
namespace {

using testing::continued_line_script;
using testing::long_switch_script;

TEST(ScriptLayoutTest, LongContinuedLinesAreReadOnce) {
  constexpr unsigned kLines = 30000;
  for (std::string_view continuation : {"+ 1", "and true", "- 1", "or x", "* 2", "? 1 : 2"}) {
    const std::string text = continued_line_script(kLines, continuation);
    auto layout = lay_out_script(text);
    ASSERT_TRUE(layout) << continuation << ": " << layout.error().to_string();
    ASSERT_EQ(layout->lines.size(), 3u) << continuation;
    EXPECT_EQ(layout->lines[1].text.size(), 5 + kLines * (1 + continuation.size())) << continuation;
    EXPECT_EQ(layout->lines[1].text.substr(0, 6 + continuation.size()), "x = 1 " + std::string(continuation));
    auto program = parse_script(text);
    if (continuation.starts_with("?")) {
      ASSERT_FALSE(program) << continuation;
      EXPECT_NE(program.error().to_string().find("expression is nested too deeply"), std::string::npos)
          << program.error().to_string();
    } else {
      EXPECT_TRUE(program) << continuation << ": " << program.error().to_string();
    }
  }
}

TEST(ScriptLayoutTest, ContinuedLinesKeepTheirStatementsAndHeaders) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      // A continuation joins the last statement of the line above, which may be cut again.
      {"a = 1, b = 2\n    + 3, c = 4\n    + 5", {"a = 1", "b = 2 + 3", "c = 4 + 5"}},
      // A function header stays whole however it goes on.
      {"f(x) => x, 1\n    + 1\n    + 2", {"f(x) => x, 1 + 1 + 2"}},
      // A negative number under an if header starts its body, also once the header has grown.
      {"x = if a\n    and b\n    -1", {"x = if a and b", "-1"}},
      {"x := if a\n    or b\n    -1", {"x := if a or b", "-1"}},
      {"x = a\n    and b\n    -1", {"x = a and b -1"}},
      // A continuation bringing a top-level "=>" decides again whether the line stays whole.
      {"a = 1, b = 2\n    + 3 => 4\n    + 5", {"a = 1", "b = 2 + 3 => 4 + 5"}},
      {"f(x)\n    + 1, g(y) => y\n    + 5", {"f(x) + 1", "g(y) => y + 5"}},
      // Brackets opened by a continuation keep the line open until they close.
      {"x = 1\n    + f(2,\n 3)\n    + 4", {"x = 1 + f(2, 3) + 4"}},
  };
  for (const Case& c : cases) {
    auto layout = lay_out_script(c.text);
    ASSERT_TRUE(layout) << c.text << ": " << layout.error().to_string();
    std::vector<std::string> texts;
    for (const ScriptLine& line : layout->lines) texts.push_back(line.text);
    EXPECT_EQ(texts, c.lines) << c.text;
  }
}

TEST(ScriptLayoutTest, LongSwitchesFindTheirHeaderOnce) {
  constexpr unsigned kCases = 150000;
  const std::string text = long_switch_script(kCases);
  auto layout = lay_out_script(text);
  ASSERT_TRUE(layout) << layout.error().to_string();
  ASSERT_EQ(layout->lines.size(), kCases + 3);
  EXPECT_EQ(layout->lines[2].text, "close > 0 => 0");
  EXPECT_EQ(layout->lines[kCases + 1].text, "close > 149999 => 149999");
  auto program = parse_script(text);
  ASSERT_TRUE(program) << program.error().to_string();
  EXPECT_EQ(program->statements.size(), 2u);
}

// Each fresh logical line counts its length against the budget once; a continuation adds nothing when it
// only extends the statement above. The real budget is far above anything a script reaches this way, so a
// small one shows where and how the layout stops.
TEST(ScriptLayoutTest, StopsAtItsWorkBudgetAtTheLineThatPassesIt) {
  // Counted: "a = 1" 5, "b = a + 2" 9 (14), "+ 3" continuing it 0, "plot(b)" 7 (21).
  const std::string text = "a = 1\n\nb = a + 2\n    + 3\nplot(b)\n";
  struct Case {
    std::size_t budget;
    unsigned line;  // 0: lays out
  };
  const Case cases[] = {{0, 1}, {4, 1}, {5, 3}, {13, 3}, {14, 5}, {20, 5}, {21, 0}};
  for (const Case& c : cases) {
    auto layout = lay_out_script(text, c.budget);
    if (c.line == 0) {
      ASSERT_TRUE(layout) << c.budget << ": " << layout.error().to_string();
      EXPECT_EQ(layout->lines.size(), 3u);
      continue;
    }
    ASSERT_FALSE(layout) << c.budget;
    EXPECT_EQ(layout.error().to_string(), "script layout stopped at its work budget of " +
                                              std::to_string(c.budget) + " steps at line " +
                                              std::to_string(c.line))
        << c.budget;
  }
}

}  // namespace
}  // namespace duru
