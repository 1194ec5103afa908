// The requested-series and footprint files named on the command line: read whole as UTF-8 and parsed by the
// engine's feed formats, with the file named in every error.
#pragma once

#include <string>

#include "interpreter/chart_binding.hpp"
#include "support/error.hpp"

namespace duru::charter {

Result<RequestedDataset> read_requested_series(const std::string& path);
Result<FootprintObservations> read_footprint_observations(const std::string& path);

}  // namespace duru::charter
