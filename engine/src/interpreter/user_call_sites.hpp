// What a call site of a script function settles at its first call when nothing that decides it can change
// from one call to the next: the declaration chosen, where each argument goes and the parameters' static
// types.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "analysis/call_binding.hpp"
#include "interpreter/type_names.hpp"
#include "support/name_set.hpp"
#include "syntax/ast.hpp"
#include "values/value.hpp"

namespace duru {

struct DeclInfo;

struct ScriptCallSite {
  enum class State : std::uint8_t { undecided, settled, per_call };
  State state = State::undecided;
  ExprId node = 0;
  const FunctionDecl* decl = nullptr;
  TypeName receiver_type;  // a method call's receiver type the site settled under
  ArgumentBinding binding;
  std::vector<TypeName> parameter_types;
  // What the site's calls look up on every call, kept from the last one: the declaration's information
  // (for `info_decl`), and the division unit the body runs under when called from unit `unit_from`.
  const FunctionDecl* info_decl = nullptr;
  const DeclInfo* info = nullptr;
  bool unit_known = false;
  std::size_t unit_from = 0;
  std::size_t unit = 0;
};

struct UserCallSites {
  std::optional<NameSet> declared_names;  // every name the program declares, gathered at the first call
  std::vector<std::unique_ptr<ScriptCallSite>> by_slot;  // boxed: a nested call may grow the table
  // The parameter values of the calls being bound, innermost last: a call's stretch is filled while its
  // arguments are evaluated (a nested call's stretch lies above it and is gone when that call returns) and
  // is emptied when the values enter the callee's scope. Read by index, as a nested call may grow it.
  std::vector<OptValue> argument_stack;
};

}  // namespace duru
