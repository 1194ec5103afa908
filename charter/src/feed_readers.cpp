// Reading the command line's requested-series and footprint files.
#include "feed_readers.hpp"

#include "setup/feed_files.hpp"
#include "text_file.hpp"

namespace duru::charter {

namespace {

// Reads the file and parses it, with `read_context` around a read failure and `parse_context` around any
// error of the parse.
template <class Parse>
auto read_feed(const std::string& path, const std::string& read_context, const std::string& parse_context,
               Parse parse) -> decltype(parse(std::string_view())) {
  auto text = read_text_file(path);
  if (!text) return std::move(text).error().with_context(read_context + path);
  auto parsed = parse(*text);
  if (!parsed) return std::move(parsed).error().with_context(parse_context + path);
  return parsed;
}

}  // namespace

Result<RequestedDataset> read_requested_series(const std::string& path) {
  return read_feed(path, "failed to read requested data ", "invalid requested data ",
                   [](std::string_view text) { return parse_requested_series(text); });
}

Result<FootprintObservations> read_footprint_observations(const std::string& path) {
  return read_feed(path, "failed to read footprint observations ", "invalid footprint observations ",
                   [](std::string_view text) { return parse_footprint_observations(text); });
}

}  // namespace duru::charter
