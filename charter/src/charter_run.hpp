// The charter's modes: "--describe" (the declared strategy properties of a script on standard input),
// "--describe-inputs" (its input calls) and the run mode (a script over a candle file), each producing one JSON
// document or the first error.
#pragma once

#include <string>
#include <vector>

#include "support/error.hpp"

namespace duru::charter {

inline constexpr const char* kUsage = "source data chart_symbol drop_flat [request_data...]";

// Dispatches on the arguments after the program name; returns the document as compact JSON text.
Result<std::string> run_charter(const std::vector<std::string>& args);

}  // namespace duru::charter
