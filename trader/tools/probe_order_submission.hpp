// The probe's broker operation that submits an order durably.
#pragma once

#include <nlohmann/json.hpp>

#include "probe_areas.hpp"
#include "support/error.hpp"

namespace duru::trader::probe {

// `submit REQUEST [--instance ID]` (the data directory already taken out): the stored order record, submitted
// with the program's adapters and the checks that pass every manual order.
Result<nlohmann::json> run_submit(const DataDirArguments& split);

}  // namespace duru::trader::probe
