// Taking the route path, query and words from a request target; the events cursor; the token check.
#include "service/live_request.hpp"

#include <gtest/gtest.h>

#include "service/bearer_token.hpp"
#include "service/read_routes.hpp"

namespace duru::trader::testing {
namespace {

// Checks how a raw request target and its authorization header are read, with plain calls on
// literal inputs and no server or ledger. A target is cut down to its route path, a path is split
// into words, and the query becomes a map from which the events cursor is read. Refusals are kept
// apart from empty answers: a target without a route gives nullopt, while a repeated prefix with
// nothing after it gives an empty path.
TEST(LiveRequestTest, RoutePathsAndWords) {
  struct Case {
    std::string target;
    std::optional<std::string> path;
  };
  const std::vector<Case> cases = {
      {"/api/live/status", "status"},           {"/api/live/status?a=b", "status"},
      {"/api/live//status", "/status"},         {"/api/live/api/live/status", "status"},
      {"/api/live/api/live/", ""},              {"/api/live/a%2Fb", "a%2Fb"},
      {"/api/live//api/live/status", "status"},
      {"/api/live/", std::nullopt},             {"/api/live/?x=1", std::nullopt},
      {"/api/live", std::nullopt},              {"/status", std::nullopt},
      {"/api/LIVE/status", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(live_route_path(c.target), c.path) << c.target;

  using Words = std::vector<std::string_view>;
  EXPECT_EQ(path_words("status/"), Words({"status"}));
  EXPECT_EQ(path_words("//status//"), Words({"status"}));
  // Slashes at the ends are dropped, but an empty word between inner slashes is kept, so this path
  // cannot pass for "status".
  EXPECT_EQ(path_words("sta//tus"), Words({"sta", "", "tus"}));
  EXPECT_EQ(path_words("accounts/x/test"), Words({"accounts", "x", "test"}));
  EXPECT_EQ(path_words(""), Words({""}));
}

TEST(LiveRequestTest, QueriesAreFormDecodedAndTheLastRepeatWins) {
  // A plus becomes a space in the name, and the later "after" replaces the earlier one. "%zz" and
  // the cut-off "%4" are no valid escapes and stay as written, while the lone byte FF is not UTF-8
  // and turns into U+FFFD, bytes EF BF BD.
  const LiveQuery query = live_query("/x?after=1&after=2&a+b=c%20d&e&%zz=%4&f=%C3%A9&g=%FF");
  EXPECT_EQ(query.at("after"), "2");
  EXPECT_EQ(query.at("a b"), "c d");
  EXPECT_EQ(query.at("e"), "");
  EXPECT_EQ(query.at("%zz"), "%4");
  EXPECT_EQ(query.at("f"), "\xC3\xA9");
  EXPECT_EQ(query.at("g"), "\xEF\xBF\xBD");
  EXPECT_TRUE(live_query("/x").empty());
}

TEST(LiveRequestTest, EventsCursor) {
  // A cursor that is no sequence number is refused (-1), not read as 0.
  const std::vector<std::pair<std::string, std::int64_t>> cases = {
      {"5", 5},   {"+7", 7},  {"0", 0},   {"007", 7}, {"-3", -1}, {"-0", -1}, {"", -1}, {"abc", -1}, {"1.5", -1},
      {" 1", -1}, {"1 ", -1}, {"+", -1},  {"-", -1},  {"+-1", -1}, {"++1", -1}, {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", -1}, {"-9223372036854775808", -1},
  };
  for (const auto& [text, cursor] : cases) {
    const Result<std::int64_t> read = events_cursor({{"after", text}});
    EXPECT_EQ(read ? *read : -1, cursor) << text;
    if (!read) {
      EXPECT_EQ(read.error().message(), "invalid after cursor") << text;
    }
  }
  // An absent cursor starts at 0, whereas the empty text in the table above is refused.
  EXPECT_EQ(*events_cursor({}), 0);
}

TEST(LiveRequestTest, BearerTokenCheck) {
  const std::string token(32, 'k');
  const BearerTokenCheck check(token);
  EXPECT_TRUE(check.accepts("Bearer " + token));
  // The scheme is case-sensitive and exactly one space must follow it; one more byte after the
  // token also fails.
  for (const auto& header :
       {std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>("Bearer "),
        std::optional<std::string>("bearer " + token), std::optional<std::string>("Bearer  " + token),
        std::optional<std::string>("Bearer " + token + " "), std::optional<std::string>("Bearer " + token + "\x01"),
        std::optional<std::string>(token)}) {
    EXPECT_FALSE(check.accepts(header)) << header.value_or("<none>");
  }
  // A configured token outside printable ASCII can never be presented.
  const std::string odd = std::string(31, 'k') + "\x7f";
  EXPECT_FALSE(BearerTokenCheck(odd).accepts("Bearer " + odd));
  const std::string tabbed = std::string(31, 'k') + "\t";
  // A tab is the exception to the printable range: this token is accepted, while the one ending in
  // 0x7f is refused even though its header matches.
  EXPECT_TRUE(BearerTokenCheck(tabbed).accepts("Bearer " + tabbed));
}

}  // namespace
}  // namespace duru::trader::testing
