// What a call site of a script function settles at its first call when nothing that decides it can change
// from one call to the next: the declaration chosen, where each argument goes and the parameters' static
// types.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "analysis/call_binding.hpp"
#include "interpreter/name_table.hpp"
#include "interpreter/numeric_call_body.hpp"
#include "interpreter/type_names.hpp"
#include "support/name_set.hpp"
#include "syntax/ast.hpp"
#include "values/value.hpp"

namespace duru {

struct ScopeRecord;

struct ScriptCallSite {
  enum class State : std::uint8_t { undecided, settled, per_call };
  State state = State::undecided;
  ExprId node = 0;
  const FunctionDecl* decl = nullptr;
  TypeName receiver_type;  // a method call's receiver type the site settled under
  ArgumentBinding binding;
  bool method = false;      // settled by a method call, whose receiver binds the first parameter
  bool positional = false;  // the binding gives every parameter its argument in written order
  bool memo_candidate = false;  // a function call without arguments or parameters, whose result may be kept
  // The settled parameters' static types as kept texts (UserCallSites::type_texts), null where unknown: a
  // parameter's type is written only when its variable last took another text.
  std::vector<const std::string*> parameter_types;
  // The frame of the site's calls, worked out for the declaration `frame_decl` (a site that chooses per call
  // works it out again when the choice changes): the slot's scope record, each parameter's local under the
  // slot's prefix, and the first statement of the body whose value may be the body's.
  const FunctionDecl* frame_decl = nullptr;
  ScopeRecord* scope = nullptr;
  std::vector<NameId> scoped_parameters;
  std::size_t valued_from = 0;
  // A settled site's body worked out on numbers, for the declaration `numeric_decl`: the site's calls
  // whose parameters all hold numbers take it instead of a frame (see numeric_call_body).
  const FunctionDecl* numeric_decl = nullptr;
  NumericCallBody numeric;
  // The division unit the body runs under when called from unit `unit_from`, kept from the last call.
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
  // The texts of the settled parameter types, one of each; they stay in place for the run.
  std::set<std::string, std::less<>> type_texts;
};

}  // namespace duru
