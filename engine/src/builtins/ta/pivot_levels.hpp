// Pivot point levels (ta.pivot_point_levels): the pivot P and resistances and supports R1, S1 ... R5, S5 of
// the previous anchor period, or of the period so far when developing, for six kinds of pivots.
//
// A period starts on every bar whose anchor is true and collects that bar's open and the running high, low
// and close. Each call site keeps a committed record (as of the end of the last bar) and a working record of
// the current bar; every evaluation within a bar steps from the committed record, so reruns and loops give
// the same levels, and the bar's end commits the last working record once.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "builtins/core/builtin_call.hpp"

namespace duru {

enum class PivotType : std::uint8_t { Traditional = 0, Fibonacci = 1, Woodie = 2, Classic = 3, DM = 4, Camarilla = 5 };

// Exact, case-sensitive; fails with "unsupported ta.pivot_point_levels type: " + the text.
Result<PivotType> parse_pivot_type(std::string_view text);

// P, R1, S1, R2, S2, R3, S3, R4, S4, R5, S5; a level the type does not define is absent.
using PivotLevels = std::array<std::optional<double>, 11>;

struct PivotPeriod {
  double open = 0, high = 0, low = 0, close = 0;
};

struct PivotRecord {
  bool has_period = false;
  PivotPeriod period;
  PivotLevels levels;
};

// Which parameter (0 type, 1 anchor, 2 developing) each argument binds, in source order.
Result<std::vector<std::uint8_t>> bind_pivot_point_levels_args(std::span<const CallArg> args);

// The levels of a period; `open_now` is the current bar's open, which only Woodie uses.
PivotLevels pivot_levels_compute(PivotType type, const PivotPeriod& period, double open_now);

// The record after one bar; Woodie with developing fails, whatever the anchor.
Result<PivotRecord> pivot_levels_step(const PivotRecord& committed, const PivotPeriod& bar, PivotType type,
                                      bool anchor, bool developing);

struct PivotLevelsState {
  PivotRecord committed;
  std::optional<PivotRecord> working;
};

// Every call site's state by call-site slot, and the slots given a working record on the current bar.
struct PivotLevelsRegistry {
  std::unordered_map<std::uint32_t, PivotLevelsState> states;
  std::vector<std::uint32_t> set_this_bar;
  // The working records become the committed ones; called at the end of every bar.
  void commit_bar();
  // A rerun of the bar starts again from the committed records: the working ones are dropped.
  void restore_bar_start(std::uint64_t bar_index);
};

Result<PivotLevels> pivot_levels_state_for(PivotLevelsRegistry& registry, std::uint32_t slot, const PivotPeriod& bar,
                                           PivotType type, bool anchor, bool developing);
void commit_pivot_levels_states(PivotLevelsRegistry& registry);

// Eleven elements, Na for an absent or NaN level.
Value pivot_levels_to_array(const PivotLevels& levels);

// The whole-series form over requested bars, one operand value per bar each; every bar commits at once.
struct PivotBar {
  double open = 0, high = 0, low = 0, close = 0;
};
Result<std::vector<Value>> eval_requested_pivot_levels(std::span<const PivotBar> bars, std::span<const Value> types,
                                                       std::span<const Value> anchors,
                                                       std::span<const Value> developing);

// ta.pivot_point_levels(type, anchor, developing = false) on the chart's current bar.
Result<Value> eval_pivot_point_levels(Engine& engine, const BuiltinCall& call);

// Puts the handler into the table.
void register_pivot_levels(BuiltinHandlerTable& table);

}  // namespace duru
