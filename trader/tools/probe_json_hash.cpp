// The probe's json-hash area: the canonical text of a JSON document and its hash.
#include "common/canonical_json.hpp"
#include "common/json_reading.hpp"
#include "probe_areas.hpp"

namespace duru::trader::probe {

Result<nlohmann::json> run_json_hash(const Arguments& args) {
  if (args.size() != 1) return EngineError("usage: json-hash JSON");
  DURU_TRY_ASSIGN(nlohmann::json value, read_json_text(args[0]));
  return nlohmann::json{{"sha256", json_sha256_hex(value)}, {"text", canonical_json(value)}};
}

}  // namespace duru::trader::probe
