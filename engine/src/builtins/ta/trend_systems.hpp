// The trend-following builtins: ta.supertrend, ta.sar (parabolic stop and reverse) and ta.dmi (directional
// movement with its average), with their legacy names, and the steps they share.
//
// Each keeps a state per call site and advances it once per bar: re-runs of a bar compute from the state as
// the bar began. Supertrend and DMI are Wilder averages seeded by their mean (one SmoothingStep each) that
// take an na input like any number; the SAR reads the chart's candles by bar index and starts only on bar
// index 1, so a call site first evaluated later, or restarted by new parameters after bar 1, stays na. The
// whole-series kernels run the same steps over columns, with averages that skip NaN (series_rma).
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "builtins/core/bar_committed.hpp"
#include "builtins/core/builtin_call.hpp"
#include "builtins/core/call_site_state.hpp"
#include "builtins/ta/kernel_columns.hpp"

namespace duru {

struct SupertrendStep {
  std::uint64_t period = 0;  // another period restarts the state
  SmoothingStep atr;
  bool has_upper = false, has_lower = false, has_supertrend = false, has_close = false;
  double upper = 0.0, lower = 0.0, supertrend = 0.0, close = 0.0;  // of the previous step
};
using SupertrendState = BarCommitted<SupertrendStep>;

enum class SarDirection : std::uint8_t { Unset, Rising, Falling };

struct SarStep {
  bool has_sar = false;  // also: the SAR has started
  double sar = 0.0;
  double extreme = 0.0;       // extreme point
  double acceleration = 0.0;  // acceleration factor
  bool has_last_bar = false;
  std::uint64_t last_bar = 0;
  double start = 0.0, increment = 0.0, maximum = 0.0;  // the parameters the state was built for
  double last_result = 0.0;                            // NaN until a step gives a SAR
  SarDirection direction = SarDirection::Unset;
};
using SarState = BarCommitted<SarStep>;

// A price with a flag telling whether it exists (the bars before the first do not).
struct OptionalPrice {
  bool present = false;
  double value = 0.0;
};

struct SarPrices {
  double high = 0.0, low = 0.0, close = 0.0;
  OptionalPrice previous_close, previous_high, previous_low;  // bar b - 1
  OptionalPrice high_two_back, low_two_back;                 // bar b - 2
};

// A new SAR state for the parameters.
SarStep new_sar_step(double start, double increment, double maximum);

// The SAR of bar b (NaN for none); a second step on the same bar returns the first one's result.
double sar_step(SarStep& state, std::uint64_t b, const SarPrices& prices);

// (+DM, -DM) of a bar from the previous and current high and low; moves within 2^-51 of the largest price
// magnitude of each other count as neither.
std::pair<double, double> directional_movement(double previous_high, double high, double previous_low, double low);

// Steps 5 to 12 of a supertrend bar, with the bar's ATR: the bands, the supertrend and its direction (1 on the
// upper band, -1 on the lower), keeping them and the close in `s` for the next bar.
std::pair<double, double> supertrend_bands_step(SupertrendStep& s, double high, double low, double close, double atr,
                                                double factor);

// +DI, -DI and DX from the smoothed +DM, -DM and true range (0 for a zero range or a zero DI sum).
struct DirectionalIndex {
  double plus, minus, dx;
};
DirectionalIndex directional_index(double plus_movement, double minus_movement, double true_range);

struct DmiStep {
  std::uint64_t di_length = 0, adx_smoothing = 0;  // other lengths restart the state
  SmoothingStep plus, minus, range, adx;
};
using DmiState = BarCommitted<DmiStep>;

Result<Value> builtin_ta_supertrend(Engine& engine, const BuiltinCall& call);
Result<Value> builtin_ta_sar(Engine& engine, const BuiltinCall& call);
Result<Value> builtin_ta_dmi(Engine& engine, const BuiltinCall& call);

// Whole-series kernels (see kernel_columns.hpp). Supertrend: one tuple (supertrend, direction) per bar, from
// series_rma of the true range, (Na, Na) before the first ATR and everywhere for a non-finite factor.
std::vector<Value> series_supertrend(const BarColumns& bars, double factor, std::uint64_t period);
// SAR of each bar (NaN for none), starting at position 1.
std::vector<double> series_sar(const BarColumns& bars, double start, double increment, double maximum);
// One tuple (+DI, -DI, ADX) per bar from series_rma of the movements, the true range and DX.
std::vector<Value> series_dmi(const BarColumns& bars, std::uint64_t di_length, std::uint64_t adx_smoothing);

// Puts this file's handlers into the table.
void register_trend_systems(BuiltinHandlerTable& table);

}  // namespace duru
