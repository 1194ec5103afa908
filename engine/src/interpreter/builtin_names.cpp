// Identifier and dotted-name resolution.
#include "interpreter/builtin_names.hpp"

#include <cmath>
#include <limits>

#include "interpreter/candle.hpp"
#include "interpreter/node_fact_derivation.hpp"
#include "values/coercions.hpp"
#include "support/saturating_cast.hpp"
#include "values/object_value.hpp"

namespace duru {

namespace {

// hl2, hlc3, ohlc4 and hlcc4 from the bar's prices in the current scope.
std::optional<double> derived_price(const Engine& e, NameId name) {
  const VariableScope& vars = e.store.variables;
  const Value* o = vars.find(kNameOpen);
  const Value* h = vars.find(kNameHigh);
  const Value* l = vars.find(kNameLow);
  const Value* c = vars.find(kNameClose);
  if (!o || !h || !l || !c || !o->is_number() || !h->is_number() || !l->is_number() || !c->is_number())
    return std::nullopt;
  double open = o->as_number(), high = h->as_number(), low = l->as_number(), close = c->as_number();
  switch (name) {
    case kNameHl2:
      return price_hl2(high, low);
    case kNameHlc3:
      return price_hlc3(high, low, close);
    case kNameOhlc4:
      return price_ohlc4(open, high, low, close);
    case kNameHlcc4:
      return price_hlcc4(high, low, close);
    default:
      return std::nullopt;
  }
}

// The general lookup: the current call's local, the scope, the saved scopes, the committed values.
const Value* general_lookup(const Engine& e, NameId name, bool& local_miss) {
  local_miss = false;
  if (!e.frames.empty()) {
    NameId scoped = e.frames.back().local_names().find(name);
    if (scoped != kNoName) {
      if (const Value* v = e.store.variables.find(scoped)) return v;
      if (const Value* v = e.store.lookup_scoped_value(scoped)) return v;
      local_miss = true;
      return nullptr;
    }
  }
  return find_nonlocal_identifier(e, name);
}

// The result of the four special names, when one of them decides.
const Value* special_identifier(const Engine& e, NameId name, std::optional<double>& derived, bool& decided) {
  decided = false;
  if (name == kNameTr) {
    if (is_user_variable(e, name)) return nullptr;
    decided = true;
    return e.store.builtin_values.find(kNameTaTr);
  }
  if (name >= kNameHl2 && name <= kNameHlcc4) {
    derived = derived_price(e, name);
    decided = derived.has_value();
    return nullptr;
  }
  if (name == kNameTickerid) {
    decided = true;
    return e.store.builtin_values.find(kNameSyminfoTickerid);
  }
  return nullptr;
}

}  // namespace

Value eval_identifier(const Engine& e, NameId name) {
  if (name == kNoName) return Value::na();
  if (name < kKnownNameCount) {
    std::optional<double> derived;
    bool decided;
    const Value* v = special_identifier(e, name, derived, decided);
    if (decided) {
      if (derived) return Value::number(*derived);
      return v ? *v : Value::na();
    }
  }
  bool local_miss;
  const Value* v = general_lookup(e, name, local_miss);
  return v ? *v : Value::na();
}

const Value* find_nonlocal_identifier(const Engine& e, NameId name) {
  if (const Value* v = e.store.variables.find(name)) return v;
  for (auto it = e.saved_scopes.rbegin(); it != e.saved_scopes.rend(); ++it)
    if (const Value* v = it->find(name)) return v;
  return e.store.lookup_scoped_value(name);
}

const Value* find_plain_identifier(const Engine& e, NameId name) {
  bool local_miss;
  return general_lookup(e, name, local_miss);
}

Value eval_identifier(const Engine& e, std::string_view name) {
  return eval_identifier(e, e.names.find(name));
}

std::optional<Result<double>> builtin_series_value(const Engine& e, NameId name) {
  if (name == kNoName) return std::nullopt;
  const Value* v = nullptr;
  bool decided = false;
  if (name < kKnownNameCount) {
    std::optional<double> derived;
    v = special_identifier(e, name, derived, decided);
    if (derived) return Result<double>(*derived);
  }
  if (!decided) {
    bool local_miss;
    v = general_lookup(e, name, local_miss);
  }
  if (!v || v->is_na()) return std::nullopt;
  if (v->is_number()) return Result<double>(v->as_number());
  return to_number(*v);
}

std::optional<Result<double>> builtin_series_value(const Engine& e, std::string_view name) {
  return builtin_series_value(e, e.names.find(name));
}

Value resolve_dotted_name(Engine& e, const PathPlan& plan) {
  using Lead = PathPlan::Lead;
  switch (plan.lead) {
    case Lead::Constant:
      return *plan.constant;
    case Lead::ChartBgColor: {
      if (!e.chart_bg_rgb) return Value::na();
      ColorValue c;
      c.rgb = *e.chart_bg_rgb;
      c.opacity = ColorOpacity::hex_byte(255);
      return Value::color(c);
    }
    case Lead::TimeframePeriod:
      return e.chart_timeframe;
    case Lead::BuiltinValue:
      if (const Value* v = e.store.builtin_values.find(plan.full_name)) return *v;
      break;
    case Lead::None:
    case Lead::DisplayError:
      break;
  }
  if (plan.segment_count == 0) return Value::na();
  if (auto v = resolve_variable_path(e, plan.root, plan.field_views.data(), plan.field_views.size()))
    return *v;
  if (plan.fallback_constant.has_value()) return *plan.fallback_constant;
  if (const Value* v = e.enum_members.find(plan.full_name)) return *v;
  if (const Value* v = e.store.builtin_values.find(plan.full_name)) return *v;
  return Value::na();
}

Value resolve_dotted_name(Engine& e, const std::vector<std::string>& segments) {
  return resolve_dotted_name(e, make_path_plan(e, segments, false));
}

std::optional<BuiltinSeriesRef> builtin_series_ref(const Expression& x) {
  auto code_of = [](const Expression& node) -> std::optional<BuiltinSeriesCode> {
    const auto* id = node.get_if<Identifier>();
    if (!id || id->name.size() < 3 || id->name.size() > 10) return std::nullopt;
    static constexpr std::pair<std::string_view, BuiltinSeriesCode> kCodes[] = {
        {"open", BuiltinSeriesCode::Open},     {"high", BuiltinSeriesCode::High},
        {"low", BuiltinSeriesCode::Low},       {"close", BuiltinSeriesCode::Close},
        {"volume", BuiltinSeriesCode::Volume}, {"hl2", BuiltinSeriesCode::Hl2},
        {"hlc3", BuiltinSeriesCode::Hlc3},     {"ohlc4", BuiltinSeriesCode::Ohlc4},
        {"time", BuiltinSeriesCode::Time},     {"time_close", BuiltinSeriesCode::TimeClose},
    };
    for (const auto& [name, code] : kCodes)
      if (id->name == name) return code;
    return std::nullopt;
  };
  if (auto code = code_of(x)) return BuiltinSeriesRef{*code, 0};
  const auto* ix = x.get_if<Index>();
  if (!ix) return std::nullopt;
  auto code = code_of(*ix->base);
  const auto* lit = ix->offset->get_if<NumberLiteral>();
  if (!code || !lit) return std::nullopt;
  double v = lit->value;
  if (!std::isfinite(v) || v < 0) return std::nullopt;
  if (v - std::trunc(v) > 1e-12) return std::nullopt;
  return BuiltinSeriesRef{*code, saturating_to_u64(v)};
}

bool is_unshadowed_builtin_name(const Engine& e, std::string_view name, const std::vector<std::string>& first,
                                const std::vector<std::string>& second) {
  for (const std::string& n : first)
    if (n == name) return false;
  for (const std::string& n : second)
    if (n == name) return false;
  NameId id = e.names.find(name);
  if (id == kNoName) return true;
  if (lookup_local(e, id) != kNoName) return false;
  return !e.is_user_type_name(id);
}

double syminfo_mintick(const Engine& e) {
  const Value* v = e.store.builtin_values.find(kNameSyminfoMintick);
  return v && v->is_number() ? v->as_number() : 0.01;
}

}  // namespace duru
