// Test support: routes calls of chosen names in the evaluation harness to builtin handlers, as the
// dispatcher will, with the call-site slot computed before the handler runs.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "builtins/core/builtin_call.hpp"
#include "values/value_text.hpp"
#include "../interpreter/eval_harness.hpp"

namespace duru::testing {

struct Route {
  std::string name;
  BuiltinHandler handler;
  std::uint32_t option = 0;
  std::string text = {};  // BuiltinCall::text, the text the called name fixes
};

inline void route(TestServices& services, const Route& r) {
  BuiltinHandler handler = r.handler;
  std::uint32_t option = r.option;
  services.handlers[r.name] = [handler, option, name = r.name, text = r.text](Engine& engine,
                                                                              const Expression& call) {
    const auto& c = call.as<Call>();
    BuiltinCall bc{c.args, slot_for_node(engine, call.id), call.id, option};
    bc.name = name;
    bc.text = text;
    bc.arg_count = c.args.size();
    return handler(engine, bc);
  };
}

// The debug text of EXPR (or "error: " and the message) in a script of the given version (0: none), with the
// given names routed to their handlers.
inline std::string eval_routed(const std::string& expression, const std::vector<Route>& routes,
                               unsigned version = 0) {
  EvalHarness h(expression, HarnessOptions{version, false});
  if (!h.parsed()) return "parse error: " + h.parse_error();
  for (const Route& r : routes) route(h.services(), r);
  return h.eval();
}

}  // namespace duru::testing
