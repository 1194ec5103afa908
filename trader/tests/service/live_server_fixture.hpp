// A live HTTP server on 127.0.0.1 and a free port, over a fresh test ledger, run on a small thread pool.
#pragma once

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include <boost/asio.hpp>
#include <gtest/gtest.h>

#include "ledger/test_ledger.hpp"
#include "service/live_client.hpp"
#include "service/live_http_server.hpp"
#include "service/service_state.hpp"

namespace duru::trader::testing {

// Runs a real HTTP server for each test, with four threads serving one io_context. SetUp opens and
// seeds the ledger, builds the service state over it, binds a free port and only then starts the
// threads; get and send go through that port with the shared bearer token. TearDown undoes this in
// an order that matters, since the shutdown needs the threads still running.
inline const std::string kTestToken = "0123456789abcdef0123456789abcdef";
// Must stay below kTestToken, which has to be initialised first.
inline const std::string kBearer = "Bearer " + kTestToken;

class LiveServerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = scratch_dir("live-server");
    ledger_ = open_test_ledger(dir_);
    ASSERT_NE(ledger_, nullptr);
    seed(*ledger_);
    auto state = create_service_state(ledger_, broker_context(), [this] { return now_.load(); });
    ASSERT_TRUE(state.ok()) << state.error().to_string();
    state_ = *state;
    auto server = LiveHttpServer::bind(context_, 0);
    ASSERT_TRUE(server.ok()) << server.error().to_string();
    server_ = std::move(*server);
    server_->start(state_, BearerTokenCheck(kTestToken));
    for (int i = 0; i < 4; ++i) threads_.emplace_back([this] { context_.run(); });
  }

  void TearDown() override {
    // The server is null when SetUp stopped early. Otherwise the wait must come before the context
    // is stopped, because the pool threads run the shutdown that fulfils the promise.
    if (server_) {
      std::promise<void> drained;
      server_->shut_down([&drained] { drained.set_value(); });
      drained.get_future().wait();
    }
    work_.reset();
    context_.stop();
    // A std::thread destroyed while joinable ends the process, so the pool is joined here.
    for (std::thread& thread : threads_) thread.join();
  }

  // Records the ledger holds before the state is built.
  virtual void seed(Ledger&) {}
  // The program's venue adapters unless a test scripts its own.
  virtual BrokerContext broker_context() { return make_broker_context(*ledger_); }

  LiveReply get(const std::string& path) { return live_request(port(), "GET", "/api/live/" + path, "", kBearer); }
  LiveReply send(const std::string& method, const std::string& path, const std::string& body = "") {
    return live_request(port(), method, "/api/live/" + path, body, kBearer);
  }
  std::uint16_t port() const { return server_->port(); }

  boost::asio::io_context context_;
  // Keeps run() from returning while no request is pending.
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_ =
      boost::asio::make_work_guard(context_);
  std::vector<std::thread> threads_;
  std::string dir_;
  std::shared_ptr<Ledger> ledger_;
  std::shared_ptr<ServiceState> state_;
  std::unique_ptr<LiveHttpServer> server_;
  // Atomic because server threads may read it while a test stores a new time; otherwise it stands
  // still at one hour.
  std::atomic<std::chrono::steady_clock::time_point> now_{std::chrono::steady_clock::time_point(std::chrono::hours(1))};
};

}  // namespace duru::trader::testing
