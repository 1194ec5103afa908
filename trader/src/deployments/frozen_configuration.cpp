// Projecting an instance record onto its frozen keys.
#include "deployments/frozen_configuration.hpp"

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/canonical_json.hpp"
#include "ledger/record_values.hpp"

namespace duru::trader {

// Reduces an instance record to its frozen keys and hashes that reduction, so two records that
// differ only in other members, such as "status", still compare equal and share one fingerprint.
nlohmann::json frozen_projection(const nlohmann::json& value) {
  static const std::vector<std::string> kKeys(kFrozenConfigurationKeys.begin(), kFrozenConfigurationKeys.end());
  return project_record_fields(value, kKeys);
}

std::string configuration_fingerprint(const nlohmann::json& instance) {
  return json_sha256_hex(frozen_projection(instance));
}

}  // namespace duru::trader
