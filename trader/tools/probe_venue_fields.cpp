// The probe's query-pairs and position-index areas: the venue helpers the exchange code shares.
#include "common/json_reading.hpp"
#include "exchanges/venue_fields.hpp"
#include "probe_areas.hpp"

namespace duru::trader::probe {

// Runs two venue helpers on their own, each over a single JSON argument, and returns the helper's
// answer under one key. The pair list is checked entry by entry before it is encoded, while the
// position document goes to its reader as parsed.
Result<nlohmann::json> run_query_pairs(const Arguments& args) {
  if (args.size() != 1) return EngineError("usage: query-pairs JSON");
  DURU_TRY_ASSIGN(const nlohmann::json list, read_json_text(args[0]));
  std::vector<std::pair<std::string, std::string>> pairs;
  const EngineError shape("query pairs must be a list of [name, value] texts");
  if (!list.is_array()) return shape;
  for (const nlohmann::json& pair : list) {
    // The size is tested before the elements are indexed. [["a","1"],["a","2"]] passes with both
    // entries kept in order, but [["a",1]] is refused because 1 is not text.
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) return shape;
    pairs.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
  }
  return nlohmann::json{{"pairs", encode_query_pairs(pairs)}};
}

Result<nlohmann::json> run_position_index(const Arguments& args) {
  if (args.size() != 1) return EngineError("usage: position-index OBJECT");
  DURU_TRY_ASSIGN(const nlohmann::json position, read_json_text(args[0]));
  DURU_TRY_ASSIGN(const std::uint8_t index, read_position_index(position));
  return nlohmann::json{{"index", index}};
}

}  // namespace duru::trader::probe
