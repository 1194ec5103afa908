// The further data files of the command line (requested series and footprint observations): read whole, once,
// as UTF-8, parsed by the engine's feed formats and bound to the run, with the file named in every error.
#pragma once

#include <string>

#include "interpreter/chart_binding.hpp"
#include "support/error.hpp"

namespace duru::charter {

// Reads the file and binds what it holds. Only a first line "# footprint-observations-v1" ending in a bare line
// feed marks a footprint file; anything else is read as requested series.
Status bind_data_file(ChartBinding& binding, const std::string& path);

}  // namespace duru::charter
