// Creating an instance record.
#include "scheduler/instance_creation.hpp"

#include <chrono>

#include <nlohmann/json.hpp>

#include "broker/canonical_symbol.hpp"
#include "common/engine_digest.hpp"
#include "common/json_members.hpp"
#include "broker/request_fields.hpp"
#include "scheduler/instance_record.hpp"
#include "support/sha256.hpp"

namespace duru::trader {

// The configuration is taken by value and becomes the record: members not set below stay as they
// were given, while a "status", "id" or "leverage" supplied by the caller is overwritten.
Result<nlohmann::json> init_instance_record(nlohmann::json configuration, const std::string& id) {
  DURU_TRY_ASSIGN(const std::string_view symbol, require_text_field(configuration, "symbol"));
  // `symbol` views the configuration's own text, so the normalised copy has to be complete before
  // that member is replaced.
  DURU_TRY_ASSIGN(std::string normalised, normalize_symbol(symbol));
  configuration["symbol"] = std::move(normalised);
  configuration["id"] = id;
  configuration["status"] = instance_status_text(InstanceStatus::Draft);
  DURU_TRY_ASSIGN(const std::string_view source, require_text_field(configuration, "source"));
  configuration["source_sha256"] = sha256_hex(source);
  configuration["engine_version"] = get_engine_digest();
  configuration["leverage"] = 1;
  // Only a missing or null warm-up is filled in; other values are kept.
  if (const nlohmann::json* warmup = find_member(configuration, "warmup"); warmup == nullptr || warmup->is_null())
    configuration["warmup"] = 1000;
  configuration["created_at"] = std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count();
  configuration["journal_seq"] = 0;
  // Equity starts as the budget in its original text, so a budget of "500" gives an equity of
  // "500", or null without one.
  const nlohmann::json* budget = find_member(configuration, "budget");
  configuration["equity"] = budget != nullptr ? *budget : nlohmann::json(nullptr);
  configuration["position_quantity"] = "0";
  return configuration;
}

}  // namespace duru::trader
