// The static typer: expressions, statement lists, names, user calls and the builtin result-type table.
#include "interpreter/static_typing.hpp"

#include <initializer_list>

#include "analysis/call_binding.hpp"
#include "syntax/call_arguments.hpp"
#include "interpreter/overload_selection.hpp"
#include "libraries/linked_names.hpp"

namespace duru {

namespace {

bool one_of(std::string_view s, std::initializer_list<std::string_view> list) {
  for (std::string_view x : list)
    if (x == s) return true;
  return false;
}

// A TypeName is an optional string, and its empty state means that the type is unknown; this
// builds a known one.
TypeName text(std::string_view t) {
  return std::string(t);
}

// The declaration is borrowed from the engine's table; null means that the script declares no such
// type.
const TypeDecl* user_type(const Engine& e, std::string_view name) {
  auto it = e.user_type_table.find(name);
  return it == e.user_type_table.end() ? nullptr : it->second;
}

// The declared type of a field of the user type `type`, normalised; unknown when the type or the field is
// not declared or the field has no declared type.
TypeName field_type(const Engine& e, std::string_view type, std::string_view field) {
  const TypeDecl* decl = user_type(e, type);
  if (!decl) return std::nullopt;
  for (const TypeField& f : decl->fields) {
    if (f.name != field) continue;
    if (!f.field_type) return std::nullopt;
    return normalize_type_name(*f.field_type);
  }
  return std::nullopt;
}

// The first segment's type: the scope, then the innermost requested-series scope, then the recorded type of
// its stored name.
TypeName lookup_name_type(const Engine& e, std::string_view name, const TypeScope& scope) {
  // The order is the shadowing rule: a name in the scope being typed hides the same name in the
  // requested series, and both hide the type recorded for a stored variable.
  if (auto it = scope.find(name); it != scope.end()) return it->second;
  if (!e.type_scope_stack.empty()) {
    const TypeScope& inner = e.type_scope_stack.back();
    if (auto it = inner.find(name); it != inner.end()) return it->second;
  }
  NameId n = e.names.find(name);
  if (n == kNoName) return std::nullopt;
  // Within a running function a local has its own scoped id, so its recorded type is preferred to
  // that of a variable with the same plain name.
  NameId scoped = lookup_local(e, n);
  if (const std::string* t = e.variable_type(scoped != kNoName ? scoped : n)) return *t;
  return std::nullopt;
}

// For a single name infer_path_type comes here after the scopes and recorded types gave nothing,
// so a script variable `close` typed as "int" stays an int. type_is_fixed also uses it to
// recognise a builtin series at the head of a call.
TypeName builtin_identifier_type(std::string_view name) {
  if (one_of(name, {"open", "high", "low", "close", "volume", "hl2", "hlc3", "ohlc4", "hlcc4", "tr"}))
    return text("float");
  if (one_of(name, {"time", "time_close", "timenow", "year", "month", "weekofyear", "dayofmonth", "dayofweek",
                    "hour", "minute", "second", "bar_index", "last_bar_index"}))
    return text("int");
  return std::nullopt;
}

// Reached when the first segment has no type of its own. A listed member gets its exception and
// the rest the namespace's usual type: `syminfo.mintick` is a float, `syminfo.minmove` an int and
// another `syminfo` member a string.
TypeName namespace_member_type(std::string_view first, std::string_view last) {
  if (first == "ta" || first == "math") return text("float");
  if (first == "color") return text("color");
  if (first == "chart") return one_of(last, {"bg_color", "fg_color"}) ? text("color") : std::nullopt;
  if (first == "session" || first == "barstate") return text("bool");
  if (first == "syminfo") {
    if (one_of(last, {"pricescale", "minmove"})) return text("int");
    if (one_of(last, {"mincontract", "pointvalue", "mintick"})) return text("float");
    return text("string");
  }
  if (first == "strategy")
    return one_of(last, {"wintrades", "losstrades", "eventrades", "opentrades", "closedtrades"})
               ? text("int")
               : text("float");
  if (first == "timeframe") return text("string");
  return std::nullopt;
}

// Takes a pointer and a count so that infer_call_type can type the receiver part of a path,
// without its last segment, and copy nothing.
TypeName infer_path_type(const Engine& e, const std::string* segments, std::size_t count,
                         const TypeScope& scope) {
  if (count == 0) return std::nullopt;
  TypeName t = lookup_name_type(e, segments[0], scope);
  if (count == 1) return t ? t : builtin_identifier_type(segments[0]);
  if (!t) return namespace_member_type(segments[0], segments[count - 1]);
  // Follows the fields one by one. For `p.pos.x` the type of `p` gives that of `pos`, which gives
  // that of `x`; the first unknown type ends the walk and is the answer.
  for (std::size_t i = 1; i < count && t; ++i) t = field_type(e, *t, segments[i]);
  return t;
}

// "str.tonumber" gives "tonumber", and a name without a dot comes back whole.
std::string_view last_segment(std::string_view name) {
  std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(dot + 1);
}

// Callers pass fixed positions such as 0 or 2, which a short call may lack; a missing argument is
// then of unknown type.
TypeName arg_type(const std::vector<TypeName>& types, std::size_t i) {
  return i < types.size() ? types[i] : std::nullopt;
}

// Rule 3 of the builtin table: the type of the argument named "expression", else the third argument's.
TypeName requested_expression_type(const std::vector<CallArg>& args, const std::vector<TypeName>& types) {
  // A named argument wins wherever it is written. Without one, in `request.security(sym, tf,
  // close)` index 2 picks the type of `close`.
  for (std::size_t i = 0; i < args.size(); ++i)
    if (args[i].name && *args[i].name == "expression") return arg_type(types, i);
  return arg_type(types, 2);
}

// The type of the argument bound to a builtin's parameter `name` (named, else the positional one at
// `position`); unknown when the call has none.
TypeName bound_argument_type(const std::vector<CallArg>& args, const std::vector<TypeName>& types,
                             std::string_view name, std::size_t position) {
  const std::optional<std::size_t> index = find_call_argument_index(args, name, position);
  return index ? arg_type(types, *index) : std::nullopt;
}

// The rules are tried from top to bottom and the first match returns, so exceptions must stand
// before the prefix rule that would swallow them: `ta.cross` is a bool and `ta.valuewhen` takes
// its source's type ahead of the general `ta.` rule. `types` runs parallel to `call.args`, in
// written order.
TypeName builtin_call_type(const Engine& e, const std::string& name, const Call& call,
                           const std::vector<TypeName>& types) {
  const std::string_view n = name;
  const std::string_view l = last_segment(n);
  if (one_of(n, {"na", "ta.cross", "ta.rising", "ta.falling", "ta.crossover", "ta.crossunder",
                 "timeframe.change"}))
    return text("bool");
  // The result is typed by the first argument written, so it is unknown when that argument is.
  if (n == "nz" || n == "fixnan") return arg_type(types, 0);
  if (one_of(n, {"int", "bool", "float", "color", "string"})) return text(n);
  if (n == "security" || n == "request.security") return requested_expression_type(call.args, types);
  if (n == "request.security_lower_tf") {
    TypeName t = requested_expression_type(call.args, types);
    // An unknown element type leaves the whole array unknown.
    return t ? TypeName(array_type_of(*t)) : std::nullopt;
  }
  if (n.starts_with("str.") || n == "tostring") {
    if (l == "pos" || l == "length") return text("int");
    if (l == "tonumber") return text("float");
    if (one_of(l, {"contains", "endswith", "startswith"})) return text("bool");
    // What is not listed above counts as a string, `tostring` and `str.tostring` among them.
    return text("string");
  }
  if (n.starts_with("input.")) {
    if (l == "int" || l == "time") return text("int");
    if (l == "bool") return text("bool");
    if (one_of(l, {"float", "price", "source"})) return text("float");
    if (l == "color") return text("color");
    return text("string");
  }
  // input() is typed by its default value, wherever the call writes it: input(title = "Year", defval = 2019)
  // is an int.
  if (n == "input") return bound_argument_type(call.args, types, "defval", 0);
  if (one_of(n, {"color.r", "color.g", "color.b"})) return text("float");
  if (one_of(n, {"color.new", "color.rgb", "color.from_gradient"})) return text("color");
  if (n == "array.from") {
    TypeName m = merge_type_list(types);
    return m ? TypeName("array<" + *m + ">") : std::nullopt;
  }
  for (std::string_view c : {"array", "matrix", "map"}) {
    std::string base(c);
    if (n == base + ".new") {
      // The type arguments are joined by a bare comma: `map.new<string,int>` gives
      // "map<string,int>", the form that collection_method_type later splits into key and value.
      std::string out = base + "<";
      for (std::size_t i = 0; i < call.type_args.size(); ++i) {
        if (i) out += ",";
        out += call.type_args[i];
      }
      return out + ">";
    }
    // Must stand before the general prefix rule below. For "array.new_float" the offset is 5 + 5 =
    // 10, the length of "array.new_", which leaves "float" and gives "array<float>".
    if (n.starts_with(base + ".new_")) return base + "<" + std::string(n.substr(base.size() + 5)) + ">";
    if (n.starts_with(base + ".")) {
      // In the function form, as in `array.get(a, 0)`, the first argument is the receiver and the
      // others are the method's arguments. The size test keeps begin() + 1 from being formed on an
      // empty list.
      std::vector<TypeName> rest(types.size() > 1 ? types.begin() + 1 : types.end(), types.end());
      return collection_method_type(l, arg_type(types, 0), rest);
    }
  }
  // The constructor of a declared type returns that type: `Point.new` gives "Point". The size test
  // demands at least one character before ".new".
  if (n.size() > 4 && n.ends_with(".new") && user_type(e, n.substr(0, n.size() - 4)))
    return text(n.substr(0, n.size() - 4));
  if (one_of(n, {"ceil", "sqrt", "floor", "round", "abs", "min", "max", "pow", "avg"}) ||
      n.starts_with("math.")) {
    if (l == "floor" || l == "ceil") return text("int");
    // Rounding with one argument gives an int; with a second argument the call falls through to
    // float.
    if (l == "round" && call.args.size() == 1) return text("int");
    if (l == "abs") return arg_type(types, 0);
    if (l == "min" || l == "max") return merge_type_list(types);
    return text("float");
  }
  if (n == "ta.pivot_point_levels") return text("array<float>");
  // The value found on an earlier bar is one of the source's own, so it keeps the source's type.
  if (n == "ta.valuewhen") return bound_argument_type(call.args, types, "source", 1);
  const bool v4 = e.has_version && e.version == 4;
  if (n.starts_with("ta.") || (v4 && n == "ema"))
    return one_of(l, {"barssince", "lowestbars", "highestbars"}) ? text("int") : text("float");
  if (v4 && n.size() == 3) return std::nullopt;
  if (one_of(n, {"time", "hour", "year", "month", "minute", "second", "timestamp", "dayofweek", "time_close",
                 "dayofmonth", "weekofyear"}))
    return text("int");
  if (n.starts_with("strategy.closedtrades.") || n.starts_with("strategy.opentrades.")) {
    if (l.ends_with("_id") || l.ends_with("_comment")) return text("string");
    if (l.ends_with("_time") || l.ends_with("_index")) return text("int");
    return text("float");
  }
  return std::nullopt;
}

// The receiver is wrapped once more because select_user_overload tells a method call of unknown
// receiver type from a plain call by the outer optional. A user method is tried first. A failed
// selection and an empty one both fall back on the collection methods, and the error is not passed
// on.
TypeName infer_method_call_type(Engine& e, const std::string& method, const TypeName& receiver,
                                const Call& call, const std::vector<TypeName>& types, unsigned depth) {
  auto chosen =
      select_user_overload(e, method, call.args, types, std::optional<TypeName>(receiver), std::nullopt);
  if (chosen && *chosen)
    return infer_user_call_type(e, **chosen, call.args, types, std::optional<TypeName>(receiver), depth);
  return collection_method_type(strip_library_prefix(method), receiver, types);
}

// Argument types are worked out before the callee is looked at, since overload selection and the
// builtin table both need them, one for each argument in written order.
TypeName infer_call_type(Engine& e, const Call& call, const TypeScope& scope, unsigned depth) {
  std::vector<TypeName> types;
  types.reserve(call.args.size());
  for (const CallArg& a : call.args) types.push_back(infer_expression_type(e, *a.value, scope, depth + 1));
  const Expression& callee = *call.callee;
  if (const auto* m = callee.get_if<Member>()) {
    TypeName receiver = infer_expression_type(e, *m->object, scope, depth + 1);
    return infer_method_call_type(e, m->name, receiver, call, types, depth);
  }
  std::optional<std::string> name = callee_name_text(callee);
  if (!name) return std::nullopt;
  // A user function is recognised by its whole name before a path is read as receiver and method.
  // If no overload is chosen the type is unknown; the builtin table is not tried.
  if (e.user_function_table.contains(*name)) {
    auto chosen = select_user_overload(e, *name, call.args, types, std::nullopt, std::nullopt);
    if (!chosen || !*chosen) return std::nullopt;
    return infer_user_call_type(e, **chosen, call.args, types, std::nullopt, depth);
  }
  // The path is a method call when everything before its last segment has a type. With `a` an
  // "array<float>", `a.get` is one; the `ta` of `ta.sma` has no type unless the script gives it
  // one, so that call goes on to the builtin table.
  if (const auto* p = callee.get_if<Path>(); p && p->segments.size() >= 2) {
    if (TypeName receiver = infer_path_type(e, p->segments.data(), p->segments.size() - 1, scope))
      return infer_method_call_type(e, p->segments.back(), receiver, call, types, depth);
  }
  return builtin_call_type(e, *name, call, types);
}

// Besides returning the statement's type, assignments record theirs in `scope`, so the statements
// must be visited in order for later ones to see them.
TypeName infer_statement_type(Engine& e, const Statement& s, TypeScope& scope, unsigned depth) {
  switch (s.kind()) {
    case StmtKind::Assign: {
      const auto& a = s.as<Assign>();
      // A declared type wins over that of the value. An unknown type is not recorded, and an
      // assignment to a field binds no name.
      TypeName t = a.declared_type ? TypeName(normalize_type_name(*a.declared_type))
                                   : infer_expression_type(e, a.value, scope, depth + 1);
      if (t && !a.target.is_field_path()) scope[a.target.segments[0]] = *t;
      return t;
    }
    case StmtKind::TupleAssign: {
      const auto& ta = s.as<TupleAssign>();
      TypeName t = infer_expression_type(e, ta.value, scope, depth + 1);
      if (t) {
        if (auto elements = tuple_element_types(*t)) {
          // Names and element types are paired by position up to the shorter list. Unnamed
          // elements and those of unknown type record nothing.
          for (std::size_t i = 0; i < ta.names.size() && i < elements->size(); ++i)
            if (ta.names[i] && (*elements)[i]) scope[*ta.names[i]] = *(*elements)[i];
        }
      }
      return t;
    }
    case StmtKind::If: {
      const auto& i = s.as<If>();
      // Each branch works on its own copy, so types recorded in one reach neither the other branch
      // nor the statements after the if.
      TypeScope then_scope = scope;
      TypeScope else_scope = scope;
      TypeName a = infer_block_type(e, i.then_body, then_scope, depth + 1);
      TypeName b = infer_block_type(e, i.else_body, else_scope, depth + 1);
      return merge_branch_types(a, b);
    }
    case StmtKind::For: {
      const auto& f = s.as<For>();
      // The loop variable and whatever the body assigns live in a copy and end with the loop. The
      // loop has the type of its body.
      TypeScope inner = scope;
      inner[f.variable] = "int";
      return infer_block_type(e, f.body, inner, depth + 1);
    }
    case StmtKind::ForIn: {
      const auto& f = s.as<ForIn>();
      TypeName iterable = infer_expression_type(e, f.iterable, scope, depth + 1);
      TypeScope inner = scope;
      if (iterable) {
        // The item takes the text between the angle brackets, so over an "array<float>" it is a
        // "float". When the iterable's type is unknown the item is not recorded.
        if (TypeName element = type_argument_text(*iterable)) inner[f.item] = *element;
      }
      if (f.index) inner[*f.index] = "int";
      return infer_block_type(e, f.body, inner, depth + 1);
    }
    case StmtKind::While: {
      TypeScope inner = scope;
      return infer_block_type(e, s.as<While>().body, inner, depth + 1);
    }
    case StmtKind::ExprStmt:
      return infer_expression_type(e, s.as<ExprStmt>().expression, scope, depth + 1);
    default:
      return std::nullopt;
  }
}

}  // namespace

TypeName infer_expression_type(Engine& e, const Expression& x, const TypeScope& scope, unsigned depth) {
  // Expressions, blocks and user calls pass a growing depth to one another, and this limit is what
  // ends the typing of a function that calls itself. Past it the answer is unknown rather than an
  // error.
  if (depth >= kTypingDepthLimit) return std::nullopt;
  switch (x.kind()) {
    case ExprKind::NumberLiteral:
      return text(e.program.float_literal_ids.contains(x.id) ? "float" : "int");
    case ExprKind::StringLiteral:
      // Colour literals are string nodes in the tree; the program's set of ids tells the two
      // apart.
      return text(e.program.color_literal_ids.contains(x.id) ? "color" : "string");
    case ExprKind::BoolLiteral:
      return text("bool");
    case ExprKind::NaLiteral:
      return std::nullopt;
    case ExprKind::TupleLiteral: {
      std::string out = "tuple<";
      const auto& elements = x.as<TupleLiteral>().elements;
      for (std::size_t i = 0; i < elements.size(); ++i) {
        if (i) out += ",";
        TypeName t = infer_expression_type(e, elements[i], scope, depth + 1);
        // An unknown element is written as "?" to keep its position: a number literal without a
        // float mark followed by na gives "tuple<int,?>".
        out += t ? *t : "?";
      }
      return out + ">";
    }
    case ExprKind::Block: {
      TypeScope inner = scope;
      return infer_block_type(e, x.as<Block>().statements, inner, depth + 1);
    }
    case ExprKind::Identifier:
      return infer_path_type(e, &x.as<Identifier>().name, 1, scope);
    case ExprKind::Path: {
      const auto& segments = x.as<Path>().segments;
      return infer_path_type(e, segments.data(), segments.size(), scope);
    }
    case ExprKind::Call:
      // Passes the depth on as it is, because infer_call_type adds one itself for the arguments
      // and the receiver.
      return infer_call_type(e, x.as<Call>(), scope, depth);
    case ExprKind::Member: {
      const auto& m = x.as<Member>();
      TypeName object = infer_expression_type(e, *m.object, scope, depth + 1);
      return object ? field_type(e, *object, m.name) : std::nullopt;
    }
    case ExprKind::Index:
      // Looking back with an index does not change the type, and the offset is not typed at all.
      return infer_expression_type(e, *x.as<Index>().base, scope, depth + 1);
    case ExprKind::Unary: {
      const auto& u = x.as<Unary>();
      if (u.op == UnaryOp::Not) return text("bool");
      return infer_expression_type(e, *u.operand, scope, depth + 1);
    }
    case ExprKind::Conditional: {
      const auto& c = x.as<Conditional>();
      return merge_branch_types(infer_expression_type(e, *c.then_value, scope, depth + 1),
                                infer_expression_type(e, *c.else_value, scope, depth + 1));
    }
    case ExprKind::Binary: {
      const auto& b = x.as<Binary>();
      // Relies on the order of BinaryOp: Eq and every operator declared after it count as giving a
      // bool. An arithmetic operator added behind Eq would be typed wrongly here.
      if (b.op >= BinaryOp::Eq) return text("bool");
      // From version 6 on a division is a float even between two ints; before that, or without a
      // declared version, it takes the merged type of its operands like other arithmetic.
      if (b.op == BinaryOp::Div && e.has_version && e.version >= 6) return text("float");
      return merge_branch_types(infer_expression_type(e, *b.left, scope, depth + 1),
                                infer_expression_type(e, *b.right, scope, depth + 1));
    }
  }
  return std::nullopt;
}

// Starts with an empty scope, so names are typed by the innermost requested series, the recorded
// variable types and the builtins.
TypeName infer_type_fresh(Engine& e, const Expression& x) {
  TypeScope scope;
  return infer_expression_type(e, x, scope, 0);
}

// True when the type inferred for the expression rests on no name in `declared` and on no user
// function. The answer leans to false: a form that cannot be judged from the expression itself,
// such as a block, is not fixed.
bool type_is_fixed(const Engine& e, const Expression& x, const NameSet& declared) {
  switch (x.kind()) {
    case ExprKind::NumberLiteral:
    case ExprKind::StringLiteral:
    case ExprKind::BoolLiteral:
    case ExprKind::NaLiteral:
      return true;
    case ExprKind::TupleLiteral:
      for (const Expression& element : x.as<TupleLiteral>().elements)
        if (!type_is_fixed(e, element, declared)) return false;
      return true;
    case ExprKind::Identifier:
      return !declared.contains(x.as<Identifier>().name);
    case ExprKind::Path: {
      const auto& segments = x.as<Path>().segments;
      // Just the first segment can name a variable; the later ones are fields or namespace
      // members.
      return segments.empty() || !declared.contains(segments.front());
    }
    case ExprKind::Call: {
      // Only a builtin named by one name or by a namespace that is no variable and no series.
      const Call& call = x.as<Call>();
      const Expression& callee = *call.callee;
      if (const auto* p = callee.get_if<Path>()) {
        if (p->segments.empty() || p->segments.size() > 2) return false;
        const std::string& head = p->segments.front();
        // A head that is a declared name or a builtin series such as `close` has a type, which
        // would make infer_call_type read the call as a method on a receiver.
        if (declared.contains(head) || builtin_identifier_type(head)) return false;
      } else if (const auto* id = callee.get_if<Identifier>()) {
        if (declared.contains(id->name)) return false;
      } else {
        return false;
      }
      std::optional<std::string> name = callee_name_text(callee);
      // The type of a user function depends on the overload chosen and on its body, so such a call
      // is not fixed.
      if (!name || e.user_function_table.contains(*name)) return false;
      // Some builtins, `nz` for one, take the type of an argument, so each argument has to be
      // fixed as well.
      for (const CallArg& a : call.args)
        if (!type_is_fixed(e, *a.value, declared)) return false;
      return true;
    }
    case ExprKind::Member:
      return type_is_fixed(e, *x.as<Member>().object, declared);
    case ExprKind::Index:
      return type_is_fixed(e, *x.as<Index>().base, declared);
    case ExprKind::Unary:
      return type_is_fixed(e, *x.as<Unary>().operand, declared);
    case ExprKind::Conditional:
    case ExprKind::Binary: {
      // A chain of conditionals (by their values) or of operators (by their operands), followed in a loop.
      const Expression* node = &x;
      // Each turn checks the side value of one link and moves on to the next, so a long chain adds
      // no recursion per link; this function has no depth limit to stop it. A conditional's
      // condition is left out because its type does not enter the result.
      while (const Expression* link = chain_link(*node)) {
        const auto* c = node->get_if<Conditional>();
        if (!type_is_fixed(e, c ? *c->then_value : *node->as<Binary>().right, declared)) return false;
        node = link;
      }
      return type_is_fixed(e, *node, declared);
    }
    case ExprKind::Block:
      return false;
  }
  return false;
}

// The list has the type of its last statement, even when that is unknown, and an empty list has
// none. Types are recorded in the caller's scope, so a caller that must keep its own scope
// unchanged passes a copy.
TypeName infer_block_type(Engine& e, const std::vector<Statement>& statements, TypeScope& scope,
                          unsigned depth) {
  if (depth > kTypingDepthLimit - 1) return std::nullopt;
  TypeName last;
  for (const Statement& s : statements) last = infer_statement_type(e, s, scope, depth);
  return last;
}

TypeName infer_user_call_type(Engine& e, const FunctionDecl& decl, const std::vector<CallArg>& args,
                              const std::vector<TypeName>& arg_types, const std::optional<TypeName>& receiver,
                              unsigned depth) {
  if (depth > kTypingDepthLimit - 1) return std::nullopt;
  // The flag tells the binding that a receiver takes the first parameter. Arguments that do not
  // bind make the type unknown.
  auto binding = bind_call_arguments(decl, args, receiver.has_value());
  if (!binding) return std::nullopt;
  std::vector<TypeName> params(decl.parameters.size());
  if (receiver && !params.empty()) params[0] = *receiver;
  // Moves the types from written order to parameter order. For parameters `a, b` and the call `f(b
  // = 1.5, a = 2)`, argument 0 sets params[1] to float and argument 1 sets params[0] to int.
  for (std::size_t i = 0; i < arg_types.size() && i < binding->argument_count(); ++i)
    params[binding->parameter_of(i)] = arg_types[i];
  // The body is typed in a scope of its own that holds its parameters, so the caller's local types
  // do not leak into it.
  TypeScope scope;
  for (std::size_t i = 0; i < decl.parameters.size(); ++i) {
    const Parameter& p = decl.parameters[i];
    TypeName t;
    // A declared type comes first, then the argument's, then the default's: a parameter declared
    // float stays a float when an int is passed. The default is typed in an empty scope and so
    // sees no other parameter's type from this call.
    if (p.declared_type)
      t = normalize_type_name(*p.declared_type);
    else if (params[i])
      t = params[i];
    else if (p.default_value)
      t = infer_expression_type(e, *p.default_value, TypeScope(), depth + 1);
    if (t) scope[p.name] = *t;
  }
  return infer_block_type(e, decl.body, scope, depth + 1);
}

// `rest` holds the types of the arguments after the receiver. Matrix and map rules come first;
// what they do not settle falls through to the table shared by the collections.
TypeName collection_method_type(std::string_view m, const TypeName& receiver,
                                const std::vector<TypeName>& rest) {
  if (!receiver) return std::nullopt;
  const std::string& r = *receiver;
  TypeName element = type_argument_text(r);
  auto array_of = [](const TypeName& t) { return t ? TypeName("array<" + *t + ">") : std::nullopt; };
  if (r.size() >= 7 && r.starts_with("matrix<")) {
    if (m == "eigenvectors" || m == "pinv") return receiver;
    if (m == "eigenvalues") return array_of(element);
    // A matrix times an array gives an array. With another argument `mult` falls through to the
    // shared table, which returns the receiver's own type.
    if (m == "mult" && !rest.empty() && rest[0] && rest[0]->starts_with("array<"))
      return array_of(merge_branch_types(element, type_argument_text(*rest[0])));
  } else if (r.size() >= 4 && r.starts_with("map<")) {
    std::optional<std::pair<std::string, std::string>> kv;
    if (element) {
      int depth = 0;
      // Splits key from value at the first comma outside angle brackets. For
      // "string,map<string,int>" that is index 6, giving "string" and "map<string,int>"; a comma
      // inside brackets is met at depth 1 or more and passed over.
      for (std::size_t i = 0; i < element->size() && !kv; ++i) {
        char c = (*element)[i];
        if (c == '<') ++depth;
        if (c == '>') --depth;
        if (c == ',' && depth == 0) kv.emplace(element->substr(0, i), element->substr(i + 1));
      }
    }
    if (!kv) return std::nullopt;
    // Must be settled before the shared table, where `get` returns the whole text between the
    // brackets, "string,int" for a map from string to int.
    if (m == "get" || m == "put" || m == "remove") return kv->second;
    if (m == "keys") return "array<" + kv->first + ">";
    if (m == "values") return "array<" + kv->second + ">";
  }
  // These methods give back a collection of the receiver's kind, so its type is returned as it
  // stands.
  if (one_of(m, {"inv", "copy", "fill", "sort", "mult", "slice", "reverse", "transpose"})) return receiver;
  if (one_of(m, {"get", "pop", "min", "max", "sum", "last", "mode", "shift", "first", "median"}))
    return element;
  if (m == "row" || m == "col") return array_of(element);
  if (one_of(m, {"size", "rows", "rank", "columns", "indexof", "lastindexof", "binary_search",
                 "elements_count"}))
    return text("int");
  // A float whatever the element type: the average of an "array<int>" is typed as float.
  if (one_of(m, {"avg", "det", "stdev", "trace", "variance"})) return text("float");
  if (one_of(m, {"is_zero", "includes", "contains", "is_square", "is_symmetric"})) return text("bool");
  if (m == "abs" && !rest.empty()) return rest[0];
  return std::nullopt;
}

}  // namespace duru
