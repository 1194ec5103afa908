// duru_inspect live-check FILE [--properties FILE] [--timeframe TF --warmup CANDLES --symbol S
// [--requested FILE]...]: the live admission of a script with default compile options. Prints
// {"has_exit":B,"has_unproven_entry_limit":B,"timeframes":[...],"warmup_bars":N} on one line, or the refusal.
//
// --properties applies a strategy-properties document over the script's declaration and admits with the
// result as the deployment's settings. With --timeframe the check of requested history then runs over a
// chart of symbol S bound with the --requested datasets ("# requested-series-v1"
// files) and the warm-up candles of the candle file (an empty file holds none); its refusal replaces the line.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "live/live_admission.hpp"
#include "live/live_requested_warmup.hpp"
#include "setup/chart_binders.hpp"
#include "setup/feed_files.hpp"
#include "setup/strategy_declaration_reader.hpp"
#include "strategy_properties_json.hpp"
#include "support/time/timeframe.hpp"
#include "syntax/script_parser.hpp"
#include "candle_file.hpp"
#include "inspect_registry.hpp"

namespace {

using namespace duru;

// The command line, with the files it names already read.
struct LiveCheckArgs {
  std::string script, properties, timeframe, warmup, symbol;
  bool has_properties = false;
  std::vector<std::string> requested;
};

std::string requirements_line(const LiveRequirements& r) {
  std::string line = "{\"has_exit\":";
  line += r.has_exit ? "true" : "false";
  line += ",\"has_unproven_entry_limit\":";
  line += r.has_unproven_entry_limit ? "true" : "false";
  line += ",\"timeframes\":";
  line += nlohmann::json(r.requested_timeframes).dump();
  line += ",\"warmup_bars\":" + std::to_string(r.warmup_bars) + "}";
  return line;
}

Result<std::optional<StrategyProperties>> read_properties(const LiveCheckArgs& args) {
  if (!args.has_properties) return std::optional<StrategyProperties>();
  DURU_TRY_ASSIGN(const Program program, parse_script(args.script));
  DURU_TRY_ASSIGN(StrategyProperties properties, read_strategy_declaration(program));
  DURU_TRY(charter::apply_ui_properties(properties, args.properties));
  return std::optional<StrategyProperties>(std::move(properties));
}

// The session-creation check of requested history over the live-compiled program.
Status check_requested(const LiveCheckArgs& args, const std::optional<StrategyProperties>& properties) {
  DURU_TRY_ASSIGN(const std::vector<Candle> candles, inspect::parse_candle_text(args.warmup));
  ChartBinding binding = new_chart_binding(args.symbol);
  for (const std::string& text : args.requested) {
    DURU_TRY_ASSIGN(RequestedDataset dataset, parse_requested_series(text));
    DURU_TRY(bind_requested_dataset(binding, std::move(dataset)));
  }
  DURU_TRY_ASSIGN(const Program program, compile_live_program(args.script, {}, properties));
  const std::string chart_timeframe = normalize_timeframe(args.timeframe);
  return check_requested_warmup(program, RequestedWarmupContext{binding, chart_timeframe, candles});
}

int live_check_command(const std::vector<std::string>& argv) {
  const char* usage =
      "usage: live-check FILE [--properties FILE] [--timeframe TF --warmup CANDLES --symbol S "
      "[--requested FILE]...]";
  LiveCheckArgs args;
  std::string script_path;
  bool has_timeframe = false, has_warmup = false, has_symbol = false, any_requested = false;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    const bool has_value = i + 1 < argv.size();
    if (argv[i] == "--properties" && has_value) {
      if (!inspect::read_file(argv[++i], args.properties)) return 1;
      args.has_properties = true;
    } else if (argv[i] == "--timeframe" && has_value) {
      args.timeframe = argv[++i];
      has_timeframe = true;
    } else if (argv[i] == "--warmup" && has_value) {
      if (!inspect::read_file(argv[++i], args.warmup)) return 1;
      has_warmup = true;
    } else if (argv[i] == "--symbol" && has_value) {
      args.symbol = argv[++i];
      has_symbol = true;
    } else if (argv[i] == "--requested" && has_value) {
      if (!inspect::read_file(argv[++i], args.requested.emplace_back())) return 1;
      any_requested = true;
    } else if (script_path.empty() && !argv[i].starts_with("--")) {
      script_path = argv[i];
    } else {
      return inspect::fail(usage);
    }
  }
  const bool session_check = has_timeframe || has_warmup || has_symbol || any_requested;
  if (script_path.empty() || (session_check && !(has_timeframe && has_warmup && has_symbol)))
    return inspect::fail(usage);
  if (!inspect::read_file(script_path, args.script)) return 1;

  auto properties = read_properties(args);
  if (!properties) return inspect::fail(properties.error().to_string());
  auto requirements = check_live_program(args.script, {}, *properties);
  if (!requirements) return inspect::fail(requirements.error().to_string());
  if (session_check) {
    if (Status checked = check_requested(args, *properties); !checked)
      return inspect::fail(checked.error().to_string());
  }
  std::printf("%s\n", requirements_line(*requirements).c_str());
  return 0;
}

}  // namespace

DURU_INSPECT_COMMAND("live-check", live_check_command);
