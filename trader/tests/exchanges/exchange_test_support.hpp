// Test doubles for the exchange transport: a clock moved by hand, an HTTP client that records what it is
// asked to send and answers from a script, and an adapter wired to them.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "exchanges/transport/hardened_adapter.hpp"
#include "exchanges/transport/host_pacing.hpp"

namespace duru::trader::testing {

// Starts at an arbitrary point; sleeping moves it forward by exactly the time slept.
class ManualClock final : public PacingClock {
 public:
  TimePoint now() override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  void sleep_for(std::chrono::nanoseconds duration) override {
    std::lock_guard lock(mutex_);
    now_ += duration;
    slept_.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(duration));
  }
  void advance(std::chrono::nanoseconds duration) {
    std::lock_guard lock(mutex_);
    now_ += duration;
  }
  std::vector<std::chrono::milliseconds> slept() {
    std::lock_guard lock(mutex_);
    return slept_;
  }

 private:
  std::mutex mutex_;
  TimePoint now_ = TimePoint(std::chrono::hours(1000));
  std::vector<std::chrono::milliseconds> slept_;
};

// Answers each send with the next scripted answer (when the script is empty, a 200 that OKX, Bybit, Binance
// and Gate.io read as success) and keeps the
// requests, together with the clock reading at which each was sent when a clock is given.
class RecordingHttpClient final : public ExchangeHttpClient {
 public:
  explicit RecordingHttpClient(PacingClock* clock = nullptr) : clock_(clock) {}

  void answer(std::uint16_t status, std::string body) {
    std::lock_guard lock(mutex_);
    script_.emplace_back(ExchangeHttpResponse{status, std::move(body)});
  }
  void fail(std::string message) {
    std::lock_guard lock(mutex_);
    script_.emplace_back(EngineError(std::move(message)));
  }

  Result<ExchangeHttpResponse> send(const ExchangeHttpRequest& request) override {
    std::lock_guard lock(mutex_);
    sent_.push_back(request);
    if (clock_ != nullptr) sent_at_.push_back(clock_->now());
    if (script_.empty()) return ExchangeHttpResponse{200, R"({"code":"0","retCode":0})"};
    Result<ExchangeHttpResponse> next = std::move(script_.front());
    script_.pop_front();
    return next;
  }

  std::vector<ExchangeHttpRequest> sent() {
    std::lock_guard lock(mutex_);
    return sent_;
  }
  std::vector<PacingClock::TimePoint> sent_at() {
    std::lock_guard lock(mutex_);
    return sent_at_;
  }

 private:
  PacingClock* clock_;
  std::mutex mutex_;
  std::deque<Result<ExchangeHttpResponse>> script_;
  std::vector<ExchangeHttpRequest> sent_;
  std::vector<PacingClock::TimePoint> sent_at_;
};

// An adapter on the built-in hosts and default broker codes, signing at `now_ms`, pacing off unless a table
// is given.
inline HardenedAdapter make_test_adapter(Exchange exchange, bool testnet, ApiCredentials credentials,
                                         std::shared_ptr<ExchangeHttpClient> client,
                                         HostPacingTable* table = nullptr, std::int64_t now_ms = 1700000000000) {
  HardenedAdapter adapter;
  adapter.exchange = exchange;
  adapter.testnet = testnet;
  adapter.credentials = std::move(credentials);
  adapter.http_client = std::move(client);
  adapter.pacing_enabled = table != nullptr;
  adapter.endpoints = std::make_shared<const VenueEndpoints>();
  adapter.broker_codes = std::make_shared<const BrokerCodes>();
  adapter.pacing_table = table;
  adapter.wall_clock_ms = [now_ms] { return now_ms; };
  return adapter;
}

}  // namespace duru::trader::testing
