// Projecting an instance record onto its frozen keys.
#include "deployments/frozen_configuration.hpp"

#include <nlohmann/json.hpp>

#include "common/canonical_json.hpp"
#include "common/json_members.hpp"

namespace duru::trader {

nlohmann::json frozen_projection(const nlohmann::json& value) {
  nlohmann::json projection = nlohmann::json::object();
  for (std::string_view key : kFrozenConfigurationKeys) {
    const nlohmann::json* member = find_member(value, key);
    projection[std::string(key)] = member != nullptr ? *member : nlohmann::json();
  }
  return projection;
}

std::string configuration_fingerprint(const nlohmann::json& instance) {
  return json_sha256_hex(frozen_projection(instance));
}

}  // namespace duru::trader
