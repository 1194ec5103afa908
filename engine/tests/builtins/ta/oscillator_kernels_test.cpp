// The oscillator kernels where they differ from the per-bar handlers: lengths that leave the column NaN,
// NaN inside windows, and the edge values of each rule.
#include "builtins/ta/oscillator_kernels.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "support/number_text.hpp"

namespace duru {
namespace {

const double nan = std::nan("");

// Turns a column into one line so a whole result compares at once. NaN never equals itself, so
// comparing the vectors directly would fail on every warm-up bar; here each NaN becomes "na". An
// empty column gives an empty text.
std::string texts(const std::vector<double>& column) {
  std::string out;
  for (double x : column) out += (out.empty() ? "" : " ") + (std::isnan(x) ? std::string("na") : format_number(x));
  return out;
}

TEST(OscillatorKernels, Columns) {
  // With length 3 the first three changes (+1, +1, -1) seed gains 2/3 and losses 1/3, so RSI is
  // 66.67. The next +1 smooths them to 7/9 and 2/9, giving 77.78. Six values hold only five
  // changes, so length 6 never completes its seed.
  const std::vector<double> rising = {1, 2, 3, 2, 3, 4};
  // High equals low, so the range is zero: stoch must give NaN there, wpr 0.
  const std::vector<double> flat_high = {5, 5, 5}, flat_low = {5, 5, 5};
  // The NaN high at index 1 falls in two windows of length 2. Stoch loses both; wpr uses the
  // remaining high, as in (3 - 2) / (3 - 1) * -100 = -50 on the second bar.
  const std::vector<double> high = {3, nan, 5, 6}, low = {1, 2, 3, 4}, close = {2, 3, 4, 5};
  struct Case {
    const char* what;
    std::function<std::vector<double>()> kernel;
    const char* expected;
  };
  // Expected digits are exact, so reordering a kernel's arithmetic can break a row by its last
  // bit: the mfi row has flows 2 up and 3 down, yet expects 39.99999999999999, not 40. "mfi flat"
  // and "wpr" pass columns of unequal length and expect as many values as the shortest holds.
  const Case cases[] = {
      {"rsi", [&] { return series_rsi(rising, 3); }, "na na na 66.66666666666666 77.77777777777777 85.18518518518519"},
      {"rsi length 0", [&] { return series_rsi(rising, 0); }, "na na na na na na"},
      {"rsi length of the column", [&] { return series_rsi(rising, 6); }, "na na na na na na"},
      // A NaN loses the changes on both sides of it: the seed needs 2 consecutive changes again.
      {"rsi across na", [&] { return series_rsi(std::vector<double>{1, 2, nan, 3, 4, 5}, 2); }, "na na na na na 100.0"},
      {"cmo", [&] { return series_cmo(std::vector<double>{1, 2, 3, 2}, 3); }, "na na na 33.333333333333336"},
      {"cmo flat", [&] { return series_cmo(std::vector<double>{2, 2, 2}, 2); }, "na na 0.0"},
      {"cmo na", [&] { return series_cmo(std::vector<double>{1, nan, 3, 4}, 1); }, "na na na 100.0"},
      {"cmo too long", [&] { return series_cmo(std::vector<double>{1, 2}, 2); }, "na na"},
      {"mfi", [&] { return series_mfi(std::vector<double>{1, 2, 1}, std::vector<double>{5, 1, 3}, 2); },
       "na na 39.99999999999999"},
      {"mfi flat", [&] { return series_mfi(std::vector<double>{2, 2, 2}, std::vector<double>{1, 1}, 1); }, "na 50.0"},
      {"mfi na volume", [&] { return series_mfi(std::vector<double>{1, 2, 3, 4}, std::vector<double>{1, 1, nan, 1}, 1); },
       "na 100.0 na na"},
      {"roc", [&] { return series_roc(std::vector<double>{2, 3, 0, 4}, 1); }, "na 50.0 -100.0 na"},
      {"roc tiny base", [&] { return series_roc(std::vector<double>{1e-13, 1}, 1); }, "na na"},
      {"change", [&] { return series_change(std::vector<double>{1, 3, nan, 10}, 2); }, "na na na 7.0"},
      {"change length 0", [&] { return series_change(std::vector<double>{1, 3}, 0); }, "na na"},
      {"stoch", [&] { return series_stoch(close, std::vector<double>{3, 4, 5, 6}, low, 2); },
       "na 66.66666666666666 66.66666666666666 66.66666666666666"},
      // A NaN high anywhere in the window leaves NaN (the per-bar form skips it).
      {"stoch na high", [&] { return series_stoch(close, high, low, 2); }, "na na na 66.66666666666666"},
      {"stoch flat", [&] { return series_stoch(std::vector<double>{5, 5, 5}, flat_high, flat_low, 2); }, "na na na"},
      {"wpr", [&] { return series_wpr(BarColumns{std::vector<double>{3, 4, 5}, std::vector<double>{1, 2, 3}, close}, 2); },
       "na -33.33333333333333 -33.33333333333333"},
      {"wpr skips na", [&] { return series_wpr(BarColumns{high, low, std::vector<double>{2, 2, 4, 5}}, 2); },
       "na -50.0 -33.33333333333333 -33.33333333333333"},
      {"wpr flat", [&] { return series_wpr(BarColumns{flat_high, flat_low, flat_low}, 1); }, "0.0 0.0 0.0"},
      {"cci", [&] { return series_cci(std::vector<double>{1, 2, 3, nan}, 3); }, "na na 100.00000000000001 na"},
      {"cci flat", [&] { return series_cci(std::vector<double>{4, 4}, 2); }, "na 0.0"},
      {"cog", [&] { return series_cog(std::vector<double>{1, 2, 3}, 3); }, "na na -1.6666666666666667"},
      {"cog zero sum", [&] { return series_cog(std::vector<double>{-1, 1}, 2); }, "na na"},
  };
  // EXPECT_EQ carries on after a mismatch, so one run reports every failing row by its label.
  for (const Case& c : cases) EXPECT_EQ(texts(c.kernel()), c.expected) << c.what;
}

}  // namespace
}  // namespace duru
