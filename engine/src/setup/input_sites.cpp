// The input scan: one walk over the top-level statements that lists input calls and rewrites overridden
// defaults, learning global constants and enums statement by statement.
#include "setup/input_sites.hpp"

#include <algorithm>
#include <map>

#include "analysis/declared_names_scan.hpp"
#include "setup/input_constant.hpp"
#include "setup/input_override_check.hpp"
#include "support/sha256.hpp"
#include "syntax/chain_operands.hpp"

namespace duru {
namespace {

// Lists the input calls of a program and writes overrides into their defaults.
// apply_input_overrides fills this shared state, then for each top-level statement notes the
// assigned name, walks the statement and learns what it declares, so a call sees only earlier
// declarations. The walk recurses through statements and expressions and stops at the first error.
// An override leaves pending when its call is reached, so what remains at the end matches no
// expression the walk met. The program is held by reference and must outlive the scan.
struct InputScan {
  Program& program;
  std::string digest;
  unsigned version = 1;
  // Overrides not yet matched, keyed by the id of their call.
  std::map<ExprId, InputValue> pending;
  NameMap<InputConstant> constants;
  NameMap<NameSet> enums;
  // Set once per top-level statement and kept while its nested blocks are walked.
  std::optional<std::string> assigned_name;
  std::vector<InputSite> sites;

  // The result refers to the maps and sets in use here and copies none of them, so it must not
  // outlive the scan.
  InputConstantScope scope() const {
    return InputConstantScope{constants, enums, program.color_literal_ids, program.float_literal_ids, version};
  }
};

Status walk_statements(std::vector<Statement>& statements, InputScan& scan);

// Matches input itself or a name that starts with "input."; inputs and my.input do not match. The
// part after the dot is not checked, so a call to an unsupported input function is still listed.
std::optional<std::string> input_function_name(const Expression& expr) {
  const auto* call = expr.get_if<Call>();
  if (call == nullptr) return std::nullopt;
  std::optional<std::string> name = expression_name_text(*call->callee);
  if (!name || !(*name == "input" || name->rfind("input.", 0) == 0)) return std::nullopt;
  return name;
}

// Takes a named title, else a positional second argument. A title that is not proved to be a
// string is no error; the name of the assigned variable is used instead.
std::optional<std::string> input_title(const std::vector<CallArg>& args, const InputScan& scan) {
  const Expression* title = nullptr;
  for (const CallArg& arg : args) {
    if (arg.name && *arg.name == "title") title = arg.value.get();
  }
  if (title == nullptr && args.size() >= 2 && !args[1].is_named()) title = args[1].value.get();
  if (title != nullptr) {
    auto c = eval_input_constant(*title, scan.scope());
    if (c && c->kind.tag == InputKindTag::String && c->value) return c->value->text;
  }
  return scan.assigned_name;
}

// Lists the input call `expr` and, when an override is pending for it, rewrites its default.
Status resolve_input_call_site(Expression& expr, const std::string& function, InputScan& scan) {
  Call& call = expr.as<Call>();
  const Expression* default_arg = input_default_argument(call.args);
  std::optional<InputConstant> default_constant;
  if (default_arg != nullptr) default_constant = eval_input_constant(*default_arg, scan.scope());
  // A kind that cannot be inferred does not stop the scan. The site is listed without its value
  // type being set, and only an override for this call turns the problem into an error.
  auto kind = infer_input_kind(function, call.args, default_constant ? &*default_constant : nullptr, scan.version);

  InputSite site;
  site.source_sha256 = scan.digest;
  site.kind = function;
  if (kind) site.value_type = input_type_name(*kind);
  site.title = input_title(call.args, scan);
  if (default_constant) site.default_value = default_constant->value;
  site.call_id = expr.id;
  // Listed before the rewrite, so the site reports the default of the script and not the override.
  scan.sites.push_back(std::move(site));

  auto pending = scan.pending.find(expr.id);
  if (pending == scan.pending.end()) return {};
  // Moved out first, because erasing the entry destroys the value.
  const InputValue value = std::move(pending->second);
  scan.pending.erase(pending);

  auto replacement = check_input_override(function, call.args, value, scan.scope());
  if (!replacement) {
    return std::move(replacement).error().with_context("input call " + std::to_string(expr.id) + " (" + function +
                                                      ")");
  }
  Expression* target = input_default_argument(call.args);
  if (target == nullptr) return EngineError("input default is missing");
  // The replacement arrives with the id 0. It takes over the id of the old default, so that
  // lookups by id still find it.
  const ExprId id = target->id;
  *target = std::move(replacement->expression);
  target->id = id;
  // Both literal sets may still describe the old default under this id, so each is cleared and
  // then set anew. Only a hex colour needs the colour mark, being a string literal; a named colour
  // is a path. An override of 2 on a float input goes into the float set and is then read as a
  // float.
  scan.program.color_literal_ids.erase(id);
  if (value.kind == InputValueKind::Color && target->is<StringLiteral>()) scan.program.color_literal_ids.insert(id);
  scan.program.float_literal_ids.erase(id);
  if (replacement->is_float) scan.program.float_literal_ids.insert(id);
  return {};
}

// Each expression before its sub-expressions, left to right.
Status resolve_input_call(Expression& expr, InputScan& scan) {
  if (std::optional<std::string> function = input_function_name(expr)) {
    // Runs before the arguments are walked, so the walk enters the new default. An override aimed
    // at something inside the old one stays pending and is reported as unknown.
    DURU_TRY(resolve_input_call_site(expr, *function, scan));
  } else if (scan.pending.count(expr.id) != 0) {
    // The id exists but belongs to another expression, which gets a more precise error than the
    // one for unknown ids.
    return EngineError("call " + std::to_string(expr.id) + " is not an input() expression");
  }
  switch (expr.kind()) {
    case ExprKind::TupleLiteral:
      for (Expression& element : expr.as<TupleLiteral>().elements) DURU_TRY(resolve_input_call(element, scan));
      break;
    case ExprKind::Block:
      DURU_TRY(walk_statements(expr.as<Block>().statements, scan));
      break;
    case ExprKind::Call: {
      Call& call = expr.as<Call>();
      DURU_TRY(resolve_input_call(*call.callee, scan));
      for (CallArg& arg : call.args) DURU_TRY(resolve_input_call(*arg.value, scan));
      break;
    }
    case ExprKind::Member:
      DURU_TRY(resolve_input_call(*expr.as<Member>().object, scan));
      break;
    case ExprKind::Index:
      DURU_TRY(resolve_input_call(*expr.as<Index>().base, scan));
      DURU_TRY(resolve_input_call(*expr.as<Index>().offset, scan));
      break;
    case ExprKind::Unary:
      DURU_TRY(resolve_input_call(*expr.as<Unary>().operand, scan));
      break;
    case ExprKind::Conditional:
    case ExprKind::Binary: {
      Status status;
      // The callback can return only a bool, so the error itself leaves through status and is
      // passed on after the call.
      any_chain_operand(expr, [&](Expression& operand) {
        status = resolve_input_call(operand, scan);
        return !status.ok();
      });
      DURU_TRY(std::move(status));
      break;
    }
    case ExprKind::NumberLiteral:
    case ExprKind::StringLiteral:
    case ExprKind::BoolLiteral:
    case ExprKind::NaLiteral:
    case ExprKind::Identifier:
    case ExprKind::Path:
      break;
  }
  return {};
}

// Bodies of branches, loops and functions are walked, so inputs inside them are listed too, but
// declarations made there are not learned as constants.
Status walk_statement(Statement& stmt, InputScan& scan) {
  switch (stmt.kind()) {
    case StmtKind::Assign:
      return resolve_input_call(stmt.as<Assign>().value, scan);
    case StmtKind::TupleAssign:
      return resolve_input_call(stmt.as<TupleAssign>().value, scan);
    case StmtKind::If: {
      If& i = stmt.as<If>();
      DURU_TRY(resolve_input_call(i.condition, scan));
      DURU_TRY(walk_statements(i.then_body, scan));
      return walk_statements(i.else_body, scan);
    }
    case StmtKind::For: {
      For& f = stmt.as<For>();
      DURU_TRY(resolve_input_call(f.from, scan));
      DURU_TRY(resolve_input_call(f.to, scan));
      DURU_TRY(resolve_input_call(f.step, scan));
      return walk_statements(f.body, scan);
    }
    case StmtKind::ForIn: {
      ForIn& f = stmt.as<ForIn>();
      DURU_TRY(resolve_input_call(f.iterable, scan));
      return walk_statements(f.body, scan);
    }
    case StmtKind::While: {
      While& w = stmt.as<While>();
      DURU_TRY(resolve_input_call(w.condition, scan));
      return walk_statements(w.body, scan);
    }
    case StmtKind::EnumDecl:
      for (EnumMember& m : stmt.as<EnumDecl>().members) DURU_TRY(resolve_input_call(m.value, scan));
      return {};
    case StmtKind::TypeDecl:
      for (TypeField& f : stmt.as<TypeDecl>().fields) {
        if (f.default_value) DURU_TRY(resolve_input_call(*f.default_value, scan));
      }
      return {};
    case StmtKind::FunctionDecl: {
      FunctionDecl& f = stmt.as<FunctionDecl>();
      for (Parameter& p : f.parameters) {
        if (p.default_value) DURU_TRY(resolve_input_call(*p.default_value, scan));
      }
      return walk_statements(f.body, scan);
    }
    case StmtKind::ExprStmt:
      return resolve_input_call(stmt.as<ExprStmt>().expression, scan);
    case StmtKind::Break:
    case StmtKind::Continue:
      return {};
  }
  return {};
}

Status walk_statements(std::vector<Statement>& statements, InputScan& scan) {
  for (Statement& stmt : statements) DURU_TRY(walk_statement(stmt, scan));
  return {};
}

// The variable a top-level statement assigns a call to; that name titles an input call without a title.
std::optional<std::string> assigned_call_name(const Statement& stmt) {
  const auto* a = stmt.get_if<Assign>();
  // The call need not be an input: in x = f(input(3)) the inner input gets the name x as well. In
  // x = input(3) + 1 the value is an operator, so there is no name.
  if (a == nullptr || a->target.is_field_path() || !a->value.is<Call>()) return std::nullopt;
  return a->target.segments.front();
}

// Learns simple declarations only, not reassignments, field paths or names in unstable. The result
// of an input call is not learned either, since eval_call does not prove it: len = input.int(14)
// leaves len unknown.
void learn_declaration(const Statement& stmt, const NameSet& unstable, InputScan& scan) {
  if (const auto* a = stmt.get_if<Assign>()) {
    if (a->reassign || a->target.is_field_path()) return;
    const std::string& name = a->target.segments.front();
    if (unstable.count(name) != 0) return;
    auto c = eval_input_constant(a->value, scan.scope());
    if (!c) return;
    // Without this, float x = 3 would stay an integer, and x / 2 before version 6 would give 1
    // instead of 1.5.
    if (a->declared_type && *a->declared_type == "float" && c->kind.tag == InputKindTag::Int) {
      c->kind.tag = InputKindTag::Float;
    }
    scan.constants.insert_or_assign(name, std::move(*c));
  } else if (const auto* e = stmt.get_if<EnumDecl>()) {
    NameSet members;
    for (const EnumMember& m : e->members) members.insert(m.name);
    scan.enums.insert_or_assign(e->name, std::move(members));
  }
}

}  // namespace

Result<std::vector<InputSite>> apply_input_overrides(Program& program, std::string_view source,
                                                     const std::vector<InputOverride>& overrides) {
  // The initialisers follow the order of the fields in InputScan, so a new or moved field has to
  // be matched here.
  InputScan scan{program, sha256_hex(source), program.effective_version(), {}, {}, {}, {}, {}};
  for (const InputOverride& o : overrides) {
    // Call ids hold only for the text they were taken from, so a different digest is refused
    // before the program is touched.
    if (o.source_sha256 != scan.digest) {
      return EngineError("input source SHA256 mismatch: expected " + scan.digest + ", received " + o.source_sha256);
    }
    // emplace keeps the first entry and reports false for a second with the same id, so neither
    // override wins silently.
    if (!scan.pending.emplace(o.call_id, o.value).second) {
      return EngineError("duplicate override for input call " + std::to_string(o.call_id));
    }
  }

  NameSet seen, unstable;
  // Covers all statements before the walk begins, because learn_declaration consults unstable from
  // the first one on.
  scan_declared_names(program.statements, seen, unstable, program.color_literal_ids);
  for (Statement& stmt : program.statements) {
    scan.assigned_name = assigned_call_name(stmt);
    // Defaults are rewritten during the walk, so after an error the program may already hold some
    // of the overrides.
    DURU_TRY(walk_statement(stmt, scan));
    learn_declaration(stmt, unstable, scan);
  }

  if (!scan.pending.empty()) {
    std::string ids;
    // The map is ordered, so the ids appear in ascending order: 12 and 7 left over give [7, 12].
    for (const auto& [id, value] : scan.pending) {
      if (!ids.empty()) ids += ", ";
      ids += std::to_string(id);
    }
    return EngineError("unknown input call IDs: [" + ids + "]");
  }
  // Puts the sites in order of call id rather than in the order of the walk; equal ids would keep
  // the latter.
  std::stable_sort(scan.sites.begin(), scan.sites.end(),
                   [](const InputSite& a, const InputSite& b) { return a.call_id < b.call_id; });
  // A member is not moved by a plain return, so the move is spelled out to avoid a copy of the
  // list.
  return std::move(scan.sites);
}

}  // namespace duru
