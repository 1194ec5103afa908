// The syntax-tree predicates: one shared walk over expressions and statements, each question asked per node.
#include "analysis/tree_predicates.hpp"

#include <array>
#include <optional>
#include <string>
#include <type_traits>

#include "analysis/program_walkers.hpp"
#include "analysis/call_binding.hpp"

namespace duru {

// Answers questions about syntax subtrees by handing a small callable to TreeWalk, which visits
// the nodes and stops at the first yes. The paired expression and statement functions go through
// walk_expr and walk_stmt, so both twins of a question share one rule. The callables hold
// references or views to the caller's data and live for a single walk. The script-globals
// functions work differently: they call back into a ScriptGlobalsTest and pass depth + 1 on each
// call, so a recursion between the two carries a growing depth.
std::size_t last_valued_statement(const std::vector<Statement>& body) {
  // The test `i-- > 0` compares before it decrements, so an empty body skips the loop and the
  // unsigned index never wraps inside it. For a list of Assign, ExprStmt, If, index 2 is passed
  // over and 1 is returned.
  for (std::size_t i = body.size(); i-- > 0;) {
    switch (body[i].kind()) {
      case StmtKind::Assign:
      case StmtKind::For:
      case StmtKind::ForIn:
      case StmtKind::While:
      case StmtKind::ExprStmt:
        return i;
      default:
        break;
    }
  }
  // Index 0 is also the answer when the first statement is the valued one. Either way no statement
  // stands before the index.
  return 0;
}

namespace {

// Walks a subtree and stops at the first node for which `question(node)` answers yes. Function bodies and
// parameter defaults are part of the walk; enum members and type field defaults are not.
template <class Question>
class TreeWalk {
 public:
  // Only a reference to the question is kept, so the question must outlive the walker.
  explicit TreeWalk(const Question& question) : question_(question) {}

  bool expr(const Expression& e) const {
    // walk_chain receives the question along with the callback for operands, so this branch
    // returns before the question is put to the link below.
    if (chain_link(e)) {
      return walk_chain(e, question_, [this](const Expression& operand) { return expr(operand); });
    }
    // The node is asked before its parts, so a yes on an outer node saves the descent.
    if (question_(e)) return true;
    // The statements of a block go through stmts(), so a question that also takes statements gets
    // to see them.
    if (const auto* block = e.get_if<Block>()) {
      if (stmts(block->statements)) return true;
    }
    return any_subexpression(e, [this](const Expression& sub) { return expr(sub); });
  }

  bool stmts(const std::vector<Statement>& list) const {
    for (const Statement& s : list) {
      if (stmt(s)) return true;
    }
    return false;
  }

  bool stmt(const Statement& s) const {
    // Decided at compile time: a question without an overload for statements, such as LocalOrCall,
    // is asked of expressions alone, while ReassignedNames is asked of both.
    if constexpr (std::is_invocable_r_v<bool, const Question&, const Statement&>) {
      if (question_(s)) return true;
    }
    switch (s.kind()) {
      case StmtKind::Assign:
        // Only the value is walked. The target is not put to the question, so `x := 1` does not
        // count as a reference to x.
        return expr(s.as<Assign>().value);
      case StmtKind::TupleAssign:
        return expr(s.as<TupleAssign>().value);
      case StmtKind::If: {
        const If& i = s.as<If>();
        return expr(i.condition) || stmts(i.then_body) || stmts(i.else_body);
      }
      case StmtKind::For: {
        const For& f = s.as<For>();
        return expr(f.from) || expr(f.to) || expr(f.step) || stmts(f.body);
      }
      case StmtKind::ForIn:
        return expr(s.as<ForIn>().iterable) || stmts(s.as<ForIn>().body);
      case StmtKind::While:
        return expr(s.as<While>().condition) || stmts(s.as<While>().body);
      case StmtKind::FunctionDecl: {
        const FunctionDecl& f = s.as<FunctionDecl>();
        for (const Parameter& p : f.parameters) {
          if (p.default_value && expr(*p.default_value)) return true;
        }
        return stmts(f.body);
      }
      case StmtKind::ExprStmt:
        return expr(s.as<ExprStmt>().expression);
      // These kinds are listed by name instead of under a default, so a compiler that warns about
      // unhandled enumerators can point out a new kind here.
      case StmtKind::Break:
      case StmtKind::Continue:
      case StmtKind::EnumDecl:
      case StmtKind::TypeDecl:
        return false;
    }
    return false;
  }

 private:
  const Question& question_;
};

// A temporary passed as the question lives until the end of the caller's full expression, which
// covers the whole walk.
template <class Question>
bool walk_expr(const Expression& e, const Question& question) {
  return TreeWalk<Question>(question).expr(e);
}

template <class Question>
bool walk_stmt(const Statement& s, const Question& question) {
  return TreeWalk<Question>(question).stmt(s);
}

bool is_symbol_or_timeframe_path(const Expression& e) {
  const auto* path = e.get_if<Path>();
  // The emptiness test must come before front(), which is undefined on an empty vector. Only the
  // first segment is compared, so syminfo.tickerid and timeframe.period both match, while a plain
  // Identifier does not.
  return path && !path->segments.empty() &&
         (path->segments.front() == "syminfo" || path->segments.front() == "timeframe");
}

constexpr std::array<std::string_view, 12> kCollectionMutators = {
    "set",   "pop",    "push",   "fill",   "sort",    "shift",
    "clear", "insert", "remove", "concat", "unshift", "reverse",
};

// Handles both spellings of a dotted callee: in an Identifier "array.push", rfind finds the dot at
// 5 and substr(6) gives "push", while a Path gives its last segment. The view points into the
// node's own string, so it is valid only as long as the tree is. Other node kinds give an empty
// view, which equals no mutator.
std::string_view last_name_segment(const Expression& callee) {
  if (const auto* id = callee.get_if<Identifier>()) {
    std::string_view name = id->name;
    const auto dot = name.rfind('.');
    return dot == std::string_view::npos ? name : name.substr(dot + 1);
  }
  if (const auto* path = callee.get_if<Path>()) {
    return path->segments.empty() ? std::string_view() : std::string_view(path->segments.back());
  }
  return {};
}

// Judged by the name alone, without looking at the receiver, so a user function called `remove`
// counts as well.
bool is_collection_mutator_call(const Expression& e) {
  const auto* call = e.get_if<Call>();
  if (!call) return false;
  const std::string_view last = last_name_segment(*call->callee);
  for (std::string_view mutator : kCollectionMutators) {
    if (last == mutator) return true;
  }
  return false;
}

struct CallsFunction {
  // A view, so the text behind it must last for the whole walk.
  std::string_view name;

  bool operator()(const Expression& e) const {
    const auto* call = e.get_if<Call>();
    if (!call) return false;
    const std::optional<std::string> callee = expression_name_text(*call->callee);
    // A callee for which there is no name text never matches, whatever `name` is.
    return callee && *callee == name;
  }
};

// Collects the plain names a statement writes after their declaration: the target of a reassignment (a
// compound assignment included) and the variables of loops. Never stops the walk.
struct ReassignedNames {
  // The walk is const and yields only a bool, so the result leaves through this reference.
  NameSet& names;

  // Needed because the walk also asks every expression. Answering no lets it go on into block
  // expressions, whose statements may write names too.
  bool operator()(const Expression&) const { return false; }
  bool operator()(const Statement& s) const {
    if (const auto* a = s.get_if<Assign>()) {
      // Only the first segment is recorded, so a reassigned target a.b adds `a`. A first
      // declaration has `reassign` unset and adds nothing.
      if (a->reassign) names.insert(a->target.segments.front());
    } else if (const auto* f = s.get_if<For>()) {
      names.insert(f->variable);
    } else if (const auto* f = s.get_if<ForIn>()) {
      names.insert(f->item);
      if (f->index) names.insert(*f->index);
    }
    return false;
  }
};

struct LocalOrCall {
  const NameSet& locals;
  const EngineLocals& engine;

  bool operator()(const Expression& e) const {
    // A call is a yes whatever it calls, so neither its callee nor its arguments need a look.
    if (e.is<Call>()) return true;
    std::string_view name;
    if (const auto* id = e.get_if<Identifier>()) {
      name = id->name;
    } else if (const auto* path = e.get_if<Path>()) {
      if (path->segments.empty()) return false;
      name = path->segments.front();
    } else {
      return false;
    }
    return locals.count(name) != 0 || engine.is_frame_local(name) || engine.is_requested_call_local(name);
  }
};

struct ScriptGlobalsAtNode {
  const ScriptGlobalsTest& test;
  const NameSet& locals;
  unsigned depth;

  bool operator()(const Expression& e) const {
    // Each node of the subtree is asked at the same depth + 1; nesting inside the subtree does not
    // raise it.
    return test.expr_references_script_globals(e, locals, depth + 1);
  }
};

}  // namespace

NameSet reassigned_names(const std::vector<Statement>& statements) {
  NameSet names;
  // The question is a named variable because the walker on the next line keeps a reference to it;
  // a temporary would be gone before the walk starts.
  const ReassignedNames question{names};
  const TreeWalk<ReassignedNames> walk(question);
  walk.stmts(statements);
  return names;
}

bool expr_references_symbol_or_timeframe(const Expression& expr) {
  return walk_expr(expr, is_symbol_or_timeframe_path);
}
bool stmt_references_symbol_or_timeframe(const Statement& stmt) {
  return walk_stmt(stmt, is_symbol_or_timeframe_path);
}

bool expr_calls_collection_mutator(const Expression& expr) {
  return walk_expr(expr, is_collection_mutator_call);
}
bool stmt_calls_collection_mutator(const Statement& stmt) {
  return walk_stmt(stmt, is_collection_mutator_call);
}

bool expr_calls_function(const Expression& expr, std::string_view name) {
  return walk_expr(expr, CallsFunction{name});
}
bool stmt_calls_function(const Statement& stmt, std::string_view name) {
  return walk_stmt(stmt, CallsFunction{name});
}

bool expr_references_local_or_call(const Expression& expr, const NameSet& locals,
                                   const EngineLocals& engine) {
  return walk_expr(expr, LocalOrCall{locals, engine});
}
bool stmt_references_local_or_call(const Statement& stmt, const NameSet& locals, const EngineLocals& engine) {
  return walk_stmt(stmt, LocalOrCall{locals, engine});
}

bool expr_tree_references_script_globals(const ScriptGlobalsTest& test, const NameSet& locals, unsigned depth,
                                         const Expression& expr) {
  return walk_expr(expr, ScriptGlobalsAtNode{test, locals, depth});
}
bool stmt_tree_references_script_globals(const ScriptGlobalsTest& test, const NameSet& locals, unsigned depth,
                                         const Statement& stmt) {
  return walk_stmt(stmt, ScriptGlobalsAtNode{test, locals, depth});
}

bool user_call_references_script_globals(const ScriptGlobalsTest& test, const NameSet& locals, unsigned depth,
                                         const std::vector<CallArg>& args, const FunctionDecl& decl) {
  if (test.mode() && decl.is_method) return true;
  Result<ArgumentBinding> binding = bind_call_arguments(decl, args, false);
  // A call that does not bind counts as dependent, since there is no binding from which to tell
  // which defaults it uses.
  if (!binding) return true;

  // Marks parameters by position. With three parameters and arguments bound to the first and
  // third, `bound` is {true, false, true}, and only the second parameter's default is tested
  // below.
  std::vector<bool> bound(decl.parameters.size(), false);
  for (std::size_t i = 0; i < binding->argument_count(); ++i) bound[binding->parameter_of(i)] = true;
  for (std::size_t p = 0; p < decl.parameters.size(); ++p) {
    const Parameter& parameter = decl.parameters[p];
    // A default is tested with the caller's `locals`, unlike the body. The arguments themselves
    // are not tested in this function.
    if (!bound[p] && parameter.default_value &&
        test.expr_references_script_globals(*parameter.default_value, locals, depth + 1)) {
      return true;
    }
  }

  // The body gets a fresh set instead of an extended `locals`, because the caller's locals are not
  // visible inside the function.
  NameSet parameter_names;
  for (const Parameter& parameter : decl.parameters) parameter_names.insert(parameter.name);
  return test.stmts_reference_script_globals(decl.body, parameter_names, depth + 1);
}

bool any_references_script_globals(const ScriptGlobalsTest& test, const NameSet& locals, unsigned depth,
                                   const std::vector<const Expression*>& exprs) {
  // The pointers are dereferenced unchecked, so none may be null. An empty list answers false.
  for (const Expression* e : exprs) {
    if (test.expr_references_script_globals(*e, locals, depth + 1)) return true;
  }
  return false;
}

bool is_collection_type_text(std::string_view type_text) {
  // The opening bracket is part of each prefix, so a bare `array` or a type named `mapping` does
  // not match.
  return type_text.starts_with("array<") || type_text.starts_with("matrix<") || type_text.starts_with("map<");
}

std::vector<const FunctionDecl*> bindable_overloads(const std::vector<FunctionDecl>& decls,
                                                    const std::vector<CallArg>& args) {
  std::vector<const FunctionDecl*> fitting;
  for (const FunctionDecl& decl : decls) {
    // Only the success of the binding matters here. The stored pointers lead into `decls`, so they
    // hold only while that vector is neither changed nor destroyed.
    if (bind_call_arguments(decl, args, false)) fitting.push_back(&decl);
  }
  return fitting;
}

}  // namespace duru
