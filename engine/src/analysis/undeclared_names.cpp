// The declared-name check: one walk gathers the names the script declares and the plain names it reads.
#include "analysis/undeclared_names.hpp"

#include <string>
#include <tuple>
#include <vector>

#include "analysis/program_walkers.hpp"
#include "support/name_set.hpp"

namespace duru {
namespace {

// Gathers the declared names and the plain reads of a program in one walk, then looks for reads
// that match nothing. NameWalk fills one flat set of declarations, without scopes, and a list of
// reads. The two are compared only after the walk, because a declaration may stand later in the
// text than a read. check_declared_names adds the import aliases, runs the walk and reports the
// earliest unmatched read.
struct NameRead {
  // Points at the string inside the tree, so the program must stay unchanged while the reads are
  // in use.
  const std::string* name;
  ExprId id;
};

class NameWalk {
 public:
  NameSet declared;
  std::vector<NameRead> reads;  // in walk order

  void statements(const std::vector<Statement>& list) {
    for (const Statement& stmt : list) statement(stmt);
  }

  void arguments(const std::vector<CallArg>& args) {
    // Only the value is walked; the name of a named argument is not a read.
    for (const CallArg& arg : args) expression(*arg.value);
  }

  void expression(const Expression& expr) {
    switch (expr.kind()) {
      case ExprKind::Identifier:
        reads.push_back(NameRead{&expr.as<Identifier>().name, expr.id});
        return;
      case ExprKind::Block:
        statements(expr.as<Block>().statements);
        return;
      case ExprKind::Call: {
        const Call& call = expr.as<Call>();
        // A plain callee names a function: the call planning answers for names it cannot serve.
        if (!call.callee->is<Identifier>()) expression(*call.callee);
        arguments(call.args);
        return;
      }
      default:
        // The callback returns false each time because a true would end the iteration and leave
        // later parts unvisited.
        any_flat_subexpression(expr, [&](const Expression& sub) {
          expression(sub);
          return false;
        });
        return;
    }
  }

  void statement(const Statement& stmt) {
    // Records the statement's own names; the parts walked next add those of nested statements to
    // the same set.
    declare(stmt);
    any_statement_part(
        stmt,
        [&](const Expression& e) {
          expression(e);
          return false;
        },
        [&](const std::vector<Statement>& body) {
          statements(body);
          return false;
        });
  }

 private:
  void add(const std::string& name) { declared.insert(name); }

  // The names a statement itself declares; those of its bodies follow with them.
  void declare(const Statement& stmt) {
    // Statement kinds without a branch below, such as If and While, declare nothing themselves.
    std::visit(
        [&](const auto& n) {
          using T = std::decay_t<decltype(n)>;
          if constexpr (std::is_same_v<T, Assign>) {
            // A reassignment counts too: the qualifier pass answers for one of a name nothing declares.
            if (!n.target.is_field_path()) add(n.target.segments.front());
          } else if constexpr (std::is_same_v<T, TupleAssign>) {
            for (const std::optional<std::string>& name : n.names) {
              // A tuple position may hold no name and is then skipped.
              if (name) add(*name);
            }
          } else if constexpr (std::is_same_v<T, For>) {
            add(n.variable);
          } else if constexpr (std::is_same_v<T, ForIn>) {
            add(n.item);
            if (n.index) add(*n.index);
          } else if constexpr (std::is_same_v<T, EnumDecl> || std::is_same_v<T, TypeDecl>) {
            add(n.name);
          } else if constexpr (std::is_same_v<T, FunctionDecl>) {
            add(n.name);
            for (const Parameter& p : n.parameters) add(p.name);
          }
        },
        stmt.node);
  }
};

}  // namespace

Status check_declared_names(const Program& program, const ExpressionLines& lines, BuiltinNameTest is_builtin) {
  NameWalk walk;
  for (const Import& import : program.imports) walk.declared.insert(import.alias);
  walk.arguments(program.declaration_args);
  walk.statements(program.statements);

  const NameRead* first = nullptr;
  unsigned first_line = 0;
  for (const NameRead& read : walk.reads) {
    if (walk.declared.count(*read.name) != 0 || is_builtin(*read.name)) continue;
    const unsigned line = expression_line(lines, read.id);
    // Reads come in walk order, so the smallest pair of line and id is kept. Given unmatched reads
    // at (7, 3), (4, 9) and (4, 8), the first is replaced by the second and that by the third,
    // which is reported.
    if (!first || std::tie(line, read.id) < std::tie(first_line, first->id)) {
      first = &read;
      first_line = line;
    }
  }
  if (!first) return {};
  std::string message = "Duru name error: undeclared identifier '" + *first->name + "'";
  // A line of 0 leaves the position out of the message.
  if (first_line != 0) message += " at line " + std::to_string(first_line);
  return EngineError(std::move(message));
}

}  // namespace duru
