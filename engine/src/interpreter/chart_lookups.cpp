// Lookups in a chart binding: exact keys, then a binary search over time-ordered rows.
#include "interpreter/chart_lookups.hpp"

#include <algorithm>
#include <bit>

#include "support/time/timeframe.hpp"
#include "support/number_text.hpp"

namespace duru {
namespace {

// The row whose time is exactly `time` in rows sorted by `time_of`, or null.
template <class Row, class TimeOf>
const Row* row_at(const std::vector<Row>& rows, std::int64_t time, TimeOf time_of) {
  // The search stops at the first row not earlier than `time`, so the equality test tells an exact
  // match from the next later row. With rows at 100, 200 and 300, asking for 200 returns that row,
  // while 250 stops at 300 and returns null. The rows must ascend by time, and the pointer refers
  // into the vector itself.
  auto it = std::lower_bound(rows.begin(), rows.end(), time,
                             [&](const Row& row, std::int64_t t) { return time_of(row) < t; });
  return it != rows.end() && time_of(*it) == time ? &*it : nullptr;
}

// Shared by the pair's own feed and the account feed, so a missing row reads the same from either.
std::string missing_rate(const std::string& from, const std::string& to, std::int64_t time) {
  return "explicit currency rate " + from + "/" + to + " missing execution timestamp " + std::to_string(time);
}

}  // namespace

Result<std::optional<FootprintFigures>> lookup_footprint_observations(const ChartBinding& binding,
                                                                      const std::string& symbol,
                                                                      const std::string& timeframe,
                                                                      std::uint32_t ticks_per_row, double va_percent,
                                                                      double imbalance_percent, std::int64_t time) {
  // The key and both error texts use the normalized spelling, so an entry is found only when it is
  // stored under that spelling.
  const std::string normalized = normalize_timeframe(timeframe);
  // The two percentages are matched by their bit patterns, without tolerance: 0.0 and -0.0 make
  // different keys.
  auto it = binding.footprint_observations.find(FootprintKey{symbol, normalized, ticks_per_row,
                                                             std::bit_cast<std::uint64_t>(va_percent),
                                                             std::bit_cast<std::uint64_t>(imbalance_percent)});
  if (it == binding.footprint_observations.end()) {
    return EngineError("missing genuine footprint observations for " + symbol + " / " + normalized +
                       " ticks=" + std::to_string(ticks_per_row) + " VA=" + shortest_decimal_text(va_percent) +
                       " imbalance=" + shortest_decimal_text(imbalance_percent) + "; OHLCV estimation is forbidden");
  }
  const FootprintObservation* row =
      row_at(it->second->rows, time, [](const FootprintObservation& r) { return r.timestamp; });
  if (row == nullptr) {
    return EngineError("footprint observations for " + symbol + " / " + normalized + " missing exact bar timestamp " +
                       std::to_string(time));
  }
  // A successful result may still hold no figures, which callers must tell apart from the errors
  // above.
  return row->figures;
}

Result<std::optional<double>> lookup_currency_rate(const ChartBinding& binding, const std::string& from,
                                                   const std::string& to, std::int64_t time) {
  // Tested before equality, since two empty codes would otherwise compare equal and yield a rate
  // of 1.
  if (from.empty() || to.empty()) return EngineError("explicit currency rate requires nonempty currency identities");
  // No feed is consulted here, so `time` needs no row.
  if (from == to) return std::optional<double>(1.0);
  // Once the pair has its own feed, that feed decides: a missing row is an error even if the
  // account feed has one at that time.
  if (auto it = binding.currency_rate_feeds.find(CurrencyPairKey{from, to}); it != binding.currency_rate_feeds.end()) {
    const CurrencyRatePoint* row = row_at(it->second->rows, time, [](const CurrencyRatePoint& r) { return r.time; });
    if (row == nullptr) return EngineError(missing_rate(from, to, time));
    return row->rate;
  }
  const auto& fx = binding.account_fx;
  // Direction matters: a feed from EUR to USD answers EUR to USD, but a request for USD to EUR
  // falls through to the error.
  if (fx && fx->quote_currency == from && fx->account_currency == to) {
    const FxRateRow* row = row_at(fx->rows, time, [](const FxRateRow& r) { return r.time; });
    if (row == nullptr) return EngineError(missing_rate(from, to, time));
    return std::optional<double>(row->rate);
  }
  return EngineError("provide an explicit currency rate for " + from + "/" + to + " at execution timestamp " +
                     std::to_string(time) + "; no inverse, cross or unit rate was assumed");
}

Status check_account_fx_feed(const ChartBinding& binding, const std::optional<std::string>& account_currency,
                             std::span<const Candle> candles) {
  const auto& fx = binding.account_fx;
  // Without a chart currency there is nothing to compare, so `account_currency` is not looked at.
  if (!binding.currency) {
    if (fx) return EngineError("FX feed needs explicit chart currency");
    return {};
  }
  if (binding.currency->symbol != binding.symbol) return EngineError("chart symbol changed after currency binding");
  const std::string& chart_currency = binding.currency->text;
  // A strategy that names no currency takes the chart's, and so ends in the same-currency branch
  // below.
  const std::string& account = account_currency ? *account_currency : chart_currency;
  if (account == chart_currency) {
    if (fx) return EngineError("unexpected FX feed for same-currency account");
    return {};
  }
  if (!fx) {
    return EngineError("strategy account and chart quote currencies differ; provide a complete, explicit FX feed");
  }
  if (fx->quote_currency != chart_currency || fx->account_currency != account) {
    return EngineError("FX feed currency pair does not match chart and strategy account");
  }
  // Each candle needs its own exact row, and the first gap ends the check. Extra feed rows are
  // accepted, and an empty span passes.
  for (const Candle& candle : candles) {
    if (row_at(fx->rows, candle.time, [](const FxRateRow& r) { return r.time; }) == nullptr) {
      return EngineError("FX feed missing chart bar " + std::to_string(candle.time));
    }
  }
  return {};
}

}  // namespace duru
