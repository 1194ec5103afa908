// The whole-series kernels of the indicators against their per-bar handlers: over bars without na, where
// the two forms are meant to agree, every kernel position equals the handler's value on that bar (within
// the last bits, as a few sums are formed in another order).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>

#include "builtins/ta/dispersion.hpp"
#include "builtins/ta/macd_family.hpp"
#include "builtins/ta/oscillator_kernels.hpp"
#include "builtins/ta/series_kernels.hpp"
#include "builtins/ta/trend_systems.hpp"
#include "builtins/ta/true_range_bands.hpp"
#include "builtins/ta/vwap.hpp"
#include "indicator_runs.hpp"

namespace duru {
namespace {

// Feeds one fixed set of 40 bars down two paths: as columns straight into the kernels, and as a
// candle file into a single script run. Both results become one text per bar, with tuple items
// joined by "|", and are compared item by item. The row table ties the paths together: its order
// fixes the order of the requested variables, and so the order in which a bar's values are taken
// apart again.
constexpr std::size_t kBarCount = 40;
constexpr std::int64_t kHour = 3600000;

// The high stays 1 to 2.5 above the close, the low 1 to 2 below it and the volume between 1 and 7,
// so no bar has a zero range or zero volume. The remainders have different periods, so the columns
// do not move in step: bar 7 gets a high of c + 2.5, a low of c - 1.5 and volume 1.
std::vector<testing::Bar> varied_bars() {
  std::vector<testing::Bar> bars;
  for (std::size_t i = 0; i < kBarCount; ++i) {
    const double c = 100 + 10 * std::sin(static_cast<double>(i) * 0.7) + static_cast<double>(i % 3);
    bars.push_back({c, c + 1 + static_cast<double>(i % 4) * 0.5, c - 1 - static_cast<double>(i % 5) * 0.25, c,
                    1 + static_cast<double>(i % 7)});
  }
  return bars;
}

std::string text(double x) { return std::isnan(x) ? "na" : format_number(x); }

std::vector<std::string> texts(const std::vector<double>& column) {
  std::vector<std::string> out;
  for (double x : column) out.push_back(text(x));
  return out;
}

// An Na value, an Na tuple item and a NaN number all become "na", so the comparison does not tell
// them apart.
std::vector<std::string> texts(const std::vector<Value>& column) {
  std::vector<std::string> out;
  for (const Value& v : column) {
    if (!v.is(ValueKind::Tuple)) {
      out.push_back(v.is_na() ? "na" : text(v.as_number()));
      continue;
    }
    std::string s;
    for (const Value& item : v.tuple_items()) s += (s.empty() ? "" : "|") + (item.is_na() ? "na" : text(item.as_number()));
    out.push_back(s);
  }
  return out;
}

// Equal texts, or numbers within 1e-9 relative of each other, item by item.
bool close_enough(const std::string& a, const std::string& b) {
  std::istringstream sa(a), sb(b);
  std::string x, y;
  while (true) {
    // Both streams advance together, so texts with different item counts fail at the first item
    // that only one of them has.
    const bool more_a = static_cast<bool>(std::getline(sa, x, '|')), more_b = static_cast<bool>(std::getline(sb, y, '|'));
    if (more_a != more_b) return false;
    if (!more_a) return true;
    if (x == y) continue;
    // Needed before the conversion: strtod reads "na" as 0, which would then match a real 0.
    if (x == "na" || y == "na") return false;
    const double p = std::strtod(x.c_str(), nullptr), q = std::strtod(y.c_str(), nullptr);
    // The bound is relative only above 1: for p = 100 it is 1e-7, while for p = 0.01 it stays at
    // 1e-9 instead of shrinking with the value.
    if (std::fabs(p - q) > 1e-9 * std::max(1.0, std::fabs(p))) return false;
  }
}

TEST(KernelAgreement, KernelsGiveThePerBarValues) {
  const auto bars = varied_bars();
  std::vector<double> high, low, close, volume;
  std::vector<std::int64_t> times;
  for (std::size_t i = 0; i < bars.size(); ++i) {
    high.push_back(bars[i].high);
    low.push_back(bars[i].low);
    close.push_back(bars[i].close);
    volume.push_back(bars[i].volume);
    // Must use the spacing given to candle_text below. Hourly bars put indexes 0 to 23 on the
    // first UTC day and 24 to 39 on the second, so the run crosses a day boundary.
    times.push_back(testing::kFirstBarTime + static_cast<std::int64_t>(i) * kHour);
  }
  const BarColumns columns{high, low, close};
  struct Row {
    const char* script;  // assigns the variables of `vars`, each written after a "$"
    const char* vars;
    std::vector<std::string> kernel;
  };
  // The arguments stand twice in a row, in the script and in the kernel call, and must be changed
  // together. Some kernels take inputs that the script call does not name, such as the volume for
  // ta.mfi.
  const Row rows[] = {
      {"$r = ta.rsi(close, 5)\n", "r", texts(series_rsi(close, 5))},
      {"$r = ta.cmo(close, 5)\n", "r", texts(series_cmo(close, 5))},
      {"$r = ta.mfi(close, 5)\n", "r", texts(series_mfi(close, volume, 5))},
      {"$r = ta.roc(close, 3)\n", "r", texts(series_roc(close, 3))},
      {"$r = ta.change(close, 3)\n", "r", texts(series_change(close, 3))},
      {"$r = ta.stoch(close, high, low, 5)\n", "r", texts(series_stoch(close, high, low, 5))},
      {"$r = ta.wpr(5)\n", "r", texts(series_wpr(columns, 5))},
      {"$r = ta.cci(close, 5)\n", "r", texts(series_cci(close, 5))},
      {"$r = ta.cog(close, 5)\n", "r", texts(series_cog(close, 5))},
      {"$r = ta.stdev(close, 5)\n", "r", texts(series_stdev(close, 5, true))},
      {"$r = ta.stdev(close, 5, false)\n", "r", texts(series_stdev(close, 5, false))},
      {"$r = ta.variance(close, 5)\n", "r", texts(series_variance(close, 5, true))},
      {"$r = ta.dev(close, 5)\n", "r", texts(series_dev(close, 5))},
      {"[$a, $b, $c] = ta.bb(close, 5, 2)\n", "a,b,c", texts(series_bb(close, 5, 2))},
      {"$r = ta.bbw(close, 5, 2)\n", "r", texts(series_bbw(close, 5, 2))},
      {"$r = ta.tr(true)\n", "r", texts(series_true_range(columns, true))},
      {"$r = ta.tr(false)\n", "r", texts(series_true_range(columns, false))},
      {"$r = ta.atr(5)\n", "r", texts(series_rma(series_true_range(columns, true), 5))},
      {"[$a, $b, $c] = ta.kc(close, 5, 1.5)\n", "a,b,c", texts(series_kc(columns, close, 5, 1.5, true))},
      {"[$a, $b, $c] = ta.kc(close, 5, 1.5, false)\n", "a,b,c", texts(series_kc(columns, close, 5, 1.5, false))},
      {"$r = ta.tsi(close, 3, 5)\n", "r", texts(series_tsi(close, 3, 5))},
      {"$r = ta.vwap(close)\n", "r", texts(series_vwap(times, volume, close, std::nullopt, std::nullopt))},
      {"[$a, $b, $c] = ta.vwap(close, bar_index % 9 == 0, 1.5)\n", "a,b,c", [&] {
         // Mirrors bar_index % 9 == 0, which holds on bars 0, 9, 18, 27 and 36. The kernel takes
         // the multiplier as a column, so the script's single 1.5 is repeated for each bar.
         std::vector<Value> anchors;
         for (std::size_t i = 0; i < kBarCount; ++i) anchors.push_back(Value::boolean(i % 9 == 0));
         std::vector<double> mult(kBarCount, 1.5);
         return texts(series_vwap(times, volume, close, anchors, std::span<const double>(mult)));
       }()},
      {"[$a, $b] = ta.supertrend(2, 5)\n", "a,b", texts(series_supertrend(columns, 2, 5))},
      {"$r = ta.sar(0.02, 0.02, 0.2)\n", "r", texts(series_sar(columns, 0.02, 0.02, 0.2))},
      {"[$a, $b, $c] = ta.dmi(5, 3)\n", "a,b,c", texts(series_dmi(columns, 5, 3))},
  };
  // One run for all rows: each row's variables get a prefix of their own.
  std::string script, vars;
  // Row 13, for example, turns $a, $b and $c into v13_a, v13_b and v13_c, so rows can reuse the
  // same letters in one script.
  for (std::size_t k = 0; k < std::size(rows); ++k) {
    std::string line = rows[k].script, names = rows[k].vars;
    const std::string prefix = "v" + std::to_string(k) + "_";
    for (std::size_t p; (p = line.find('$')) != std::string::npos;) line.replace(p, 1, prefix);
    script += line;
    for (std::size_t p = 0; p < names.size(); ++p) {
      if (names[p] == ',') continue;
      vars += (vars.empty() ? "" : ",") + prefix + names[p];
    }
  }
  // Bars are separated by spaces and their values contain none, so reading by whitespace gives one
  // bar at a time. The words of an error message would be read as bars too.
  std::istringstream per_bar(testing::run_values(script, testing::candle_text(bars, kHour), vars));
  std::string bar;
  std::size_t b = 0;
  while (per_bar >> bar) {
    // Guards the index into the kernel texts when the run prints more words than there are bars.
    ASSERT_LT(b, kBarCount) << bar;
    // Split the bar's values back into rows.
    std::istringstream items(bar);
    for (const Row& row : rows) {
      // Works only for one-letter names: "r" gives (1 + 1) / 2 = 1 and "a,b,c" gives (5 + 1) / 2 =
      // 3.
      const std::size_t width = (std::string(row.vars).size() + 1) / 2;
      std::string value, item;
      // The width is tested before reading; the other way round, getline would swallow the first
      // item of the next row.
      for (std::size_t k = 0; k < width && std::getline(items, item, '|'); ++k) value += (k ? "|" : "") + item;
      EXPECT_TRUE(close_enough(value, row.kernel[b])) << row.script << " bar " << b << ": per bar " << value
                                                      << ", kernel " << row.kernel[b];
    }
    ++b;
  }
  // A run that stops early merely ends the loop, so the missing bars show up only here.
  EXPECT_EQ(b, kBarCount);
}

}  // namespace
}  // namespace duru
