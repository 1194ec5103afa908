// Errors with context chains, the text splitter, number texts, UTF-8 and the shared text queries.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "syntax/text_queries.hpp"
#include "support/error.hpp"
#include "support/number_text.hpp"
#include "support/unicode.hpp"

namespace duru {
namespace {

// Checks small helpers against inputs with known results. Errors wrap one another as context is
// added, and a Result hands a failed step's error up through the try macro. The splitter is a
// state object pulled one piece at a time until it reports the end. The UTF-8 cases hold the
// decoder and the validator to the same offset, and the tree queries run on argument lists and
// statements built by hand.
TEST(EngineErrorTest, ContextsPrintOutermostFirst) {
  EngineError inner("unexpected token in expression: Eof");
  // Each call puts the error so far underneath as the cause, so the context added last prints
  // first and the original message sits two causes down.
  EngineError outer = inner.with_context("failed to parse expression at line 3").with_context("library a/b/1");
  EXPECT_EQ(outer.to_string(), "library a/b/1: failed to parse expression at line 3: unexpected token in expression: Eof");
  EXPECT_EQ(outer.message(), "library a/b/1");
  ASSERT_NE(outer.cause(), nullptr);
  EXPECT_EQ(outer.cause()->cause()->message(), "unexpected token in expression: Eof");
}

TEST(EngineErrorTest, EscapedLoopControlPrintsItsSignal) {
  EngineError b = EngineError::loop_control(LoopControl::Break);
  EXPECT_EQ(b.loop(), LoopControl::Break);
  EXPECT_EQ(b.to_string(), "loop control Break");
  EXPECT_EQ(EngineError::loop_control(LoopControl::Continue).to_string(), "loop control Continue");
  EXPECT_EQ(EngineError("x").loop(), LoopControl::None);
}

Result<int> half(int x) {
  if (x % 2) return EngineError("odd");
  return x / 2;
}

Result<int> quarter(int x) {
  // The macro returns early when half fails. For 6 the first call gives 3 and the second fails on
  // it; for 8 they give 4, then 2.
  DURU_TRY_ASSIGN(int h, half(x));
  DURU_TRY_ASSIGN(int q, half(h));
  return q;
}

TEST(EngineErrorTest, TryPropagates) {
  EXPECT_EQ(*quarter(8), 2);
  EXPECT_EQ(quarter(6).error().to_string(), "odd");
}

TEST(SplitTest, YieldsEveryPieceLeftToRight) {
  struct Case {
    const char* text;
    std::vector<std::string> pieces;
  };
  // An empty text still yields one empty piece, and separators at the ends or side by side yield
  // empty pieces too: n separators give n + 1 pieces.
  for (const Case& c : {Case{"a/b/1", {"a", "b", "1"}}, Case{"a//b", {"a", "", "b"}}, Case{"", {""}},
                        Case{"/x/", {"", "x", ""}}}) {
    SplitState s(c.text, "/");
    std::vector<std::string> got;
    std::string_view piece;
    while (split_next(s, piece)) got.emplace_back(piece);
    EXPECT_EQ(got, c.pieces) << c.text;
  }
}

TEST(NumberTextTest, ShortestFormsWithExponentRule) {
  struct Case {
    double v;
    const char* text;
  };
  // Plain form runs from 1e-4 up to but not including 1e16, so 9.9e15 is written out with .0 while
  // 1e16 and 1.5e-5 take an exponent.
  const Case cases[] = {
      {2.0, "2.0"},       {0.25, "0.25"},       {1e16, "1e16"},     {1.5e-5, "1.5e-5"},  {1e-4, "0.0001"},
      {9.9e15, "9900000000000000.0"},           {0.0, "0.0"},       {-0.0, "-0.0"},      {-3.5, "-3.5"},
      {1.2345e17, "1.2345e17"}, {0.1, "0.1"},   {1e300, "1e300"},   {5e-324, "5e-324"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {std::nan(""), "NaN"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_number(c.v), c.text);
}

TEST(UnicodeTest, DecodesAndRejectsInvalidUtf8) {
  auto ok = decode_utf8("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, (std::u32string{U'a', 0xE9, 0x20AC, 0x1F600}));
  // In order: a lead byte cut off, an overlong slash, a surrogate, a byte UTF-8 never uses, and a
  // value past U+10FFFF.
  for (std::string_view bad : {"\xC3", "\xC0\xAF", "\xED\xA0\x80", "ab\xFF", "\xF4\x90\x80\x80"}) {
    // None of these inputs fails at 99, so an offset the decoder left unset would show.
    std::size_t at = 99;
    EXPECT_FALSE(decode_utf8(bad, &at)) << bad;
    EXPECT_EQ(find_invalid_utf8(bad), at);
  }
  EXPECT_FALSE(find_invalid_utf8("plain \xE2\x82\xAC"));
  EXPECT_EQ(count_chars("a\xC3\xA9"), 2u);
}

// Long ASCII runs are checked by whole words and by four words at once: a bad byte or a character split at
// any position of either is still found at its own offset.
TEST(UnicodeTest, FindsTheFirstInvalidByteAtEveryOffsetOfLongText) {
  for (std::size_t at = 0; at < 96; ++at) {
    // The highest byte written below is 95 + 5 = 100, so 104 bytes hold each replacement without
    // growing.
    std::string text(104, 'a');
    EXPECT_FALSE(find_invalid_utf8(text));
    std::string good = text;
    good.replace(at, 3, "\xE2\x82\xAC");
    EXPECT_FALSE(find_invalid_utf8(good)) << at;
    for (std::string_view bad : {"\xFF", "\xC3", "\xE2\x82"}) {
      std::string broken = text;
      broken.replace(at, bad.size(), bad);
      EXPECT_EQ(find_invalid_utf8(broken), at) << at << " " << bad.size();
    }
    // A valid character before the bad byte.
    std::string later = good;
    later[at + 5] = '\x80';
    EXPECT_EQ(find_invalid_utf8(later), at + 5) << at;
  }
}

TEST(TextQueriesTest, LeadingDigitsAndWhitespace) {
  EXPECT_EQ(leading_digits("5"), "5");
  EXPECT_EQ(leading_digits("12abc"), "12");
  EXPECT_EQ(leading_digits(" 5"), "");
  EXPECT_EQ(leading_digits("7\xD9\xA3"), "7");
  // no-break space and ideographic space go, the zero-width space (not White_Space) stays
  EXPECT_EQ(strip_whitespace("map < string,\xC2\xA0" "float\xE3\x80\x80>\t\xE2\x80\x8B"), "map<string,float>\xE2\x80\x8B");
}

Expression num(double v) { return Expression{NumberLiteral{v}, 0}; }

TEST(TextQueriesTest, ArgumentAndPersistenceQueries) {
  std::vector<CallArg> args;
  args.push_back(CallArg{std::nullopt, num(1)});
  args.push_back(CallArg{"type", num(2)});
  args.push_back(CallArg{"type", num(3)});
  // The unnamed argument is passed over, and of two with the same name the first wins.
  const Expression* found = find_type_argument(args);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->as<NumberLiteral>().value, 2);
  EXPECT_EQ(find_type_argument({}), nullptr);

  std::vector<CallArg> time_args;
  time_args.push_back(CallArg{"timezone", num(1)});
  EXPECT_FALSE(find_literal_time_argument(time_args));
  time_args.push_back(CallArg{"dateString", Expression{StringLiteral{"2020"}, 0}});
  EXPECT_TRUE(find_literal_time_argument(time_args));

  Statement var_decl{Assign{AssignTarget{{"x"}}, {}, {}, num(0), false, true, false}};
  If inner{num(1), {var_decl}, {}};
  If outer{num(1), {}, {Statement{inner}}};
  // The declaration sits two ifs deep, so the search has to descend through both.
  EXPECT_TRUE(declares_persistent_variable(Statement{outer}));
  // The same declaration inside a loop body is not reported.
  While loop{num(1), {var_decl}, false};
  EXPECT_FALSE(declares_persistent_variable(Statement{loop}));
}

}  // namespace
}  // namespace duru
