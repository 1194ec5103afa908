// Pivot point levels: argument binding, the six formulas, the per-bar step and the once-per-bar commit.
#include "builtins/ta/pivot_levels.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "../builtin_harness.hpp"
#include "support/number_text.hpp"
#include "values/array_value.hpp"
#include "values/value_text.hpp"

namespace duru {
namespace {

std::string levels_text(const PivotLevels& levels) {
  std::string out;
  for (const auto& level : levels) {
    if (!out.empty()) out += ' ';
    out += level ? format_number(*level) : "-";
  }
  return out;
}

TEST(PivotLevels, Formulas) {
  const PivotPeriod period{95, 110, 90, 100};
  const std::pair<PivotType, const char*> cases[] = {
      {PivotType::Traditional, "100.0 110.0 90.0 120.0 80.0 130.0 70.0 140.0 60.0 150.0 50.0"},
      {PivotType::Fibonacci, "100.0 107.64 92.36 112.36 87.64 120.0 80.0 - - - -"},
      {PivotType::Classic, "100.0 110.0 90.0 120.0 80.0 140.0 60.0 160.0 40.0 - -"},
      {PivotType::DM, "102.5 115.0 95.0 - - - - - - - -"},
      // Woodie uses the current open (here 104) in place of the close.
      {PivotType::Woodie, "102.0 114.0 94.0 122.0 82.0 134.0 74.0 154.0 54.0 - -"},
  };
  for (const auto& [type, expected] : cases)
    EXPECT_EQ(levels_text(pivot_levels_compute(type, period, 104)), expected) << static_cast<int>(type);

  PivotLevels cam = pivot_levels_compute(PivotType::Camarilla, period, 0);
  EXPECT_DOUBLE_EQ(*cam[0], 100);
  EXPECT_DOUBLE_EQ(*cam[1], 100 + 22.0 / 12);  // R1 = 101.8333...
  EXPECT_DOUBLE_EQ(*cam[7], 111);              // R4
  EXPECT_DOUBLE_EQ(*cam[9], 110.0 / 90 * 100);  // R5 = 122.222...
  EXPECT_DOUBLE_EQ(*cam[10], 100 - (110.0 / 90 * 100 - 100));  // S5 = 77.777...
  // DM with the open equal to the close, and above it.
  EXPECT_EQ(*pivot_levels_compute(PivotType::DM, PivotPeriod{100, 110, 90, 100}, 0)[0], 100);
  EXPECT_EQ(*pivot_levels_compute(PivotType::DM, PivotPeriod{105, 110, 90, 100}, 0)[0], (100 + 290.0) * 0.25);
}

TEST(PivotLevels, TypesAndBinding) {
  EXPECT_EQ(*parse_pivot_type("Camarilla"), PivotType::Camarilla);
  EXPECT_EQ(parse_pivot_type("traditional").error().to_string(),
            "unsupported ta.pivot_point_levels type: traditional");
  const std::pair<const char*, const char*> cases[] = {
      {"ta.pivot_point_levels(\"Traditional\")", "error: ta.pivot_point_levels requires type and anchor"},
      {"ta.pivot_point_levels(\"Traditional\", Anchor = true)",
       "error: unknown parameter Anchor in ta.pivot_point_levels"},
      {"ta.pivot_point_levels(type = \"DM\", true)",
       "error: positional argument follows named argument in ta.pivot_point_levels"},
      {"ta.pivot_point_levels(\"DM\", true, false, 1)", "error: too many arguments for ta.pivot_point_levels"},
      {"ta.pivot_point_levels(\"DM\", true, anchor = true)",
       "error: duplicate argument anchor in ta.pivot_point_levels"},
      {"ta.pivot_point_levels(\"Weekly\", true)", "error: unsupported ta.pivot_point_levels type: Weekly"},
      {"ta.pivot_point_levels(\"DM\", true)", "error: pivot chart candle unavailable"},
  };
  for (const auto& [expression, expected] : cases)
    EXPECT_EQ(testing::eval_routed(expression, {{"ta.pivot_point_levels", eval_pivot_point_levels}}, 5), expected)
        << expression;
}

TEST(PivotLevels, StepsAndCommits) {
  const PivotPeriod bar1{100, 110, 90, 100}, bar2{101, 120, 95, 105}, bar3{104, 108, 99, 100};
  // Without an earlier period the first anchor gives nothing, except Woodie from the bar itself.
  PivotRecord start;
  EXPECT_EQ(levels_text(pivot_levels_step(start, bar1, PivotType::Traditional, true, false)->levels),
            "- - - - - - - - - - -");
  EXPECT_EQ(levels_text(pivot_levels_step(start, bar1, PivotType::Woodie, true, false)->levels),
            "100.0 110.0 90.0 120.0 80.0 130.0 70.0 150.0 50.0 - -");
  EXPECT_EQ(pivot_levels_step(start, bar1, PivotType::Woodie, false, true).error().to_string(),
            "The `developing` parameter of the `ta.pivot_point_levels()` cannot be `true` when `type` is "
            "\"Woodie\".");

  // The period accumulates while the anchor is false; the next anchor gives the levels of the ended period.
  PivotRecord r1 = *pivot_levels_step(start, bar1, PivotType::Traditional, false, false);
  PivotRecord r2 = *pivot_levels_step(r1, bar2, PivotType::Traditional, false, false);
  EXPECT_EQ(levels_text(r2.levels), "- - - - - - - - - - -");
  EXPECT_EQ(r2.period.open, 100);
  EXPECT_EQ(r2.period.high, 120);
  EXPECT_EQ(r2.period.low, 90);
  EXPECT_EQ(r2.period.close, 105);
  PivotRecord r3 = *pivot_levels_step(r2, bar3, PivotType::Traditional, true, false);
  EXPECT_DOUBLE_EQ(*r3.levels[0], (210.0 + 105) / 3);
  EXPECT_EQ(r3.period.open, 104);
  // Developing levels follow the period so far.
  PivotRecord d = *pivot_levels_step(r1, bar2, PivotType::DM, false, true);
  EXPECT_EQ(*d.levels[0], (105 + (120 + 120 + 90)) * 0.25);
  // A NaN high on one side takes the other side.
  PivotRecord n = *pivot_levels_step(r1, PivotPeriod{1, NAN, 80, 2}, PivotType::DM, false, false);
  EXPECT_EQ(n.period.high, 110);
  EXPECT_EQ(n.period.low, 80);

  // Two evaluations in one bar step from the same committed record; the bar's end commits once.
  PivotLevelsRegistry registry;
  auto first = pivot_levels_state_for(registry, 7, bar1, PivotType::Traditional, true, false);
  auto again = pivot_levels_state_for(registry, 7, bar1, PivotType::Traditional, false, false);
  ASSERT_TRUE(first.ok() && again.ok());
  EXPECT_EQ(registry.set_this_bar.size(), 1u);
  EXPECT_FALSE(registry.states[7].committed.has_period);
  registry.commit_bar();
  EXPECT_TRUE(registry.set_this_bar.empty());
  EXPECT_TRUE(registry.states[7].committed.has_period);
  EXPECT_FALSE(registry.states[7].working.has_value());
  auto next = pivot_levels_state_for(registry, 7, bar2, PivotType::Traditional, true, false);
  EXPECT_EQ(levels_text(*next), "100.0 110.0 90.0 120.0 80.0 130.0 70.0 140.0 60.0 150.0 50.0");
  // A failing step leaves the state as it was.
  EXPECT_FALSE(pivot_levels_state_for(registry, 7, bar3, PivotType::Woodie, true, true).ok());
  EXPECT_EQ(*registry.states[7].working->levels[0], 100);
  // A rerun of the bar drops the working record, so the bar's end commits nothing the rerun did not redo.
  registry.restore_bar_start(1);
  EXPECT_TRUE(registry.set_this_bar.empty());
  EXPECT_FALSE(registry.states[7].working.has_value());
  registry.commit_bar();
  EXPECT_EQ(levels_text(registry.states[7].committed.levels), levels_text(*first));
}

TEST(PivotLevels, RequestedSeries) {
  const PivotBar bars[] = {{100, 110, 90, 100}, {101, 120, 95, 105}};
  const Value types[] = {Value::string("Traditional"), Value::string("Traditional")};
  const Value anchors[] = {Value::boolean(true), Value::boolean(true)};
  const Value developing[] = {Value::boolean(false), Value::na()};
  auto out = eval_requested_pivot_levels(bars, types, anchors, developing);
  ASSERT_TRUE(out.ok());
  ASSERT_EQ(out->size(), 2u);
  EXPECT_EQ(debug_text((*out)[1].array().items[0]), "Number(100.0)");
  EXPECT_EQ(debug_text((*out)[0].array().items[0]), "Na");
  EXPECT_EQ(eval_requested_pivot_levels(bars, std::span(types, 1), anchors, developing).error().to_string(),
            "requested pivot operand length mismatch");
}

}  // namespace
}  // namespace duru
