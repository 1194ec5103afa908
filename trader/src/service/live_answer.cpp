// Answers and request bodies of the HTTP front.
#include "service/live_answer.hpp"

#include <nlohmann/json.hpp>

#include "common/canonical_json.hpp"
#include "common/json_reading.hpp"
#include "service/live_request.hpp"

namespace duru::trader {

LiveAnswer live_error_answer(unsigned status, std::string_view message) {
  return LiveAnswer{status, canonical_json(nlohmann::json{{"error", std::string(message)}})};
}

LiveAnswer live_result_answer(const Result<nlohmann::json>& result) {
  if (!result) return live_error_answer(400, result.error().message());
  return LiveAnswer{200, canonical_json(*result)};
}

// The token is checked before the target, so a request without it gets 401 even for a path that
// doesn't exist, and the 404 is seen only by callers that passed the check.
std::optional<LiveAnswer> live_answer_before_body(const BearerTokenCheck& check, const LiveRequestHead& head) {
  // Stays empty when the head had no such header, so the check can tell a missing header from an
  // empty one. The view points into head, which outlives the call.
  std::optional<std::string_view> authorization;
  if (head.authorization) authorization = *head.authorization;
  if (!check.accepts(authorization)) return live_error_answer(401, "internal authentication required");
  if (!live_route_path(head.target)) return LiveAnswer{404, ""};
  return std::nullopt;
}

LiveAnswer live_too_large_answer() { return live_error_answer(413, "live request too large"); }

Result<nlohmann::json> read_live_body(std::string_view bytes) {
  if (bytes.empty()) return nlohmann::json::object();
  // Counted on the raw text, before parsing, so a refused body never gets its values built in
  // memory. Exactly 100000 marks still pass.
  if (json_structure_marks(bytes) > kLiveBodyStructureLimit) {
    return EngineError("request body holds too many JSON values");
  }
  auto value = read_json_text(bytes);
  if (!value) return EngineError("invalid JSON");
  return value;
}

}  // namespace duru::trader
