// The kind an input call declares, and the check of an override against the call before it replaces the
// call's default.
#pragma once

#include <string>
#include <vector>

#include "setup/input_constant.hpp"
#include "setup/input_value.hpp"
#include "support/error.hpp"
#include "syntax/ast.hpp"

namespace duru {

// The kind of the input function `function` ("input" or "input.*") called with `args`; `default_constant` is
// what is proved of its default, if anything. A plain input call takes the kind of its default, or before
// version 5 the kind its type argument names.
Result<InputKind> infer_input_kind(const std::string& function, const std::vector<CallArg>& args,
                                   const InputConstant* default_constant, unsigned version);

// The expression that replaces an overridden default, and whether the input is a float input (its literal
// then reads as a float).
struct InputReplacement {
  Expression expression;
  bool is_float = false;
};

// Checks the override `value` against the call's kind, its constant options, default, bounds and option list,
// and builds the literal that replaces the default.
Result<InputReplacement> check_input_override(const std::string& function, const std::vector<CallArg>& args,
                                              const InputValue& value, const InputConstantScope& scope);

// The default argument of an input call: the named "defval", else a positional first argument; null if none.
const Expression* input_default_argument(const std::vector<CallArg>& args);
Expression* input_default_argument(std::vector<CallArg>& args);

}  // namespace duru
