// Refusing the server's separator in a caller's operation ID.
#include "wire/caller_operation_id.hpp"

#include <nlohmann/json.hpp>

namespace duru::trader {

Status check_caller_operation_id(const nlohmann::json& body) {
  if (!body.is_object()) return {};
  const auto found = body.find("operation_id");
  if (found == body.end() || !found->is_string()) return {};
  if (found->get_ref<const std::string&>().find(':') != std::string::npos) {
    return EngineError("operation_id must not contain \":\" (reserved for the server's own order and leg IDs)");
  }
  return {};
}

}  // namespace duru::trader
