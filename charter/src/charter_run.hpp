// The charter's modes: "--describe" (the declared strategy properties of a script), "--describe-inputs" (its
// input calls), each reading the script from the file named after the mode word or else from standard input,
// and the run mode (a script over a candle file), each producing one JSON document or the first error.
#pragma once

#include <string>
#include <vector>

#include "document_sink.hpp"
#include "support/error.hpp"

namespace duru::charter {

inline constexpr const char* kUsage =
    "usage: tolvar_charter source data chart_symbol drop_flat [request_data...] | tolvar_charter --describe [source] "
    "| tolvar_charter --describe-inputs [source]";

// Dispatches on the arguments after the program name; the document, compact JSON text, goes to `emit` in
// one or more parts, and nothing goes there before the run has succeeded. An error once `emit` has refused a
// part says only that writing failed.
Status run_charter(const std::vector<std::string>& args, const DocumentSink& emit);

}  // namespace duru::charter
