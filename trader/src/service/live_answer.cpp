// Answers and request bodies of the HTTP front.
#include "service/live_answer.hpp"

#include <nlohmann/json.hpp>

#include "common/canonical_json.hpp"
#include "common/json_reading.hpp"

namespace duru::trader {

LiveAnswer live_error_answer(unsigned status, std::string_view message) {
  return LiveAnswer{status, canonical_json(nlohmann::json{{"error", std::string(message)}})};
}

LiveAnswer live_result_answer(const Result<nlohmann::json>& result) {
  if (!result) return live_error_answer(400, result.error().message());
  return LiveAnswer{200, canonical_json(*result)};
}

Result<nlohmann::json> read_live_body(std::string_view bytes) {
  if (bytes.empty()) return nlohmann::json::object();
  if (json_structure_marks(bytes) > kLiveBodyStructureLimit) {
    return EngineError("request body holds too many JSON values");
  }
  auto value = read_json_text(bytes);
  if (!value) return EngineError("invalid JSON");
  return value;
}

}  // namespace duru::trader
