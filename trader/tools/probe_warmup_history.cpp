// The probe's warm-up history of a stored instance: the requested higher-timeframe datasets its session would
// be bound with.
#include "ledger/records.hpp"
#include "probe_areas.hpp"
#include "scheduler/warmup_history.hpp"
#include "service/service_state.hpp"

namespace duru::trader::probe {

// Takes the data directory out of the arguments, opens the service state over it, looks up the
// stored instance and loads its warm-up datasets through that state's broker. Each dataset becomes
// an object that carries its bars as rows. The first failing step ends the run with its error, so
// no partial list is returned.
Result<nlohmann::json> run_instance_warmup_history(const Arguments& all) {
  DURU_TRY_ASSIGN(const DataDirArguments split, take_data_dir(all));
  // The three words left are the operation, the instance ID and the chart symbol.
  if (split.args.size() != 3) return EngineError("usage: instance warmup-history --data-dir D ID CHART_SYMBOL");
  DURU_TRY_ASSIGN(const std::shared_ptr<ServiceState> state, open_probe_service_state(split.data_dir));
  DURU_TRY_ASSIGN(const std::optional<nlohmann::json> instance,
                  get_record(*state->ledger, "instances", split.args[1]));
  // A failed read has already returned above; an empty optional here means the ledger holds no
  // such record.
  if (!instance) return EngineError("instance missing");
  DURU_TRY_ASSIGN(const std::vector<RequestedDataset> datasets,
                  load_warmup_history(state->broker, *instance, split.args[2]));
  nlohmann::json out = nlohmann::json::array();
  for (const RequestedDataset& dataset : datasets) {
    nlohmann::json bars = nlohmann::json::array();
    for (const RequestedBar& bar : dataset.bars) {
      // Rows carry no keys, so position gives the meaning: open time first, close time last, after
      // the volume.
      bars.push_back({bar.open_time, bar.open, bar.high, bar.low, bar.close, bar.volume, bar.close_time});
    }
    out.push_back({{"symbol", dataset.symbol},
                   {"timeframe", dataset.timeframe},
                   {"timezone", dataset.timezone},
                   {"currency", dataset.currency},
                   {"min_tick", dataset.min_tick},
                   {"bars", std::move(bars)}});
  }
  return out;
}

}  // namespace duru::trader::probe
