// What a run's chart is, as bound before the run: the symbol and the facts stated for it. The engine keeps a
// copy and never changes it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace duru {

struct SymbolMetadata {
  std::string symbol;  // the symbol the metadata was bound for
  std::optional<double> mintick, mincontract, pointvalue;
};

// A text fact bound for one symbol (instrument type, time zone, chart currency).
struct SymbolFact {
  std::string symbol;
  std::string text;
};

struct FxRateRow {
  std::int64_t time = 0;  // ms since the epoch
  double rate = 1.0;
};

// The account currency's rate for the chart's quote currency, one row per bar time, sorted by time.
struct AccountFxFeed {
  std::string quote_currency;
  std::string account_currency;
  std::vector<FxRateRow> rows;
};

// One bar of another timeframe that request.security may read.
struct RequestedBar {
  std::int64_t open_time = 0;  // ms since the epoch
  double open = 0, high = 0, low = 0, close = 0, volume = 0;
  std::int64_t close_time = 0;
};

// The bars of one (symbol, timeframe), in time order and not overlapping.
struct RequestedDataset {
  std::string symbol;
  std::string timeframe;  // normalised when bound
  std::string timezone;
  std::string currency;
  std::vector<RequestedBar> bars;
  double min_tick = 0;
};

// Explicit rates of one currency pair; a row without a rate states that none is known at that time.
struct CurrencyRatePoint {
  std::int64_t time = 0;
  std::optional<double> rate;
};
struct CurrencyRateFeed {
  std::string from, to;
  std::vector<CurrencyRatePoint> rows;  // in time order
};

// Observed volume-at-price figures of one bar; a row without figures is marked unavailable.
struct FootprintFigures {
  double delta = 0, buy = 0, sell = 0, total = 0;
};
struct FootprintObservation {
  std::int64_t timestamp = 0;
  std::optional<FootprintFigures> figures;
};
struct FootprintObservations {
  std::string symbol, timeframe;
  std::uint32_t ticks_per_row = 0;
  double va_percent = 0, imbalance_percent = 0;
  std::vector<FootprintObservation> rows;  // in time order
};

// (symbol, normalised timeframe)
using DatasetKey = std::pair<std::string, std::string>;
// (from code, to code)
using CurrencyPairKey = std::pair<std::string, std::string>;
// (symbol, normalised timeframe, ticks per row, value-area and imbalance percent as their bit patterns)
using FootprintKey = std::tuple<std::string, std::string, std::uint32_t, std::uint64_t, std::uint64_t>;

// Each single fact is bound at most once and names the chart symbol; each map only grows. Bound datasets and
// feeds are shared, so an engine takes them without copying.
struct ChartBinding {
  std::string symbol;
  std::optional<SymbolMetadata> metadata;
  std::optional<SymbolFact> instrument_type;
  std::optional<SymbolFact> timezone;
  std::optional<SymbolFact> currency;
  std::map<DatasetKey, std::shared_ptr<const RequestedDataset>> requested_datasets;
  std::map<CurrencyPairKey, std::shared_ptr<const CurrencyRateFeed>> currency_rate_feeds;
  std::map<FootprintKey, std::shared_ptr<const FootprintObservations>> footprint_observations;
  std::optional<AccountFxFeed> account_fx;
  std::optional<std::uint32_t> bg_rgb;
  bool chart_fallback_allowed = false;  // never set by the binders; read by requested-series evaluation
};

// The dataset bound under exactly (symbol, timeframe), or null; callers normalise the timeframe first.
const RequestedDataset* find_requested_dataset(const ChartBinding& binding, const std::string& symbol,
                                               const std::string& timeframe);

// The rate of the feed row whose time is exactly `time`; 1.0 without a feed or without such a row.
double fx_rate_at(const ChartBinding& chart, std::int64_t time);

}  // namespace duru
