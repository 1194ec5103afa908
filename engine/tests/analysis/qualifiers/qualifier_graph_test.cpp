// Graph operations of the qualifier analysis: reachability, type joins, declared-type forms, the request
// expression argument, name resolution and the solver on cycles.
#include "analysis/qualifiers/qualifier_graph.hpp"

#include <gtest/gtest.h>

#include "syntax/expression_parser.hpp"
#include "analysis/qualifiers/qualifier_inference.hpp"
#include "analysis/qualifiers/qualifier_verify.hpp"

namespace duru {
namespace {

using T = std::optional<std::string>;

// add_node takes dependencies on nodes that already exist, so the cycle can only be closed
// afterwards with add_dependency. A node counts as depending on itself even with no edges, as lone
// shows.
TEST(QualifierGraphTest, DependsOnFollowsCyclesAndStops) {
  QualifierContext ctx;
  NodeId a = add_node(ctx, Qualifier::Const, {}, std::nullopt);
  NodeId b = add_node(ctx, Qualifier::Const, {a}, std::nullopt);
  NodeId c = add_node(ctx, Qualifier::Const, {b}, std::nullopt);
  NodeId lone = add_node(ctx, Qualifier::Const, {}, std::nullopt);
  add_dependency(ctx, a, c);  // a -> c -> b -> a
  EXPECT_TRUE(depends_on(ctx, lone, lone));
  EXPECT_TRUE(depends_on(ctx, a, b));
  // The walk from a visits c, b and then a again. It has to stop at nodes already seen, or the
  // search for lone would not end.
  EXPECT_FALSE(depends_on(ctx, a, lone));
  // dependents holds the reverse edges: making a depend on c lists a under c.
  EXPECT_EQ(ctx.dependents[c], std::vector<NodeId>{a});
}

// int and float join to float in either order. Other unequal types, or an unknown one, have no
// common type.
TEST(QualifierGraphTest, CommonTypeAndNormalizedTypes) {
  EXPECT_EQ(common_type(T("int"), T("int")), T("int"));
  EXPECT_EQ(common_type(T("int"), T("float")), T("float"));
  EXPECT_EQ(common_type(T("float"), T("int")), T("float"));
  EXPECT_EQ(common_type(T("bool"), T("bool")), T("bool"));
  EXPECT_EQ(common_type(T("int"), T("bool")), std::nullopt);
  EXPECT_EQ(common_type(std::nullopt, T("int")), std::nullopt);

  EXPECT_EQ(normalize_type(" float [ ] "), "array<float>");
  // Only the last [] turns into array<...>; the element type keeps its own brackets.
  EXPECT_EQ(normalize_type("int[][]"), "array<int[]>");
  EXPECT_EQ(normalize_type("[]"), "array<>");
  EXPECT_EQ(normalize_type("map< string , float >"), "map<string,float>");
  // The no-break space is trimmed too. In UTF-8 it takes two bytes, so a check for ASCII
  // whitespace would not cover it.
  EXPECT_EQ(normalize_type("float\u00a0"), "float");
}

// Text that does not parse gives an empty list, which position() then reports as -1. Text that
// does parse must be a call.
std::vector<CallArg> args_of(std::string_view call_text) {
  ParseContext pc;
  auto e = parse_expression(pc, call_text);
  return e ? e->as<Call>().args : std::vector<CallArg>{};
}

// The argument is either the third one when positional or the one named expression, wherever it
// stands. In the gaps = g case index 2 is a named argument and does not count, so the answer is 3.
TEST(QualifierGraphTest, FindsTheRequestExpressionArgument) {
  auto position = [](std::string_view text) -> long {
    auto args = args_of(text);
    auto found = find_expression_argument(args, 0);
    return found ? static_cast<long>(found->first) : -1;
  };
  EXPECT_EQ(position("request.security(s, t, close)"), 2);
  EXPECT_EQ(position("request.security(expression = close, symbol = s)"), 0);
  EXPECT_EQ(position("request.security(s, t, gaps = g, expression = close)"), 3);
  EXPECT_EQ(position("request.security(s, t)"), -1);
  auto args = args_of("request.security(s, t, close, expression = open)");
  auto first = find_expression_argument(args, 0);
  ASSERT_TRUE(first);
  // Searching again from one past the first hit finds further matches: the positional close at 2,
  // then the named open at 3.
  auto second = find_expression_argument(args, first->first + 1);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->first, 3u);
}

TEST(QualifierGraphTest, ResolvesBuiltinsBindingsAndFields) {
  QualifierContext ctx;
  ctx.types["Point"] = {{"x", "float"}};
  ScopeStack scopes;
  struct Case {
    const char* name;
    Qualifier base;
    T type;
  };
  // barstate. and syminfo. resolve by prefix alone, even with nothing after the dot.
  // strategy.openprofit gives the same as the unbound q.x: Const with no type and no error.
  const Case cases[] = {
      {"close", Qualifier::Series, T("float")},
      {"bar_index", Qualifier::Series, T("int")},
      {"syminfo.tickerid", Qualifier::Simple, T("string")},
      {"chart.bg_color", Qualifier::Input, T("color")},
      {"timeframe.multiplier", Qualifier::Simple, std::nullopt},
      {"strategy.openprofit", Qualifier::Const, std::nullopt},
      {"barstate.", Qualifier::Series, T("bool")},
      {"syminfo.", Qualifier::Simple, std::nullopt},
      {"color.red", Qualifier::Const, T("color")},
      {"q.x", Qualifier::Const, std::nullopt},
  };
  for (const Case& c : cases) {
    NodeId n = resolve_name(ctx, c.name, scopes);
    EXPECT_EQ(ctx.nodes[n].base, c.base) << c.name;
    EXPECT_EQ(ctx.nodes[n].type, c.type) << c.name;
    EXPECT_TRUE(ctx.nodes[n].deps.empty()) << c.name;
  }
  NodeId p = add_node(ctx, Qualifier::Const, {}, T("Point"));
  scopes.bind("p", p);
  NodeId high = add_node(ctx, Qualifier::Const, {}, T("int"));
  scopes.bind("high", high);
  // A binding wins over the builtin of the same name: the bound node itself comes back, not a new
  // series float.
  EXPECT_EQ(resolve_name(ctx, "high", scopes), high);
  // A field of a bound variable gets a new node: Series, typed from the Point entry in ctx.types,
  // and depending on the variable. An unknown path such as p.y.z has no type.
  NodeId px = resolve_name(ctx, "p.x", scopes);
  EXPECT_EQ(ctx.nodes[px].base, Qualifier::Series);
  EXPECT_EQ(ctx.nodes[px].type, T("float"));
  EXPECT_EQ(ctx.nodes[px].deps, std::vector<NodeId>{p});
  EXPECT_EQ(ctx.nodes[resolve_name(ctx, "p.y.z", scopes)].type, std::nullopt);

  EXPECT_TRUE(is_reference_type({}, T("float[]")));
  EXPECT_TRUE(is_reference_type({}, T("array<int>")));
  EXPECT_TRUE(is_reference_type({}, T("map")));
  EXPECT_FALSE(is_reference_type({}, T("float")));
  EXPECT_FALSE(is_reference_type({}, std::nullopt));
  // A user type counts as a reference only when its name is in the set passed in.
  EXPECT_TRUE(is_reference_type({"Point"}, T("Point")));
}

// The result vectors are indexed by node in order of creation: a, b, c, s, d, other. The cycle a,
// c, b takes Input from b throughout. d depends on s (Simple) and c (Input) and takes the
// stronger, Simple.
TEST(QualifierGraphTest, SolverTakesTheStrongestBaseOnACycleAndSpreadsUnresolved) {
  QualifierContext ctx;
  NodeId a = add_node(ctx, Qualifier::Const, {}, std::nullopt);
  NodeId b = add_node(ctx, Qualifier::Input, {a}, std::nullopt);
  NodeId c = add_node(ctx, Qualifier::Const, {b}, std::nullopt);
  add_dependency(ctx, a, c);
  NodeId s = add_node(ctx, Qualifier::Simple, {}, std::nullopt);
  NodeId d = add_node(ctx, Qualifier::Const, {s, c}, std::nullopt);
  NodeId other = add_node(ctx, Qualifier::Const, {}, std::nullopt);
  // The mark spreads to nodes that depend on s, here only d, and does not change the qualifier: s
  // is still Simple.
  ctx.unresolved_nodes.insert(s);
  SolvedQualifiers solved = solve_qualifiers(ctx);
  EXPECT_EQ(solved.qualifiers,
            (std::vector<Qualifier>{Qualifier::Input, Qualifier::Input, Qualifier::Input, Qualifier::Simple,
                                    Qualifier::Simple, Qualifier::Const}));
  EXPECT_EQ(solved.unresolved, (std::vector<bool>{false, false, false, true, true, false}));
  (void)d;
  (void)other;
  QualifierContext empty;
  // A context without nodes is valid input and gives an empty table.
  auto verified = verify_qualifiers(empty);
  ASSERT_TRUE(verified);
  EXPECT_TRUE(verified->empty());
}

}  // namespace
}  // namespace duru
