// duru_inspect live FILE --timeframe TF --warmup CANDLES --steps STEPS [--properties FILE] [--symbol S]
// [--requested FILE]... [--chart-fallback]: creates a live session of the script (default compile options) on a
// chart of symbol S bound with the --requested datasets ("# requested-series-v1" files), warmed up over the
// candle file (read without order or price checks, so that the session's own checks answer; an empty file holds
// none). --properties applies a strategy-properties document over the script's declaration as the deployment's
// settings; --chart-fallback sets the binding's chart-fallback flag. A failed creation prints the error.
//
// Then one line per non-blank line of STEPS, each a JSON object naming one call:
//   {"bar":[t,o,h,l,c,v]}  -> {"intents":[...]}, each intent {"body":...,"duru_id":...,"intent_id":...,
//                             "timestamp":...} with prices and quantities as decimal texts
//   {"inactive":[t,o,h,l,c,v]}, {"cancel":"ID"}, {"requested":"PATH"}, {"fill":{"action":"entry"|"close",
//   "direction":"long"|"short","quantity":N,"price":N,"fee":N,"timestamp":T,"trade_id":S,"order_id":S,
//   "entry_id":S}}         -> {"ok":true}
//   {"snapshot":true}      -> {"snapshot":{"closed_trades":N,"equity":X,"open_trades":[...],"position":X}}
// A refused step prints {"error":"<message>"} and the run goes on.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "live/live_requested_feed.hpp"
#include "live/live_session.hpp"
#include "live/live_session_creation.hpp"
#include "setup/chart_binders.hpp"
#include "setup/feed_files.hpp"
#include "setup/strategy_declaration_reader.hpp"
#include "strategy_properties_json.hpp"
#include "support/number_text.hpp"
#include "syntax/script_parser.hpp"
#include "candle_file.hpp"
#include "inspect_registry.hpp"

namespace {

using namespace duru;
using nlohmann::json;

// Drives one live session from a text of steps and prints a JSON line for each step that is not
// blank. The command collects its arguments, builds the session from them, then hands the steps to
// that same session in file order, so a step sees the effects of those before it. Step input is
// checked and converted from JSON to engine values, and results are written back as JSON by hand,
// with free texts escaped here. A failure before the first step ends the command, while a refused
// step becomes an output line.
std::string quoted(const std::string& text) { return json(text).dump(); }

// A missing value becomes a bare null, without quotes, so a reader can tell it from a decimal
// text.
std::string decimal_or_null(const std::optional<double>& v) {
  return v ? quoted(shortest_decimal_text(*v)) : std::string("null");
}

const char* direction_name(TradeDirection d) { return d == TradeDirection::Long ? "long" : "short"; }

// Tests the variant's alternatives in turn. The last return takes whatever the tests above did not
// match, so a new kind of intent needs its own branch before it or it will print as cancel_all.
// Keys are written in alphabetical order, as in the other lines built here.
std::string intent_body(const LiveIntent& intent) {
  if (const auto* e = std::get_if<LiveEntryIntent>(&intent.body))
    return std::string("{\"direction\":\"") + direction_name(e->direction) + "\",\"kind\":\"entry\",\"limit\":" +
           decimal_or_null(e->limit) + ",\"quantity\":" + quoted(shortest_decimal_text(e->quantity)) + "}";
  if (const auto* c = std::get_if<LiveCloseIntent>(&intent.body))
    return "{\"entry_id\":" + (c->entry_id ? quoted(*c->entry_id) : std::string("null")) + ",\"kind\":\"close\"}";
  if (const auto* b = std::get_if<LiveBracketIntent>(&intent.body))
    return "{\"entry_id\":" + quoted(b->entry_id) + ",\"kind\":\"bracket\",\"limit\":" + decimal_or_null(b->limit) +
           ",\"stop\":" + decimal_or_null(b->stop) + "}";
  if (std::holds_alternative<LiveCancelIntent>(intent.body)) return "{\"kind\":\"cancel\"}";
  return "{\"kind\":\"cancel_all\"}";
}

// Commas go before each element but the first, so a bar that yields no intents prints
// {"intents":[]}.
std::string intents_line(const std::vector<LiveIntent>& intents) {
  std::string line = "{\"intents\":[";
  for (std::size_t i = 0; i < intents.size(); ++i) {
    const LiveIntent& intent = intents[i];
    if (i) line += ",";
    line += "{\"body\":" + intent_body(intent) + ",\"duru_id\":" + quoted(intent.duru_id) +
            ",\"intent_id\":" + quoted(intent.intent_id) + ",\"timestamp\":" + std::to_string(intent.timestamp) + "}";
  }
  return line + "]}";
}

// Reads the session through a const reference, so taking a snapshot between two steps goes through
// no mutable access. Prices and quantities are JSON numbers here, unlike the quoted decimal texts
// of the intents.
std::string snapshot_line(const LiveSession& session) {
  std::string line = "{\"snapshot\":{\"closed_trades\":" + std::to_string(live_closed_trade_count(session));
  line += ",\"equity\":";
  // The number is appended to the line in place, so its key has to be written first.
  append_json_number(line, live_equity(session));
  line += ",\"open_trades\":[";
  const std::vector<LiveOpenTrade> trades = live_session_open_trades(session);
  for (std::size_t i = 0; i < trades.size(); ++i) {
    if (i) line += ",";
    line += std::string("{\"direction\":\"") + direction_name(trades[i].direction) +
            "\",\"entry_id\":" + quoted(trades[i].entry_id) + ",\"entry_price\":";
    append_json_number(line, trades[i].entry_price);
    line += ",\"quantity\":";
    append_json_number(line, trades[i].quantity);
    line += "}";
  }
  line += "],\"position\":";
  append_json_number(line, live_position_quantity(session));
  return line + "}}";
}

// The time must be a JSON integer: 60000 is accepted and 60000.0 is refused. The other five may be
// integers or fractions. How the prices relate to each other is not looked at here; the candle
// goes on to the session call as it stands.
Result<Candle> candle_of(const json& v) {
  if (!v.is_array() || v.size() != 6 || !v[0].is_number_integer())
    return EngineError("a bar is [time ms, open, high, low, close, volume]");
  Candle c;
  c.time = v[0].get<std::int64_t>();
  double* fields[] = {&c.open, &c.high, &c.low, &c.close, &c.volume};
  // The array's first element is the time, so fields[0], the open, takes v[1] and fields[4], the
  // volume, takes v[5].
  for (std::size_t i = 0; i < 5; ++i) {
    if (!v[i + 1].is_number()) return EngineError("a bar is [time ms, open, high, low, close, volume]");
    *fields[i] = v[i + 1].get<double>();
  }
  return c;
}

// Converts the members one after another and returns at the first one that is missing or of the
// wrong type, so a fill reaches the session complete or not at all. Members it does not know are
// ignored.
Result<LiveFill> fill_of(const json& v) {
  if (!v.is_object()) return EngineError("a fill is an object");
  // contains must come before operator[]: v is const, and looking up a missing key in a const JSON
  // object is undefined.
  auto text = [&](const char* key) -> Result<std::string> {
    if (!v.contains(key) || !v[key].is_string()) return EngineError(std::string("fill ") + key + " must be a text");
    return v[key].get<std::string>();
  };
  auto number = [&](const char* key) -> Result<double> {
    if (!v.contains(key) || !v[key].is_number()) return EngineError(std::string("fill ") + key + " must be a number");
    return v[key].get<double>();
  };
  LiveFill fill;
  DURU_TRY_ASSIGN(const std::string action, text("action"));
  DURU_TRY_ASSIGN(const std::string direction, text("direction"));
  // Both words are checked before the conversions below, which would otherwise turn every word but
  // "entry" into Close and every word but "long" into Short.
  if (action != "entry" && action != "close") return EngineError("fill action must be entry or close");
  if (direction != "long" && direction != "short") return EngineError("fill direction must be long or short");
  fill.action = action == "entry" ? LiveFillAction::Entry : LiveFillAction::Close;
  fill.direction = direction == "long" ? TradeDirection::Long : TradeDirection::Short;
  DURU_TRY_ASSIGN(fill.quantity, number("quantity"));
  DURU_TRY_ASSIGN(fill.price, number("price"));
  DURU_TRY_ASSIGN(fill.fee, number("fee"));
  if (!v.contains("timestamp") || !v["timestamp"].is_number_integer())
    return EngineError("fill timestamp must be a whole number");
  fill.timestamp = v["timestamp"].get<std::int64_t>();
  DURU_TRY_ASSIGN(fill.trade_id, text("trade_id"));
  DURU_TRY_ASSIGN(fill.order_id, text("order_id"));
  DURU_TRY_ASSIGN(fill.entry_id, text("entry_id"));
  return fill;
}

// Turns a failed read into an EngineError, so session creation and the requested step can pass it
// on like a parse error. In a step, an unreadable path therefore refuses that step and does not
// end the run.
Result<RequestedDataset> read_requested_file(const std::string& path) {
  std::string text;
  if (!inspect::read_file(path, text)) return EngineError("cannot read requested file " + path);
  return parse_requested_series(text);
}

// The line one step prints.
Result<std::string> run_step(LiveSession& session, const std::string& step) {
  // A step is tied to one action by its single member: an object with both "bar" and "cancel" is
  // refused, not run in some order. The size test also makes begin() valid below, since an empty
  // object has no first member.
  const json v = json::parse(step, nullptr, false);
  if (v.is_discarded() || !v.is_object() || v.size() != 1) return EngineError("a step is an object of one member");
  const std::string name = v.begin().key();
  // This refers into v, so v has to outlive the branches below.
  const json& value = v.begin().value();
  static const std::string ok = "{\"ok\":true}";
  if (name == "bar") {
    DURU_TRY_ASSIGN(const Candle candle, candle_of(value));
    DURU_TRY_ASSIGN(const std::vector<LiveIntent> intents, live_push_bar(session, candle));
    return intents_line(intents);
  }
  if (name == "inactive") {
    DURU_TRY_ASSIGN(const Candle candle, candle_of(value));
    DURU_TRY(live_push_inactive_bars(session, candle));
    return ok;
  }
  if (name == "cancel") {
    if (!value.is_string()) return EngineError("cancel takes an entry id");
    DURU_TRY(live_cancel_entry(session, value.get<std::string>()));
    return ok;
  }
  if (name == "requested") {
    if (!value.is_string()) return EngineError("requested takes a file path");
    DURU_TRY_ASSIGN(RequestedDataset dataset, read_requested_file(value.get<std::string>()));
    DURU_TRY(live_push_requested_feed(session, std::move(dataset)));
    return ok;
  }
  if (name == "fill") {
    DURU_TRY_ASSIGN(LiveFill fill, fill_of(value));
    DURU_TRY(live_apply_fills(session, std::move(fill)));
    return ok;
  }
  // The member's value is not looked at; its presence alone asks for the snapshot.
  if (name == "snapshot") return snapshot_line(session);
  return EngineError("unknown step " + name);
}

// Script, properties, warmup and steps hold file contents, whereas requested holds paths that are
// read when the session is created. Timeframe and symbol are the arguments themselves, and symbol
// stays empty if it is not given.
struct LiveArgs {
  std::string script, properties, timeframe, warmup, steps, symbol;
  bool has_properties = false, chart_fallback = false;
  std::vector<std::string> requested;
};

// Builds what the session needs in turn, and the first failure is returned as the result. Without
// a properties document the optional stays empty and the script is not parsed here.
Result<LiveSession> create_session(const LiveArgs& args) {
  std::optional<StrategyDeclaration> properties;
  if (args.has_properties) {
    DURU_TRY_ASSIGN(const Program program, parse_script(args.script));
    DURU_TRY_ASSIGN(StrategyDeclaration declared, read_strategy_declaration(program));
    // The document is applied over the declared values, so the declaration has to be read first.
    // This parse serves just that purpose: the session is created from the script's text.
    DURU_TRY(charter::apply_ui_properties(declared, args.properties));
    properties = std::move(declared);
  }
  DURU_TRY_ASSIGN(std::vector<Candle> warmup, inspect::parse_candle_text(args.warmup, inspect::CandleChecks::FieldsOnly));
  ChartBinding binding = new_chart_binding(args.symbol);
  for (const std::string& path : args.requested) {
    DURU_TRY_ASSIGN(RequestedDataset dataset, read_requested_file(path));
    DURU_TRY(bind_requested_dataset(binding, std::move(dataset)));
  }
  binding.chart_fallback_allowed = args.chart_fallback;
  // The binding is moved away here, so datasets and the fallback flag have to be set on it before
  // this call.
  return create_live_session(args.script, {}, std::move(properties), args.timeframe, std::move(warmup),
                             std::move(binding));
}

// Works in three stages: read the arguments, create the session, run the steps. Nothing is printed
// to standard output by this function until the session exists.
int live_command(const std::vector<std::string>& argv) {
  const char* usage =
      "usage: live FILE --timeframe TF --warmup CANDLES --steps STEPS [--properties FILE] [--symbol S] "
      "[--requested FILE]... [--chart-fallback]";
  LiveArgs args;
  std::string script_path;
  bool has_timeframe = false, has_warmup = false, has_steps = false;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    // An option that is the last argument has no value, matches no branch and, because it starts
    // with "--", ends in the usage message instead of being taken as the script path.
    const bool has_value = i + 1 < argv.size();
    if (argv[i] == "--timeframe" && has_value) {
      args.timeframe = argv[++i];
      has_timeframe = true;
    } else if (argv[i] == "--warmup" && has_value) {
      if (!inspect::read_file(argv[++i], args.warmup)) return 1;
      has_warmup = true;
    } else if (argv[i] == "--steps" && has_value) {
      if (!inspect::read_file(argv[++i], args.steps)) return 1;
      has_steps = true;
    } else if (argv[i] == "--properties" && has_value) {
      if (!inspect::read_file(argv[++i], args.properties)) return 1;
      args.has_properties = true;
    } else if (argv[i] == "--symbol" && has_value) {
      args.symbol = argv[++i];
    } else if (argv[i] == "--requested" && has_value) {
      // Each use adds a path, whereas repeating --timeframe or --symbol replaces the earlier
      // value.
      args.requested.push_back(argv[++i]);
    } else if (argv[i] == "--chart-fallback") {
      args.chart_fallback = true;
    } else if (script_path.empty() && !argv[i].starts_with("--")) {
      script_path = argv[i];
    } else {
      return inspect::fail(usage);
    }
  }
  // Symbol, properties, requested files and the fallback flag may be left out.
  if (script_path.empty() || !has_timeframe || !has_warmup || !has_steps) return inspect::fail(usage);
  if (!inspect::read_file(script_path, args.script)) return 1;

  Result<LiveSession> session = create_session(args);
  if (!session) return inspect::fail(session.error().to_string());
  std::size_t start = 0;
  // The bound is inclusive and start moves past the line break, so a last line without one is
  // still run. For "a\nb", of size 3, the passes take 0 to 1 and 2 to 3, then start is 4 and the
  // loop ends. A trailing line break adds an empty line, which is skipped.
  while (start <= args.steps.size()) {
    std::size_t end = args.steps.find('\n', start);
    if (end == std::string::npos) end = args.steps.size();
    const std::string step = args.steps.substr(start, end - start);
    start = end + 1;
    // The carriage return counts as blank, so empty lines of a file with CRLF line ends are
    // skipped as well.
    if (step.find_first_not_of(" \t\r") == std::string::npos) continue;
    Result<std::string> line = run_step(*session, step);
    // Quoting escapes quotation marks and line breaks in the message, which keeps the output at
    // one line per step.
    const std::string out = line ? *line : "{\"error\":" + quoted(line.error().to_string()) + "}";
    std::fputs((out + "\n").c_str(), stdout);
  }
  // Refused steps do not change the exit code; a caller has to look for error lines in the output.
  return 0;
}

}  // namespace

DURU_INSPECT_COMMAND("live", live_command);
