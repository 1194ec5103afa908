// The probe's trading operations on a stored instance inside a service state over a data directory: the
// dispatch of a bar's intents, the maintenance of its bracket and the hand-over of its fill feedback, each
// printing the instance as stored after.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "candle_reader.hpp"
#include "common/json_reading.hpp"
#include "ledger/instance_ledger_summary.hpp"
#include "ledger/records.hpp"
#include "probe_areas.hpp"
#include "probe_session.hpp"
#include "scheduler/fill_feedback.hpp"
#include "scheduler/instance_bracket.hpp"
#include "scheduler/instance_record.hpp"
#include "scheduler/intent_dispatch.hpp"
#include "scheduler/runtime_registry.hpp"
#include "scheduler/session_json.hpp"
#include "service/service_state.hpp"
#include "text_file.hpp"

namespace duru::trader::probe {
namespace {

Result<nlohmann::json> read_json_file(const std::string& path) {
  DURU_TRY_ASSIGN(const std::string text, charter::read_text_file(path));
  return read_json_text(text);
}

Result<nlohmann::json> load_instance(ServiceState& state, const std::string& id) {
  DURU_TRY_ASSIGN(const std::optional<nlohmann::json> instance, get_record(*state.ledger, "instances", id));
  if (!instance) return EngineError("instance missing");
  return *instance;
}

}  // namespace

Result<nlohmann::json> run_instance_dispatch(const Arguments& all) {
  DURU_TRY_ASSIGN(const DataDirArguments split, take_data_dir(all));
  if (split.args.size() != 4) return EngineError("usage: instance dispatch ID BAR INTENTS --data-dir D");
  DURU_TRY_ASSIGN(const nlohmann::json bar_json, read_json_file(split.args[2]));
  DURU_TRY_ASSIGN(const Candle bar, candle_from_json(bar_json));
  DURU_TRY_ASSIGN(const nlohmann::json intents, read_json_file(split.args[3]));
  if (!intents.is_array()) return EngineError("the intents are an array of intent records");
  DURU_TRY_ASSIGN(const std::shared_ptr<ServiceState> state, open_probe_service_state(split.data_dir));
  DURU_TRY_ASSIGN(nlohmann::json instance, load_instance(*state, split.args[1]));
  DURU_TRY(dispatch_intent_records(state->broker, state->runtime_registry, instance, bar,
                                   intents.get<std::vector<nlohmann::json>>()));
  return load_instance(*state, split.args[1]);  // as the operation left it stored
}

Result<nlohmann::json> run_instance_bracket(const Arguments& all) {
  DURU_TRY_ASSIGN(const DataDirArguments split, take_data_dir(all));
  if (split.args.size() != 2) return EngineError("usage: instance bracket ID --data-dir D");
  DURU_TRY_ASSIGN(const std::shared_ptr<ServiceState> state, open_probe_service_state(split.data_dir));
  DURU_TRY_ASSIGN(nlohmann::json instance, load_instance(*state, split.args[1]));
  DURU_TRY_ASSIGN(const Decimal ticker, fetch_instance_ticker(state->broker, instance));
  DURU_TRY_ASSIGN(const nlohmann::json summary, summarize_instance_ledger(*state->ledger, instance, ticker));
  DURU_TRY(maintain_bracket(state->broker, state->runtime_registry, instance, summary));
  return load_instance(*state, split.args[1]);  // as the operation left it stored
}

Result<nlohmann::json> run_instance_feedback(const Arguments& all) {
  DURU_TRY_ASSIGN(const DataDirArguments split, take_data_dir(all));
  const Arguments& args = split.args;
  const bool with_session = args.size() == 4 && args[2] == "--session";
  if (args.size() != 2 && !with_session) {
    return EngineError("usage: instance feedback ID [--session CANDLES] --data-dir D");
  }
  DURU_TRY_ASSIGN(const std::shared_ptr<ServiceState> state, open_probe_service_state(split.data_dir));
  DURU_TRY_ASSIGN(nlohmann::json instance, load_instance(*state, args[1]));
  if (!with_session) {
    DURU_TRY(deliver_fill_feedback(state->broker, state->runtime_registry, instance));
    return load_instance(*state, args[1]);
  }
  DURU_TRY_ASSIGN(ProbeSession session, start_probe_session(instance, args[3], {}));
  // Once warmed up, the session's sender moves into the registry as the service registers a started worker.
  // The worker ends when its last sender is gone: the registry's, taken out below, or the probe's own when the
  // start failed.
  Status done = [&]() -> Status {
    Result<Status> started =
        session.warmup_answer.wait_for(std::chrono::seconds(60), "Duru warmup timed out");
    if (!started) return std::move(started).error();
    DURU_TRY(std::move(*started));
    DURU_TRY(state->runtime_registry.insert(args[1], std::move(session.sender)));
    return deliver_fill_feedback(state->broker, state->runtime_registry, instance);
  }();
  { auto dropped = std::move(session.sender); }
  {
    const Result<std::optional<EngineCommandSender>> registered = state->runtime_registry.remove(args[1]);
    if (registered && *registered) send_stop_command(**registered);
  }
  session.thread.join();
  DURU_TRY(std::move(done));
  return load_instance(*state, args[1]);
}

}  // namespace duru::trader::probe
