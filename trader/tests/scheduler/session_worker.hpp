// Test support: a real engine session on a thread of the test's own, started from hourly warm-up candles and
// a journal, so that a test can drive it command by command and see it end.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/canonical_json.hpp"
#include "scheduler/engine_requests.hpp"
#include "scheduler/engine_session.hpp"
#include "scheduler/instance_chart_binding.hpp"
#include "scheduler/intent_json.hpp"

namespace duru::trader::testing {

using namespace std::chrono_literals;

// Turns candles, a journal and an instance into one session setup, runs the session on its own
// thread and gives its answers back as strings that a test can compare. Worker's constructor waits
// for the start status, so commands go out only after the session has answered or the wait has
// failed. All later calls share the one command sender, which the destructor drops before it joins
// the thread.
inline constexpr std::int64_t kHourMs = 3'600'000;
inline constexpr std::int64_t kDay0 = 1'704'067'200'000;  // 2024-01-01 00:00 UTC

// The candle has no wicks: its high and low are the larger and smaller of open and close. Hour 2
// opens at kDay0 + 7'200'000.
inline Candle hour_candle(std::int64_t hour, double open, double close) {
  return Candle{kDay0 + hour * kHourMs, open, std::max(open, close), std::min(open, close), close, 1};
}

inline std::vector<Candle> flat_hours(std::int64_t count) {
  std::vector<Candle> out;
  for (std::int64_t h = 0; h < count; ++h) out.push_back(hour_candle(h, 100, 100));
  return out;
}

inline ChartBinding binding_of(const nlohmann::json& instance) {
  auto binding =
      instance_chart_binding("binance", instance, {{"tick_size", "0.01"}, {"quantity_step", "0.001"}});
  EXPECT_TRUE(binding) << binding.error().to_string();
  return std::move(*binding);
}

// A worker on a thread of the test's own, so that the test can see it end.
struct Worker {
  std::optional<EngineCommandSender> sender;
  std::thread thread;
  // Either the session's own start status or, if no answer came within the wait, the error of that
  // wait.
  Status started;

  Worker(const nlohmann::json& instance, std::vector<nlohmann::json> journal, std::int64_t warmup_hours = 10)
      : Worker(instance, std::move(journal), flat_hours(warmup_hours)) {}
  Worker(const nlohmann::json& instance, std::vector<nlohmann::json> journal, std::vector<Candle> warmup) {
    auto [commands, receiver] = make_channel<EngineCommand>();
    auto [reply, answer] = make_one_shot<Status>();
    EngineSessionSetup setup{
        std::move(receiver), binding_of(instance), std::move(warmup), std::move(journal), instance,
        std::move(reply)};
    sender.emplace(std::move(commands));
    thread = std::thread(run_engine_session, std::move(setup));
    Result<Status> answered = answer.wait_for(60s, "Duru warmup timed out");
    started = answered ? std::move(*answered) : Status(std::move(answered).error());
  }
  ~Worker() {
    // The sender goes first: a session still waiting for its next command would otherwise leave
    // join() blocked.
    sender.reset();
    if (thread.joinable()) thread.join();
  }

  std::string snapshot() {
    auto s = ask_session_snapshot(*sender, 10s, "deadline has elapsed");
    return s ? canonical_json(*s) : s.error().to_string();
  }
  std::string bar(const Candle& candle) {
    auto intents = ask_session_bar(*sender, candle, 30s, "Duru computation timed out");
    if (!intents) return intents.error().to_string();
    // Made an array explicitly, so that a bar without intents reads as an empty array and not as
    // null.
    nlohmann::json list = nlohmann::json::array();
    for (const LiveIntent& intent : *intents) list.push_back(intent_to_json(intent));
    return canonical_json(list);
  }
  std::string status(const Status& s) { return s ? "ok" : s.error().to_string(); }
  std::string apply(nlohmann::json f) { return status(ask_session_fill(*sender, std::move(f), 10s, "late")); }
};

}  // namespace duru::trader::testing
