// Reading what a chart binding holds: the account FX rate of a bar, a bound requested dataset.
#include "interpreter/chart_binding.hpp"

#include <algorithm>

namespace duru {

double fx_rate_at(const ChartBinding& chart, std::int64_t time) {
  if (!chart.account_fx) return 1.0;
  const auto& rows = chart.account_fx->rows;
  auto it = std::lower_bound(rows.begin(), rows.end(), time,
                             [](const FxRateRow& row, std::int64_t t) { return row.time < t; });
  return it != rows.end() && it->time == time ? it->rate : 1.0;
}

const RequestedDataset* find_requested_dataset(const ChartBinding& binding, const std::string& symbol,
                                               const std::string& timeframe) {
  auto it = binding.requested_datasets.find(DatasetKey{symbol, timeframe});
  return it == binding.requested_datasets.end() ? nullptr : it->second.get();
}

}  // namespace duru
