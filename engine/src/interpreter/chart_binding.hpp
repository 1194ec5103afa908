// What a run's chart is, as bound before the run: the symbol and the facts stated for it. The engine keeps a
// copy and never changes it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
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

struct ChartBinding {
  std::string symbol;
  std::optional<SymbolMetadata> metadata;
  std::optional<SymbolFact> instrument_type;
  std::optional<SymbolFact> timezone;
  std::optional<SymbolFact> currency;
  std::optional<AccountFxFeed> account_fx;
  std::optional<std::uint32_t> bg_rgb;
};

// The rate of the feed row whose time is exactly `time`; 1.0 without a feed or without such a row.
double fx_rate_at(const ChartBinding& chart, std::int64_t time);

}  // namespace duru
