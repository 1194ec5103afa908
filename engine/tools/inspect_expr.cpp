// duru_inspect tokens TEXT / expr TEXT: the lexer's tokens with offsets, or the expression tree with ids.
#include <cstdio>

#include "syntax/dump.hpp"
#include "syntax/expression_parser.hpp"
#include "syntax/lexer.hpp"
#include "inspect_registry.hpp"

namespace {

// Shows what the lexer or the expression parser makes of a text given directly as an argument, not
// as a file path. Both commands stop with the error's text if their stage refuses the input,
// before printing a result.
int tokens_command(const std::vector<std::string>& args) {
  if (args.size() != 1) return duru::inspect::fail("usage: tokens TEXT");
  auto tokens = duru::tokenize(args[0]);
  if (!tokens) return duru::inspect::fail(tokens.error().to_string());
  for (const auto& t : *tokens) std::printf("%u %s\n", t.offset, duru::token_text_form(t).c_str());
  return 0;
}

// Works on whatever container of unsigned ids can be iterated: ids 3 and 7 print as "name: [3,
// 7]", an empty set as "name: []".
template <class Set>
void print_ids(const char* name, const Set& ids) {
  std::printf("%s: [", name);
  bool first = true;
  for (auto id : ids) {
    std::printf(first ? "%u" : ", %u", id);
    first = false;
  }
  std::printf("]\n");
}

int expr_command(const std::vector<std::string>& args) {
  if (args.size() != 1) return duru::inspect::fail("usage: expr TEXT");
  // The parser fills the context's literal id sets while it builds the tree, so they are printed
  // after the parse.
  duru::ParseContext context;
  auto expr = duru::parse_expression(context, args[0]);
  if (!expr) return duru::inspect::fail(expr.error().to_string());
  std::fputs(duru::dump_expression(*expr).c_str(), stdout);
  print_ids("float_literal_ids", context.float_literal_ids);
  print_ids("color_literal_ids", context.color_literal_ids);
  return 0;
}

}  // namespace

DURU_INSPECT_COMMAND("tokens", tokens_command);
DURU_INSPECT_COMMAND("expr", expr_command);
