// Confirmation tokens under a fake monotonic clock: issue, single use, expiry, binding to action and payload,
// and the pending limit.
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
  EXPECT_NE(token, issue("account.delete", json{{"id", "a"}}));
  EXPECT_EQ(consume("account.delete", with_token({{"id", "a"}}, token)), "ok");
  EXPECT_EQ(consume("account.delete", with_token({{"id", "a"}}, token)), "confirmation missing or already used");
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
  for (int i = 0; i < 64; ++i) issue(i % 2 == 0 ? "position.close" : "instance.stop", json{{"n", i}});
  EXPECT_TRUE(refused_with("instance.stop"));
  EXPECT_TRUE(refused_with("position.close"));
  now_ += std::chrono::seconds(60);
  EXPECT_FALSE(issue("order", nullptr).empty());
}

}  // namespace
}  // namespace duru::trader::testing
