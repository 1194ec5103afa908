// Mapping a call's arguments onto the parameters of one user-function declaration.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "syntax/ast.hpp"
#include "support/error.hpp"

namespace duru {

// Where each argument goes. Without named arguments the binding is sequential: argument i binds parameter
// first + i (first is 1 for a method call, whose parameter 0 is the receiver). Otherwise one parameter index
// per argument, in written order.
struct ArgumentBinding {
  bool sequential = true;
  std::size_t first = 0;
  std::size_t end = 0;
  std::vector<std::size_t> mapped;

  std::size_t argument_count() const { return sequential ? end - first : mapped.size(); }
  std::size_t parameter_of(std::size_t argument) const {
    return sequential ? first + argument : mapped[argument];
  }
};

// Binds `args` to `decl`'s parameters, or fails with the binding message naming the declaration.
Result<ArgumentBinding> bind_call_arguments(const FunctionDecl& decl, const std::vector<CallArg>& args,
                                            bool method_call);

}  // namespace duru
