// Canonical text dumps of syntax trees, one node per line, children indented by two spaces.
#include "syntax/dump.hpp"

#include <utility>

#include "syntax/token.hpp"
#include "support/number_text.hpp"

namespace duru {
namespace {

// Writes a tree as indented text into one growing string. Expressions and statements enter through
// `expr` and `stmt`, which write the indent and then dispatch on the node's type to an overload
// that finishes the line and sends its children back one or more levels deeper. Because everything
// is appended to the same buffer, the order of calls is the order of the lines. The free functions
// at the end each run a fresh dumper, and the one for programs puts its own header sections before
// the statements.
class Dumper {
 public:
  std::string out;

  // The label names the child's role in its parent, as in "cond: ", and null writes none. The
  // indent and label are already out when a `node` overload runs, so an overload starts with its
  // header and must end its own line.
  void expr(const Expression& e, int depth, const char* label = nullptr) {
    line_start(depth, label);
    // Overload resolution picks the `node` for the held alternative, so an expression kind without
    // an overload fails to compile. `e` is passed along because the id is stored there and not in
    // the alternative.
    std::visit([&](const auto& n) { node(e, n, depth); }, e.node);
  }

  void stmts(const std::vector<Statement>& list, int depth) {
    for (const auto& s : list) stmt(s, depth);
  }

  void stmt(const Statement& s, int depth) {
    line_start(depth, nullptr);
    std::visit([&](const auto& n) { statement(n, depth); }, s.node);
  }

  void args(const std::vector<CallArg>& list, int depth) {
    for (const auto& a : list) {
      // The string has to be a named local, since `expr` only receives a pointer to its
      // characters. A named argument `length` gets the label "arg length", a positional one just
      // "arg".
      std::string label = a.name ? "arg " + *a.name : "arg";
      expr(*a.value, depth, label.c_str());
    }
  }

  void line_start(int depth, const char* label) {
    // Depth must not be negative, because the cast would turn it into a huge count. The entry
    // points start at 0 or 1 and children only add to it.
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
    if (label) {
      out += label;
      out += ": ";
    }
  }

  void header(const char* name, const Expression& e) {
    out += name;
    out += '#';
    out += std::to_string(e.id);
  }

  void node(const Expression& e, const NumberLiteral& n, int) {
    header("Number", e);
    out += ' ';
    append_number(out, n.value);
    out += '\n';
  }
  void node(const Expression& e, const StringLiteral& n, int) {
    header("String", e);
    out += ' ' + quote_text(n.value) + '\n';
  }
  void node(const Expression& e, const BoolLiteral& n, int) {
    header("Bool", e);
    out += n.value ? " true\n" : " false\n";
  }
  void node(const Expression& e, const NaLiteral&, int) {
    header("Na", e);
    out += '\n';
  }
  void node(const Expression& e, const TupleLiteral& n, int depth) {
    header("Tuple", e);
    out += '\n';
    for (const auto& el : n.elements) expr(el, depth + 1);
  }
  void node(const Expression& e, const Block& n, int depth) {
    header("Block", e);
    out += '\n';
    stmts(n.statements, depth + 1);
  }
  void node(const Expression& e, const Identifier& n, int) {
    header("Identifier", e);
    out += ' ' + n.name + '\n';
  }
  void node(const Expression& e, const Path& n, int) {
    header("Path", e);
    out += ' ';
    for (std::size_t i = 0; i < n.segments.size(); ++i) {
      if (i) out += '.';
      out += n.segments[i];
    }
    out += '\n';
  }
  void node(const Expression& e, const Call& n, int depth) {
    header("Call", e);
    if (!n.type_args.empty()) {
      out += " <";
      for (std::size_t i = 0; i < n.type_args.size(); ++i) {
        if (i) out += ", ";
        out += n.type_args[i];
      }
      out += '>';
    }
    out += '\n';
    expr(*n.callee, depth + 1, "callee");
    args(n.args, depth + 1);
  }
  void node(const Expression& e, const Member& n, int depth) {
    header("Member", e);
    out += " ." + n.name + '\n';
    expr(*n.object, depth + 1, "object");
  }
  void node(const Expression& e, const Index& n, int depth) {
    header("Index", e);
    out += '\n';
    expr(*n.base, depth + 1, "base");
    expr(*n.offset, depth + 1, "offset");
  }
  void node(const Expression& e, const Unary& n, int depth) {
    header("Unary", e);
    out += ' ';
    out += unary_op_name(n.op);
    out += '\n';
    expr(*n.operand, depth + 1);
  }
  // The cases of a switch go on along else values and an operator chain along left operands, each link one
  // level deeper: both are written in a loop, never recursing per link.
  void node(const Expression& e, const Conditional&, int depth) {
    // `expr` has already written the indent and label for the first node, so the loop begins
    // directly with its header.
    const Expression* x = &e;
    for (;; ++depth) {
      const auto& c = x->as<Conditional>();
      header("Conditional", *x);
      out += '\n';
      expr(*c.condition, depth + 1, "cond");
      expr(*c.then_value, depth + 1, "then");
      x = c.else_value.get();
      if (!x->is<Conditional>()) break;
      // Starts the line of the next case, whose header the next round writes. With the first case
      // at depth 0, this indents for level 1, and `++depth` then makes 1 the current level.
      line_start(depth + 1, "else");
    }
    // The last else value is no conditional, so `expr` can take it without re-entering this loop
    // for the same chain. The break skips `++depth`, so `depth` is still that of the last case.
    expr(*x, depth + 1, "else");
  }
  void node(const Expression& e, const Binary&, int depth) {
    // Right operands wait here with their depths, because in pre-order they come only after the
    // entire left side has been written.
    std::vector<std::pair<const Expression*, int>> right_operands;
    const Expression* x = &e;
    for (;; ++depth) {
      const auto& b = x->as<Binary>();
      header("Binary", *x);
      out += ' ';
      out += binary_op_name(b.op);
      out += '\n';
      right_operands.emplace_back(b.right.get(), depth + 1);
      x = b.left.get();
      if (!x->is<Binary>()) break;
      line_start(depth + 1, nullptr);
    }
    expr(*x, depth + 1);
    // Going backwards writes the innermost right operand first. For `a + b + c` at depth 0, the
    // list holds `c` at 1 and `b` at 2, so after the two operator lines come `a` at 2, `b` at 2
    // and `c` at 1.
    for (std::size_t i = right_operands.size(); i-- > 0;) expr(*right_operands[i].first, right_operands[i].second);
  }

  void body(const char* label, const std::vector<Statement>& list, int depth) {
    // No label is passed, as `line_start` would put a space after the colon, while this heading
    // ends its line there.
    line_start(depth, nullptr);
    out += label;
    out += ":\n";
    stmts(list, depth + 1);
  }

  // Writes " key=value" on the current line, or nothing when the value is absent, so callers must
  // use it before they end the line.
  void opt(const char* key, const std::optional<std::string>& v) {
    if (v) {
      out += ' ';
      out += key;
      out += '=';
      out += *v;
    }
  }
  void flag(const char* name, bool v) {
    if (v) {
      out += ' ';
      out += name;
    }
  }

  void statement(const Assign& s, int depth) {
    out += "Assign ";
    for (std::size_t i = 0; i < s.target.segments.size(); ++i) {
      if (i) out += '.';
      out += s.target.segments[i];
    }
    opt("type", s.declared_type);
    opt("qualifier", s.qualifier);
    flag("reassign", s.reassign);
    flag("var", s.is_var);
    flag("varip", s.is_varip);
    out += '\n';
    expr(s.value, depth + 1, "value");
  }
  void statement(const TupleAssign& s, int depth) {
    out += "TupleAssign [";
    for (std::size_t i = 0; i < s.names.size(); ++i) {
      if (i) out += ", ";
      out += s.names[i] ? *s.names[i] : "_";
    }
    out += ']';
    flag("var", s.is_var);
    flag("varip", s.is_varip);
    out += '\n';
    expr(s.value, depth + 1, "value");
  }
  void statement(const If& s, int depth) {
    out += "If\n";
    expr(s.condition, depth + 1, "cond");
    body("then", s.then_body, depth + 1);
    // An empty else body leaves no trace in the dump, whereas an empty then body still gets its
    // "then:" heading.
    if (!s.else_body.empty()) body("else", s.else_body, depth + 1);
  }
  void statement(const For& s, int depth) {
    out += "For " + s.variable;
    flag("first_round_only", s.first_round_only);
    out += '\n';
    expr(s.from, depth + 1, "from");
    expr(s.to, depth + 1, "to");
    expr(s.step, depth + 1, "step");
    body("body", s.body, depth + 1);
  }
  void statement(const ForIn& s, int depth) {
    out += "ForIn " + s.item;
    opt("index", s.index);
    flag("first_round_only", s.first_round_only);
    out += '\n';
    expr(s.iterable, depth + 1, "iterable");
    body("body", s.body, depth + 1);
  }
  void statement(const While& s, int depth) {
    out += "While";
    flag("first_round_only", s.first_round_only);
    out += '\n';
    expr(s.condition, depth + 1, "cond");
    body("body", s.body, depth + 1);
  }
  void statement(const Break&, int) { out += "Break\n"; }
  void statement(const Continue&, int) { out += "Continue\n"; }
  void statement(const EnumDecl& s, int depth) {
    out += "EnumDecl " + s.name + '\n';
    for (const auto& m : s.members) {
      std::string label = "member " + m.name;
      expr(m.value, depth + 1, label.c_str());
    }
  }
  void statement(const TypeDecl& s, int depth) {
    out += "TypeDecl " + s.name + '\n';
    for (const auto& f : s.fields) {
      line_start(depth + 1, nullptr);
      out += "field " + f.name;
      opt("type", f.field_type);
      flag("varip", f.is_varip);
      out += '\n';
      // Two levels deeper, since the field's own line already stands one level below the
      // declaration. Parameter defaults below follow the same rule.
      if (f.default_value) expr(*f.default_value, depth + 2, "default");
    }
  }
  void statement(const FunctionDecl& s, int depth) {
    out += "FunctionDecl " + s.name;
    flag("method", s.is_method);
    flag("export", s.exported);
    out += '\n';
    for (const auto& p : s.parameters) {
      line_start(depth + 1, nullptr);
      out += "param " + p.name;
      opt("type", p.declared_type);
      opt("qualifier", p.qualifier);
      out += '\n';
      if (p.default_value) expr(*p.default_value, depth + 2, "default");
    }
    body("body", s.body, depth + 1);
  }
  void statement(const ExprStmt& s, int depth) {
    out += "ExprStmt\n";
    expr(s.expression, depth + 1);
  }
};

// Writes the ids in the container's own order, which is ascending for the sets passed here. An
// empty set gives "name: []".
template <class Set>
void id_list(std::string& out, const char* name, const Set& ids) {
  out += name;
  out += ": [";
  bool first = true;
  for (auto id : ids) {
    if (!first) out += ", ";
    first = false;
    out += std::to_string(id);
  }
  out += "]\n";
}

}  // namespace

std::string dump_expression(const Expression& expr) {
  Dumper d;
  d.expr(expr, 0);
  // A member of a local object is not moved on return by itself, so the explicit move saves
  // copying the text.
  return std::move(d.out);
}

std::string dump_statement(const Statement& stmt) {
  Dumper d;
  d.stmt(stmt, 0);
  return std::move(d.out);
}

std::string dump_program(const Program& p) {
  Dumper d;
  // An alias of the dumper's buffer, so that text appended here and text written through `d` end
  // up in one sequence.
  std::string& out = d.out;
  // The version is a `std::uint8_t`, which `std::to_string` promotes to int, so it comes out as
  // digits and not as a character.
  out += "version: " + (p.version ? std::to_string(*p.version) : std::string("none")) + '\n';
  out += std::string("is_library: ") + (p.is_library ? "true" : "false") + '\n';
  out += "declaration:\n";
  d.args(p.declaration_args, 1);
  out += "imports:\n";
  for (const auto& imp : p.imports) {
    out += "  " + imp.reference + " as " + imp.alias + " line " + std::to_string(imp.line_number) + '\n';
  }
  out += "exported_names: [";
  bool first = true;
  for (const auto& n : p.exported_names) {
    if (!first) out += ", ";
    first = false;
    out += n;
  }
  out += "]\n";
  id_list(out, "float_literal_ids", p.float_literal_ids);
  id_list(out, "color_literal_ids", p.color_literal_ids);
  // This section and the one for expression versions vanish when empty, unlike the lists above,
  // which then print "[]". The maps are walked in ascending id order, so the output does not
  // depend on the order of insertion.
  if (!p.library_requests.empty()) {
    out += "library_requests:\n";
    for (const auto& [id, r] : p.library_requests) {
      out += "  " + std::to_string(id) + ": " + r.library_reference + " sha256=" + r.library_sha256 +
             " function=" + r.function_name + " call=" + std::to_string(r.call_id) +
             " expression=" + std::to_string(r.expression_id) +
             " dynamic=" + (r.library_dynamic_requests ? "true" : "false") +
             " kind=" + std::to_string(r.request_kind) + " version=" + std::to_string(r.library_version) +
             '\n';
    }
  }
  if (!p.library_expression_versions.empty()) {
    out += "library_expression_versions:";
    for (const auto& [id, v] : p.library_expression_versions) {
      out += ' ' + std::to_string(id) + '=' + std::to_string(v);
    }
    out += '\n';
  }
  out += "next_expr_id: " + std::to_string(p.next_expr_id) + '\n';
  out += "statements:\n";
  // Depth 1 keeps the statements indented under their heading, as with the declaration arguments
  // above.
  d.stmts(p.statements, 1);
  return std::move(d.out);
}

}  // namespace duru
