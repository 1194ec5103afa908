// Durable order submission over the ledger of the data directory.
#include "probe_order_submission.hpp"

#include "broker/durable_order_submission.hpp"
#include "common/json_reading.hpp"
#include "ledger/ledger.hpp"

namespace duru::trader::probe {

// Separates the request text from the optional --instance ID, then parses the request, opens the
// ledger and submits through a broker context built over it. Usage and JSON errors return before
// open_ledger is called.
Result<nlohmann::json> run_submit(const DataDirArguments& split) {
  constexpr const char* kUsage = "usage: broker submit REQUEST [--instance ID] --data-dir D";
  std::optional<std::string> request_text;
  std::optional<std::string> instance;
  const Arguments& args = split.args;
  // Index 0 is the operation word, so the scan starts at 1.
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--instance") {
      // A second --instance or one with no value is refused: in `submit R --instance`, i is 2 and
      // i + 1 reaches the size of 3.
      if (i + 1 >= args.size() || instance) return EngineError(kUsage);
      instance = args[++i];
    } else if (!request_text) {
      request_text = args[i];
    } else {
      return EngineError(kUsage);
    }
  }
  if (!request_text) return EngineError(kUsage);
  DURU_TRY_ASSIGN(const nlohmann::json request, read_json_text(*request_text));
  DURU_TRY_ASSIGN(const std::shared_ptr<Ledger> ledger, open_ledger(split.data_dir));
  return submit_durable_order(make_broker_context(*ledger), request, instance);
}

}  // namespace duru::trader::probe
