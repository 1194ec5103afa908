// The array script harness.
#include "collections/array_script.hpp"

#include <algorithm>

#include "analysis/qualifiers/qualifier_pass.hpp"
#include "collections/array_access.hpp"
#include "collections/collection_state.hpp"
#include "interpreter/bar_driver.hpp"
#include "interpreter/call_dispatcher.hpp"
#include "interpreter/chart_constants.hpp"
#include "interpreter/engine_construction.hpp"
#include "interpreter/evaluator.hpp"
#include "interpreter/strategy_hooks.hpp"
#include "setup/builtin_library.hpp"
#include "support/number_text.hpp"
#include "syntax/script_parser.hpp"
#include "values/map_value.hpp"
#include "values/object_value.hpp"

namespace duru::testing {

namespace {

// T.new(...) as a test double: the positional arguments fill the declared fields in order, na for the rest.
// Like the real one, it notes a new object holding an array among the engine's exposed objects.
Result<Value> test_type_new(Engine& engine, const BuiltinCall& call) {
  auto fields = Rc<FieldTable>::make();
  std::size_t k = 0;
  // call.type is read without a null check, so this handler may be reached only by calls that
  // carry a type. The loop follows the declared fields: arguments beyond them are not evaluated,
  // and argument names are not looked at.
  for (const TypeField& field : call.type->fields) {
    Value v = Value::na();
    if (k < call.args.size()) {
      // A failing argument returns its error at once, before an object is made or noted.
      DURU_TRY_ASSIGN(v, eval_expression(engine, *call.args[k].value));
    }
    fields->set(field.name, std::move(v));
    ++k;
  }
  Value object = new_object_value(call.type->name, std::move(fields));
  engine.exposed_objects.note_array_fields(object.object());
  return object;
}

// Reports a fill in the chosen stretches of every bar's path; places no orders.
class SegmentFills : public NoOrderStrategyHooks {
 public:
  // Compared by exact equality with the second number of the stretch that apply_pending_orders
  // receives.
  std::vector<double> segments;
  Status apply_pending_orders(Engine& e, const Candle&, bool, std::optional<std::pair<double, double>> s) override {
    // One fill is counted per call whose stretch is chosen; a call without a stretch counts none.
    if (s && std::find(segments.begin(), segments.end(), s->second) != segments.end()) e.trading.fill_counter += 1;
    return {};
  }
};

const BuiltinHandlerTable& test_library() {
  // Built on first use and then shared by the runs. Engines keep a pointer to it, so it has to
  // outlive them, which a static does.
  static const BuiltinHandlerTable table = [] {
    BuiltinHandlerTable t = builtin_library();
    // Replaces one handler in this table's own copy; the other builtins stay the real ones.
    t.set(HandlerId::builtin_type_new, test_type_new);
    return t;
  }();
  return table;
}

}  // namespace

// Turns a value into the text that the expected strings are written in, calling itself for the
// items of arrays and maps. Strings are quoted so that "1" and 1 differ, and whole numbers print
// without a fraction, so 5.0 is 5.
std::string array_test_text(const Value& v) {
  switch (v.kind()) {
    case ValueKind::Number:
      return shortest_decimal_text(v.as_number());
    case ValueKind::Na:
      return "na";
    case ValueKind::Bool:
      return v.as_bool() ? "true" : "false";
    case ValueKind::String:
      return "\"" + std::string(v.as_text()) + "\"";
    case ValueKind::Void:
      return "void";
    case ValueKind::Array: {
      std::string out = "[";
      bool first = true;
      // Goes through the accessor rather than the stored list, so a slice prints just its own
      // range.
      for (const Value& item : array_elements_ref(v.array())) {
        if (!first) out += ", ";
        first = false;
        out += array_test_text(item);
      }
      return out + "]";
    }
    case ValueKind::Map: {
      std::string out = "{";
      bool first = true;
      for (const auto& [k, item] : v.map().pairs()) {
        if (!first) out += ", ";
        first = false;
        out += array_test_text(k) + ": " + array_test_text(item);
      }
      return out + "}";
    }
    case ValueKind::Object: {
      const ObjectData& o = v.object();
      // An object may have no field table, so both lookups guard against that, and a field that is
      // not found leaves a null pointer.
      const Value* rows = o.fields ? o.fields->find("rows") : nullptr;
      const Value* type = o.fields ? o.fields->find("element_type") : nullptr;
      if (o.type_name == "matrix" && rows) {
        std::string element = type && type->is_string() ? std::string(type->as_text()) : "?";
        // A float matrix prints without its element type: matrix[[1, 2]] as against
        // matrix<int>[[1, 2]]. An absent or non-string element type prints as ?.
        return (element == "float" ? "matrix" : "matrix<" + element + ">") + array_test_text(*rows);
      }
      return "object";
    }
    default:
      return "?";
  }
}

// Sets the bar count and leaves the other settings of the run at their defaults.
std::string run_array_script(const std::string& body, const std::vector<std::string>& names, int bars) {
  CollectionRun run;
  run.bars = bars;
  return run_collection_script(body, names, run);
}

// Parses, checks and runs the script bar by bar, then prints the named variables as they stand
// after the last bar run. A failure is returned as text whose prefix tells the stage: parse error,
// check error, or plain error for setup and bars.
std::string run_collection_script(const std::string& body, const std::vector<std::string>& names,
                                  const CollectionRun& run) {
  const int bars = run.bars;
  // Version 0 means that the script gets no version line at all.
  std::string header = run.version ? "//@version=" + std::to_string(run.version) + "\n" : "";
  auto program = parse_script(header + "indicator(\"t\")\n" + body);
  if (!program) return "parse error: " + program.error().to_string();
  if (auto q = analyze_qualifiers(*program); !q) return "check error: " + q.error().to_string();
  std::vector<Candle> candles;
  for (int i = 0; i < bars; ++i) {
    // Daily candles whose price rises by one per bar: bar 0 opens and closes at 10, and bar 2 is
    // 12 with a high of 13 and a low of 11.
    const double close = 10 + i;
    candles.push_back(Candle{1704067200000 + 86400000LL * i, close, close + 1, close - 1, close, 100});
  }
  EvaluationServices services;
  auto engine = create_engine(std::move(*program), RunStrategySettings{}, std::move(candles), ChartBinding{},
                              std::nullopt, services);
  // The handlers and hooks are put in place before the chart constants and the first bar, which
  // already work with this engine.
  engine->builtin_handlers = &test_library();
  engine->collection_capture = make_collection_state;
  engine->snapshot_object_arrays = snapshot_object_arrays;
  SegmentFills fills;
  fills.segments = run.fill_segments;
  // Chosen stretches switch on two things together: the hooks that report fills, and the last
  // argument of run_bar.
  const bool recalc = !run.fill_segments.empty();
  if (recalc) engine->strategy_hooks = &fills;
  if (Status ready = init_chart_constants(*engine); !ready) return "error: " + ready.error().to_string();
  const double last = static_cast<double>(bars - 1);
  std::string failure;
  for (int i = 0; i < bars; ++i) {
    // Taken from the engine, since the local candles were moved into it.
    const Candle candle = engine->candles[static_cast<std::size_t>(i)];
    Status bar = run_bar(*engine, static_cast<std::uint64_t>(i), candle, engine->program.statements, last,
                         static_cast<double>(candle.time), recalc);
    if (!bar) {
      // By default an error hides the variables. With values_after_error the loop stops at the
      // failing bar, and the values left at that point follow the message.
      if (!run.values_after_error) return "error: " + bar.error().to_string();
      failure = "error: " + bar.error().to_string();
      break;
    }
  }
  std::string out = failure;
  for (const std::string& name : names) {
    // The space also separates a kept error message from the first value.
    if (!out.empty()) out += " ";
    NameId n = engine->names.find(name);
    // A name the engine does not know, or one without a value in scope, prints as -, which keeps
    // it apart from a variable holding na.
    const Value* v = n == kNoName ? nullptr : engine->store.lookup_scoped_value(n);
    out += name + "=" + (v ? array_test_text(*v) : "-");
  }
  return out;
}

}  // namespace duru::testing
