// Library code rules, linked-name rewriting and the admission of library request calls.
#include "libraries/library_checks.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "libraries/library_requests.hpp"
#include "syntax/chain_operands.hpp"

namespace duru {
namespace {

// The built-in ta members that stay reachable through an alias named ta that does not export them.
constexpr std::array<std::string_view, 58> kBuiltinTaMembers = {
    "bb",
    "kc",
    "tr",
    "atr",
    "bbw",
    "cci",
    "cmo",
    "cog",
    "cum",
    "dev",
    "dmi",
    "ema",
    "hma",
    "kcw",
    "mfi",
    "mom",
    "rma",
    "roc",
    "rsi",
    "sar",
    "sma",
    "tsi",
    "wma",
    "wpr",
    "alma",
    "macd",
    "mode",
    "swma",
    "vwap",
    "vwma",
    "cross",
    "range",
    "stdev",
    "stoch",
    "change",
    "linreg",
    "lowest",
    "median",
    "rising",
    "falling",
    "highest",
    "pivotlow",
    "variance",
    "barssince",
    "crossover",
    "pivothigh",
    "valuewhen",
    "crossunder",
    "lowestbars",
    "supertrend",
    "correlation",
    "highestbars",
    "percentrank",
    "pivot_point_levels",
    "percentile_nearest_rank",
    "percentile_linear_interpolation",
};

constexpr std::array<std::string_view, 6> kSizeConstants = {"auto",   "tiny",  "small",
                                                            "normal", "large", "huge"};

// substr clamps to the length of the text, so a text shorter than the prefix compares unequal
// instead of reading past its end.
bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

template <class Array>
bool contains(const Array& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// Raised when a library name resolves to nothing of the library's own while the consumer declares
// the same name. Left as written, it would bind to the consumer's declaration once both are merged
// into one program.
EngineError consumer_shadow_error(const std::string& name) {
  return EngineError("unsupported library builtin/global isolation: '" + name +
                     "' is shadowed by the consumer; no cross-module capture was permitted");
}

// The linker registers every kept top-level declaration before the walk; a declaration it did not
// register (one nested in a body) has no linked name to take.
Status rename_declaration(const LibraryCheckContext& context, std::string& name) {
  // The consumer keeps its own declaration names; library declarations alone move to linked names.
  if (!context.library_mode) return {};
  auto it = context.renames.find(name);
  if (it == context.renames.end()) return EngineError("unlinked library declaration " + name);
  name = it->second;
  return {};
}

// Recursive walk that rewrites names in the tree it is given. Scopes are passed by reference along
// one statement list and copied for each nested body, so a nested name disappears when its body
// ends. The first error stops the walk and leaves earlier rewrites in place, so a tree that failed
// must not be used further.
class LibraryChecker {
 public:
  explicit LibraryChecker(LibraryCheckContext& context) : c_(context) {}

  // One scope serves the whole list: a name that a statement inserts is local for the statements
  // after it, but not for those before it.
  Status statements(std::vector<Statement>& list, NameScope& scope, bool top_level) {
    for (auto& s : list) {
      DURU_TRY(std::visit([&](auto& n) { return statement(n, scope, top_level); }, s.node));
    }
    return {};
  }

  // Resolves the names in an expression against the locals in scope. A Member walks its object
  // alone; its own name is touched only when it is a callee, by call() through
  // resolve_linked_method.
  Status expression(Expression& e, const NameScope& scope) {
    switch (e.kind()) {
      case ExprKind::NumberLiteral:
      case ExprKind::StringLiteral:
      case ExprKind::BoolLiteral:
      case ExprKind::NaLiteral:
        return {};
      case ExprKind::TupleLiteral:
        for (auto& el : e.as<TupleLiteral>().elements) DURU_TRY(expression(el, scope));
        return {};
      case ExprKind::Block: {
        // The copy keeps names declared in the block from hiding library names in the code after
        // it.
        NameScope inner = scope;
        return statements(e.as<Block>().statements, inner, false);
      }
      case ExprKind::Identifier: {
        auto& name = e.as<Identifier>().name;
        // resolve_linked_name works on segment lists. A single segment either stays single or is
        // refused, so front() is still valid afterwards.
        std::vector<std::string> segments{name};
        DURU_TRY(resolve_linked_name(c_, segments, scope));
        name = std::move(segments.front());
        return {};
      }
      case ExprKind::Path:
        return path(e, scope);
      case ExprKind::Call:
        return call(e, scope);
      case ExprKind::Member:
        return expression(*e.as<Member>().object, scope);
      case ExprKind::Index: {
        auto& n = e.as<Index>();
        DURU_TRY(expression(*n.base, scope));
        return expression(*n.offset, scope);
      }
      case ExprKind::Unary:
        return expression(*e.as<Unary>().operand, scope);
      case ExprKind::Conditional:
      case ExprKind::Binary: {
        // The callback answers true as soon as an operand fails, and the error travels out through
        // status.
        Status status;
        any_chain_operand(e, [&](Expression& operand) {
          status = expression(operand, scope);
          return !status.ok();
        });
        return status;
      }
    }
    return {};
  }

 private:
  LibraryCheckContext& c_;

  Status rewrite_optional_type(std::optional<std::string>& type) {
    if (!type) return {};
    return rewrite_type_text(c_, *type);
  }

  Status statement(Assign& s, NameScope& scope, bool top_level) {
    // The value is walked before the target enters the scope. In a function body, x = x + 1
    // therefore still reads the library's global x on the right, which gets its linked name, while
    // later uses of x mean the new local.
    DURU_TRY(expression(s.value, scope));
    DURU_TRY(rewrite_optional_type(s.declared_type));
    auto& segments = s.target.segments;
    // For a field target such as p.x, the root is resolved like a name being read: a local p stays
    // and a global p takes its linked name.
    if (s.target.is_field_path()) return resolve_linked_name(c_, segments, scope);
    if (segments.empty()) return {};
    std::string& name = segments.front();
    // A library global is renamed but deliberately not put in the scope. If it were,
    // resolve_linked_name would take later uses for a local and leave them under the old name.
    if (c_.library_mode && top_level) {
      auto it = c_.renames.find(name);
      if (it == c_.renames.end()) return EngineError("unlinked library global " + name);
      name = it->second;
      return {};
    }
    if (!s.reassign) {
      scope.insert(name);
      return {};
    }
    // A reassignment may change a local of the function. If the name is not local but belongs to a
    // library declaration, the function would be writing a global, which is refused.
    if (c_.library_mode && !scope.count(name) && c_.renames.count(name)) {
      return EngineError("library function cannot modify global " + name);
    }
    return {};
  }
  Status statement(TupleAssign& s, NameScope& scope, bool) {
    // As with a plain assignment, the value cannot see the names it is about to bind. Skipped
    // tuple positions hold no name and add nothing.
    DURU_TRY(expression(s.value, scope));
    for (const auto& n : s.names) {
      if (n) scope.insert(*n);
    }
    return {};
  }
  Status statement(If& s, NameScope& scope, bool) {
    DURU_TRY(expression(s.condition, scope));
    // Each branch gets its own copy of the scope, so names from the then part are visible neither
    // in the else part nor after the statement.
    NameScope then_scope = scope;
    DURU_TRY(statements(s.then_body, then_scope, false));
    NameScope else_scope = scope;
    return statements(s.else_body, else_scope, false);
  }
  Status statement(For& s, NameScope& scope, bool) {
    // The bounds and the step are resolved in the outer scope; the loop variable exists for the
    // body alone.
    DURU_TRY(expression(s.from, scope));
    DURU_TRY(expression(s.to, scope));
    DURU_TRY(expression(s.step, scope));
    NameScope inner = scope;
    inner.insert(s.variable);
    return statements(s.body, inner, false);
  }
  Status statement(ForIn& s, NameScope& scope, bool) {
    // The iterable is resolved before the item and index names exist, so an outer variable of the
    // same name can still be iterated.
    DURU_TRY(expression(s.iterable, scope));
    NameScope inner = scope;
    inner.insert(s.item);
    if (s.index) inner.insert(*s.index);
    return statements(s.body, inner, false);
  }
  Status statement(While& s, NameScope& scope, bool) {
    DURU_TRY(expression(s.condition, scope));
    NameScope inner = scope;
    return statements(s.body, inner, false);
  }
  Status statement(Break&, NameScope&, bool) { return {}; }
  Status statement(Continue&, NameScope&, bool) { return {}; }
  Status statement(EnumDecl& s, NameScope& scope, bool) {
    // Member values are expressions too and may name library constants, so they are resolved
    // before the enum takes its linked name.
    for (auto& m : s.members) DURU_TRY(expression(m.value, scope));
    return rename_declaration(c_, s.name);
  }
  Status statement(TypeDecl& s, NameScope& scope, bool) {
    for (auto& f : s.fields) {
      DURU_TRY(rewrite_optional_type(f.field_type));
      if (f.default_value) DURU_TRY(expression(*f.default_value, scope));
    }
    return rename_declaration(c_, s.name);
  }
  Status statement(FunctionDecl& s, NameScope&, bool) {
    // admit_request stores current_function in its record, so it is set to the name as written,
    // before the renaming at the end. The saved value is put back before the status is tested,
    // which restores it on failure as well.
    std::optional<std::string> saved = std::move(c_.current_function);
    c_.current_function = s.name;
    Status status = function_body(s);
    c_.current_function = std::move(saved);
    DURU_TRY(std::move(status));
    return rename_declaration(c_, s.name);
  }
  // A function body sees its parameters only; a default sees the parameters before it.
  Status function_body(FunctionDecl& s) {
    // Starting from an empty scope means that a global used in the body goes through
    // resolve_linked_name instead of passing as a local.
    NameScope inner;
    for (auto& p : s.parameters) {
      DURU_TRY(rewrite_optional_type(p.declared_type));
      if (p.default_value) DURU_TRY(expression(*p.default_value, inner));
      inner.insert(p.name);
    }
    return statements(s.body, inner, false);
  }
  Status statement(ExprStmt& s, NameScope& scope, bool) { return expression(s.expression, scope); }

  Status path(Expression& e, const NameScope& scope) {
    auto& segments = e.as<Path>().segments;
    // This comes before the general lookup, so a consumer global named size does not cause a
    // refusal here.
    if (c_.library_mode && segments.size() == 2 && segments[0] == "size" &&
        contains(kSizeConstants, segments[1]) && !scope.count("size") && !c_.renames.count("size") &&
        !c_.aliases.count("size")) {
      // The text is built before the node is replaced, because segments refers into the Path that
      // the assignment destroys.
      std::string text = segments[0] + "." + segments[1];
      e.node = StringLiteral{std::move(text)};
      return {};
    }
    DURU_TRY(resolve_linked_name(c_, segments, scope));
    // An alias plus an exported member shrinks to one linked name. The node then becomes an
    // Identifier, the same shape as a direct use of that name.
    if (segments.size() == 1) {
      std::string name = std::move(segments.front());
      e.node = Identifier{std::move(name)};
    }
    return {};
  }

  // In library mode the callee's method name is settled first, then input and request calls are
  // judged, and only then are callee, arguments and type arguments renamed. Requests must be
  // judged before that last step, since admit_request compares against names as the library wrote
  // them.
  Status call(Expression& e, const NameScope& scope) {
    auto& n = e.as<Call>();
    if (c_.library_mode) {
      // A method call comes either as a Member or as a Path whose root is a local, such as
      // p.move() with a parameter p. A Path with any other root is left to the ordinary name
      // lookup.
      if (auto* member = n.callee->get_if<Member>()) {
        DURU_TRY(resolve_linked_method(c_, member->name));
      } else if (auto* p = n.callee->get_if<Path>();
                 p && p->segments.size() >= 2 && scope.count(p->segments[0])) {
        DURU_TRY(resolve_linked_method(c_, p->segments.back()));
      }
      if (auto name = expression_name_text(*n.callee)) {
        // The dot in the prefix matters: input.int is refused, while a function called inputs is
        // not.
        if (*name == "input" || starts_with(*name, "input.")) {
          return EngineError("input() calls in offline library functions are forbidden");
        }
        if (starts_with(*name, "request.")) DURU_TRY(admit_request(e, *name, scope));
      }
    }
    DURU_TRY(expression(*n.callee, scope));
    for (auto& arg : n.args) DURU_TRY(expression(*arg.value, scope));
    for (auto& t : n.type_args) DURU_TRY(rewrite_type_text(c_, t));
    return {};
  }

  Status admit_request(const Expression& e, const std::string& name, const NameScope& scope) {
    const auto& n = e.as<Call>();
    // If the library declares or imports something called request, the dotted name no longer means
    // the built-in namespace.
    if (scope.count("request") || c_.renames.count("request") || c_.aliases.count("request")) {
      return EngineError("unsupported shadowed library request namespace");
    }
    if (!c_.library) return EngineError("missing library request module context");
    const LibraryCheckRecord& lib = *c_.library;
    // This is stricter than the version test in link_library: a version 5 library may be linked
    // into a version 6 consumer, but a request call in it is refused here.
    if (lib.library_version != 6 || !lib.library_dynamic_requests || !lib.consumer_dynamic_requests) {
      return EngineError(
          "unsupported offline library request semantics: only a Duru v6 dynamic consumer and Duru v6 "
          "dynamic "
          "library are currently supported; " +
          lib.reference + " has version " + std::to_string(lib.library_version) +
          " dynamic_requests=" + (lib.library_dynamic_requests ? "true" : "false") +
          ", consumer_dynamic=" + (lib.consumer_dynamic_requests ? "true" : "false"));
    }
    if (name != "request.security")
      return EngineError("unsupported offline library request semantics: " + name);
    if (!n.type_args.empty()) return EngineError("library request.security does not accept type arguments");
    DURU_TRY_ASSIGN(LibraryRequestArguments bound, bind_library_request_arguments(n.args));
    // Collects the locals, the library's own declarations, its non-constant globals and its import
    // aliases, which the requested expression is checked against. They are original names,
    // matching arguments that call() has not rewritten yet.
    NameScope forbidden = scope;
    for (const auto& [key, linked] : c_.renames) forbidden.insert(key);
    forbidden.insert(c_.non_const_globals.begin(), c_.non_const_globals.end());
    for (const auto& [alias, exports] : c_.aliases) forbidden.insert(alias);
    DURU_TRY_ASSIGN(bool metadata,
                    prove_request_independence(*bound.expression, forbidden, lib.float_literal_ids, true));
    // A call in an enum member value or a type's field default has no enclosing function and is
    // refused here.
    if (!c_.current_function) return EngineError("unsupported request outside a linked library function");
    LibraryRequest record;
    record.library_reference = lib.reference;
    record.library_sha256 = lib.sha256;
    record.function_name = *c_.current_function;
    record.call_id = e.id;
    record.expression_id = bound.expression->id;
    record.library_dynamic_requests = lib.library_dynamic_requests;
    // A currency argument takes precedence: with it the kind is 2 whatever metadata says; without
    // it, metadata gives 1 and anything else 0.
    record.request_kind = bound.has_currency ? 2 : (metadata ? 1 : 0);
    record.library_version = lib.library_version;
    // Records are keyed by the id of the call expression. Meeting an id twice is accepted only if
    // both records are equal.
    auto [it, inserted] = c_.requests.try_emplace(e.id, record);
    if (!inserted) {
      if (!(it->second == record)) return EngineError("conflicting cloned library request identity");
      it->second = std::move(record);
    }
    return {};
  }
};

}  // namespace

// The checker lives for this one walk; what must outlast it, such as admitted requests, is kept in
// the context.
Status check_library_statements(LibraryCheckContext& context, std::vector<Statement>& statements,
                                NameScope scope, bool top_level) {
  return LibraryChecker(context).statements(statements, scope, top_level);
}

Status check_library_expression(LibraryCheckContext& context, Expression& expr, const NameScope& scope) {
  return LibraryChecker(context).expression(expr, scope);
}

Status resolve_linked_name(const LibraryCheckContext& context, std::vector<std::string>& segments,
                           const NameScope& scope) {
  // Locals win over everything below. After them the order is non-constant globals, import
  // aliases, the library's declarations, then a clash with the consumer.
  if (segments.empty() || scope.count(segments.front())) return {};
  const std::string& root = segments.front();
  // Tested before renames, because a constant that is also reassigned at top level keeps its
  // rename entry although its declaration was dropped.
  if (context.non_const_globals.count(root)) {
    return EngineError("exported library code references non-const global '" + root +
                       "' (including a dependency on unsupported constant initialization)");
  }
  if (auto alias = context.aliases.find(root); alias != context.aliases.end()) {
    if (segments.size() == 1) return EngineError("library namespace '" + root + "' is not a runtime value");
    const std::string& member = segments[1];
    // The alias is dropped and the member takes its linked name; later segments stay, so
    // lib.Color.red becomes the linked Color followed by red. root and member refer into segments
    // and must not be read after the erase, whereas linked points into the context.
    if (auto linked = alias->second.find(member); linked != alias->second.end()) {
      segments.erase(segments.begin());
      segments.front() = linked->second;
      return {};
    }
    // Reached only when the library imported as ta does not export the member, so an export wins
    // over a built-in of the same name. The path stays as written.
    if (segments.size() == 2 && root == "ta" && contains(kBuiltinTaMembers, member)) {
      if (context.library_mode && context.consumer_globals.count(root)) return consumer_shadow_error(root);
      return {};
    }
    return EngineError("library '" + root + "': '" + member + "' is not exported");
  }
  if (auto it = context.renames.find(root); it != context.renames.end()) {
    segments.front() = it->second;
    return {};
  }
  // The name is unknown to the library and would stay unchanged, so a consumer global of that name
  // must be refused.
  if (context.library_mode && context.consumer_globals.count(root)) return consumer_shadow_error(root);
  return {};
}

Status resolve_linked_method(const LibraryCheckContext& context, std::string& name) {
  // The library's own method takes its linked name even if the consumer has one of the same name;
  // the clash matters only for names the library does not declare.
  if (auto it = context.method_renames.find(name); it != context.method_renames.end()) {
    name = it->second;
    return {};
  }
  if (context.consumer_methods.count(name)) {
    return EngineError("unsupported cross-module method capture: library receiver method '" + name +
                       "' is also declared by the consumer");
  }
  return {};
}

namespace {

// Letters and digits of any script form names in type texts; every byte of a multi-byte UTF-8 character
// is taken as part of a name, since names are only ever ASCII and no other character may split one.
bool is_type_name_byte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
         c >= 0x80;
}

}  // namespace

// The result is built in a separate string and moved in at the end, so on failure the text is
// unchanged and the views taken from it stay valid during the loop. In "array<lib.Point>" the
// tokens are array and lib.Point, and the angle brackets are copied through.
Status rewrite_type_text(const LibraryCheckContext& context, std::string& text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (!is_type_name_byte(static_cast<unsigned char>(text[i]))) {
      out.push_back(text[i++]);
      continue;
    }
    // The byte at i is already known to be a name byte, so the token is never empty and the outer
    // loop advances.
    std::size_t end = i;
    while (end < text.size() && is_type_name_byte(static_cast<unsigned char>(text[end]))) ++end;
    DURU_TRY(resolve_type_name(context, std::string_view(text).substr(i, end - i), out));
    i = end;
  }
  text = std::move(out);
  return {};
}

Status resolve_type_name(const LibraryCheckContext& context, std::string_view token, std::string& out) {
  std::vector<std::string> segments;
  SplitState split(token, ".");
  std::string_view piece;
  while (split_next(split, piece)) segments.emplace_back(piece);
  // The empty scope keeps local variables from hiding a type name. An alias and its exported type
  // come back as one segment, so lib.Point is written out without a dot.
  DURU_TRY(resolve_linked_name(context, segments, NameScope{}));
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i) out.push_back('.');
    out += segments[i];
  }
  return {};
}

}  // namespace duru
