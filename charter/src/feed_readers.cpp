// Reading the command line's requested-series and footprint files.
#include "feed_readers.hpp"

#include "setup/chart_binders.hpp"
#include "setup/feed_binders.hpp"
#include "setup/feed_files.hpp"
#include "text_file.hpp"

namespace duru::charter {

// Reads one file, picks its parser from the opening bytes and moves the parsed data into the
// binding. Read and parse errors gain the file's path here, while an error from binding is
// returned as it comes.
Status bind_data_file(ChartBinding& binding, const std::string& path) {
  auto text = read_text_file(path);
  if (!text) return std::move(text).error().with_context("failed to read data file " + path);
  // The line feed is part of the match, so a header ending in a carriage return and line feed is
  // parsed as requested series.
  constexpr std::string_view kFootprintHeader = "# footprint-observations-v1\n";
  if (std::string_view(*text).starts_with(kFootprintHeader)) {
    auto observations = parse_footprint_observations(*text);
    if (!observations) return std::move(observations).error().with_context("invalid footprint observations " + path);
    return bind_footprint_observations(binding, std::move(*observations));
  }
  auto dataset = parse_requested_series(*text);
  if (!dataset) return std::move(dataset).error().with_context("invalid requested data " + path);
  return bind_requested_dataset(binding, std::move(*dataset));
}

}  // namespace duru::charter
