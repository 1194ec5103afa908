// Confirmation tokens under a fake monotonic clock: issue, single use, expiry, binding to action and payload,
// the pending limit, and the hold of a request that took its token on arrival.
#include "service/confirmations.hpp"

#include <regex>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace duru::trader::testing {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

class ConfirmationsTest : public ::testing::Test {
 protected:
  std::string issue(const std::string& action, const json& payload) {
    auto answer = create_confirmation(store_, action, payload);
    EXPECT_TRUE(answer.ok()) << answer.error().to_string();
    if (!answer) return "";
    EXPECT_EQ((*answer)["expires_in_seconds"], 60);
    EXPECT_EQ(answer->size(), 2u);
    return (*answer)["confirmation_token"].get<std::string>();
  }
  std::string consume(const std::string& action, json body) {
    const Status status = consume_confirmation(store_, action, body);
    return status ? "ok" : status.error().to_string();
  }
  static json with_token(json body, const std::string& token) {
    body["confirmation_token"] = token;
    return body;
  }

  Clock::time_point now_ = Clock::time_point(std::chrono::hours(5));
  ConfirmationStore store_{[this] { return now_; }};
};

TEST_F(ConfirmationsTest, TokenIsAUuidV4UsedOnce) {
  const std::string token = issue("account.delete", json{{"id", "a"}});
  EXPECT_TRUE(std::regex_match(token, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
  EXPECT_NE(token, issue("account.delete", json{{"id", "b"}}));
  // Confirming the same action and payload again answers the waiting token, good for 60 s from then on.
  now_ += std::chrono::seconds(50);
  EXPECT_EQ(issue("account.delete", json{{"id", "a"}}), token);
  now_ += std::chrono::seconds(50);
  EXPECT_EQ(consume("account.delete", with_token({{"id", "a"}}, token)), "ok");
  EXPECT_EQ(consume("account.delete", with_token({{"id", "a"}}, token)), "confirmation missing or already used");
  EXPECT_NE(issue("account.delete", json{{"id", "a"}}), token);
}

TEST_F(ConfirmationsTest, PayloadMustBeTheConfirmedOneInAnyKeyOrder) {
  const json confirmed = json::parse(R"({"a":1,"b":{"y":[1,"x"],"x":null}})");
  struct Case {
    std::string body;
    std::string outcome;
  };
  const std::vector<Case> cases = {
      {R"({"b":{"x":null,"y":[1,"x"]},"a":1})", "ok"},
      {R"({"a":1.0,"b":{"y":[1,"x"],"x":null}})", "confirmation expired or payload changed"},
      {R"({"a":"1","b":{"y":[1,"x"],"x":null}})", "confirmation expired or payload changed"},
      {R"({"a":1,"b":{"y":[1,"x"]}})", "confirmation expired or payload changed"},
      {R"({"a":1,"b":{"y":[1,"x"],"x":null},"c":0})", "confirmation expired or payload changed"},
  };
  for (const Case& c : cases) {
    const std::string token = issue("order", confirmed);
    EXPECT_EQ(consume("order", with_token(json::parse(c.body), token)), c.outcome) << c.body;
    // Used up whatever the outcome.
    EXPECT_EQ(consume("order", with_token(confirmed, token)), "confirmation missing or already used");
  }
}

TEST_F(ConfirmationsTest, ActionExpiryAndMissingTokens) {
  const std::string stop = issue("instance.stop", json{{"id", "i"}});
  EXPECT_EQ(consume("instance.resume", with_token({{"id", "i"}}, stop)), "confirmation expired or payload changed");
  EXPECT_EQ(consume("instance.stop", with_token({{"id", "i"}}, stop)), "confirmation missing or already used");

  const std::string late = issue("cancel", nullptr);
  now_ += std::chrono::seconds(59);
  const std::string in_time = issue("cancel", json::object());
  now_ += std::chrono::seconds(1);  // 60 s after the first issue, 1 s after the second
  EXPECT_EQ(consume("cancel", with_token(json::object(), late)), "confirmation expired or payload changed");
  EXPECT_EQ(consume("cancel", with_token(json::object(), late)), "confirmation missing or already used");
  EXPECT_EQ(consume("cancel", with_token(json::object(), in_time)), "ok");

  // A token bound to no payload (null) is not matched by a body, which is at least an object.
  const std::string null_bound = issue("tpsl", nullptr);
  EXPECT_EQ(consume("tpsl", json{{"confirmation_token", null_bound}}), "confirmation expired or payload changed");
  EXPECT_EQ(consume("tpsl", json{{"confirmation_token", ""}}), "confirmation_token is required");
  EXPECT_EQ(consume("tpsl", json{{"confirmation_token", 5}}), "confirmation_token is required");
  EXPECT_EQ(consume("tpsl", json::object()), "confirmation_token is required");
  EXPECT_EQ(consume("tpsl", json{{"confirmation_token", "nope"}}), "confirmation missing or already used");
}

TEST_F(ConfirmationsTest, ConfirmedPayloadIsHashedWithoutItsOwnToken) {
  const std::string token = issue("position.close", json{{"a", 1}, {"confirmation_token", "old"}});
  EXPECT_EQ(consume("position.close", with_token({{"a", 1}}, token)), "ok");
  EXPECT_EQ(strip_confirmation_token(json{{"a", 1}, {"confirmation_token", "t"}}), json({{"a", 1}}));
  EXPECT_EQ(strip_confirmation_token(json::array({1})), json::array({1}));
}

TEST_F(ConfirmationsTest, UnknownActionsAndThePendingLimit) {
  for (const std::string action : {"", "Order", "instance.pause", "deployment.prepare"}) {
    const auto answer = create_confirmation(store_, action, nullptr);
    ASSERT_FALSE(answer.ok()) << action;
    EXPECT_EQ(answer.error().to_string(), "unknown confirmation action");
  }
  for (int i = 0; i < 256; ++i) issue("deployment.start", json{{"n", i}});
  const auto refused = create_confirmation(store_, "deployment.start", nullptr);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().to_string(), "too many pending confirmations");
  now_ += std::chrono::seconds(60);
  EXPECT_FALSE(issue("deployment.start", nullptr).empty());
}

TEST_F(ConfirmationsTest, StopAndCloseKeepAReserveWhenThePendingLimitIsReached) {
  for (int i = 0; i < 256; ++i) issue("order", json{{"n", i}});
  const auto refused_with = [this](const std::string& action) {
    const auto answer = create_confirmation(store_, action, nullptr);
    return !answer.ok() && answer.error().to_string() == "too many pending confirmations";
  };
  for (const std::string action : {"order", "tpsl", "cancel", "instance.start", "instance.resume", "deployment.start",
                                   "account.delete"}) {
    EXPECT_TRUE(refused_with(action)) << action;
  }
  // The reserve holds 64 tokens of the two actions that take risk off, and each of them works as any other.
  const json stop = {{"instance_id", "i"}};
  const std::string stop_token = issue("instance.stop", stop);
  EXPECT_EQ(consume("instance.stop", with_token(stop, stop_token)), "ok");
  // A flood of stop confirmations for one instance holds one token, so every other stop and close has room.
  const std::string flooded = issue("instance.stop", json{{"id", "i"}});
  for (int i = 0; i < 80; ++i) EXPECT_EQ(issue("instance.stop", json{{"id", "i"}}), flooded);
  const json other_stop = {{"id", "j"}};
  const json close = {{"account_id", "a"}, {"operation_id", "x-1"}, {"side", "sell"}};
  EXPECT_EQ(consume("instance.stop", with_token(other_stop, issue("instance.stop", other_stop))), "ok");
  EXPECT_EQ(consume("position.close", with_token(close, issue("position.close", close))), "ok");
  for (int i = 0; i < 63; ++i) issue(i % 2 == 0 ? "position.close" : "instance.stop", json{{"n", i}});
  EXPECT_TRUE(refused_with("instance.stop"));
  EXPECT_TRUE(refused_with("position.close"));
  // A close confirmed from the full store still gets its own order confirmed: held at once, it takes no room.
  Result<ConfirmationClaim> own = hold_confirmation(store_, "order", close);
  ASSERT_TRUE(own.ok()) << own.error().to_string();
  EXPECT_EQ(consume("order", with_token(close, own->token())), "ok");
  now_ += std::chrono::seconds(60);
  EXPECT_FALSE(issue("order", nullptr).empty());
}

// A request takes its token on arrival: judged then, kept while it waits, usable by no other request, and back
// in the store if its route never came to consume it.
TEST_F(ConfirmationsTest, ATokenIsJudgedWhenItsRequestArrives) {
  const json body = {{"id", "i"}};
  struct Case {
    std::string name;
    std::chrono::seconds before_arrival;  // after the issue
    std::chrono::seconds waited;          // between arrival and the route
    std::string outcome;
  };
  const std::vector<Case> cases = {
      {"arrived in time, waited past the expiry", std::chrono::seconds(59), std::chrono::seconds(30), "ok"},
      {"arrived late", std::chrono::seconds(60), std::chrono::seconds(0), "confirmation expired or payload changed"},
  };
  for (const Case& c : cases) {
    const std::string token = issue("instance.stop", body);
    now_ += c.before_arrival;
    json request = with_token(body, token);
    const ConfirmationClaim claim = take_confirmation(store_, request);
    EXPECT_NE(claim.token(), token) << c.name;
    EXPECT_EQ(request["confirmation_token"], claim.token()) << c.name;
    // The user's token is no longer there for anyone else.
    EXPECT_EQ(consume("instance.stop", with_token(body, token)), "confirmation missing or already used") << c.name;
    now_ += c.waited;
    EXPECT_EQ(consume("instance.stop", request), c.outcome) << c.name;
    now_ += std::chrono::seconds(60);
  }

  // A token its request did not consume goes back as it was, while it is still good.
  const std::string kept = issue("instance.stop", body);
  {
    json request = with_token(body, kept);
    const ConfirmationClaim claim = take_confirmation(store_, request);
    ASSERT_FALSE(claim.token().empty());
  }
  EXPECT_EQ(consume("instance.stop", with_token(body, kept)), "ok");
  const std::string lapsed = issue("instance.stop", body);
  {
    json request = with_token(body, lapsed);
    const ConfirmationClaim claim = take_confirmation(store_, request);
    now_ += std::chrono::seconds(60);
  }
  EXPECT_EQ(consume("instance.stop", with_token(body, lapsed)), "confirmation missing or already used");
  // A body without a token it names is left as it is.
  for (const json& other : {json{{"confirmation_token", "nope"}}, json{{"confirmation_token", 5}}, json(nullptr)}) {
    json request = other;
    EXPECT_TRUE(take_confirmation(store_, request).token().empty()) << other;
    EXPECT_EQ(request, other);
  }
}

}  // namespace
}  // namespace duru::trader::testing
