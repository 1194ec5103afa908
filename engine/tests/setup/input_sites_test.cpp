// Listing input calls and checking and applying input overrides, through the compile entry.
#include "setup/input_sites.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "setup/compile_entry.hpp"
#include "setup/input_override_check.hpp"
#include "support/number_text.hpp"
#include "support/sha256.hpp"
#include "syntax/dump.hpp"

namespace duru {
namespace {

// The version line and the indicator call take the first two lines, so the body starts on line
// three. The result is also the exact text that gets hashed for overrides, so both uses must pass
// the same string.
std::string script(unsigned version, const std::string& body) {
  return "//@version=" + std::to_string(version) + "\nindicator(\"t\")\n" + body;
}

std::string value_text(const InputValue& v) {
  switch (v.kind) {
    case InputValueKind::Number:
      return format_number(v.number);
    case InputValueKind::Bool:
      return v.boolean ? "true" : "false";
    // String, color, source and enum values all hold their content as text, so they share this
    // branch.
    default:
      return v.text;
  }
}

// One line per site: kind, value type, title, default ("-" for absent).
std::string sites_text(const std::string& source) {
  auto sites = list_input_sites(source);
  // A failed listing becomes text too, so a broken script shows up as a readable mismatch instead
  // of a read through an empty result.
  if (!sites) return "error: " + sites.error().to_string();
  std::string out;
  for (const InputSite& s : *sites) {
    if (!out.empty()) out += "\n";
    // Each field falls back to "-" separately. For example, input.text_area("hi") has a default
    // but no value type and gives "input.text_area - x hi", while input.color(color.new(color.red,
    // 50)) has a type but no default value.
    out += s.kind + " " + s.value_type.value_or("-") + " " + s.title.value_or("-") + " " +
           (s.default_value ? value_text(*s.default_value) : "-");
  }
  return out;
}

// The title comes from a constant title argument, else from the variable assigned. The variable
// counts only when the call is the whole right side, so len = input(14) * 2 has no title. A title
// variable helps only if it is set before the call and never reassigned, otherwise the assigned
// name is used. The third argument picks the type in version 4 alone: input(10, "Len",
// input.float) is float there and int in version 5.
TEST(InputSites, ListsEveryInputCallWithTitleTypeAndDefault) {
  struct Case {
    unsigned version;
    const char* body;
    const char* expected;
  } cases[] = {
      {5, "len = input(14)\n", "input int len 14.0"},
      {5, "input(14)\n", "input int - 14.0"},
      {5, "len = input(14) * 2\n", "input int - 14.0"},
      {5, "a = input.int(14, \"Length\")\n", "input.int int Length 14.0"},
      {5, "a = input.int(14, title = \"Len\")\n", "input.int int Len 14.0"},
      {5, "t = \"Named\"\na = input.int(1, t)\n", "input.int int Named 1.0"},
      {5, "a = input.int(1, str.tostring(5))\n", "input.int int a 1.0"},
      {5, "a = input.int(1, t)\nt = \"Later\"\n", "input.int int a 1.0"},
      {5, "t = \"A\"\nt := \"B\"\na = input.int(1, t)\n", "input.int int a 1.0"},
      {5, "f = input.float(1)\n", "input.float float f 1.0"},
      {5, "c = input.color(#ff0000)\n", "input.color color c #ff0000"},
      {5, "c = input.color(color.new(color.red, 50))\n", "input.color color c -"},
      {5, "s = input.source(close)\n", "input.source source s close"},
      {5, "x = input.text_area(\"hi\")\n", "input.text_area - x hi"},
      {5, "m = input(ta.sma(close, 2))\n", "input - m -"},
      {5, "k = 2\nn = input(k * 3)\n", "input int n 6.0"},
      {5, "float k = 2\nn = input(k)\n", "input float n 2.0"},
      {5, "if close > open\n    b = input.bool(true)\n", "input.bool bool - true"},
      {5, "f(x = input.int(2)) => x\n", "input.int int - 2.0"},
      // The inner call is completed, so numbered, first.
      {5, "a = input.int(input.int(1), \"Outer\")\n", "input.int int a 1.0\ninput.int int Outer -"},
      {5, "enum Mode\n    fast\n    slow\nm = input.enum(Mode.fast)\n", "input.enum enum:Mode m Mode.fast"},
      {5, "m = input.enum(Mode.fast)\nenum Mode\n    fast\n", "input.enum - m -"},
      {4, "x = input(10, \"Len\", input.integer, 1, 50)\n", "input int Len 10.0"},
      {4, "x = input(10, \"Len\", input.float)\n", "input float Len 10.0"},
      {5, "x = input(10, \"Len\", input.float)\n", "input int Len 10.0"},
  };
  for (const Case& c : cases) EXPECT_EQ(sites_text(script(c.version, c.body)), c.expected) << c.body;
}

// An override names its target by call id, so the id from a listing has to match the one a later
// compile gives to the same text.
TEST(InputSites, CallIdsAreTheCallExpressionsInAscendingOrder) {
  const std::string source = script(5, "a = input.int(1)\nb = input.bool(true)\n");
  auto first = list_input_sites(source);
  auto second = list_input_sites(source);
  // Both results are read through below, so the test has to stop here if either listing failed.
  ASSERT_TRUE(first.ok() && second.ok());
  ASSERT_EQ(first->size(), 2u);
  EXPECT_LT((*first)[0].call_id, (*first)[1].call_id);
  // The digest covers the whole text, header lines included, and is the value an InputOverride
  // must carry.
  EXPECT_EQ((*first)[0].source_sha256, sha256_hex(source));
  // Listing the same text twice gives equal ids, which override_result relies on when it lists
  // first and compiles afterwards.
  for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ((*first)[i].call_id, (*second)[i].call_id);
  auto program = compile_script(source, {});
  ASSERT_TRUE(program.ok());
  // Index 0 is already the first body statement, so the indicator line takes no place in the
  // statement list.
  EXPECT_EQ(program->statements[0].as<Assign>().value.id, (*first)[0].call_id);
}

// Declared ahead because find_in, defined first, calls it.
Expression* find_expression(Expression& e, ExprId id);

// Searches only top-level assignments and expression statements, without entering blocks such as
// an if body. The returned pointer refers into the given statements, so it is valid only while
// they stay alive and unmoved.
Expression* find_in(std::vector<Statement>& statements, ExprId id) {
  for (Statement& s : statements) {
    Expression* found = nullptr;
    if (auto* a = s.get_if<Assign>()) found = find_expression(a->value, id);
    if (auto* x = s.get_if<ExprStmt>()) found = find_expression(x->expression, id);
    if (found) return found;
  }
  return nullptr;
}

// Checks the node itself before its children, then follows call arguments and both sides of a
// binary expression. Any other kind of node ends the search with null, so a table case must keep
// its input call within reach of these forms.
Expression* find_expression(Expression& e, ExprId id) {
  if (e.id == id) return &e;
  if (auto* call = e.get_if<Call>()) {
    for (CallArg& arg : call->args) {
      if (Expression* found = find_expression(*arg.value, id)) return found;
    }
  }
  if (auto* b = e.get_if<Binary>()) {
    if (Expression* found = find_expression(*b->left, id)) return found;
    return find_expression(*b->right, id);
  }
  return nullptr;
}

// Compiles the script with `value` as the override of its input site number `site`; gives the error (with
// "{id}" standing for the call id) or the rewritten default's dump, with "#d" for the id the default had
// before (so a changed id shows), marked " float" and " color" when that id is in the Program's float- and
// colour-literal sets.
std::string override_result(unsigned version, const std::string& body, const InputValue& value,
                            std::size_t site = 0) {
  const std::string source = script(version, body);
  auto sites = list_input_sites(source);
  // The size check keeps the index below in range, and also catches a body in which no input call
  // was listed.
  if (!sites || sites->size() <= site) return "no such site";
  const ExprId call_id = (*sites)[site].call_id;
  // A first compile without overrides supplies the id the default has before the rewrite, for
  // comparison with the second compile.
  auto parsed = compile_script(source, {});
  if (!parsed) return "parse failed";
  Expression* original = find_in(parsed->statements, call_id);
  const Expression* original_default = original ? input_default_argument(original->as<Call>().args) : nullptr;
  // Zero stands in when there is no default to look up, as for input(), where the compile is
  // expected to fail before the id is used.
  const ExprId default_id = original_default ? original_default->id : 0;
  CompileOptions options;
  // The digest must be taken from the same source that is compiled, since a mismatch is refused
  // with an error of its own, as OverrideListErrors shows.
  options.overrides.push_back(InputOverride{sha256_hex(source), value, call_id});
  auto program = compile_script(source, options);
  if (!program) {
    std::string message = program.error().to_string();
    const std::string id = std::to_string(call_id);
    // The search resumes four characters on, the length of "{id}", so text just inserted is not
    // scanned again.
    for (std::size_t at = message.find(id); at != std::string::npos; at = message.find(id, at + 4)) {
      message.replace(at, id.size(), "{id}");
    }
    return message;
  }
  Expression* call = find_in(program->statements, call_id);
  // The call is looked up by its old id in the rewritten program, so this also fails a case where
  // applying the override gave the call itself a new id.
  if (call == nullptr) return "call lost";
  const Expression* target = nullptr;
  for (const CallArg& arg : call->as<Call>().args) {
    // An argument named defval is taken wherever it stands, otherwise the first unnamed one. In
    // input(defval = 2, title = "T") that is the 2, and the named title is passed over.
    if (arg.name == "defval" || (!arg.is_named() && target == nullptr)) target = arg.value.get();
  }
  std::string out = dump_expression(*target);
  // The trailing space keeps a short id from matching the start of a longer one, such as #1 inside
  // #12.
  const std::string before = "#" + std::to_string(default_id) + " ";
  if (auto at = out.find(before); at != std::string::npos) out.replace(at, before.size(), "#d ");
  while (!out.empty() && out.back() == '\n') out.pop_back();
  // The mark follows the input's type, not the way the number was written: input.float(1)
  // overridden with 2 gives "Number#d 2.0 float".
  if (program->float_literal_ids.count(target->id)) out += " float";
  // A hex color is stored as a String node, so only this set tells it from an ordinary string. A
  // named color becomes a Path and carries no mark.
  if (program->color_literal_ids.count(target->id)) out += " color";
  return out;
}

InputValue num(double v) {
  return InputValue::of_number(v);
}
InputValue text(InputValueKind kind, const char* v) {
  return InputValue::of_text(kind, v);
}

// The original default is checked as well as the new value: input.int(0, minval = 1) is refused
// even for the override 3. Integers must stay below 2^53 in size, so -9007199254740991 passes and
// 9007199254740992 does not, since from there on doubles no longer tell neighboring integers
// apart. In version 4 the fourth and fifth arguments of input are bounds, so 60 fails against 50,
// while version 5 accepts it.
TEST(InputSites, OverridesAreCheckedAgainstTheCallAndReplaceItsDefault) {
  const auto S = InputValueKind::String;
  const auto C = InputValueKind::Color;
  const auto E = InputValueKind::Enum;
  const auto Src = InputValueKind::Source;
  // The declaration stands before the call because input.enum resolves only an enum already
  // declared above it.
  const std::string mode = "enum Mode\n    fast\n    slow\n";
  struct Case {
    unsigned version;
    // An owning string is needed here, because mode + "..." builds a temporary that a plain
    // pointer would outlive.
    std::string body;
    InputValue value;
    const char* expected;
  } cases[] = {
      // Values against the kind.
      {5, "f = input.float(1.5)\n", num(2), "Number#d 2.0 float"},
      {5, "i = input.int(3)\n", num(4), "Number#d 4.0"},
      {5, "i = input.int(3)\n", num(2.5), "input call {id} (input.int): expected an exactly representable integer input"},
      {5, "i = input.int(3)\n", num(9007199254740992.0), "input call {id} (input.int): expected an exactly representable integer input"},
      {5, "i = input.int(3)\n", num(-9007199254740991.0), "Number#d -9007199254740991.0"},
      {5, "i = input.int(3)\n", InputValue::of_bool(true), "input call {id} (input.int): override type does not match input.int"},
      {5, "f = input.float(1.5)\n", num(INFINITY), "input call {id} (input.float): expected finite numeric input"},
      {5, "b = input.bool(false)\n", InputValue::of_bool(true), "Bool#d true"},
      {5, "s = input.string(\"a\")\n", text(S, "x y"), "String#d \"x y\""},
      {5, "s = input.source(close)\n", text(Src, "hlc3"), "Identifier#d hlc3"},
      {5, "s = input.source(close)\n", text(Src, "volume"), "input call {id} (input.source): unsupported input.source 'volume'; external indicator sources require an explicit data dependency"},
      {5, "c = input.color(color.red)\n", text(C, "color.blue"), "Path#d color.blue"},
      {5, "c = input.color(color.red)\n", text(C, "#a0b1c2d3"), "String#d \"#a0b1c2d3\" color"},
      {5, "c = input.color(#ff0000)\n", text(C, "color.blue"), "Path#d color.blue"},
      {5, "c = input.color(color.red)\n", text(C, "color.pink"), "input call {id} (input.color): unknown color constant"},
      {5, "c = input.color(color.red)\n", text(C, "#12345"), "input call {id} (input.color): color override must be #RRGGBB, #RRGGBBAA, or a named color constant"},
      {5, mode + "m = input.enum(Mode.fast)\n", text(E, "Mode.slow"), "Path#d Mode.slow"},
      {5, mode + "m = input.enum(Mode.fast)\n", text(E, "Mode.turbo"), "input call {id} (input.enum): enum override is not a declared member of Mode"},
      {5, mode + "m = input.enum(Mode.fast)\n", text(E, "Other.slow"), "input call {id} (input.enum): enum override is not a declared member of Mode"},
      {5, mode + "m = input.enum(Mode.fast)\n", text(E, "slow"), "input call {id} (input.enum): invalid enum member"},
      // Kinds and defaults.
      {5, "x = input.text_area(\"hi\")\n", text(S, "a"), "input call {id} (input.text_area): unsupported input function input.text_area"},
      {5, "x = input()\n", num(1), "input call {id} (input): input has no default"},
      {5, "x = input(ta.sma(close, 2))\n", num(1), "input call {id} (input): cannot safely infer generic input type"},
      {5, "x = input.enum(1)\n", num(1), "input call {id} (input.enum): cannot resolve the declared enum type and member"},
      {4, "x = input(1, \"L\", input.foo)\n", num(1), "input call {id} (input): unsupported legacy input type"},
      {5, "x = input.int(ta.sma(close, 2))\n", num(1), "input call {id} (input.int): cannot prove original input default is const; this expression needs explicit resolver support"},
      {5, "x = input.float(close)\n", num(1), "input call {id} (input.float): original input default is series, not const"},
      {5, "x = input.int(1.5)\n", num(1), "input call {id} (input.int): original input default type does not match the input function"},
      {5, "x = input.float(1)\n", num(2), "Number#d 2.0 float"},
      {5, "x = input(defval = 2, title = \"T\")\n", num(5), "Number#d 5.0"},
      // Option arguments.
      {5, "x = input.int(1, str.tostring(1))\n", num(2), "input call {id} (input.int): cannot prove input title is const"},
      {5, "x = input.int(1, \"t\", tooltip = 5)\n", num(2), "input call {id} (input.int): input tooltip has an invalid constant type"},
      {5, "x = input.int(1, \"t\", confirm = 1)\n", num(2), "input call {id} (input.int): input confirm has an invalid constant type"},
      {5, "x = input.int(1, \"t\", step = \"a\")\n", num(2), "input call {id} (input.int): input step has an invalid constant type"},
      // Bounds.
      {5, "x = input.int(5, minval = 1)\n", num(0), "input call {id} (input.int): input outside minval 1"},
      {5, "x = input.int(0, minval = 1)\n", num(3), "input call {id} (input.int): original input default is outside minval 1"},
      {5, "x = input.float(1.5, \"T\", 1.0, 2.0)\n", num(2.5), "input call {id} (input.float): input outside maxval 2"},
      {5, "x = input.float(1.5, minval = 0.5)\n", num(0.25), "input call {id} (input.float): input outside minval 0.5"},
      {5, "x = input.int(1, minval = ta.sma(close, 2))\n", num(1), "input call {id} (input.int): cannot validate nonconstant minval"},
      {5, "x = input.int(1, maxval = \"a\")\n", num(1), "input call {id} (input.int): cannot evaluate constant maxval"},
      {5, "x = input.int(1, minval = 0, options = [1, 2])\n", num(1), "input call {id} (input.int): input options cannot be combined with numeric bounds"},
      {4, "x = input(10, \"Len\", input.integer, 1, 50)\n", num(60), "input call {id} (input): input outside maxval 50"},
      {4, "x = input(10, \"Len\", input.integer, 1, 50)\n", num(20), "Number#d 20.0"},
      {5, "x = input(10, \"Len\", input.integer, 1, 50)\n", num(60), "Number#d 60.0"},
      // Option lists.
      {5, "x = input.string(\"a\", options = [\"a\", \"b\"])\n", text(S, "b"), "String#d \"b\""},
      {5, "x = input.string(\"a\", options = [\"a\", \"b\"])\n", text(S, "c"), "input call {id} (input.string): input override is not one of the declared options"},
      {5, "x = input.string(\"a\", \"T\", [\"a\", \"b\"])\n", text(S, "c"), "input call {id} (input.string): input override is not one of the declared options"},
      {5, "x = input.string(\"c\", options = [\"a\", \"b\"])\n", text(S, "a"), "input call {id} (input.string): original input default is not one of the declared options"},
      {5, "x = input.int(2, options = [1, 2.0])\n", num(1), "Number#d 1.0"},
      {5, "x = input.string(\"a\", options = [close])\n", text(S, "a"), "input call {id} (input.string): cannot validate a nonconstant input option"},
      {5, "o = 1\nx = input.string(\"a\", options = o)\n", text(S, "a"), "input call {id} (input.string): cannot validate nonliteral input options"},
  };
  for (const Case& c : cases) {
    // The site argument is left at 0, so each case overrides the first input call in its body.
    EXPECT_EQ(override_result(c.version, c.body, c.value), c.expected) << c.body;
  }
}

// These errors concern the override list as a whole: wrong digest, repeated id, id not found, id
// of something other than an input call. Unknown ids are reported together in ascending order, so
// 999 and 77 come out as [77, 999].
TEST(InputSites, OverrideListErrors) {
  const std::string source = script(5, "a = input.int(1)\nb = 2\n");
  auto sites = list_input_sites(source);
  // Exactly one site is required, so that the id taken below is certainly that of input.int(1) and
  // id + 1 belongs to some other expression.
  ASSERT_TRUE(sites.ok() && sites->size() == 1);
  const ExprId id = (*sites)[0].call_id;
  const std::string digest = sha256_hex(source);
  // A well-formed digest of different text, so the case fails on the comparison and not on the
  // digest's form.
  const std::string other = sha256_hex("other text");
  struct Case {
    std::vector<InputOverride> overrides;
    // The expected texts contain the digest and ids found at run time, so they are built as
    // strings instead of literals.
    std::string expected;
  } cases[] = {
      {{{other, num(2), id}}, "input source SHA256 mismatch: expected " + digest + ", received " + other},
      {{{digest, num(2), id}, {digest, num(3), id}}, "duplicate override for input call " + std::to_string(id)},
      {{{digest, num(2), 999}, {digest, num(2), 77}}, "unknown input call IDs: [77, 999]"},
      {{{digest, num(2), id + 1}}, "call " + std::to_string(id + 1) + " is not an input() expression"},
      {{{digest, num(2), id}}, "ok"},
  };
  for (const Case& c : cases) {
    CompileOptions options;
    options.overrides = c.overrides;
    auto program = compile_script(source, options);
    // Success is turned into "ok" so that the last, valid override goes through the same
    // comparison as the failures.
    EXPECT_EQ(program ? std::string("ok") : program.error().to_string(), c.expected);
  }
}

}  // namespace
}  // namespace duru
