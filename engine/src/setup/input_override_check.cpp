// Inferring an input call's kind and checking an override against the call.
#include "setup/input_override_check.hpp"

#include <array>
#include <cmath>
#include <optional>
#include <string_view>

#include "support/echoed_text.hpp"
#include "support/number_text.hpp"

namespace duru {
namespace {

// Checks a replacement value against an input call and builds the expression that takes the place
// of its default. check_input_override evaluates the default, infers the kind, checks the
// remaining arguments and the default's kind, turns the value into a node, and then tests bounds
// and options. The order matters, as the later steps count on a value that already fits the kind.
// Arguments are sought by name first and, for some, by a position that depends on the function and
// version. The call itself is only read, and the first failed check ends the work with its error.
const CallArg* named_argument(const std::vector<CallArg>& args, std::string_view name) {
  for (const CallArg& arg : args) {
    if (arg.name && *arg.name == name) return &arg;
  }
  return nullptr;
}

// The argument at `index` when the call has that many and it is positional.
const Expression* positional_at(const std::vector<CallArg>& args, std::size_t index) {
  // The index counts named arguments too, so a named one in that slot means there is no positional
  // one: in (5, title = "x") index 1 yields null.
  if (index >= args.size() || args[index].is_named()) return nullptr;
  return args[index].value.get();
}

const Expression* named_value(const std::vector<CallArg>& args, std::string_view name) {
  const CallArg* arg = named_argument(args, name);
  return arg ? arg->value.get() : nullptr;
}

// Picks out the plain input call before version 5, whose bounds and options sit at other positions
// than those of the input.* functions.
bool is_legacy_form(const std::string& function, unsigned version) {
  return function == "input" && version < 5;
}

// Reads the type argument of an older plain input call. The spellings overlap with those in
// function_kind but are not the same: the integer type is input.integer here, while the function
// is input.int.
std::optional<InputKindTag> legacy_type_kind(const std::string& name) {
  struct Entry {
    std::string_view name;
    InputKindTag tag;
  };
  // Symbol, session and resolution inputs share the String kind, so an override for them is
  // checked as text and not for its format.
  static constexpr std::array<Entry, 9> kTypes = {{{"input.integer", InputKindTag::Int},
                                                   {"input.float", InputKindTag::Float},
                                                   {"input.bool", InputKindTag::Bool},
                                                   {"input.string", InputKindTag::String},
                                                   {"input.symbol", InputKindTag::String},
                                                   {"input.session", InputKindTag::String},
                                                   {"input.resolution", InputKindTag::String},
                                                   {"input.source", InputKindTag::Source},
                                                   {"input.color", InputKindTag::Color}}};
  for (const Entry& e : kTypes) {
    if (e.name == name) return e.tag;
  }
  return std::nullopt;
}

// Covers the functions whose name alone fixes the kind. Plain input and input.enum are absent
// because infer_input_kind settles them beforehand; another name not found here is reported as
// unsupported.
std::optional<InputKindTag> function_kind(const std::string& function) {
  struct Entry {
    std::string_view name;
    InputKindTag tag;
  };
  // options_argument and check_bounds compare function names by themselves, so a new entry here
  // may need one there as well.
  static constexpr std::array<Entry, 12> kFunctions = {{{"input.int", InputKindTag::Int},
                                                        {"input.time", InputKindTag::Int},
                                                        {"input.float", InputKindTag::Float},
                                                        {"input.price", InputKindTag::Float},
                                                        {"input.bool", InputKindTag::Bool},
                                                        {"input.string", InputKindTag::String},
                                                        {"input.symbol", InputKindTag::String},
                                                        {"input.session", InputKindTag::String},
                                                        {"input.timeframe", InputKindTag::String},
                                                        {"input.resolution", InputKindTag::String},
                                                        {"input.source", InputKindTag::Source},
                                                        {"input.color", InputKindTag::Color}}};
  for (const Entry& e : kFunctions) {
    if (e.name == function) return e.tag;
  }
  return std::nullopt;
}

// Title, tooltip, inline and group must be constant strings, confirm a constant bool, step a constant number.
Status check_option_arguments(const std::vector<CallArg>& args, const InputConstantScope& scope) {
  // The order decides which error is reported when several arguments are wrong.
  static constexpr std::array<std::string_view, 6> kOrder = {"title", "tooltip", "inline", "group", "confirm",
                                                             "step"};
  for (std::string_view name : kOrder) {
    const Expression* arg = named_value(args, name);
    // The title alone is also sought by position, as the second argument; the other five are
    // checked only when named.
    if (arg == nullptr && name == "title") arg = positional_at(args, 1);
    if (arg == nullptr) continue;
    auto c = eval_input_constant(*arg, scope);
    // A proved kind is enough, since the value is not used here. A step whose number is unknown
    // therefore passes as numeric.
    if (!c) return EngineError("cannot prove input " + std::string(name) + " is const");
    bool fits = false;
    if (name == "confirm") {
      fits = c->kind.tag == InputKindTag::Bool;
    } else if (name == "step") {
      fits = c->kind.is_numeric();
    } else {
      fits = c->kind.tag == InputKindTag::String;
    }
    if (!fits) return EngineError("input " + std::string(name) + " has an invalid constant type");
  }
  return {};
}

// A source input accepts its default whether or not it was proved. For the other kinds, a price
// source as default is refused with an error of its own, ahead of the general mismatch.
Status check_default_kind(const InputKind& kind, const std::optional<InputConstant>& default_constant) {
  if (kind.tag == InputKindTag::Source) return {};
  if (default_constant && default_constant->kind.tag == InputKindTag::Source) {
    return EngineError("original input default is series, not const");
  }
  if (!default_constant) {
    return EngineError(
        "cannot prove original input default is const; this expression needs explicit resolver support");
  }
  if (default_constant->kind == kind) return {};
  // An integer default widens, as in input.float(1), but a float default on an integer input is a
  // mismatch.
  if (kind.tag == InputKindTag::Float && default_constant->kind.tag == InputKindTag::Int) return {};
  return EngineError("original input default type does not match the input function");
}

// The id 0 is not final: resolve_input_call_site gives the node the id of the default it replaces.
Expression literal(Expression::Node node) {
  return Expression{std::move(node), 0};
}

// Returns at least one part and keeps empty ones: a.b gives a and b, while text without a dot
// comes back whole.
std::vector<std::string> split_dots(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return parts;
}

// Matches the value to the kind and picks the node: a literal for numbers, bools, strings and hex
// colours, an identifier for a source, a path for named colours and enum members. Int and Float
// inputs both take a number and differ in the tests it must pass.
Result<Expression> replacement_for(const std::string& function, const InputKind& kind, const InputValue& value,
                                   const InputConstantScope& scope) {
  const auto mismatch = [&] { return EngineError("override type does not match " + function); };
  switch (kind.tag) {
    case InputKindTag::Int: {
      if (!value.is_number()) return mismatch();
      const double v = value.number;
      // The limit is 2^53 - 1. Beyond it neighbouring integers share a double, as 9007199254740993
      // rounds to 9007199254740992, so the number might not be the one that was meant. NaN fails
      // the finite test, 14.0 passes, and 14.5 fails because trunc changes it.
      if (!std::isfinite(v) || std::fabs(v) > 9007199254740991.0 || v != std::trunc(v)) {
        return EngineError("expected an exactly representable integer input");
      }
      return literal(NumberLiteral{v});
    }
    case InputKindTag::Float:
      if (!value.is_number()) return mismatch();
      if (!std::isfinite(value.number)) return EngineError("expected finite numeric input");
      return literal(NumberLiteral{value.number});
    case InputKindTag::Bool:
      if (value.kind != InputValueKind::Bool) return mismatch();
      return literal(BoolLiteral{value.boolean});
    case InputKindTag::String:
      if (value.kind != InputValueKind::String) return mismatch();
      return literal(StringLiteral{value.text});
    case InputKindTag::Source:
      if (value.kind != InputValueKind::Source) return mismatch();
      // The text becomes an identifier in the program, so it must be one of the known price-source
      // names.
      if (!is_price_source_name(value.text)) {
        return EngineError("unsupported input.source '" + echoed_text(value.text) +
                           "'; external indicator sources require an explicit data dependency");
      }
      return literal(Identifier{value.text});
    case InputKindTag::Color: {
      if (value.kind != InputValueKind::Color) return mismatch();
      constexpr std::string_view kPrefix = "color.";
      // compare looks at no more than the length of the prefix, so shorter text simply does not
      // match. A named colour becomes a path of two segments, while hex text stays a string
      // literal that the caller has to mark as a colour by its id.
      if (value.text.compare(0, kPrefix.size(), kPrefix) == 0) {
        std::string name = value.text.substr(kPrefix.size());
        if (!is_named_color(name)) return EngineError("unknown color constant");
        return literal(Path{{"color", std::move(name)}});
      }
      if (!is_hex_color_text(value.text)) {
        return EngineError("color override must be #RRGGBB, #RRGGBBAA, or a named color constant");
      }
      return literal(StringLiteral{value.text});
    }
    case InputKindTag::Enum: {
      if (value.kind != InputValueKind::Enum) return mismatch();
      // Splits at the last dot, as eval_path does, so a.b.c is the member c of the type a.b. The
      // type must be the one the default belongs to, and the member must be declared in the scope.
      const std::size_t dot = value.text.rfind('.');
      if (dot == std::string::npos) return EngineError("invalid enum member");
      const std::string type_name = value.text.substr(0, dot);
      const std::string member = value.text.substr(dot + 1);
      auto it = scope.enums.find(kind.enum_type);
      if (type_name != kind.enum_type || it == scope.enums.end() || it->second.count(member) == 0) {
        return EngineError("enum override is not a declared member of " + kind.enum_type);
      }
      return literal(Path{split_dots(value.text)});
    }
  }
  return mismatch();
}

// The option list argument, if the call has one.
const Expression* options_argument(const std::string& function, const std::vector<CallArg>& args,
                                   unsigned version) {
  if (const Expression* named = named_value(args, "options")) return named;
  static constexpr std::array<std::string_view, 5> kWithOptions = {"input.int", "input.float", "input.string",
                                                                   "input.enum", "input.timeframe"};
  for (std::string_view f : kWithOptions) {
    if (f != function) continue;
    // The third slot may hold a lower bound instead, as in input.int(5, 1, 10), so it counts as
    // options only if it is a tuple literal.
    const Expression* third = positional_at(args, 2);
    return third && third->is<TupleLiteral>() ? third : nullptr;
  }
  // The older form keeps options in its eighth slot, apart from the bounds, so no tuple test is
  // needed to tell them apart; check_options refuses an expression that is not a tuple.
  if (is_legacy_form(function, version)) return positional_at(args, 7);
  return nullptr;
}

// Tests the override and the original default against minval and maxval, both inclusive. A bound
// that is absent is skipped, and functions without bounds pass at once.
Status check_bounds(const std::string& function, const std::vector<CallArg>& args, const InputKind& kind,
                    const InputValue& value, const std::optional<InputConstant>& default_constant,
                    const Expression* options, const InputConstantScope& scope) {
  const bool legacy = is_legacy_form(function, scope.version);
  const bool bounded =
      function == "input.int" || function == "input.float" || (legacy && kind.is_numeric());
  if (!bounded) return {};
  struct Bound {
    std::string_view name;
    std::size_t position;
    bool is_min;
  };
  // In the older form the type argument takes the third slot, which moves both bounds one place
  // on, from indexes 2 and 3 to 3 and 4.
  const std::array<Bound, 2> bounds = {{{"minval", legacy ? 3u : 2u, true}, {"maxval", legacy ? 4u : 3u, false}}};
  for (const Bound& b : bounds) {
    const Expression* arg = named_value(args, b.name);
    // Named bounds clash with an option list and are an error.
    if (arg != nullptr && options != nullptr) {
      return EngineError("input options cannot be combined with numeric bounds");
    }
    // Positions are tried only without options, since a positional option list can sit in the slot
    // of minval.
    if (arg == nullptr && options == nullptr) arg = positional_at(args, b.position);
    if (arg == nullptr) continue;
    const std::string name(b.name);
    auto c = eval_input_constant(*arg, scope);
    if (!c) return EngineError("cannot validate nonconstant " + name);
    // The kind can be proved without a value, as for timestamp with a string. A bound needs the
    // number itself, hence an error separate from the one above.
    if (!c->has_number()) return EngineError("cannot evaluate constant " + name);
    if (!value.is_number()) return EngineError("numeric bound on nonnumeric input");
    const double bound = c->value->number;
    // The comparisons are negated so that NaN counts as beyond. With minval 1, the value 1 passes
    // because 1 >= 1 holds, and 0 fails.
    const auto beyond = [&](double v) { return b.is_min ? !(v >= bound) : !(v <= bound); };
    if (!std::isfinite(bound) || beyond(value.number)) {
      return EngineError("input outside " + name + " " + shortest_decimal_text(bound));
    }
    // The original default has to fit as well, although it is about to be replaced. A default of
    // unknown value is passed over.
    if (default_constant && default_constant->has_number() && beyond(default_constant->value->number)) {
      return EngineError("original input default is outside " + name + " " + shortest_decimal_text(bound));
    }
  }
  return {};
}

// The override must be in the list, and so must the original default if its value is known. An
// empty tuple lists nothing, so it refuses each override.
Status check_options(const Expression& options, const InputValue& value,
                     const std::optional<InputConstant>& default_constant, const InputConstantScope& scope) {
  const auto* tuple = options.get_if<TupleLiteral>();
  if (tuple == nullptr) return EngineError("cannot validate nonliteral input options");
  std::vector<InputValue> choices;
  choices.reserve(tuple->elements.size());
  for (const Expression& element : tuple->elements) {
    auto c = eval_input_constant(element, scope);
    // One option without a proved value fails the whole check, even if the override equals another
    // option.
    if (!c || !c->value || c->kind.tag == InputKindTag::Source) {
      return EngineError("cannot validate a nonconstant input option");
    }
    choices.push_back(std::move(*c->value));
  }
  const auto listed = [&](const InputValue& v) {
    for (const InputValue& choice : choices) {
      if (choice == v) return true;
    }
    return false;
  };
  if (!listed(value)) return EngineError("input override is not one of the declared options");
  if (default_constant && default_constant->value && !listed(*default_constant->value)) {
    return EngineError("original input default is not one of the declared options");
  }
  return {};
}

}  // namespace

const Expression* input_default_argument(const std::vector<CallArg>& args) {
  if (const Expression* named = named_value(args, "defval")) return named;
  return positional_at(args, 0);
}

// The cast removes only the const added for the call to the other overload, as args is not const
// here. The scan needs the writable pointer to replace the default.
Expression* input_default_argument(std::vector<CallArg>& args) {
  return const_cast<Expression*>(input_default_argument(static_cast<const std::vector<CallArg>&>(args)));
}

Result<InputKind> infer_input_kind(const std::string& function, const std::vector<CallArg>& args,
                                   const InputConstant* default_constant, unsigned version) {
  if (function == "input") {
    if (version < 5 && !args.empty()) {
      const Expression* type = named_value(args, "type");
      // The type, named or third, decides before the default does: input(5, "Len", input.float) is
      // a Float. Without one, the kind of the default is used, as in later versions.
      if (type == nullptr) type = positional_at(args, 2);
      if (type != nullptr) {
        const std::optional<std::string> name = expression_name_text(*type);
        const std::optional<InputKindTag> tag = name ? legacy_type_kind(*name) : std::nullopt;
        // A type that is given but not recognised is an error; it does not fall back to the kind
        // of the default.
        if (!tag) return EngineError("unsupported legacy input type");
        return InputKind{*tag, {}};
      }
    }
    if (default_constant == nullptr) return EngineError("cannot safely infer generic input type");
    return default_constant->kind;
  }
  if (function == "input.enum") {
    // The enum type is known only through the default, so a default not proved to be an enum
    // member leaves the call without a kind.
    if (default_constant == nullptr || default_constant->kind.tag != InputKindTag::Enum) {
      return EngineError("cannot resolve the declared enum type and member");
    }
    return default_constant->kind;
  }
  if (auto tag = function_kind(function)) return InputKind{*tag, {}};
  return EngineError("unsupported input function " + function);
}

Result<InputReplacement> check_input_override(const std::string& function, const std::vector<CallArg>& args,
                                              const InputValue& value, const InputConstantScope& scope) {
  const Expression* default_arg = input_default_argument(args);
  if (default_arg == nullptr) return EngineError("input has no default");
  // An empty result is no error yet: a source input may have such a default, and the steps below
  // decide by kind.
  const std::optional<InputConstant> default_constant = eval_input_constant(*default_arg, scope);

  DURU_TRY_ASSIGN(InputKind kind,
                  infer_input_kind(function, args, default_constant ? &*default_constant : nullptr, scope.version));
  DURU_TRY(check_option_arguments(args, scope));
  DURU_TRY(check_default_kind(kind, default_constant));
  // Comes before bounds and options, so a value of the wrong kind is reported as a mismatch and
  // not as out of range.
  DURU_TRY_ASSIGN(Expression replacement, replacement_for(function, kind, value, scope));

  const Expression* options = options_argument(function, args, scope.version);
  DURU_TRY(check_bounds(function, args, kind, value, default_constant, options, scope));
  if (options != nullptr) DURU_TRY(check_options(*options, value, default_constant, scope));
  // The number literal holds no mark of its own, so an override of 2 on a float input depends on
  // this flag to be read as a float.
  return InputReplacement{std::move(replacement), kind.tag == InputKindTag::Float};
}

}  // namespace duru
