// Proving input defaults, titles, options and bounds constant without running the script.
#pragma once

#include <optional>
#include <set>

#include "setup/input_value.hpp"
#include "support/name_set.hpp"
#include "syntax/ast.hpp"

namespace duru {

// What the evaluator may read: the global constants and enums declared so far, the Program's colour- and
// float-literal sets and the script's Duru version (1 when it declares none). The caller keeps all of it.
struct InputConstantScope {
  const NameMap<InputConstant>& constants;
  const NameMap<NameSet>& enums;
  const std::set<ExprId>& color_literal_ids;
  const std::set<ExprId>& float_literal_ids;
  unsigned version = 1;
};

// The kind, and where known the value, of an expression built from literals, earlier global constants, enum
// members, price-source and colour names, operators, conditionals and the calls timestamp, int, float,
// color.new and color.rgb. Nothing when that cannot be proved; never a failure, and no constant is ever NaN
// or infinite.
std::optional<InputConstant> eval_input_constant(const Expression& expr, const InputConstantScope& scope);

}  // namespace duru
