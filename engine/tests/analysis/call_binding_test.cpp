// Binding call arguments to one declaration's parameters: sequential and mapped forms and every refusal.
#include "analysis/call_binding.hpp"

#include <gtest/gtest.h>

#include "syntax/expression_parser.hpp"

namespace duru {
namespace {

// A declaration written as "name(p1, p2 = 0, ...)": parameters with "=" have a default.
FunctionDecl declaration(const std::string& name, const std::vector<std::string>& parameters) {
  FunctionDecl decl;
  decl.name = name;
  for (const std::string& p : parameters) {
    Parameter parameter;
    auto eq = p.find('=');
    // Without "=" the position is npos and substr takes the whole text; "c=" gives the name c.
    // Nothing is trimmed, so a space before "=" would become part of the name.
    parameter.name = p.substr(0, eq);
    // Only the presence of a default matters to these cases, as describe prints no default values.
    if (eq != std::string::npos) parameter.default_value = Expression{NumberLiteral{0}, 1};
    decl.parameters.push_back(std::move(parameter));
  }
  return decl;
}

std::vector<CallArg> call_arguments(const std::string& call_text) {
  ParseContext context;
  Result<Expression> call = parse_expression(context, call_text);
  EXPECT_TRUE(call.ok()) << call_text;
  // The callee's name in the text is dropped here; the name in the expected messages comes from
  // the declaration.
  return call->as<Call>().args;
}

// Flattens a binding or its error into one string, so a table row can state any outcome as plain
// text.
std::string describe(const Result<ArgumentBinding>& binding) {
  if (!binding) return "error: " + binding.error().to_string();
  if (binding->sequential)
    return "seq " + std::to_string(binding->first) + ".." + std::to_string(binding->end);
  std::string out = "map";
  // One index per argument, in call order, naming its parameter: f(b = 2, a = 1) gives "map 1 0".
  for (std::size_t index : binding->mapped) out += " " + std::to_string(index);
  return out;
}

TEST(CallBindingTest, BindsOrRefusesWithTheBindingMessage) {
  struct Case {
    std::vector<std::string> parameters;
    const char* call;
    bool method;
    const char* expected;
  };
  // In the method rows the receiver takes parameter 0 without being written in the call, so m(1)
  // binds from 1 and naming this is a duplicate. The last row shows that a missing receiver
  // parameter is reported ahead of the unknown name x.
  const Case cases[] = {
      {{"a", "b"}, "f(1, 2)", false, "seq 0..2"},
      {{"a", "b", "c="}, "f(1, 2)", false, "seq 0..2"},
      {{"a", "b="}, "f()", false, "error: missing required parameter a in f"},
      {{"a"}, "f(1, 2)", false, "error: too many arguments for f"},
      {{}, "f()", false, "seq 0..0"},
      {{"a", "b"}, "f(b = 2, a = 1)", false, "map 1 0"},
      {{"a", "b"}, "f(a = 1, 2)", false, "error: positional argument follows named argument in f"},
      {{"a", "b"}, "f(1, a = 2)", false, "error: duplicate argument a in f"},
      {{"a", "b"}, "f(1, d = 2)", false, "error: unknown parameter d in f"},
      {{}, "f(d = 2)", false, "error: unknown parameter d in f"},
      {{"a", "b"}, "f(b = 2)", false, "error: missing required parameter a in f"},
      {{"a", "b="}, "f(a = 1)", false, "map 0"},
      {{"this", "y"}, "m(1)", true, "seq 1..2"},
      {{"this", "y"}, "m(y = 1)", true, "map 1"},
      {{"this", "y"}, "m(this = 1)", true, "error: duplicate argument this in m"},
      {{"this"}, "m(1)", true, "error: too many arguments for m"},
      {{"this", "y"}, "m()", true, "error: missing required parameter y in m"},
      {{}, "m()", true, "error: method requires a receiver parameter"},
      {{}, "m(x = 1)", true, "error: method requires a receiver parameter"},
  };
  for (const Case& c : cases) {
    // Must match the callee written in the row, because the expected messages quote the
    // declaration's name.
    const std::string name = c.method ? "m" : "f";
    EXPECT_EQ(
        describe(bind_call_arguments(declaration(name, c.parameters), call_arguments(c.call), c.method)),
        c.expected)
        << c.call;
  }
}

}  // namespace
}  // namespace duru
