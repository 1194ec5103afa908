// The builtin namespaces.
#include "interpreter/builtin_namespaces.hpp"

namespace duru {

bool is_builtin_namespace(std::string_view name) {
  static constexpr std::string_view kNamespaces[] = {
      "ta",    "map",    "str",     "box",     "log",     "math",     "line",      "array",
      "color", "chart",  "label",   "table",   "alert",   "input",    "matrix",    "ticker",
      "syminfo", "session", "request", "runtime", "strategy", "barstate", "timeframe", "indicator",
  };
  for (std::string_view n : kNamespaces)
    if (n == name) return true;
  return false;
}

}  // namespace duru
