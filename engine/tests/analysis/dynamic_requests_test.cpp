// Constant booleans and the dynamic_requests setting.
#include "analysis/dynamic_requests.hpp"

#include <gtest/gtest.h>

#include "../libraries/expr_test_support.hpp"

namespace duru {
namespace {

using testing::parse_expr;

// An empty value means "not a boolean constant" and differs from a folded false. Comparison folds
// only between booleans and only for equality, so true == false gives false while 1 == 1 and true
// > false give nothing.
TEST(EvalConstBoolTest, FoldsOnlyBooleanConstants) {
  struct Case {
    const char* text;
    std::optional<bool> value;
  };
  const Case cases[] = {
      {"true", true},
      {"not false", true},
      {"not not true", true},
      {"-true", std::nullopt},
      {"true ? false : true", false},
      {"x ? true : true", std::nullopt},
      {"false ? x : true", true},  // only the chosen branch is looked at
      {"true == false", false},
      {"true != false", true},
      {"false and true", false},
      {"false and x", std::nullopt},  // both operands must be constant
      {"true or false", true},
      {"false or true", true},
      {"true > false", std::nullopt},
      {"1 == 1", std::nullopt},
      {"input.bool(true)", std::nullopt},
      {"na", std::nullopt},
  };
  for (const auto& c : cases) {
    ParseContext ctx;
    EXPECT_EQ(eval_const_bool(parse_expr(ctx, c.text)), c.value) << c.text;
  }
}

// Builds a program holding only a version and declaration arguments, without parsing a script. A
// null name leaves the argument positional.
Program with_declaration(std::optional<std::uint8_t> version,
                         std::vector<std::pair<const char*, const char*>> args) {
  Program p;
  p.version = version;
  ParseContext ctx;
  for (const auto& [name, text] : args) {
    CallArg arg{std::nullopt, parse_expr(ctx, text)};
    if (name) arg.name = name;
    p.declaration_args.push_back(std::move(arg));
  }
  return p;
}

// Without the argument, version 6 defaults to true, while version 5 and a missing version default
// to false. In the row with three arguments the positional true is skipped and the named false is
// taken before the later true.
TEST(ReadDynamicRequestsTest, ArgumentOrVersionDecides) {
  EXPECT_TRUE(*read_dynamic_requests(with_declaration(6, {})));
  EXPECT_FALSE(*read_dynamic_requests(with_declaration(5, {})));
  EXPECT_FALSE(*read_dynamic_requests(with_declaration(std::nullopt, {})));
  EXPECT_TRUE(*read_dynamic_requests(with_declaration(5, {{"dynamic_requests", "not false"}})));
  // The first named argument wins; positional arguments are never read as the setting.
  EXPECT_FALSE(*read_dynamic_requests(
      with_declaration(6, {{nullptr, "true"}, {"dynamic_requests", "false"}, {"dynamic_requests", "true"}})));
  // A setting that can't be folded is an error. It doesn't fall back to the default of version 6,
  // which would be true.
  auto bad = read_dynamic_requests(with_declaration(6, {{"dynamic_requests", "input.bool(true)"}}));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().to_string(),
            "unsupported dynamic_requests setting: expected a constant boolean expression");
}

}  // namespace
}  // namespace duru
