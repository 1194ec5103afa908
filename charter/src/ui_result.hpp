// The result document of a run, "duru-ui-result-v1": the report figures, the settings the run used, the chart
// and market facts, the closed and open trades, the realised-profit curve, the per-bar equity rows, the
// engine's drawdown and run-up, the timings and four fixed notes. Members of every object are written in
// ascending byte order of their names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "document_sink.hpp"
#include "interpreter/candle.hpp"
#include "interpreter/chart_binding.hpp"
#include "setup/offline_run.hpp"
#include "support/json_writer.hpp"
#include "support/number_text.hpp"

namespace duru::charter {

// The document as compact JSON text. `candles` is not empty; `declaration` is the one the run used.
std::string build_ui_result(const OfflineRunResult& run, const std::vector<Candle>& candles,
                            const StrategyDeclaration& declaration, const ChartBinding& binding, double load_seconds,
                            double engine_seconds);
// The same document handed to `sink` in parts of about a mebibyte as it is written, never whole in memory;
// false when the sink refused a part (nothing is passed on after it).
bool write_ui_result(const OfflineRunResult& run, const std::vector<Candle>& candles,
                     const StrategyDeclaration& declaration, const ChartBinding& binding, double load_seconds,
                     double engine_seconds, const DocumentSink& sink);

// `row` is room for the trade's text, kept from one trade to the next.
void closed_trade_json(JsonWriter& out, const ClosedTrade& trade, std::uint64_t index, std::string& row);
void open_trade_json(JsonWriter& out, const OpenTradeSnapshot& trade);

// Writes the equity rows of one document, in order. A figure that has the same bits as the same figure of
// the row before (the position and the equity of a flat stretch stay put for thousands of bars) reuses the
// text it was given there instead of being formatted again. Times of neighbouring rows mostly share all
// but their last eight digits (an hourly chart's leading digits change every 28 hours), so the leading
// digits are likewise kept from the row before.
class EquityRowWriter {
 public:
  // Room for a row: two integers of up to 20 characters, three numbers and the brackets and commas; each
  // number is copied as its whole buffer of kNumberTextBytes.
  static constexpr std::size_t kRowBytes = 2 * 24 + 3 * kNumberTextBytes + 8;

  // Writes the row's text at `at`, which has room for kRowBytes; the position after it.
  char* write(char* at, const EquityPoint& sample);

 private:
  // Starts as 0.0, the figure whose bits are all zero, with its text.
  struct LastNumber {
    std::uint64_t bits = 0;
    std::size_t size = 3;
    char text[kNumberTextBytes] = {'0', '.', '0'};
  };

  // Times from 10^8 to below 10^16: their digits before the last eight, as the row before wrote them.
  struct TimeLead {
    std::uint64_t value = 0;  // 0 until set: a time from 10^8 on leads with a nonzero value
    std::size_t size = 0;
    char text[8] = {};
  };

  // Writes the figure's text at `at`; the position after it.
  char* number(char* at, double value, LastNumber& last);
  // Writes the digits of a time's magnitude at `at`; the position after them.
  char* time_digits(char* at, std::uint64_t magnitude);

  LastNumber equity_, open_profit_, position_;
  TimeLead time_lead_;
};

}  // namespace duru::charter
