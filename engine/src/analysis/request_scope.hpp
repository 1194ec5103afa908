// The static request scope: with dynamic requests off, a request call may not stand inside a loop or a
// conditional structure, because every request is planned once before the first bar.
//
// Version 5 scripts are checked by the call's own name only. Above version 5 a call of a script function
// counts as a request call when the declarations it binds to perform one anywhere in their bodies, followed
// through further calls; overloads that disagree make the call ambiguous, which is refused as well.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "support/error.hpp"
#include "support/name_set.hpp"
#include "syntax/ast.hpp"

namespace duru {

// Whether calling a name performs requests. Combining keeps the strongest: requests over ambiguous over none.
enum class RequestScope : std::uint8_t { None, Requests, Ambiguous };

RequestScope combine_request_scopes(RequestScope a, RequestScope b);

// The script's top-level function declarations by name, in program order, methods included.
using FunctionDeclMap = NameMap<std::vector<const FunctionDecl*>>;

FunctionDeclMap collect_top_level_functions(const std::vector<Statement>& statements);

// One resolution in progress: the declarations whose bodies are being examined on the current path, and the
// bounds that keep a resolution finite whatever the script: a chain of calls deeper than the shared analysis
// nesting, or more nodes walked in all than the work budget, sets `exhausted`, and the answer is then
// ambiguous.
struct RequestScopeSearch {
  explicit RequestScopeSearch(const FunctionDeclMap& function_map) : functions(function_map) {}

  const FunctionDeclMap& functions;
  std::vector<const FunctionDecl*> visited;
  std::uint32_t depth = 0;
  std::uint64_t work = 0;
  bool exhausted = false;
};

// Whether a call of `callee` with `args` performs requests: a "request." name does; a script function does
// when the declarations it binds to do (the whole name first, else the text after its last "." as a method
// with its receiver bound). Declarations already on the search path are passed over.
RequestScope resolve_request_scope(std::string_view callee, const std::vector<CallArg>& args,
                                   RequestScopeSearch& search);

// The dynamic_requests setting and, when it is off for a script of version 5 or later, the refusal of request
// calls in local scopes. Scripts below version 5 pass unchecked.
Status check_dynamic_requests_scope(const Program& program);

}  // namespace duru
