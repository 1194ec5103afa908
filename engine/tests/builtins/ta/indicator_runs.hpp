// Test support for the indicator handlers: a script run over a small candle table through `duru_inspect run`
// (the whole builtin library, the real bar driver), and bars run several times in the evaluation harness as
// intrabar re-runs do.
#pragma once

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "builtins/core/builtin_call.hpp"
#include "interpreter/bar_series.hpp"
#include "interpreter/evaluator.hpp"
#include "support/number_text.hpp"
#include "values/value_text.hpp"
#include "../builtin_harness.hpp"

namespace duru::testing {

struct Bar {
  double open, high, low, close, volume;
};

constexpr std::int64_t kFirstBarTime = 1704067200000;  // 2024-01-01T00:00:00Z
constexpr std::int64_t kDay = 86400000;

// A candle file of the bars, `spacing` ms apart (a day by default) from kFirstBarTime.
inline std::string candle_text(const std::vector<Bar>& bars, std::int64_t spacing = kDay) {
  std::string out;
  for (std::size_t i = 0; i < bars.size(); ++i) {
    const Bar& b = bars[i];
    out += std::to_string(kFirstBarTime + static_cast<std::int64_t>(i) * spacing);
    for (double x : {b.open, b.high, b.low, b.close, b.volume}) out += "," + format_number(x);
    out += "\n";
  }
  return out;
}

// Bars whose open, high, low and close are the given closes, with volume 1.
inline std::vector<Bar> flat_bars(const std::vector<double>& closes) {
  std::vector<Bar> bars;
  for (double c : closes) bars.push_back({c, c, c, c, 1});
  return bars;
}

// Bars from (high, low, close), open at the close, volume 1.
inline std::vector<Bar> hlc_bars(const std::vector<std::array<double, 3>>& hlc) {
  std::vector<Bar> bars;
  for (const auto& [h, l, c] : hlc) bars.push_back({c, h, l, c, 1});
  return bars;
}

// Runs "//@version=N", an indicator (study before version 5) declaration and BODY over the candles and gives, per bar, the named variables' values
// joined by "|" ("na" for null), bars separated by spaces; a failing run ends with " error: " and the message.
inline std::string run_values(const std::string& body, const std::string& candles, const std::string& vars,
                              unsigned version = 5) {
  static int counter = 0;
  const std::string stem = ::testing::TempDir() + "duru_ind_" + std::to_string(getpid()) + "_" +
                           std::to_string(counter++);
  std::ofstream(stem + ".duru") << "//@version=" << version << (version >= 5 ? "\nindicator" : "\nstudy")
                                << "(\"t\")\n" << body;
  std::ofstream(stem + ".csv") << candles;
  const std::string command = std::string(DURU_INSPECT_PATH) + " run " + stem + ".duru " + stem + ".csv --vars " +
                              vars;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return "cannot run";
  std::string text;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
  pclose(pipe);
  std::remove((stem + ".duru").c_str());
  std::remove((stem + ".csv").c_str());

  std::string out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!out.empty()) out += ' ';
    if (line.rfind("error: ", 0) == 0) {
      out += line;
      continue;
    }
    // {"a":1.0,"b":null}: the values in order.
    std::string values;
    std::size_t p = 0;
    while ((p = line.find("\":", p)) != std::string::npos) {
      p += 2;
      std::size_t q = line.find_first_of(",}", p);
      std::string v = line.substr(p, q - p);
      if (!values.empty()) values += '|';
      values += v == "null" ? "na" : v;
      p = q;
    }
    out += values;
  }
  return out;
}

// The value text used by the re-run harness: "na", or the shortest number text, tuples as (a, b, c).
inline std::string short_value(const Value& v) {
  if (v.is_na()) return "na";
  if (v.is_number()) return std::isnan(v.as_number()) ? "NaN" : format_number(v.as_number());
  if (v.is(ValueKind::Tuple)) {
    std::string out = "(";
    for (std::size_t i = 0; i < v.tuple_items().size(); ++i) out += (i ? ", " : "") + short_value(v.tuple_items()[i]);
    return out + ")";
  }
  return debug_text(v);
}

// Evaluates EXPR once per run of each bar, with the bar's series (and the chart candle of its index) set to
// the run's candle, then commits the last run's values into the histories of open, high, low, close and
// volume. `runs` holds per bar the candles of its runs, the last one final; bars are `spacing` ms apart. Gives the last run's value per
// bar, separated by spaces.
inline std::string run_bars_with_reruns(const std::string& expression, const std::vector<Route>& routes,
                                        const std::vector<std::vector<Bar>>& runs, unsigned version = 5,
                                        std::int64_t spacing = kDay) {
  EvalHarness h(expression, HarnessOptions{version});
  if (!h.parsed()) return "parse error: " + h.parse_error();
  for (const Route& r : routes) route(h.services(), r);
  Engine& e = h.engine();
  e.candles.clear();
  std::string out;
  for (std::size_t bar = 0; bar < runs.size(); ++bar) {
    e.bar_index = bar;
    const std::int64_t time = kFirstBarTime + static_cast<std::int64_t>(bar) * spacing;
    std::string last;
    Candle final_candle{};
    for (const Bar& b : runs[bar]) {
      final_candle = Candle{time, b.open, b.high, b.low, b.close, b.volume};
      if (e.candles.size() <= bar) e.candles.push_back(final_candle);
      e.candles[bar] = final_candle;
      start_bar_series(e, final_candle, time + spacing);
      auto r = eval_expression(e, h.expression());
      if (!r) return "error: " + r.error().to_string();
      last = short_value(*r);
    }
    out += (bar ? " " : "") + last;
    e.store.append_history(kNameOpen, Value::number(final_candle.open));
    e.store.append_history(kNameHigh, Value::number(final_candle.high));
    e.store.append_history(kNameLow, Value::number(final_candle.low));
    e.store.append_history(kNameClose, Value::number(final_candle.close));
    e.store.append_history(kNameVolume, Value::number(final_candle.volume));
  }
  return out;
}

}  // namespace duru::testing
