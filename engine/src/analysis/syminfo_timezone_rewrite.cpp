// syminfo.type / syminfo.timezone renaming.
#include "analysis/syminfo_timezone_rewrite.hpp"

namespace duru {

void rewrite_syminfo_type_timezone(Expression& expression) {
  auto* path = expression.get_if<Path>();
  if (!path || path->segments.size() < 2 || path->segments[0] != "syminfo") return;
  std::string& second = path->segments[1];
  if (second == "type")
    second = "__not_timezone";
  else if (second == "timezone")
    second = "type";
}

}  // namespace duru
