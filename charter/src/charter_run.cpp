// The charter's mode dispatch and run sequence.
#include "charter_run.hpp"

#include <chrono>
#include <cstdlib>

#include "candle_reader.hpp"
#include "feed_readers.hpp"
#include "input_sites_json.hpp"
#include "out_of_memory.hpp"
#include "runtime_options.hpp"
#include "setup/chart_binders.hpp"
#include "setup/feed_binders.hpp"
#include "setup/strategy_declaration_reader.hpp"
#include "syntax/script_parser.hpp"
#include "setup/offline_run.hpp"
#include "strategy_properties_json.hpp"
#include "text_file.hpp"
#include "ui_result.hpp"

namespace duru::charter {

namespace {

// Turns the argument list into one JSON document for the sink, or returns the first error. The
// describe modes only read and inspect a script, while the run mode loads its inputs, runs the
// script and writes the result. A single step pointer is passed by reference through the whole
// call, and each stage must set it before it starts work, since an allocation failure is reported
// under that name. Durations come from the steady clock, so a change of the system time does not
// distort them.
double seconds_since(std::chrono::steady_clock::time_point start) {
  const auto elapsed = std::chrono::steady_clock::now() - start;
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - whole);
  return static_cast<double>(whole.count()) + static_cast<double>(nanos.count()) / 1e9;
}

// The settings written in the script's declaration; the parsed program serves nothing else and is dropped.
Result<StrategyDeclaration> declared_settings(std::string_view source) {
  // The program is destroyed on return, so the declaration must not keep references into it.
  DURU_TRY_ASSIGN(Program program, parse_script(source));
  return read_strategy_declaration(program);
}

// The script file's text; its error names the file.
Result<std::string> read_script(const std::string& path) {
  auto source = read_text_file(path, kMaxScriptBytes);
  if (!source) return std::move(source).error().with_context("read Duru from " + path);
  return source;
}

// The script of a describe mode: the file named after the mode word, or standard input when none is.
Result<std::string> describe_source(const std::vector<std::string>& args) {
  // The mode word itself counts as one argument, so two means a file was named and three or more
  // is a usage error.
  if (args.size() > 2) return EngineError(kUsage);
  if (args.size() == 2) return read_script(args[1]);
  return read_standard_input(kMaxScriptBytes);
}

// `step` names the work under way, for the message of an allocation that fails.
Status run_mode(const std::vector<std::string>& args, const DocumentSink& emit, const char*& step) {
  step = "reading the script";
  auto source = read_script(args[0]);
  if (!source) return std::move(source).error();
  step = "reading the runtime options";
  // The options are loaded against the script's text, so the script has to be read first.
  DURU_TRY_ASSIGN(RuntimeOptions options, load_runtime_options(*source));

  // The load time starts after the script and its options are read; it covers the candles, the
  // declaration, the properties and the data files.
  const auto load_start = std::chrono::steady_clock::now();
  step = "reading candles";
  // Only the exact word "true" drops flat bars; "True", "1" or anything else keeps them.
  DURU_TRY_ASSIGN(std::vector<Candle> candles, read_candles(args[1], args[3] == "true"));
  // The run is never started without bars.
  if (candles.empty()) return EngineError("empty candles");

  step = "reading the strategy declaration";
  DURU_TRY_ASSIGN(StrategyDeclaration declaration, declared_settings(*source));
  // An unset variable leaves the declaration as the script wrote it. One that is set but empty
  // still counts as a path and is read.
  if (const char* properties_path = std::getenv("DURU_UI_PROPERTIES_FILE")) {
    step = "reading the strategy properties";
    DURU_TRY_ASSIGN(std::string path, checked_utf8(properties_path, "DURU_UI_PROPERTIES_FILE"));
    auto text = read_text_file(path);
    if (!text) return std::move(text).error().with_context("failed to read strategy properties from " + path);
    // The properties change the declaration in place before the run, so both the engine and the
    // written result use the changed settings.
    DURU_TRY(apply_ui_properties(declaration, *text));
  }
  step = "reading data files";
  ChartBinding binding = new_chart_binding(args[2]);
  DURU_TRY(apply_runtime_bindings(options, binding));
  // The first four arguments are taken, so data files start at index 4. They are bound in
  // command-line order, and the first failure ends the run.
  for (std::size_t i = 4; i < args.size(); ++i) DURU_TRY(bind_data_file(binding, args[i]));
  const double load_seconds = seconds_since(load_start);

  step = "running the script";
  const auto engine_start = std::chrono::steady_clock::now();
  // The candles go into the run and come back with its result: a million bars are not copied.
  DURU_TRY_ASSIGN(OfflineRunResult run,
                  run_offline(*source, std::move(candles), binding, declaration, options.compile_options));
  // Taken before the result is written, because the document itself reports this figure.
  const double engine_seconds = seconds_since(engine_start);
  step = "writing the result";
  // The bars are read from the run, since the local list was moved into it and must not be used
  // again.
  if (!write_ui_result(run, run.candles, declaration, binding, load_seconds, engine_seconds, emit))
    return EngineError("failed to write the result");
  return {};
}

// A document made whole: handed over in one part.
Status emit_whole(const DocumentSink& emit, const std::string& document) {
  if (!emit(document)) return EngineError("failed to write the result");
  return {};
}

Status run_charter_mode(const std::vector<std::string>& args, const DocumentSink& emit, const char*& step) {
  step = "reading the arguments";
  if (args.empty()) return EngineError(kUsage);
  // Every argument is checked, whatever the mode, before any of them is compared or opened as a
  // path. Messages count from one, so args[0] is "argument 1".
  for (std::size_t i = 0; i < args.size(); ++i) {
    auto checked = checked_utf8(args[i], "argument " + std::to_string(i + 1));
    if (!checked) return std::move(checked).error();
  }
  if (args[0] == "--describe") {
    step = "describing the script";
    DURU_TRY_ASSIGN(std::string source, describe_source(args));
    DURU_TRY_ASSIGN(StrategyDeclaration declaration, declared_settings(source));
    JsonWriter out;
    describe_strategy_properties(out, declaration);
    return emit_whole(emit, out.text());
  }
  if (args[0] == "--describe-inputs") {
    step = "describing the script's inputs";
    DURU_TRY_ASSIGN(std::string source, describe_source(args));
    DURU_TRY_ASSIGN(std::string document, describe_input_sites(source));
    return emit_whole(emit, document);
  }
  // A first word that is neither describe mode is taken as the script's path. run_mode indexes
  // args[0] to args[3] without checking, so this test must come before it.
  if (args.size() < 4) return EngineError(kUsage);
  return run_mode(args, emit, step);
}

}  // namespace

Status run_charter(const std::vector<std::string>& args, const DocumentSink& emit) {
  // Declared outside the guarded call so that it outlives the work; the stages below change this
  // same variable through their reference.
  const char* step = "starting";
  return out_of_memory_as_error(step, [&] { return run_charter_mode(args, emit, step); });
}

}  // namespace duru::charter
