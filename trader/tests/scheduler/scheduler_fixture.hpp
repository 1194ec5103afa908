// Test support for the scheduler pass and the instance step: a scratch ledger with an offline account, a fake
// wall clock, and a scripted set of the operations the scheduler orchestrates, each call noted with the record
// it was for ("takeover i1", "close stop-i1-1", ...), any of them made to fail, and the market answering what
// the test sets.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "broker/broker_test_support.hpp"
#include "instance_fixture.hpp"
#include "ledger/records.hpp"
#include "scheduler/scheduler_context.hpp"
#include "scheduler/scheduler_pass.hpp"

namespace duru::trader::testing {

// Lets tests run scheduler passes against a real scratch ledger while the trading operations are
// faked. Each fake operation goes through note(), directly or by way of call(), which logs it and
// then fails it if the test listed its name; only after that does it return a value or change the
// record it was given. SchedulerTest owns the fake together with the ledger, broker, locks and
// clock, and hands them to the pass as one context. A test puts records, sets prices, bars or
// failures, calls pass(), and then reads the call log, the stored records and the events.
class FakeSchedulerOperations : public SchedulerOperations {
 public:
  Status verify_frozen_deployment(const nlohmann::json& instance) override { return call("verify", instance); }
  Status deliver_fill_feedback(nlohmann::json& instance) override { return call("feedback", instance); }
  Result<Decimal> fetch_ticker_price(const std::string&, const std::string&, Market) override {
    DURU_TRY(note("ticker", ""));
    return price;
  }
  Status check_account_takeover(const nlohmann::json& instance, const nlohmann::json&) override {
    return call("takeover", instance);
  }
  Status cancel_instance_entry(nlohmann::json& instance) override { return call("cancel_entry", instance); }
  Status close_instance_position(const std::string& operation_id, nlohmann::json&, const nlohmann::json&) override {
    return note("close", operation_id);
  }
  Status cancel_protection(nlohmann::json& protection) override {
    DURU_TRY(note("cancel_protection", protection.value("operation_id", "")));
    protection["status"] = protection_status_after_cancel;
    return {};
  }
  Status maintain_bracket(nlohmann::json& instance, const nlohmann::json&) override {
    return call("bracket", instance);
  }
  Status enter_signal(nlohmann::json& instance, const Decimal&, const nlohmann::json&) override {
    DURU_TRY(call("enter", instance));
    instance["pending_entry"] = nullptr;
    return {};
  }
  Result<std::vector<Candle>> load_closed_candles(const std::string&, const std::string&, const std::string&,
                                                  const std::string&, const std::string& timeframe,
                                                  std::uint64_t count) override {
    DURU_TRY(note("candles", timeframe + " " + std::to_string(count)));
    std::vector<Candle> candles;
    if (newest_bar) {
      for (std::int64_t i = 2; i >= 0; --i) candles.push_back(Candle{*newest_bar - i * 60'000, 100, 100, 100, 100, 1});
    }
    return candles;
  }
  Status step_offline_fixture(const std::string&, const std::string&, const std::string&, const Candle& bar) override {
    return note("fixture", std::to_string(bar.time));
  }
  Status dispatch_intents(nlohmann::json& instance, const Candle&, const std::vector<LiveIntent>&) override {
    return call("dispatch", instance);
  }
  Status reconcile_order(nlohmann::json& order) override {
    return note("reconcile_order", order.value("operation_id", ""));
  }
  Status reconcile_protection(nlohmann::json& protection) override {
    return note("reconcile_protection", protection.value("operation_id", ""));
  }
  Status settle_owed_protection_cancels(nlohmann::json& close) override {
    return note("owed_cancels", close.value("operation_id", ""));
  }

  // Calls in the order they were made, including those that were then made to fail.
  std::vector<std::string> calls;
  // A call whose name is listed fails with the message, beneath which lies a cause the pass must not store.
  std::map<std::string, std::string> failing;
  Decimal price = Decimal::from_integer(100);
  std::optional<std::int64_t> newest_bar;  // the open time of the newest closed one-minute bar; none: no bars
  // Set this to another status to have a cancel call succeed without the protection ending up
  // cancelled.
  std::string protection_status_after_cancel = "cancelled";

 private:
  // Names the call after the record's "id". A value that is not an object, or an object without an
  // id, is logged by the operation's name alone.
  Status call(const std::string& name, const nlohmann::json& record) {
    return note(name, record.is_object() ? record.value("id", "") : std::string());
  }
  Status note(const std::string& name, const std::string& subject) {
    // Logging comes before the failure check, so a failing call still shows in the log.
    // note("close", "stop-i1-1") adds "close stop-i1-1".
    calls.push_back(subject.empty() ? name : name + " " + subject);
    // The lookup uses the operation's name without its subject, so listing "close" fails every
    // close, whichever record it is for.
    const auto failure = failing.find(name);
    if (failure == failing.end()) return {};
    return EngineError("deep cause").with_context(failure->second);
  }
};

class SchedulerTest : public BrokerTest {
 protected:
  // The base SetUp has to run first, since the account and the broker context are built on what it
  // prepares. broker_ is optional so that it can be made here rather than when the fixture is
  // constructed. The clock is read once, in milliseconds since the epoch, and then stands still
  // until a test changes now_.
  void SetUp() override {
    BrokerTest::SetUp();
    account_ = add_account("binance", "offline");
    broker_.emplace(context());
    now_ = std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
               .count();
  }

  SchedulerContext scheduler() {
    // The clock lambda reads now_ when it is called, so a change to now_ also reaches a context
    // built earlier. It holds the fixture's pointer, so the context must not outlive the test.
    return SchedulerContext{*ledger_, *broker_, registry_, account_locks_, operations_, [this] { return now_; },
                            waits_};
  }
  // Runs one pass on a newly built context and turns the outcome into text, so that a test can
  // compare "ok" or the full error message in one line.
  std::string pass() {
    const Status outcome = run_scheduler_pass(scheduler());
    return outcome ? "ok" : outcome.error().to_string();
  }

  // A one-minute instance of the offline account with no fills, due at once.
  nlohmann::json instance(const std::string& id, const std::string& status) {
    nlohmann::json record = base_configuration();
    record["id"] = id;
    record["status"] = status;
    record["account_id"] = account_;
    record["symbol"] = "BTCUSDT";
    record["asset_type"] = "swap";
    record["timeframe"] = "1m";
    record["journal_seq"] = 0;
    return record;
  }
  void put(const std::string& kind, const std::string& id, const nlohmann::json& value) {
    ASSERT_TRUE(put_record(*ledger_, kind, id, value));
  }
  void put_instance(const nlohmann::json& record) { put("instances", record.at("id").get<std::string>(), record); }
  nlohmann::json stored(const std::string& kind, const std::string& id) {
    const auto value = get_record(*ledger_, kind, id);
    // A failed read and a missing record both come back as null, so a test that expects null
    // cannot tell them apart.
    return value && *value ? **value : nlohmann::json(nullptr);
  }
  nlohmann::json stored_instance(const std::string& id) { return stored("instances", id); }
  // Reads the events from the start of the ledger and keeps the data of those of the given kind,
  // in the order the ledger returned them.
  std::vector<nlohmann::json> events(const std::string& kind) {
    std::vector<nlohmann::json> out;
    const Result<nlohmann::json> page = events_after(*ledger_, 0);
    for (const nlohmann::json& event : page->at("events")) {
      if (event.value("kind", "") == kind) out.push_back(event.at("data"));
    }
    return out;
  }
  // A fill of the instance at the current time.
  nlohmann::json fill(const std::string& instance_id, const char* side, const char* action, const char* quantity,
                      const char* price, const char* fee, const std::string& trade_id) {
    // Amounts are passed as text and kept as JSON strings. The timestamp is now_ at the moment of
    // the call, so a test that needs an older or newer fill moves now_ first or changes the field
    // afterwards.
    return nlohmann::json{{"instance_id", instance_id}, {"account_id", account_}, {"asset_type", "swap"},
                          {"symbol", "BTCUSDT"},        {"side", side},          {"action", action},
                          {"quantity", quantity},       {"price", price},        {"fee", fee},
                          {"timestamp", now_},          {"trade_id", trade_id}};
  }

  std::string account_;
  std::optional<BrokerContext> broker_;
  RuntimeRegistry registry_;
  AccountLocks account_locks_;
  FakeSchedulerOperations operations_;
  SessionWaits waits_;
  std::int64_t now_ = 0;
};

}  // namespace duru::trader::testing
