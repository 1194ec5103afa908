// Colour builtins: binding with their own messages, transparency and component checks.
#include "builtins/color/color_builtins.hpp"

#include <cmath>
#include <optional>
#include <string>

#include "interpreter/evaluator.hpp"
#include "values/color_components.hpp"

namespace duru {

namespace {

// An empty result makes the callers skip their static check, so the handlers still have to test
// the kind of the evaluated value.
std::optional<std::string> static_type(Engine& engine, const Expression& x) {
  return engine.services->infer_type_fresh(engine, x);
}

// The first pass of color.new and color.rgb: every argument to its parameter, before anything is evaluated.
// `numeric_from` is the first parameter that must be numeric (the ones before must be colours).
Result<std::vector<const Expression*>> bind_parameters(Engine& engine, std::span<const CallArg> args,
                                                       const std::string& name,
                                                       std::span<const std::string_view> parameters,
                                                       std::size_t numeric_from, std::size_t required) {
  if (args.empty()) return EngineError("missing required " + name + " argument");
  // A null slot means the parameter has not been given yet; the duplicate test and the final check
  // for required parameters both read it.
  std::vector<const Expression*> bound(parameters.size(), nullptr);
  std::size_t positional = 0;
  bool seen_named = false;
  // Arguments are judged one at a time in source order, so a wrong type in the first argument is
  // reported before an unknown name in the second.
  for (const CallArg& a : args) {
    std::size_t p;
    if (a.is_named()) {
      seen_named = true;
      // The parameter count serves as the "no match" value, because no valid index reaches it.
      p = parameters.size();
      for (std::size_t i = 0; i < parameters.size(); ++i)
        if (*a.name == parameters[i]) p = i;
      if (p == parameters.size()) return EngineError("unknown " + name + " parameter " + *a.name);
    } else {
      if (seen_named) return EngineError("positional argument follows named argument in " + name);
      if (positional >= parameters.size()) return EngineError("too many arguments for " + name);
      p = positional++;
    }
    // A name can hit a slot already filled by position: color.new(c, color=d) binds c to slot 0,
    // then finds slot 0 taken when it reaches d.
    if (bound[p]) return EngineError("duplicate " + name + " parameter " + std::string(parameters[p]));
    if (auto type = static_type(engine, *a.value)) {
      if (p < numeric_from && *type != "color") return EngineError(name + " requires color, not " + *type);
      if (p >= numeric_from && *type != "int" && *type != "float")
        return EngineError(name + " requires numeric " + std::string(parameters[p]) + ", not " + *type);
    }
    bound[p] = a.value.get();
  }
  // Only the leading required slots are tested. color.rgb passes 3, so its transp slot may stay
  // null, while color.new passes 2 and can rely on both slots.
  for (std::size_t i = 0; i < required; ++i)
    if (!bound[i]) return EngineError("missing required " + name + " argument");
  return bound;
}

// The bound arguments evaluated in source order; an absent parameter stays empty.
Result<std::vector<OptValue>> eval_bound(Engine& engine, std::span<const CallArg> args,
                                         const std::vector<const Expression*>& bound) {
  std::vector<OptValue> values(bound.size());
  // The outer loop follows the call and the inner one finds the slot by pointer identity. For
  // color.rgb(blue=1, red=2, green=3) blue is evaluated first but stored at index 2. All arguments
  // are evaluated before the handlers check a single value, so an evaluation error in a later
  // argument wins over a range error in an earlier one.
  for (const CallArg& a : args) {
    for (std::size_t i = 0; i < bound.size(); ++i) {
      if (bound[i] != a.value.get()) continue;
      DURU_TRY_ASSIGN(Value v, eval_expression(engine, *a.value));
      values[i] = std::move(v);
    }
  }
  return values;
}

constexpr const char* kTransparencyRange = "color transparency must be numeric in 0..100";

// A transparency value: nothing for na, the admitted number, or the range error.
Result<std::optional<double>> read_transparency(const Value& v) {
  // An empty optional is a successful result here, not a failure; both callers turn it into an na
  // colour.
  if (v.is_na()) return std::optional<double>();
  if (!v.is_number()) return EngineError(kTransparencyRange);
  double t = v.as_number();
  if (std::isnan(t)) return std::optional<double>();
  if (!(t >= 0 && t <= 100)) return EngineError(kTransparencyRange);  // also the infinities
  return std::optional<double>(t);
}

}  // namespace

// The comparisons are exact, so 99.9 takes the last path and does not become fully transparent.
// The range is not tested here: callers pass a number that read_transparency has admitted.
ColorOpacity opacity_of_transparency(double t) {
  if (t == 0) return ColorOpacity::hex_byte(255);
  if (t == 100) return ColorOpacity::hex_byte(0);
  return ColorOpacity::requested(t);
}

Result<Value> builtin_color_new(Engine& engine, const BuiltinCall& call) {
  static constexpr std::string_view kParameters[] = {"color", "transp"};
  DURU_TRY_ASSIGN(auto bound, bind_parameters(engine, call.args, "color.new", kParameters, 1, 2));
  DURU_TRY_ASSIGN(auto values, eval_bound(engine, call.args, bound));
  // Both slots hold a value at this point because binding refused the call unless two parameters
  // were given. Transparency is read before the colour is looked at, so a transparency of 150 is
  // an error even when the colour is na.
  DURU_TRY_ASSIGN(std::optional<double> t, read_transparency(*values[1]));
  const Value& color = *values[0];
  if (color.is(ValueKind::Color)) {
    if (!t) return Value::na();
    ColorValue c = color.color();
    // The new opacity replaces the one the colour had; the two are not combined. The rgb bytes
    // stay as they were.
    c.opacity = opacity_of_transparency(*t);
    return Value::color(c);
  }
  if (color.is_na()) return Value::na();
  return EngineError("color.new requires color");
}

Result<Value> builtin_color_rgb(Engine& engine, const BuiltinCall& call) {
  static constexpr std::string_view kParameters[] = {"red", "green", "blue", "transp"};
  DURU_TRY_ASSIGN(auto bound, bind_parameters(engine, call.args, "color.rgb", kParameters, 0, 3));
  DURU_TRY_ASSIGN(auto values, eval_bound(engine, call.args, bound));
  std::uint32_t rgb = 0;
  // An na component is only remembered, not returned at once, so a later component or transparency
  // that is out of range still fails the call.
  bool any_na = false;
  for (std::size_t i = 0; i < 3; ++i) {
    const Value& v = *values[i];
    if (v.is_na() || (v.is_number() && std::isnan(v.as_number()))) {
      any_na = true;
      // Skipping the shift leaves rgb without its full three bytes. That value is never used,
      // because any_na makes the function return na before a colour is built.
      continue;
    }
    if (!v.is_number()) return EngineError("color.rgb component must be numeric");
    double x = v.as_number();
    if (!(x >= 0 && x <= 255)) return EngineError("color.rgb component must be in 0..255");
    // The range test comes first, so 255.5 gets the range error and 12.5 gets this one.
    if (x != std::trunc(x)) return EngineError("fractional RGB component quantization is not yet supported");
    // Red ends up in the highest of the three bytes: 255, 128, 0 gives 0xFF, then 0xFF80, then
    // 0xFF8000. The component extraction in builtin_color_component depends on this layout.
    rgb = (rgb << 8) | static_cast<std::uint32_t>(x);
  }
  // Leaving transp out gives an opaque colour, whereas passing na for it makes the whole result
  // na.
  ColorOpacity opacity = ColorOpacity::hex_byte(255);
  if (values[3].has_value()) {
    DURU_TRY_ASSIGN(std::optional<double> t, read_transparency(*values[3]));
    if (!t) return Value::na();
    opacity = opacity_of_transparency(*t);
  }
  if (any_na) return Value::na();
  return Value::color(ColorValue{rgb, opacity});
}

// Accepts exactly one argument. The first one is checked completely, type included, before a
// second is noticed, so a wrong type is reported ahead of an extra argument. Evaluation comes last
// and does not happen when binding fails.
Result<Value> bind_color_arguments(Engine& engine, std::span<const CallArg> args, std::string_view name,
                                   std::string_view parameter) {
  const std::string n(name);
  if (args.empty()) return EngineError("missing required " + n + " argument");
  const CallArg& first = args[0];
  if (first.is_named() && *first.name != parameter) return EngineError("unknown " + n + " parameter " + *first.name);
  if (auto type = static_type(engine, *first.value); type && *type != "color")
    return EngineError(n + " requires color, not " + *type);
  if (args.size() > 1) {
    const CallArg& second = args[1];
    // A second argument is always an error; these branches only choose the message.
    if (!second.is_named())
      return EngineError(first.is_named() ? "positional argument follows named argument in " + n
                                          : "too many arguments for " + n);
    if (*second.name == parameter) return EngineError("duplicate " + n + " parameter " + std::string(parameter));
    return EngineError("unknown " + n + " parameter " + *second.name);
  }
  return eval_expression(engine, *first.value);
}

Result<Value> builtin_color_cast(Engine& engine, const BuiltinCall& call) {
  DURU_TRY_ASSIGN(Value v, bind_color_arguments(engine, call.args, "color", "x"));
  // The static check can pass without knowing the type, so the value is tested again here.
  if (v.is(ValueKind::Color) || v.is_na()) return v;
  return EngineError("color requires color or na");
}

Result<Value> builtin_color_component(Engine& engine, const BuiltinCall& call) {
  static constexpr std::string_view kNames[] = {"color.r", "color.g", "color.b"};
  // An option above 2 falls back to color.r, and the shift below uses the same fallback so that
  // the name in messages and the byte returned agree.
  const std::string_view name = kNames[call.option < 3 ? call.option : 0];
  DURU_TRY_ASSIGN(Value v, bind_color_arguments(engine, call.args, name, "color"));
  if (v.is_na()) return Value::na();
  if (!v.is(ValueKind::Color)) return EngineError(std::string(name) + " requires color");
  // Options 0, 1 and 2 shift by 16, 8 and 0 bits. For rgb 0xFF8000, option 1 shifts by 8 and masks
  // out 0x80, which is returned as 128.
  unsigned shift = 16 - 8 * (call.option < 3 ? call.option : 0);
  return Value::number(static_cast<double>((v.color().rgb >> shift) & 0xFFu));
}

Result<Value> eval_string_or_color_literal(const Engine& engine, ExprId literal, std::string_view text) {
  // The literal's node id decides, not its text, so a string that merely looks like a colour stays
  // a string. Once the id is listed, text that does not parse is an error rather than a fallback
  // to a string.
  if (engine.program.color_literal_ids.count(literal)) {
    DURU_TRY_ASSIGN(ColorValue c, parse_color_literal(text));
    return Value::color(c);
  }
  return Value::string(text);
}

void register_color_builtins(BuiltinHandlerTable& table) {
  table.set(HandlerId::builtin_color_cast, builtin_color_cast);
  table.set(HandlerId::builtin_color_new, builtin_color_new);
  table.set(HandlerId::builtin_color_rgb, builtin_color_rgb);
  table.set(HandlerId::builtin_color_component, builtin_color_component);
}

}  // namespace duru
