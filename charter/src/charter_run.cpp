// The charter's mode dispatch and run sequence.
#include "charter_run.hpp"

#include <chrono>
#include <cstdlib>

#include "candle_reader.hpp"
#include "feed_readers.hpp"
#include "input_sites_json.hpp"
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

double seconds_since(std::chrono::steady_clock::time_point start) {
  const auto elapsed = std::chrono::steady_clock::now() - start;
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - whole);
  return static_cast<double>(whole.count()) + static_cast<double>(nanos.count()) / 1e9;
}

// The settings written in the script's declaration; the parsed program serves nothing else and is dropped.
Result<StrategyDeclaration> declared_settings(std::string_view source) {
  DURU_TRY_ASSIGN(Program program, parse_script(source));
  return read_strategy_declaration(program);
}

// A further data file of the command line, told apart by its first line. Only a header ending in a bare line
// feed marks a footprint file; anything else is read as requested series.
Status bind_data_file(ChartBinding& binding, const std::string& path) {
  DURU_TRY_ASSIGN(std::string text, read_text_file(path));
  constexpr std::string_view kFootprintHeader = "# footprint-observations-v1\n";
  if (std::string_view(text).substr(0, kFootprintHeader.size()) == kFootprintHeader) {
    DURU_TRY_ASSIGN(FootprintObservations observations, read_footprint_observations(path));
    return bind_footprint_observations(binding, std::move(observations));
  }
  DURU_TRY_ASSIGN(RequestedDataset dataset, read_requested_series(path));
  return bind_requested_dataset(binding, std::move(dataset));
}

Result<std::string> run_mode(const std::vector<std::string>& args) {
  auto source = read_text_file(args[0]);
  if (!source) return std::move(source).error().with_context("read Duru");
  DURU_TRY_ASSIGN(RuntimeOptions options, load_runtime_options(*source));

  const auto load_start = std::chrono::steady_clock::now();
  DURU_TRY_ASSIGN(std::vector<Candle> candles, read_candles(args[1], args[3] == "true"));
  if (candles.empty()) return EngineError("empty candles");

  DURU_TRY_ASSIGN(StrategyDeclaration declaration, declared_settings(*source));
  if (const char* properties_path = std::getenv("DURU_UI_PROPERTIES_FILE")) {
    DURU_TRY_ASSIGN(std::string path, checked_utf8(properties_path, "DURU_UI_PROPERTIES_FILE"));
    DURU_TRY_ASSIGN(std::string text, read_text_file(path));
    DURU_TRY(apply_ui_properties(declaration, text));
  }
  ChartBinding binding = new_chart_binding(args[2]);
  DURU_TRY(apply_runtime_bindings(options, binding));
  for (std::size_t i = 4; i < args.size(); ++i) DURU_TRY(bind_data_file(binding, args[i]));
  const double load_seconds = seconds_since(load_start);

  const auto engine_start = std::chrono::steady_clock::now();
  DURU_TRY_ASSIGN(OfflineRunResult run, run_offline(*source, candles, binding, declaration, options.compile_options));
  const double engine_seconds = seconds_since(engine_start);
  return build_ui_result(run, candles, declaration, binding, load_seconds, engine_seconds);
}

}  // namespace

Result<std::string> run_charter(const std::vector<std::string>& args) {
  if (args.empty()) return EngineError(kUsage);
  for (std::size_t i = 0; i < args.size(); ++i) {
    auto checked = checked_utf8(args[i], "argument " + std::to_string(i + 1));
    if (!checked) return std::move(checked).error();
  }
  if (args[0] == "--describe") {
    DURU_TRY_ASSIGN(std::string source, read_standard_input());
    DURU_TRY_ASSIGN(StrategyDeclaration declaration, declared_settings(source));
    JsonWriter out;
    describe_strategy_properties(out, declaration);
    return out.take();
  }
  if (args[0] == "--describe-inputs") {
    DURU_TRY_ASSIGN(std::string source, read_standard_input());
    return describe_input_sites(source);
  }
  if (args.size() < 4) return EngineError(kUsage);
  return run_mode(args);
}

}  // namespace duru::charter
