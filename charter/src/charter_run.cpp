// The charter's mode dispatch and run sequence.
#include "charter_run.hpp"

#include <chrono>
#include <cstdlib>

#include "candle_reader.hpp"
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

Result<std::string> run_mode(const std::vector<std::string>& args) {
  auto source = read_text_file(args[0]);
  if (!source) return std::move(source).error().with_context("read Duru");

  const auto load_start = std::chrono::steady_clock::now();
  DURU_TRY_ASSIGN(std::vector<Candle> candles, read_candles(args[1], args[3] == "true"));
  if (candles.empty()) return EngineError("empty candles");

  StrategyDeclaration declaration;
  if (const char* properties_path = std::getenv("DURU_UI_PROPERTIES_FILE")) {
    DURU_TRY_ASSIGN(std::string path, checked_utf8(properties_path, "DURU_UI_PROPERTIES_FILE"));
    DURU_TRY_ASSIGN(std::string text, read_text_file(path));
    DURU_TRY(apply_ui_properties(declaration, text));
  }
  ChartBinding binding;
  binding.symbol = args[2];
  const double load_seconds = seconds_since(load_start);

  const auto engine_start = std::chrono::steady_clock::now();
  DURU_TRY_ASSIGN(OfflineRunResult run, run_offline(*source, candles, binding, declaration));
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
    (void)source;
    return EngineError("--describe is not available yet");
  }
  if (args[0] == "--describe-inputs") {
    DURU_TRY_ASSIGN(std::string source, read_standard_input());
    (void)source;
    return EngineError("--describe-inputs is not available yet");
  }
  if (args.size() < 4) return EngineError(kUsage);
  return run_mode(args);
}

}  // namespace duru::charter
