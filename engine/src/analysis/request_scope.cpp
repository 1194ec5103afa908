// The refusing walk of the static request scope, and the resolution of what a call's callee performs.
#include "analysis/request_scope.hpp"

#include <algorithm>
#include <string>

#include "analysis/analysis_nesting.hpp"
#include "analysis/call_binding.hpp"
#include "analysis/dynamic_requests.hpp"
#include "analysis/program_walkers.hpp"

namespace duru {
namespace {

// Declarations examined on one resolution path before the answer is given up as ambiguous.
constexpr std::size_t kMaxVisitedDeclarations = 32;
// Nodes one check may walk while following function bodies: a script whose functions call each other many
// times over would otherwise cost exponential time.
constexpr std::uint64_t kRequestScopeWorkBudget = 1'000'000;

bool is_request_name(std::string_view name) { return name.starts_with("request."); }

// Counts one node against the search's bounds; false once either is spent.
bool spend(RequestScopeSearch& search) {
  if (++search.work > kRequestScopeWorkBudget || search.depth > kMaxAnalysisNesting) search.exhausted = true;
  return !search.exhausted;
}

// The accumulating walk over a function body: every call anywhere, whatever its scope, is resolved and the
// answers combined. Stops early once the answer is requests, which nothing can change.
class ScopeAccumulator {
 public:
  explicit ScopeAccumulator(RequestScopeSearch& search) : search_(search) {}

  RequestScope result() const { return result_; }

  void statements(const std::vector<Statement>& list) {
    for (const Statement& s : list) {
      if (done()) return;
      statement(s);
    }
  }

 private:
  bool done() const { return result_ == RequestScope::Requests || search_.exhausted; }

  void statement(const Statement& s) {
    WalkLevel level(search_.depth);
    if (!spend(search_)) return;
    any_statement_part(
        s,
        [&](const Expression& e) {
          expression(e);
          return done();
        },
        [&](const std::vector<Statement>& body) {
          statements(body);
          return done();
        });
  }

  void expression(const Expression& e) {
    if (done()) return;
    if (chain_link(e)) {
      walk_chain(
          e, [&](const Expression&) { return !spend(search_); },
          [&](const Expression& operand) {
            expression(operand);
            return done();
          });
      return;
    }
    WalkLevel level(search_.depth);
    if (!spend(search_)) return;
    if (const auto* call = e.get_if<Call>()) {
      if (std::optional<std::string> name = expression_name_text(*call->callee))
        result_ = combine_request_scopes(result_, resolve_request_scope(*name, call->args, search_));
    }
    if (const auto* block = e.get_if<Block>()) return statements(block->statements);
    any_subexpression(e, [&](const Expression& sub) {
      expression(sub);
      return done();
    });
  }

  RequestScopeSearch& search_;
  RequestScope result_ = RequestScope::None;
};

// The refusing walk: a request call met while `local` holds is the error.
class ScopeChecker {
 public:
  ScopeChecker(unsigned version, const FunctionDeclMap& functions) : version_(version), search_(functions) {}

  Status statements(const std::vector<Statement>& list, bool local) {
    for (const Statement& s : list) DURU_TRY(statement(s, local));
    return {};
  }

 private:
  Status statement(const Statement& s, bool local) {
    if (const auto* f = s.get_if<FunctionDecl>()) {
      // A function body starts outside any local scope, wherever the function is declared.
      for (const Parameter& p : f->parameters)
        if (p.default_value) DURU_TRY(expression(*p.default_value, false));
      return statements(f->body, false);
    }
    // Only the bodies of if, for, for-in and while statements are local scopes.
    Status found;
    any_statement_part(
        s,
        [&](const Expression& e) {
          found = expression(e, local);
          return !found.ok();
        },
        [&](const std::vector<Statement>& body) {
          found = statements(body, true);
          return !found.ok();
        });
    return found;
  }

  Status expression(const Expression& e, bool local) {
    if (const auto* call = e.get_if<Call>(); call && local) DURU_TRY(check_call(*call));
    if (const auto* block = e.get_if<Block>()) return statements(block->statements, local);
    Status found;
    any_flat_subexpression(e, [&](const Expression& sub) {
      found = expression(sub, local);
      return !found.ok();
    });
    return found;
  }

  Status check_call(const Call& call) {
    std::optional<std::string> name = expression_name_text(*call.callee);
    if (!name) return {};
    RequestScope scope = RequestScope::None;
    if (version_ > 5) {
      scope = resolve_request_scope(*name, call.args, search_);
      if (search_.exhausted)
        return EngineError("unsupported static request scope: the calls behind " + *name +
                           " exceed the analysis limits");
    } else if (is_request_name(*name)) {
      scope = RequestScope::Requests;
    }
    if (scope == RequestScope::Requests) {
      return EngineError("Duru request scope error: " + *name +
                         "() cannot be used in loops or conditional structures with dynamic_requests=false in "
                         "Duru v" +
                         std::to_string(version_));
    }
    if (scope == RequestScope::Ambiguous)
      return EngineError("unsupported static request scope through ambiguous overload " + *name);
    return {};
  }

  unsigned version_;
  RequestScopeSearch search_;
};

}  // namespace

RequestScope combine_request_scopes(RequestScope a, RequestScope b) {
  if (a == RequestScope::Requests || b == RequestScope::Requests) return RequestScope::Requests;
  if (a == RequestScope::Ambiguous || b == RequestScope::Ambiguous) return RequestScope::Ambiguous;
  return RequestScope::None;
}

FunctionDeclMap collect_top_level_functions(const std::vector<Statement>& statements) {
  FunctionDeclMap functions;
  for (const Statement& s : statements)
    if (const auto* f = s.get_if<FunctionDecl>()) functions[f->name].push_back(f);
  return functions;
}

RequestScope resolve_request_scope(std::string_view callee, const std::vector<CallArg>& args,
                                   RequestScopeSearch& search) {
  if (is_request_name(callee)) return RequestScope::Requests;
  if (search.visited.size() > kMaxVisitedDeclarations || search.exhausted) return RequestScope::Ambiguous;
  bool method_form = false;
  auto found = search.functions.find(callee);
  if (found == search.functions.end()) {
    const std::size_t dot = callee.rfind('.');
    if (dot == std::string_view::npos) return RequestScope::None;
    found = search.functions.find(callee.substr(dot + 1));
    method_form = true;
  }
  if (found == search.functions.end()) return RequestScope::None;

  bool any_requests = false;
  bool any_other = false;  // a kept answer of none or ambiguous
  bool any_ambiguous = false;
  for (const FunctionDecl* decl : found->second) {
    if (method_form && !decl->is_method) continue;
    if (!bind_call_arguments(*decl, args, method_form)) continue;
    if (std::find(search.visited.begin(), search.visited.end(), decl) != search.visited.end()) continue;
    search.visited.push_back(decl);
    ScopeAccumulator body(search);
    body.statements(decl->body);
    search.visited.pop_back();
    const RequestScope answer = search.exhausted ? RequestScope::Ambiguous : body.result();
    any_requests = any_requests || answer == RequestScope::Requests;
    any_ambiguous = any_ambiguous || answer == RequestScope::Ambiguous;
    any_other = any_other || answer != RequestScope::Requests;
  }
  if (!any_requests && !any_ambiguous) return RequestScope::None;
  return any_other ? RequestScope::Ambiguous : RequestScope::Requests;
}

Status check_dynamic_requests_scope(const Program& program) {
  const unsigned version = program.effective_version();
  if (version < 5) return {};
  DURU_TRY_ASSIGN(bool dynamic, read_dynamic_requests(program));
  if (dynamic) return {};
  const FunctionDeclMap functions = collect_top_level_functions(program.statements);
  return ScopeChecker(version, functions).statements(program.statements, false);
}

}  // namespace duru
