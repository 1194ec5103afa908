// Requested window statistics.
#include "requests/requested_window_stats.hpp"

#include <cmath>
#include <string>

#include "builtins/ta/percentile_window.hpp"
#include "builtins/ta/window_kernels.hpp"
#include "builtins/ta/window_statistics.hpp"
#include "support/saturating_cast.hpp"

namespace duru {

namespace {

// NaN equals nothing, not even itself, so a column holding one is not uniform even when all its
// entries are NaN. An empty column never reaches front().
bool all_equal_to_first(const std::vector<double>& values) {
  for (double v : values)
    if (!(v == values.front())) return false;
  return true;
}

// Tells whether one length and one percentage serve all bars, so that the functions working on a
// whole series can be used.
bool uniform(const std::vector<double>& lengths, const std::vector<double>& percentages) {
  if (lengths.empty() || percentages.empty()) return false;
  const double first = lengths.front();
  // Written as a negation so that NaN is turned away along with negative lengths.
  if (!(first >= 0) || !std::isfinite(first)) return false;
  return all_equal_to_first(lengths) && all_equal_to_first(percentages);
}

// The percentage matters to the percentile forms alone. The last return takes any name not tested
// above it, so a new statistic needs its own test before that line or it would be computed as a
// nearest-rank percentile.
std::vector<double> uniform_statistic(std::string_view statistic, std::span<const double> source, std::uint64_t n,
                                      double p) {
  if (statistic == "mode") return series_mode(source, n);
  if (statistic == "median") return series_median(source, n);
  if (statistic == "percentrank") return series_percentrank(source, n);
  if (statistic == "highestbars") return series_bars_to_extreme(source, n, Extreme::Highest);
  if (statistic == "lowestbars") return series_bars_to_extreme(source, n, Extreme::Lowest);
  if (statistic == "percentile_linear_interpolation")
    return series_percentile(source, n, p, PercentileMethod::LinearInterpolation);
  return series_percentile(source, n, p, PercentileMethod::NearestRank);
}

std::vector<double> statistic_bar_by_bar(std::string_view statistic, std::span<const double> source,
                                         const std::vector<double>& lengths, const std::vector<double>& percentages) {
  std::vector<double> out(source.size());
  // Bar i is given the sources up to and including its own, so no later bar can enter its window:
  // at i = 2 the span holds bars 0, 1 and 2. Its length and percentage are also those of bar i.
  for (std::size_t i = 0; i < source.size(); ++i)
    out[i] = window_statistic_by_name(source.first(i + 1), saturating_to_u64(lengths[i]), percentages[i], statistic);
  return out;
}

std::vector<double> bar_prices(const RequestedSeries& context, bool high) {
  std::vector<double> out;
  out.reserve(context.bars.size());
  for (const RequestedBar& bar : context.bars) out.push_back(high ? bar.high : bar.low);
  return out;
}

}  // namespace

RequestedOutcome eval_requested_window_stat(const RequestedCall& call) {
  std::string_view statistic = call.name;
  // Without the prefix, one set of name tests serves both spellings, here and in the helpers that
  // receive the name.
  if (statistic.starts_with("ta.")) statistic.remove_prefix(3);
  const bool to_extreme = statistic == "highestbars" || statistic == "lowestbars";

  const Expression* source = call.named_else_positional("source", 0);
  const Expression* length = call.named_else_positional("length", 1);
  // In ta.highestbars(10) the 10 was first taken as the source, leaving no length. The branch
  // moves it over to the length.
  if (to_extreme && !length) {
    // One positional argument alone is the length over the bars' own highs or lows.
    if (find_named_arg(call.args(), "source")) return not_handled();
    length = call.positional(0);
    if (!length) return not_handled();
    // Without this reset the same argument would also be read as the source.
    source = nullptr;
  } else if (!length || (!source && !to_extreme)) {
    return not_handled();
  }

  std::vector<double> values;
  if (source) {
    DURU_REQUESTED_TRY(values, call.source(source));
  } else {
    // Only highestbars and lowestbars get here, because the other statistics were refused above
    // when they had no source. The first reads highs, the second lows.
    values = bar_prices(call.context, statistic == "highestbars");
  }
  DURU_REQUESTED_TRY(std::vector<double> lengths, call.source(length));
  // The 50 is a filler for statistics that take no percentage. Being the same on every bar, it
  // leaves the uniform test to the lengths alone.
  std::vector<double> percentages(call.bars(), 50.0);
  const bool percentile = statistic.starts_with("percentile_");
  if (percentile) {
    const Expression* percentage = call.named_else_positional("percentage", 2);
    if (!percentage) return not_handled();
    DURU_REQUESTED_TRY(percentages, call.source(percentage));
  }

  // A length that changes along the bars, or is NaN on one of them, falls through to the routes
  // below.
  if (uniform(lengths, percentages))
    return std::optional<Column>(
        numbers_to_values(uniform_statistic(statistic, values, saturating_to_u64(lengths.front()), percentages.front())));
  // Percentiles with varying arguments have a function of their own that takes lengths and
  // percentages as whole columns; the other statistics go bar by bar.
  if (percentile) {
    std::vector<std::uint64_t> counts;
    counts.reserve(lengths.size());
    for (double n : lengths) counts.push_back(saturating_to_u64(n));
    const PercentileMethod method = statistic == "percentile_linear_interpolation"
                                        ? PercentileMethod::LinearInterpolation
                                        : PercentileMethod::NearestRank;
    return std::optional<Column>(numbers_to_values(percentile_window_step(values, counts, percentages, method)));
  }
  return std::optional<Column>(numbers_to_values(statistic_bar_by_bar(statistic, values, lengths, percentages)));
}

// An empty optional tells the caller that the arguments cannot be used here, which is kept apart
// from an error. Only positional arguments are looked at.
Result<std::optional<SourceAndLength>> read_requested_source_length(const RequestedCall& call) {
  const Expression* source = call.positional(0);
  const Expression* length = call.positional(1);
  if (!source || !length) return std::optional<SourceAndLength>();
  SourceAndLength out;
  {
    // The length is read first, so a length that gives no single count ends the call before the
    // source column is computed.
    DURU_TRY_ASSIGN(std::optional<std::uint64_t> n, call.length(length));
    if (!n) return std::optional<SourceAndLength>();
    out.length = *n;
  }
  DURU_TRY_ASSIGN(std::optional<std::vector<double>> values, call.source(source));
  // The macro above passes on errors only, so a source that is not handled has to be tested for by
  // hand.
  if (!values) return std::optional<SourceAndLength>();
  out.source = std::move(*values);
  return std::optional<SourceAndLength>(std::move(out));
}

}  // namespace duru
