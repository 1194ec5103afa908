// tolvar_probe: a test-only window on the trader's parts. `tolvar_probe AREA OPERATION [ARGS]` prints one
// compact JSON document with sorted keys and exits 0, or prints "error: " and the message chain on standard
// error and exits 1. A failed protection placement also prints, on standard output, what became of each leg:
// {"legs":{"stop_loss":..,"take_profit":..}}.
#include <iostream>

#include "common/canonical_json.hpp"
#include "common/utf8_check.hpp"
#include "exchanges/orders/protection_legs.hpp"
#include "probe_areas.hpp"

namespace {

using duru::EngineError;
using duru::Result;
using namespace duru::trader;

Result<nlohmann::json> run_document(const std::string& area, const probe::Arguments& args) {
  if (area == "decimal") return probe::run_decimal(args);
  if (area == "json-hash") return probe::run_json_hash(args);
  if (area == "ledger") return probe::run_ledger(args);
  if (area == "deployments") return probe::run_deployments(args);
  if (area == "query-pairs") return probe::run_query_pairs(args);
  if (area == "position-index") return probe::run_position_index(args);
  if (area == "sign") return probe::run_sign(args);
  if (area == "adapter") return probe::run_adapter(args);
  if (area == "venue") return probe::run_venue(args);
  if (area == "market") return probe::run_market(args);
  if (area == "capabilities") return probe::run_capabilities(args);
  if (area == "broker") return probe::run_broker(args);
  return EngineError("unknown area '" + area + "'");
}

// The decode and encode areas print a record's own text, the instance area its own lines; the others one
// canonical JSON document.
Result<std::string> run(int argc, char** argv) {
  probe::Arguments args;
  for (int i = 1; i < argc; ++i) {
    args.emplace_back(argv[i]);
    DURU_TRY(check_utf8(args.back(), "argument " + std::to_string(i)));
  }
  if (args.empty()) return EngineError("usage: tolvar_probe AREA OPERATION [ARGS]");
  const std::string area = args.front();
  args.erase(args.begin());
  if (area == "decode") return probe::run_decode(args);
  if (area == "encode") return probe::run_encode(args);
  if (area == "instance") return probe::run_instance(args);
  DURU_TRY_ASSIGN(const nlohmann::json document, run_document(area, args));
  return canonical_json(document);
}

}  // namespace

int main(int argc, char** argv) {
  Result<std::string> result = run(argc, argv);
  if (!result) {
    // The failing leg's own error goes to standard error as any other error would; the legs beside it to
    // standard output.
    std::cerr << "error: " << protection_leg_error(result.error()).to_string() << '\n';
    if (const std::optional<ProtectionLegOutcomes> legs = find_protection_legs(result.error())) {
      std::cout << canonical_json(nlohmann::json{{"legs", protection_legs_to_json(*legs)}}) << '\n';
    }
    return 1;
  }
  std::cout << *result << '\n';
  return 0;
}
