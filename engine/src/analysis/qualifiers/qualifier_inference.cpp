// Qualifier and type inference of expressions.
#include "analysis/qualifiers/qualifier_inference.hpp"

#include <algorithm>
#include <string_view>

#include "analysis/qualifiers/qualifier_calls.hpp"
#include "analysis/qualifiers/qualifier_graph.hpp"
#include "analysis/qualifiers/qualifier_statements.hpp"

namespace duru {
namespace {

// Turns an expression into graph nodes, operands first, since a node needs the ids of its deps.
// infer_qualifier is the entry: it counts the nesting level, lets infer_kind choose by expression
// kind, and logs the resulting node while recording is on. Names go to the scopes first and then
// to the builtin table, calls and block statements go to their own modules, and conditional and
// binary chains are built in a loop. Operators start from Const and list their operands as deps,
// whereas field and index reads start from Series.
struct BuiltinVariable {
  Qualifier base;
  const char* type;  // null: unknown
};

bool starts_with(std::string_view text, std::string_view prefix) {
  // A text shorter than the prefix gives a shorter substr and simply compares unequal.
  return text.substr(0, prefix.size()) == prefix;
}

bool is_one_of(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

BuiltinVariable builtin_variable(std::string_view name) {
  if (is_one_of(name, {"open", "high", "low", "close", "volume", "hl2", "hlc3", "ohlc4", "hlcc4"})) {
    return {Qualifier::Series, "float"};
  }
  if (is_one_of(name, {"time", "time_close", "timenow", "bar_index", "last_bar_index", "year", "month",
                       "dayofmonth", "dayofweek", "weekofyear", "hour", "minute", "second"})) {
    return {Qualifier::Series, "int"};
  }
  if (starts_with(name, "barstate.")) return {Qualifier::Series, "bool"};
  if (is_one_of(name, {"strategy.equity", "strategy.position_size", "strategy.position_avg_price",
                       "strategy.netprofit", "strategy.wintrades", "strategy.opentrades",
                       "strategy.losstrades", "strategy.closedtrades"})) {
    return {Qualifier::Series, nullptr};
  }
  if (is_one_of(name, {"chart.bg_color", "chart.fg_color"})) return {Qualifier::Input, "color"};
  if (name == "chart.is_standard") return {Qualifier::Simple, "bool"};
  if (is_one_of(name, {"syminfo.mintick", "syminfo.pointvalue", "syminfo.mincontract"})) {
    return {Qualifier::Simple, "float"};
  }
  if (is_one_of(name, {"syminfo.minmove", "syminfo.pricescale"})) return {Qualifier::Simple, "int"};
  if (is_one_of(name, {"syminfo.ticker", "syminfo.tickerid", "syminfo.currency", "syminfo.timezone",
                       "syminfo.basecurrency", "syminfo.type", "syminfo.prefix", "timeframe.period"})) {
    return {Qualifier::Simple, "string"};
  }
  // The prefix tests must follow the exact names: "syminfo.mintick" has already returned as float,
  // and only the remaining names get an unknown type.
  if (starts_with(name, "syminfo.") || starts_with(name, "timeframe.")) return {Qualifier::Simple, nullptr};
  if (starts_with(name, "color.")) return {Qualifier::Const, "color"};
  // An unrecognised name also ends here, as a Const of unknown type, so name resolution always
  // yields a node.
  return {Qualifier::Const, nullptr};
}

// The type of field `field` of a value of type `type`, when both are known.
std::optional<std::string> field_type(const QualifierContext& context, const std::optional<std::string>& type,
                                      std::string_view field) {
  // An unknown type, an unregistered type and a missing field all give the same answer: unknown.
  if (!type) return std::nullopt;
  auto t = context.types.find(*type);
  if (t == context.types.end()) return std::nullopt;
  auto f = t->second.find(std::string(field));
  if (f == t->second.end()) return std::nullopt;
  return f->second;
}

// The result is always set, and infer_kind dereferences it without a test.
std::optional<std::string> join_path(const std::vector<std::string>& segments) {
  std::string out;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i) out += '.';
    out += segments[i];
  }
  return out;
}

NodeId conditional_node(QualifierContext& context, NodeId condition, NodeId then_value, NodeId else_value) {
  // The type comes from the two values alone, int and float giving float, while the condition
  // still becomes a dep of the result.
  auto type = common_type(context.nodes[then_value].type, context.nodes[else_value].type);
  return add_node(context, Qualifier::Const, {condition, then_value, else_value}, std::move(type));
}

NodeId binary_node(QualifierContext& context, const Expression& expr, NodeId l, NodeId r) {
  const BinaryOp op = expr.as<Binary>().op;
  // Both operand nodes are kept along with the expression id, because only their ids, not their
  // solved qualifiers or types, matter at this point.
  if (context.version >= 6 && (op == BinaryOp::Eq || op == BinaryOp::Ne)) {
    context.bool_numeric_comparisons.push_back(BoolNumericComparison{l, r, expr.id});
  }
  std::optional<std::string> type;
  switch (op) {
    case BinaryOp::Eq:
    case BinaryOp::Ne:
    case BinaryOp::Gt:
    case BinaryOp::Ge:
    case BinaryOp::Lt:
    case BinaryOp::Le:
    case BinaryOp::And:
    case BinaryOp::Or:
      type = "bool";
      break;
    case BinaryOp::Div:
      // From version 6 on, int divided by int is float; before that it stays int.
      type = context.version >= 6 ? std::optional<std::string>("float")
                                  : common_type(context.nodes[l].type, context.nodes[r].type);
      break;
    default:
      type = common_type(context.nodes[l].type, context.nodes[r].type);
  }
  return add_node(context, Qualifier::Const, {l, r}, std::move(type));
}

// A conditional or binary node and the chain it starts (see `chain_link`), in a loop: the nodes come out in
// the order a recursive walk would make them (a case's condition and value before what follows it, an
// operator's right operand after its left one, each node after its operands), and each link below the top is
// recorded as written as its own inference would record it.
NodeId infer_chain(QualifierContext& context, const Expression& top, ScopeStack& scopes) {
  // links[0] is the top and the last link is the deepest. For a + b + c they are (a + b) + c and a
  // + b, so the third loop starts with a, joins b, then joins c. However many links there are,
  // they add no nesting levels of their own.
  std::vector<const Expression*> links;
  collect_chain(top, links);
  // Entries of binary links stay unused; the index just has to match links.
  std::vector<std::pair<NodeId, NodeId>> cases(links.size());
  for (std::size_t i = 0; i < links.size(); ++i) {
    if (const auto* c = links[i]->get_if<Conditional>()) {
      const NodeId condition = infer_qualifier(context, *c->condition, scopes);
      cases[i] = {condition, infer_qualifier(context, *c->then_value, scopes)};
    }
  }
  NodeId below = infer_qualifier(context, *chain_link(*links.back()), scopes);
  // The test comes before the decrement, so the unsigned index runs from the last link to 0
  // without wrapping.
  for (std::size_t i = links.size(); i-- > 0;) {
    const Expression& link = *links[i];
    if (const auto* b = link.get_if<Binary>()) {
      const NodeId r = infer_qualifier(context, *b->right, scopes);
      below = binary_node(context, link, below, r);
    } else {
      below = conditional_node(context, cases[i].first, cases[i].second, below);
    }
    // The top link is left out because infer_qualifier logs it on return; logging it here would
    // enter it twice.
    if (i > 0 && context.recording) context.written_nodes.emplace_back(written_key(context.call_context, link.id), below);
  }
  return below;
}

NodeId infer_kind(QualifierContext& context, const Expression& expr, ScopeStack& scopes) {
  switch (expr.kind()) {
    case ExprKind::NumberLiteral:
      return add_node(context, Qualifier::Const, {},
                      std::string(context.float_literal_ids.count(expr.id) ? "float" : "int"));
    case ExprKind::StringLiteral: {
      bool colour = context.color_literal_ids.count(expr.id) != 0;
      NodeId n = add_node(context, Qualifier::Const, {}, std::string(colour ? "color" : "string"));
      // A colour literal arrives as a string literal too, so it must not be marked as literal
      // text.
      context.nodes[n].literal_string = !colour;
      return n;
    }
    case ExprKind::BoolLiteral:
      return add_node(context, Qualifier::Const, {}, std::string("bool"));
    case ExprKind::NaLiteral:
      return add_node(context, Qualifier::Const, {}, std::nullopt);
    case ExprKind::TupleLiteral: {
      std::vector<NodeId> elements;
      for (const Expression& e : expr.as<TupleLiteral>().elements)
        elements.push_back(infer_qualifier(context, e, scopes));
      return add_node(context, Qualifier::Const, std::move(elements), std::nullopt);
    }
    case ExprKind::Block: {
      scopes.push();
      // This node is the value of an empty block; otherwise the last statement's node replaces it.
      NodeId b = add_node(context, Qualifier::Const, {}, std::nullopt);
      for (const Statement& s : expr.as<Block>().statements)
        b = qualify_statement(context, s, scopes, false, 0);
      scopes.pop();
      return b;
    }
    case ExprKind::Identifier:
      return resolve_name(context, expr.as<Identifier>().name, scopes);
    case ExprKind::Path:
      // The path is looked up as one dotted name, which is how both the bindings and the builtin
      // table are searched.
      return resolve_name(context, *join_path(expr.as<Path>().segments), scopes);
    case ExprKind::Call: {
      const Call& call = expr.as<Call>();
      return check_qualifier_calls(context, expr.id, *call.callee, call.args, scopes);
    }
    case ExprKind::Member: {
      const Member& m = expr.as<Member>();
      NodeId o = infer_qualifier(context, *m.object, scopes);
      auto type = field_type(context, context.nodes[o].type, m.name);
      return add_node(context, Qualifier::Series, {o}, std::move(type));
    }
    case ExprKind::Index: {
      const Index& ix = expr.as<Index>();
      NodeId s = infer_qualifier(context, *ix.base, scopes);
      NodeId k = infer_qualifier(context, *ix.offset, scopes);
      // The type is copied before add_node, which can reallocate the nodes.
      auto type = context.nodes[s].type;
      return add_node(context, Qualifier::Series, {s, k}, std::move(type));
    }
    case ExprKind::Unary: {
      const Unary& u = expr.as<Unary>();
      NodeId operand = infer_qualifier(context, *u.operand, scopes);
      // Negation adds no node: the operand's node, with its type, also stands for the negated
      // expression.
      if (u.op == UnaryOp::Neg) return operand;
      return add_node(context, Qualifier::Const, {operand}, std::string("bool"));
    }
    case ExprKind::Conditional:
    case ExprKind::Binary:
      return infer_chain(context, expr, scopes);
  }
  return add_node(context, Qualifier::Const, {}, std::nullopt);
}

}  // namespace

NodeId infer_qualifier(QualifierContext& context, const Expression& expr, ScopeStack& scopes) {
  // The level is released on every way out, exceptions included.
  NestingLevel level(context);
  NodeId result = infer_kind(context, expr, scopes);
  // Logged after the inference, so entries of operands come before the entry of the expression
  // that holds them.
  if (context.recording) context.written_nodes.emplace_back(written_key(context.call_context, expr.id), result);
  return result;
}

NodeId resolve_name(QualifierContext& context, const std::string& name, const ScopeStack& scopes) {
  if (auto bound = scopes.lookup(name)) return *bound;
  // Prefixes are tried from the shortest: for "a.b.c" first "a", then "a.b". The first bound one
  // is taken as the variable and the rest as its fields.
  for (std::size_t dot = name.find('.'); dot != std::string::npos; dot = name.find('.', dot + 1)) {
    auto prefix = scopes.lookup(name.substr(0, dot));
    if (!prefix) continue;
    std::optional<std::string> type = context.nodes[*prefix].type;
    std::string_view rest = std::string_view(name).substr(dot + 1);
    while (true) {
      std::size_t next = rest.find('.');
      // On the last segment next is npos, so substr takes all that is left. Once a type is unknown
      // it stays unknown for the remaining fields.
      type = field_type(context, type, rest.substr(0, next));
      if (next == std::string_view::npos) break;
      rest = rest.substr(next + 1);
    }
    // The whole field path becomes one node that depends on the variable alone, with no nodes for
    // the fields between.
    return add_node(context, Qualifier::Series, {*prefix}, std::move(type));
  }
  // Reached only when neither the name nor a prefix is bound, so a script variable called close
  // hides the builtin.
  BuiltinVariable builtin = builtin_variable(name);
  return add_node(context, builtin.base, {},
                  builtin.type ? std::optional<std::string>(builtin.type) : std::nullopt);
}

bool is_reference_type(const std::vector<std::string>& user_type_names,
                       const std::optional<std::string>& text) {
  if (!text) return false;
  const std::string& t = *text;
  // Catches forms such as "int[]" and "array<int>"; the lists below match whole names only.
  if (t.find('[') != std::string::npos || t.find('<') != std::string::npos) return true;
  if (is_one_of(t, {"map", "box", "line", "array", "label", "table", "matrix", "polyline"})) return true;
  return std::find(user_type_names.begin(), user_type_names.end(), t) != user_type_names.end();
}

}  // namespace duru
