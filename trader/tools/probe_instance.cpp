// The probe's instance area: an instance configuration checked, admitted and turned into a record, the chart
// timeframe conversions, the runtime journal, and an engine session driven command by command.
//
// `session CONFIG CANDLES JOURNAL COMMANDS` prints one line for the session's start ({"ok":true} or
// {"error":..}) and then one line per command line of COMMANDS, each a JSON object: {"bar":C} gives the bar's
// intents, {"inactive_bar":C}, {"cancel":ID} and {"fill":F} give {"ok":true}, {"snapshot":true} the snapshot,
// a failure {"error":..}; {"stop":true} sends Stop and prints nothing; {"sleep":MS} pauses the probe.
#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "candle_reader.hpp"
#include "common/canonical_json.hpp"
#include "common/json_reading.hpp"
#include "ledger/ledger.hpp"
#include "probe_areas.hpp"
#include "probe_session.hpp"
#include "scheduler/chart_timeframes.hpp"
#include "scheduler/compile_options.hpp"
#include "scheduler/engine_requests.hpp"
#include "scheduler/engine_session.hpp"
#include "scheduler/instance_chart_binding.hpp"
#include "scheduler/instance_configuration.hpp"
#include "scheduler/instance_creation.hpp"
#include "scheduler/instance_record.hpp"
#include "scheduler/intent_json.hpp"
#include "scheduler/live_properties.hpp"
#include "scheduler/runtime_journal.hpp"
#include "scheduler/runtime_registry.hpp"
#include "scheduler/script_admission.hpp"
#include "scheduler/session_json.hpp"
#include "strategy_properties_json.hpp"
#include "support/json_writer.hpp"
#include "text_file.hpp"

namespace duru::trader::probe {
namespace {

using namespace std::chrono_literals;

// Runs the instance commands, most of which read JSON, call one scheduler function and give back
// one JSON document. run_instance sends those through run_document and puts the document into
// canonical text, but takes `session` aside, because its answer is several lines. For a session,
// start_probe_session starts the engine on its own thread and returns the command sender, the
// one-shot warmup answer and the thread. drive_session waits for that answer before it sends a
// command, and the sender has to be dropped before the thread is joined, since the worker ends
// when its last sender is gone.
const char* const kUsage =
    "usage: instance check CONFIG | admit CONFIG | properties CONFIG | record CONFIG ID | tf-duru LABEL | "
    "tf-feed TEXT | "
    "journal --data-dir D RECORD EVENT | session CONFIG CANDLES JOURNAL COMMANDS | takeover ID --data-dir D | "
    "dispatch ID BAR INTENTS --data-dir D | bracket ID --data-dir D | "
    "feedback ID [--session CANDLES] --data-dir D";

Result<nlohmann::json> read_json_file(const std::string& path) {
  DURU_TRY_ASSIGN(const std::string text, charter::read_text_file(path));
  return read_json_text(text);
}

Result<nlohmann::json> admit(const nlohmann::json& configuration) {
  DURU_TRY_ASSIGN(const LiveRequirements requirements, admit_live_source(configuration));
  return nlohmann::json{{"has_exit", requirements.has_exit},
                        {"has_unproven_entry_limit", requirements.has_unproven_entry_limit},
                        {"timeframes", requirements.requested_timeframes},
                        {"warmup_bars", requirements.warmup_bars}};
}

// The options come first because reading the properties needs them. The description is written as
// text by the JsonWriter and parsed again, so that it can be returned as a JSON value like the
// other commands' results.
Result<nlohmann::json> live_properties(const nlohmann::json& configuration) {
  DURU_TRY_ASSIGN(const CompileOptions options, build_compile_options(configuration));
  DURU_TRY_ASSIGN(const StrategyProperties properties, read_strategy_properties(configuration, options));
  JsonWriter out;
  charter::describe_strategy_properties(out, properties);
  return read_json_text(out.text());
}

// `journal --data-dir D RECORD EVENT`: the record after the append.
Result<nlohmann::json> append_journal(const Arguments& args) {
  // The option is accepted only in this place, directly after `journal`, so the directory is
  // args[2], the record args[3] and the event args[4].
  if (args.size() != 5 || args[1] != "--data-dir") return EngineError(kUsage);
  // Both texts are parsed before the ledger is opened, so malformed JSON fails without touching
  // the data directory.
  DURU_TRY_ASSIGN(nlohmann::json record, read_json_text(args[3]));
  DURU_TRY_ASSIGN(nlohmann::json event, read_json_text(args[4]));
  DURU_TRY_ASSIGN(const std::shared_ptr<Ledger> ledger, open_ledger(args[2]));
  DURU_TRY(append_runtime_journal(*ledger, record, std::move(event)));
  return record;
}

nlohmann::json error_document(const EngineError& error) { return nlohmann::json{{"error", error.to_string()}}; }

// Turns a failed status into an answer instead of an error of the probe, which lets the session go
// on after it.
nlohmann::json ok_or_error(const Status& status) {
  return status ? nlohmann::json{{"ok", true}} : error_document(status.error());
}

// One command line's answer; none for Stop and Sleep.
Result<std::optional<nlohmann::json>> run_command(const EngineCommandSender& sender, const nlohmann::json& command) {
  // With exactly one member, begin() is the command itself; on an empty object it could not be
  // dereferenced. Malformed commands return an error and end the whole session, whereas a failure
  // reported by the engine becomes an answer line.
  if (!command.is_object() || command.size() != 1) return EngineError("a command is an object with one member");
  const std::string name = command.begin().key();
  const nlohmann::json& value = command.begin().value();
  if (name == "bar") {
    DURU_TRY_ASSIGN(const Candle candle, candle_from_json(value));
    auto intents = ask_session_bar(sender, candle, 30s, "Duru computation timed out");
    // A failed bar is wrapped as an answer, unlike a candle that cannot be read, which has already
    // returned an error above.
    if (!intents) return std::optional(error_document(intents.error()));
    // Starting from an array makes a bar without intents answer [] instead of null.
    nlohmann::json list = nlohmann::json::array();
    for (const LiveIntent& intent : *intents) list.push_back(intent_to_json(intent));
    return std::optional(list);
  }
  if (name == "inactive_bar") {
    DURU_TRY_ASSIGN(const Candle candle, candle_from_json(value));
    return std::optional(ok_or_error(ask_session_inactive_bar(sender, candle, 30s, "deadline has elapsed")));
  }
  if (name == "cancel") {
    if (!value.is_string()) return EngineError("cancel takes an entry id text");
    return std::optional(ok_or_error(ask_session_cancel(sender, value.get<std::string>(), 10s, "deadline has elapsed")));
  }
  if (name == "fill") return std::optional(ok_or_error(ask_session_fill(sender, value, 10s, "Duru fill feedback timed out")));
  if (name == "snapshot") {
    auto snapshot = ask_session_snapshot(sender, 10s, "deadline has elapsed");
    return std::optional(snapshot ? *snapshot : error_document(snapshot.error()));
  }
  if (name == "stop") {
    // Stop does not end the reading of commands: drive_session goes on to the next line, and an
    // empty optional only means that no line is printed.
    send_stop_command(sender);
    return std::optional<nlohmann::json>();
  }
  // Only a non-negative whole number is a sleep. {"sleep":250} pauses 250 milliseconds, while -5
  // or 2.5 falls through to the unknown command error.
  if (name == "sleep" && value.is_number_unsigned()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(value.get<std::uint64_t>()));
    return std::optional<nlohmann::json>();
  }
  return EngineError("unknown command '" + name + "'");
}


// The start-up answer, then each command line's answer, one line each.
Result<std::string> drive_session(const EngineCommandSender& sender, OneShotReceiver<Status>& warmup_answer,
                                  const std::string& commands_text) {
  std::vector<std::string> lines;
  // There are two layers here: the outer result tells whether an answer came in time, the inner
  // status whether the start succeeded. The next line flattens them, so a timeout and a failed
  // start both print as an error line.
  Result<Status> started = warmup_answer.wait_for(60s, "Duru warmup timed out");
  const Status start = started ? std::move(*started) : Status(std::move(started).error());
  lines.push_back(canonical_json(ok_or_error(start)));

  std::size_t line_start = 0;
  // After a failed start no command is sent and the error line is the whole output.
  while (start && line_start < commands_text.size()) {
    std::size_t line_end = commands_text.find('\n', line_start);
    // A last line without a newline still counts. For "a\nb" the first line is [0,1) and the next
    // starts at 2; no newline is found, so it ends at 3, and the start moves to 4, which ends the
    // loop.
    if (line_end == std::string::npos) line_end = commands_text.size();
    const std::string_view line(commands_text.data() + line_start, line_end - line_start);
    line_start = line_end + 1;
    // Blank lines are skipped, including those that hold only the carriage return of a Windows
    // line ending.
    if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;
    // A line that is not JSON leaves the function at once, so the error takes the place of the
    // answers gathered so far.
    DURU_TRY_ASSIGN(const nlohmann::json command, read_json_text(line));
    DURU_TRY_ASSIGN(const std::optional<nlohmann::json> answer, run_command(sender, command));
    if (answer) lines.push_back(canonical_json(*answer));
  }
  std::string out;
  // Newlines go between the lines and none after the last. An empty output marks the first line,
  // which works because canonical JSON text is not empty.
  for (const std::string& line : lines) out += (out.empty() ? "" : "\n") + line;
  return out;
}

Result<std::string> run_session(const Arguments& args) {
  // The count includes the word `session`, so the configuration is args[1] and the commands file
  // args[4].
  if (args.size() != 5) return EngineError(kUsage);
  DURU_TRY_ASSIGN(nlohmann::json instance, read_json_file(args[1]));
  DURU_TRY_ASSIGN(const nlohmann::json journal, read_json_file(args[3]));
  // The conversion to a vector below would throw on a value that is not an array.
  if (!journal.is_array()) return EngineError("the journal is an array of events");
  DURU_TRY_ASSIGN(const std::string commands_text, charter::read_text_file(args[4]));
  DURU_TRY_ASSIGN(ProbeSession session,
                  start_probe_session(instance, args[2], journal.get<std::vector<nlohmann::json>>()));
  // The result is kept, not passed on at once, because the thread must be joined on failure too:
  // destroying a joinable std::thread terminates the process.
  Result<std::string> out = drive_session(session.sender, session.warmup_answer, commands_text);
  { auto dropped = std::move(session.sender); }
  // The join comes after the sender has been moved into the short-lived local above and destroyed;
  // with the sender still alive the worker could wait for further commands and the join would not
  // return.
  session.thread.join();
  return out;
}

// Commands up to tf-feed are matched with their word count, so a wrong count ends at the usage
// text. From journal on, the handlers get the full list, with the command still at index 0, and
// check it themselves.
Result<nlohmann::json> run_document(const Arguments& args) {
  const std::string op = args.empty() ? std::string() : args[0];
  if (op == "check" && args.size() == 2) {
    DURU_TRY_ASSIGN(const nlohmann::json configuration, read_json_file(args[1]));
    DURU_TRY(validate_instance_configuration(configuration));
    return nlohmann::json{{"valid", true}};
  }
  if (op == "admit" && args.size() == 2) {
    DURU_TRY_ASSIGN(const nlohmann::json configuration, read_json_file(args[1]));
    return admit(configuration);
  }
  if (op == "properties" && args.size() == 2) {
    DURU_TRY_ASSIGN(const nlohmann::json configuration, read_json_file(args[1]));
    return live_properties(configuration);
  }
  if (op == "record" && args.size() == 3) {
    DURU_TRY_ASSIGN(nlohmann::json configuration, read_json_file(args[1]));
    return init_instance_record(std::move(configuration), args[2]);
  }
  if (op == "tf-duru" && args.size() == 2) {
    DURU_TRY_ASSIGN(const std::string timeframe, duru_timeframe_of_label(args[1]));
    return nlohmann::json(timeframe);
  }
  if (op == "tf-feed" && args.size() == 2) {
    DURU_TRY_ASSIGN(const std::string label, exchange_label_for_timeframe(args[1]));
    return nlohmann::json(label);
  }
  if (op == "journal") return append_journal(args);
  if (op == "takeover") return run_instance_takeover(args);
  if (op == "warmup-history") return run_instance_warmup_history(args);
  if (op == "dispatch") return run_instance_dispatch(args);
  if (op == "bracket") return run_instance_bracket(args);
  if (op == "feedback") return run_instance_feedback(args);
  return EngineError(kUsage);
}

// The offline instrument rules of BTCUSDT: the chart binding's tick size and quantity step.
const char* const kOfflineRules = R"({"quantity_step":"0.001","tick_size":"0.01"})";

}  // namespace

// The steps that return errors come before the thread is started, so an early return leaves no
// worker behind. After success the caller owns a running thread and has to give up the sender and
// then join.
Result<ProbeSession> start_probe_session(const nlohmann::json& instance, const std::string& candles_path,
                                         std::vector<nlohmann::json> journal) {
  DURU_TRY_ASSIGN(std::vector<Candle> warmup, charter::read_candles(candles_path, false));
  // Only this copy gets the fixed symbol, to match the offline rules in the chart binding. The
  // engine setup below receives the instance with its own symbol.
  nlohmann::json charted = instance;
  charted["symbol"] = "BTCUSDT";
  DURU_TRY_ASSIGN(const nlohmann::json rules, read_json_text(kOfflineRules));
  DURU_TRY_ASSIGN(ChartBinding binding, instance_chart_binding("binance", charted, rules));

  // The receiver goes to the worker and the sender stays with the probe; for the one-shot it is
  // the other way round, as the worker replies and the probe waits.
  auto [sender, receiver] = make_channel<EngineCommand>();
  auto [warmup_reply, warmup_answer] = make_one_shot<Status>();
  EngineSessionSetup setup{std::move(receiver), std::move(binding), std::move(warmup),
                           std::move(journal),   instance,           std::move(warmup_reply)};
  // std::thread moves the setup into its own storage, so the worker does not depend on this
  // function's locals.
  std::thread thread(run_engine_session, std::move(setup));
  return ProbeSession{std::move(sender), std::move(warmup_answer), std::move(thread)};
}

Result<std::string> run_instance(const Arguments& args) {
  if (!args.empty() && args[0] == "session") return run_session(args);
  DURU_TRY_ASSIGN(const nlohmann::json document, run_document(args));
  return canonical_json(document);
}

}  // namespace duru::trader::probe
