// Whether one higher-timeframe dataset may feed a live request.security: the chart symbol's own, a strictly
// longer timeframe than the chart's, and bound with bars. Checked when a session is created, when it takes
// new requested bars and at every live evaluation of a request.
#pragma once

#include <string_view>

#include "interpreter/chart_binding.hpp"
#include "support/error.hpp"

namespace duru {

// `key` is (symbol, normalised timeframe); `chart_timeframe` the chart's normalised timeframe. Lengths are
// compared in seconds, a month counting 30 days, so "60" against "1H" is equal and refused.
Status check_live_security_request(const ChartBinding& binding, std::string_view chart_timeframe,
                                   const DatasetKey& key);

}  // namespace duru
