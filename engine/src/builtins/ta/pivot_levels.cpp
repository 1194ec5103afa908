// Pivot point levels.
#include "builtins/ta/pivot_levels.hpp"

#include <cmath>
#include <string>

#include "interpreter/evaluator.hpp"
#include "values/array_value.hpp"
#include "values/coercions.hpp"
#include "values/value_text.hpp"

namespace duru {

namespace {

// Indexed by the parameter numbers that bind_pivot_point_levels_args assigns, so the order must
// match its 0, 1 and 2.
constexpr const char* kParamNames[] = {"type", "anchor", "developing"};

// The larger (smaller) of two numbers where a NaN on one side gives the other side.
double larger(double a, double b) { return std::isnan(a) ? b : std::isnan(b) ? a : (b > a ? b : a); }
// Two NaN inputs give NaN; otherwise a bar with a missing high or low does not spoil the running
// period.
double smaller(double a, double b) { return std::isnan(a) ? b : std::isnan(b) ? a : (b < a ? b : a); }

}  // namespace

Result<PivotType> parse_pivot_type(std::string_view text) {
  // The index of the match is cast to PivotType, so this order must follow the enumerators. The
  // comparison is exact, including case.
  constexpr const char* kNames[] = {"Traditional", "Fibonacci", "Woodie", "Classic", "DM", "Camarilla"};
  for (std::uint8_t i = 0; i < 6; ++i)
    if (text == kNames[i]) return static_cast<PivotType>(i);
  return EngineError("unsupported ta.pivot_point_levels type: " + std::string(text));
}

// Returns one parameter number per argument in the order written: anchor = a, type = t gives {1,
// 0}. The caller uses it to evaluate in written order and store by parameter.
Result<std::vector<std::uint8_t>> bind_pivot_point_levels_args(std::span<const CallArg> args) {
  std::vector<std::uint8_t> out;
  bool bound[3] = {false, false, false};
  bool seen_named = false;
  std::uint8_t positional = 0;
  for (const CallArg& a : args) {
    std::uint8_t p;
    if (!a.is_named()) {
      if (seen_named) return EngineError("positional argument follows named argument in ta.pivot_point_levels");
      // Rejecting a fourth positional argument here also keeps p inside the three entries of
      // bound.
      if (positional >= 3) return EngineError("too many arguments for ta.pivot_point_levels");
      p = positional++;
    } else {
      seen_named = true;
      const std::string& n = *a.name;
      if (n == "type")
        p = 0;
      else if (n == "anchor")
        p = 1;
      else if (n == "developing")
        p = 2;
      else
        return EngineError("unknown parameter " + n + " in ta.pivot_point_levels");
    }
    // Catches a name given twice as well as a name that repeats a parameter already filled by
    // position.
    if (bound[p])
      return EngineError("duplicate argument " + std::string(kParamNames[p]) + " in ta.pivot_point_levels");
    bound[p] = true;
    out.push_back(p);
  }
  // Only developing may be left out.
  if (!bound[0] || !bound[1]) return EngineError("ta.pivot_point_levels requires type and anchor");
  return out;
}

// The result starts with the pivot, followed by pairs of one level above and one below, working
// outwards. The argument x, the current bar's open, is used by Woodie alone.
PivotLevels pivot_levels_compute(PivotType type, const PivotPeriod& period, double x) {
  const double o = period.open, h = period.high, l = period.low, c = period.close;
  const double r = h - l;
  // Entries a type does not set stay empty and later become na, so shorter types still yield an
  // array of the same size.
  PivotLevels v;
  auto set = [&v](std::initializer_list<double> levels) {
    std::size_t i = 0;
    for (double level : levels) v[i++] = level;
  };
  switch (type) {
    case PivotType::Traditional: {
      // With high 12, low 8 and close 10 the pivot is 10 and the range 4; the first pair is 12 and
      // 8, the second 14 and 6.
      const double p = ((h + l) + c) / 3;
      set({p, (p + p) - l, (p + p) - h, r + p, p - r, (h - (l + l)) + (p + p), (p + p) - ((h + h) - l),
           (h - l * 3) + p * 3, p * 3 - (3 * h - l), (h - l * 4) + p * 4, p * 4 - (h * 4 - l)});
      break;
    }
    case PivotType::Fibonacci: {
      const double p = ((h + l) + c) / 3;
      set({p, 0.382 * r + p, p - 0.382 * r, 0.618 * r + p, p - 0.618 * r, r + p, p - r});
      break;
    }
    case PivotType::Woodie: {
      // The open x counts twice and the period's close not at all: x = 11, high 12 and low 8 give
      // (22 + 20) * 0.25 = 10.5.
      const double p = ((x + x) + (h + l)) * 0.25;
      // Named because the fourth pair is the third moved out by one range. With the numbers above
      // they are 17 and 5, then 21 and 1.
      const double r3 = (p - l) * 2 + h, s3 = l - (h - p) * 2;
      set({p, p * 2 - l, p * 2 - h, r + p, p - r, r3, s3, r3 + r, s3 - r});
      break;
    }
    case PivotType::Classic: {
      const double p = ((h + l) + c) / 3;
      set({p, (p + p) - l, (p + p) - h, r + p, p - r, (r + r) + p, p - (r + r), r * 3 + p, p - r * 3});
      break;
    }
    case PivotType::DM: {
      // The direction of the period picks what is counted twice: the high when it rose, the close
      // when unchanged, else the low. Open 9, close 10, high 12 and low 8 give 42, hence a pivot
      // of 10.5 and levels 13 and 9.
      const double d = o < c ? c + (h + h + l) : o == c ? (c + c) + (h + l) : c + (l + l + h);
      set({d * 0.25, d * 0.5 - l, d * 0.5 - h});
      break;
    }
    case PivotType::Camarilla: {
      const double p = ((h + l) + c) / 3;
      // The inner pairs are spaced around the close and not around the pivot.
      const double rr = r * 1.1;
      set({p, c + rr / 12, c - rr / 12, c + rr / 6, c - rr / 6, c + 0.25 * rr, c - 0.25 * rr, c + rr * 0.5,
           c - rr * 0.5, (h / l) * c, c - ((h / l) * c - c)});
      break;
    }
  }
  return v;
}

// Leaves s untouched and returns the next record, so the caller decides whether the result
// replaces the committed one.
Result<PivotRecord> pivot_levels_step(const PivotRecord& s, const PivotPeriod& bar, PivotType type, bool anchor,
                                      bool developing) {
  if (type == PivotType::Woodie && developing)
    return EngineError(
        "The `developing` parameter of the `ta.pivot_point_levels()` cannot be `true` when `type` is \"Woodie\".");
  PivotRecord out;
  out.has_period = true;
  // An anchor bar opens a new period with itself. Its levels come from the period that just ended,
  // without this bar, unless developing is set. With no earlier period only Woodie gets levels
  // here; the other types stay empty.
  if (anchor) {
    out.period = bar;
    if (developing)
      out.levels = pivot_levels_compute(type, bar, bar.open);
    else if (s.has_period)
      out.levels = pivot_levels_compute(type, s.period, bar.open);
    else if (type == PivotType::Woodie)
      out.levels = pivot_levels_compute(type, bar, bar.open);
    return out;
  }
  // The open stays that of the first bar, the extremes widen and the close follows the latest bar:
  // a period of 12 and 8 meeting a bar of 13 and 9 becomes 13 and 8.
  if (s.has_period)
    out.period = PivotPeriod{s.period.open, larger(s.period.high, bar.high), smaller(s.period.low, bar.low), bar.close};
  else
    out.period = bar;
  // Without developing the levels are frozen between anchors, and are empty until an anchor has
  // supplied some.
  out.levels = developing ? pivot_levels_compute(type, out.period, bar.open) : s.levels;
  return out;
}

Result<PivotLevels> pivot_levels_state_for(PivotLevelsRegistry& registry, std::uint32_t slot, const PivotPeriod& bar,
                                           PivotType type, bool anchor, bool developing) {
  PivotLevelsState& state = registry.states[slot];
  // Computed from the committed record, never from the working one, so a re-run of the bar does
  // not count the bar twice. An error returns with the state unchanged.
  DURU_TRY_ASSIGN(PivotRecord next, pivot_levels_step(state.committed, bar, type, anchor, developing));
  // Tested before working is set, which lists a slot once however often the bar runs.
  if (!state.working) registry.set_this_bar.push_back(slot);
  state.working = std::move(next);
  return state.working->levels;
}

// Runs at the end of a bar and visits only the slots listed for it; the working record becomes the
// base for the next bar.
void commit_pivot_levels_states(PivotLevelsRegistry& registry) {
  for (std::uint32_t slot : registry.set_this_bar) {
    PivotLevelsState& state = registry.states[slot];
    if (state.working) {
      state.committed = std::move(*state.working);
      state.working.reset();
    }
  }
  registry.set_this_bar.clear();
}

void PivotLevelsRegistry::commit_bar() { commit_pivot_levels_states(*this); }

// Dropping the working records is enough to undo the bar, since the committed ones were not
// touched.
void PivotLevelsRegistry::restore_bar_start(std::uint64_t) {
  for (std::uint32_t slot : set_this_bar) states[slot].working.reset();
  set_this_bar.clear();
}

Value pivot_levels_to_array(const PivotLevels& levels) {
  std::vector<Value> items;
  items.reserve(levels.size());
  for (const std::optional<double>& level : levels)
    items.push_back(level && !std::isnan(*level) ? Value::number(*level) : Value::na());
  return make_array_value(std::move(items));
}

// Applies pivot_levels_step row by row to one local record. Each row is a bar seen once, so there
// is no working copy to commit. An error in one row ends the whole call.
Result<std::vector<Value>> eval_requested_pivot_levels(std::span<const PivotBar> bars, std::span<const Value> types,
                                                       std::span<const Value> anchors,
                                                       std::span<const Value> developing) {
  if (types.size() != bars.size() || anchors.size() != bars.size() || developing.size() != bars.size())
    return EngineError("requested pivot operand length mismatch");
  PivotRecord record;
  std::vector<Value> out;
  out.reserve(bars.size());
  for (std::size_t i = 0; i < bars.size(); ++i) {
    DURU_TRY_ASSIGN(std::string type_text, value_to_string(types[i]));
    DURU_TRY_ASSIGN(PivotType type, parse_pivot_type(type_text));
    DURU_TRY_ASSIGN(bool anchor, to_bool(anchors[i]));
    DURU_TRY_ASSIGN(bool develop, to_bool(developing[i]));
    const PivotBar& b = bars[i];
    DURU_TRY_ASSIGN(PivotRecord next,
                    pivot_levels_step(record, PivotPeriod{b.open, b.high, b.low, b.close}, type, anchor, develop));
    record = std::move(next);
    out.push_back(pivot_levels_to_array(record.levels));
  }
  return out;
}

Result<Value> eval_pivot_point_levels(Engine& engine, const BuiltinCall& call) {
  DURU_TRY_ASSIGN(std::vector<std::uint8_t> params, bind_pivot_point_levels_args(call.args));
  // Only the default of developing can survive, because the binding has made sure that type and
  // anchor are present.
  Value values[3] = {Value::na(), Value::na(), Value::boolean(false)};
  for (std::size_t i = 0; i < params.size(); ++i) {
    DURU_TRY_ASSIGN(Value v, eval_expression(engine, *call.args[i].value));
    values[params[i]] = std::move(v);
  }
  DURU_TRY_ASSIGN(std::string type_text, value_to_string(values[0]));
  DURU_TRY_ASSIGN(PivotType type, parse_pivot_type(type_text));
  DURU_TRY_ASSIGN(bool anchor, to_bool(values[1]));
  DURU_TRY_ASSIGN(bool developing, to_bool(values[2]));
  // Checked before the candle is indexed, and before any pivot state changes.
  if (engine.bar_index >= engine.candles.size()) return EngineError("pivot chart candle unavailable");
  const Candle& c = engine.candles[engine.bar_index];
  DURU_TRY_ASSIGN(PivotLevels levels,
                  pivot_levels_state_for(engine.builtin_states.get<PivotLevelsRegistry>(), call.slot,
                                         PivotPeriod{c.open, c.high, c.low, c.close}, type, anchor, developing));
  return pivot_levels_to_array(levels);
}

void register_pivot_levels(BuiltinHandlerTable& table) {
  table.set(HandlerId::eval_pivot_point_levels, eval_pivot_point_levels);
}

}  // namespace duru
