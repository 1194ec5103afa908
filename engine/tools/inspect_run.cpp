// duru_inspect run FILE CANDLES [--vars a,b,...] [--recalc] [--fill-segments 0,1,...] [--symbol S]
// [--meta k=v,...] [--properties FILE] [--requested FILE]...: runs a script over a candle file, printing after every bar one JSON
// line with the named global variables ({"a":1.5,"b":null}), or the first error. --fill-segments makes the
// listed stretches of every bar's price walk (0 to 3) report a fill with no order behind it, so that reruns
// within a bar can be watched without placing orders.
//
// Otherwise the strategy emulator runs behind the script with the settings of its declaration, as in an
// offline backtest; a declaration the strategy reader refuses (an indicator without a title, say) leaves the
// script without it, unless --properties asks for strategy settings. --symbol names the chart symbol; --meta
// binds its metadata (mintick, mincontract, pointvalue) and currency to the chart symbol, which is "CHART"
// when --meta comes without --symbol (an empty symbol has no metadata); --properties applies a
// strategy-properties document (JSON) to the declared settings; each --requested file ("# requested-series-v1")
// binds the requested dataset it holds.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "analysis/qualifiers/qualifier_pass.hpp"
#include "analysis/risk_call_scope.hpp"
#include "analysis/version_check.hpp"
#include "interpreter/bar_driver.hpp"
#include "interpreter/chart_constants.hpp"
#include "interpreter/engine_construction.hpp"
#include "interpreter/call_dispatcher.hpp"
#include "support/number_text.hpp"
#include "syntax/script_parser.hpp"
#include "setup/builtin_library.hpp"
#include "setup/chart_binders.hpp"
#include "setup/chart_binding_hooks.hpp"
#include "setup/feed_files.hpp"
#include "setup/request_planning.hpp"
#include "setup/strategy_declaration_reader.hpp"
#include "strategy/strategy_emulator.hpp"
#include "strategy_properties_json.hpp"
#include "values/value_text.hpp"
#include "candle_file.hpp"
#include "inspect_registry.hpp"

namespace {

using namespace duru;

// na as null, numbers as numbers (non-finite ones as their text), texts as strings, bools as bools, any
// other value as its debug text.
void append_json(std::string& out, const Value* v) {
  if (!v || v->is_na()) {
    out += "null";
  } else if (v->is_number()) {
    double d = v->as_number();
    if (std::isnan(d))
      out += "null";
    else if (std::isinf(d))
      out += d > 0 ? "\"inf\"" : "\"-inf\"";
    else
      append_number(out, d);
  } else if (v->is(ValueKind::Bool)) {
    out += v->as_bool() ? "true" : "false";
  } else if (v->is_string()) {
    out += nlohmann::json(std::string(v->as_text())).dump();
  } else {
    out += nlohmann::json(debug_text(*v)).dump();
  }
}

std::vector<std::string> split_names(const std::string& list) {
  std::vector<std::string> names;
  std::size_t start = 0;
  while (true) {
    std::size_t comma = list.find(',', start);
    std::string name = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (!name.empty()) names.push_back(name);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return names;
}

// Reports a fill in the chosen segments of every bar's path; places no orders and changes no position.
class SegmentFillHooks : public NoOrderStrategyHooks {
 public:
  std::vector<double> segments;
  Status apply_pending_orders(Engine& e, const Candle&, bool, std::optional<std::pair<double, double>> s) override {
    if (s && std::find(segments.begin(), segments.end(), s->second) != segments.end()) e.trading.fill_counter += 1;
    return {};
  }
};

Result<Program> compile(const std::string& text, RequestCaptureTable& captures) {
  DURU_TRY_ASSIGN(Program program, parse_script(text));
  DURU_TRY(check_version_availability(program));
  if (program.version && *program.version >= 5) DURU_TRY(check_risk_call_scope(program));
  DURU_TRY_ASSIGN(captures, analyze_qualifiers(program));
  return program;
}

// The chart symbol of a run that binds metadata without naming one.
constexpr std::string_view kMetadataChartSymbol = "CHART";

// Binds "key=value,..." pairs: mintick, mincontract and pointvalue as numbers, currency as a code.
Status bind_meta(ChartBinding& binding, const std::string& pairs) {
  SymbolMetadata metadata;
  bool any_number = false;
  for (const std::string& pair : split_names(pairs)) {
    const std::size_t eq = pair.find('=');
    if (eq == std::string::npos) return EngineError("--meta expects key=value pairs: " + pair);
    const std::string key = pair.substr(0, eq), value = pair.substr(eq + 1);
    if (key == "currency") {
      DURU_TRY(bind_chart_currency(binding, binding.symbol, value));
      continue;
    }
    std::optional<double>* slot = key == "mintick"       ? &metadata.mintick
                                  : key == "mincontract" ? &metadata.mincontract
                                  : key == "pointvalue"  ? &metadata.pointvalue
                                                         : nullptr;
    if (slot == nullptr) return EngineError("--meta knows mintick, mincontract, pointvalue and currency: " + key);
    double number = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (ec != std::errc() || end != value.data() + value.size() || value.empty())
      return EngineError("--meta " + key + " is not a number: " + value);
    *slot = number;
    any_number = true;
  }
  if (any_number) DURU_TRY(bind_symbol_metadata(binding, binding.symbol, std::move(metadata)));
  return {};
}

int run_command(const std::vector<std::string>& args) {
  const char* usage =
      "usage: run FILE CANDLES [--vars a,b,...] [--recalc] [--fill-segments 0,1,...] [--meta k=v,...] "
      "[--symbol S] [--properties FILE] [--requested FILE]...";
  std::vector<std::string> paths;
  std::vector<std::string> vars;
  bool recalc = false;
  SegmentFillHooks fills;
  bool fake_fills = false;
  std::string meta, properties_path, symbol;
  std::vector<std::string> requested_paths;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--vars" && i + 1 < args.size())
      vars = split_names(args[++i]);
    else if (args[i] == "--recalc")
      recalc = true;
    else if (args[i] == "--fill-segments" && i + 1 < args.size()) {
      fake_fills = true;
      for (const std::string& n : split_names(args[++i])) {
        if (n.size() != 1 || n[0] < '0' || n[0] > '3') return inspect::fail(usage);
        fills.segments.push_back(n[0] - '0');
      }
    }
    else if (args[i] == "--symbol" && i + 1 < args.size())
      symbol = args[++i];
    else if (args[i] == "--meta" && i + 1 < args.size())
      meta = args[++i];
    else if (args[i] == "--properties" && i + 1 < args.size())
      properties_path = args[++i];
    else if (args[i] == "--requested" && i + 1 < args.size())
      requested_paths.push_back(args[++i]);
    else if (paths.size() < 2 && !args[i].starts_with("--"))
      paths.push_back(args[i]);
    else
      return inspect::fail(usage);
  }
  if (paths.size() != 2) return inspect::fail(usage);

  std::string script, candle_text;
  if (!inspect::read_file(paths[0], script) || !inspect::read_file(paths[1], candle_text)) return 1;
  auto candles = inspect::parse_candle_text(candle_text);
  if (!candles) return inspect::fail("candle file " + candles.error().to_string());
  RequestCaptureTable captures;
  auto program = compile(script, captures);
  if (!program) return inspect::fail(program.error().to_string());

  ChartBinding binding;
  binding.symbol = symbol.empty() && !meta.empty() ? std::string(kMetadataChartSymbol) : symbol;
  if (Status bound = bind_meta(binding, meta); !bound) return inspect::fail(bound.error().to_string());
  for (const std::string& path : requested_paths) {
    std::string text;
    if (!inspect::read_file(path, text)) return 1;
    auto dataset = parse_requested_series(text);
    if (!dataset) return inspect::fail("requested file " + path + ": " + dataset.error().to_string());
    if (Status bound = bind_requested_dataset(binding, std::move(*dataset)); !bound)
      return inspect::fail("requested file " + path + ": " + bound.error().to_string());
  }
  auto declaration = read_strategy_declaration(*program);
  if (!properties_path.empty()) {
    if (!declaration) return inspect::fail(declaration.error().to_string());
    std::string properties;
    if (!inspect::read_file(properties_path, properties)) return 1;
    if (Status applied = charter::apply_ui_properties(*declaration, properties); !applied)
      return inspect::fail(applied.error().to_string());
  }

  EvaluationServices services;
  RunStrategySettings run_settings;
  if (declaration) run_settings.initial_capital = declaration->initial_capital;
  auto engine = create_engine(std::move(*program), run_settings, std::move(*candles), std::move(binding),
                              std::nullopt, services);
  attach_builtin_library(*engine);
  plan_engine_requests(*engine);
  engine->chart_hooks = &chart_binding_hooks();
  engine->request_captures = std::move(captures);
  std::unique_ptr<StrategyEmulator> emulator;
  if (fake_fills)
    engine->strategy_hooks = &fills;
  else if (declaration)
    emulator = install_strategy_emulator(*engine, std::move(*declaration));
  if (Status ready = init_chart_constants(*engine); !ready) return inspect::fail(ready.error().to_string());

  std::vector<NameId> ids;
  for (const std::string& name : vars) ids.push_back(engine->names.find(name));
  const BarWindow<Candle>& bars = engine->candles;
  const double last_index = bars.empty() ? 0.0 : static_cast<double>(bars.size() - 1);
  const double last_time = bars.empty() ? 0.0 : static_cast<double>(bars.back().time);
  std::string line;
  for (std::size_t i = 0; i < bars.size(); ++i) {
    Status bar = run_bar(*engine, i, bars[i], engine->program.statements, last_index, last_time, recalc);
    if (!bar) return inspect::fail(bar.error().to_string());
    line = "{";
    for (std::size_t k = 0; k < vars.size(); ++k) {
      if (k) line += ',';
      line += nlohmann::json(vars[k]).dump();
      line += ':';
      append_json(line, ids[k] == kNoName ? nullptr : engine->store.lookup_scoped_value(ids[k]));
    }
    line += "}\n";
    std::fputs(line.c_str(), stdout);
  }
  if (engine->profile)
    for (const std::string& l : profile_report_lines(*engine->profile, engine->loop_cache_counters)) std::fputs(l.c_str(), stderr);
  return 0;
}

}  // namespace

DURU_INSPECT_COMMAND("run", run_command);
