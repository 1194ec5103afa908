// Creating an instance record from a configuration that passed the precheck.
#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "support/error.hpp"

namespace duru::trader {

// The new record of a configuration that passed the precheck: "symbol" normalised, "id", "status" "draft",
// "source_sha256", "engine_version" (this build's engine digest), "leverage" 1, "warmup" 1000 when missing or
// null, "created_at" now, "journal_seq" 0, "equity" a copy of "budget" (null without one), "position_quantity"
// "0"; every other key kept. Fails on a missing symbol or source, or a symbol that does not normalise.
Result<nlohmann::json> init_instance_record(nlohmann::json configuration, const std::string& id);

}  // namespace duru::trader
