// The charter's modes: "--describe" (the declared strategy properties of a script on standard input),
// "--describe-inputs" (its input calls) and the run mode (a script over a candle file), each producing one JSON
// document or the first error.
#pragma once

#include <string>
#include <vector>

#include "document_sink.hpp"
#include "support/error.hpp"

namespace duru::charter {

inline constexpr const char* kUsage = "source data chart_symbol drop_flat [request_data...]";

// Dispatches on the arguments after the program name; the document, compact JSON text, goes to `emit` in
// one or more parts, and nothing goes there before the run has succeeded. An error once `emit` has refused a
// part says only that writing failed.
Status run_charter(const std::vector<std::string>& args, const DocumentSink& emit);

}  // namespace duru::charter
