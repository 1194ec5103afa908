// tolvar_trader's connections under a local process without the token: floods of idle and slow connections under
// a low descriptor limit, descriptors running out, and kept-alive connections left idle.
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "main/live_process_fixture.hpp"

namespace duru::trader::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Seconds of processor time the process has used so far.
double cpu_seconds(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  // After the name: state is the first field, user time the twelfth, system time the thirteenth.
  for (int i = 1; i <= 13 && fields >> field; ++i) {
    if (i >= 12) ticks += std::stod(field);
  }
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::size_t open_descriptors(pid_t pid) {
  const auto fds = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd");
  return static_cast<std::size_t>(std::distance(begin(fds), end(fds)));
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

using LiveConnectionsProcessTest = LiveProcessFixture;
using LiveConnectionsProcessLongTest = LiveProcessFixture;

// Lets this process hold `wanted` descriptors; false when its hard limit is lower.
bool allow_descriptors(rlim_t wanted) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  if (limit.rlim_cur >= wanted) return true;
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < wanted) return false;
  limit.rlim_cur = wanted;
  return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

TEST_F(LiveConnectionsProcessTest, FloodsOfIdleAndSlowClientsLeaveRoomForTheToken) {
  if (!allow_descriptors(4096)) GTEST_SKIP() << "this process cannot hold the flood's descriptors";
  const int port = start(1024u);

  // 1,200 connections that say nothing, then 350 that send half a request head, under a limit of 1,024.
  std::vector<RawSocket> flood;
  flood.reserve(1550);
  for (int i = 0; i < 1200; ++i) {
    flood.emplace_back(port);
    ASSERT_TRUE(flood.back().connected()) << i;
  }
  for (int i = 0; i < 350; ++i) {
    flood.emplace_back(port);
    ASSERT_TRUE(flood.back().connected()) << i;
    flood.back().send("GET /api/live/status HTTP/1.1\r\nHost: 127.0.0.1\r\n");
  }
  // One with the token whose body comes too slowly.
  flood.emplace_back(port);
  flood.back().send(head("POST /api/live/confirm HTTP/1.1", "Content-Length: 100\r\n") + "{");
  const Clock::time_point flooded = Clock::now();
  const double cpu_at_flood = cpu_seconds(process_->pid());

  // A client with the token is served at once, long before any of the flood times out.
  EXPECT_EQ(status(port), 200);
  const double waited = seconds_since(flooded);
  EXPECT_LT(waited, 5.0);
  RecordProperty("status_under_flood_ms", static_cast<int>(waited * 1000));

  // Every connection of the flood is closed within its time-outs (10 s; the bound here is generous), also those
  // that keep sending one more header line every second.
  std::vector<bool> closed(flood.size(), false);
  std::size_t open = flood.size();
  while (open > 0 && seconds_since(flooded) < 40.0) {
    for (std::size_t i = 0; i < flood.size(); ++i) {
      if (closed[i]) continue;
      if (i >= 1200 && i < 1550) flood[i].send("X-Drip: 1\r\n");
      if (flood[i].closed_by_server(0)) {
        closed[i] = true;
        --open;
      }
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  EXPECT_EQ(open, 0u);
  const double elapsed = seconds_since(flooded);
  RecordProperty("flood_closed_s", static_cast<int>(elapsed));
  // No spinning meanwhile: the processor time used is a small part of the time gone by.
  EXPECT_LT(cpu_seconds(process_->pid()) - cpu_at_flood, elapsed / 2);

  EXPECT_EQ(status(port), 200);
  stop();
}

TEST_F(LiveConnectionsProcessTest, AtTheCapAHalfHeadFloodGivesWayToTheTokenHolder) {
  if (!allow_descriptors(4096)) GTEST_SKIP() << "this process cannot hold the flood's descriptors";
  const int port = start(1024u);  // 672 connections at most

  // 800 clients without the token, each sending half a request line and connecting again once closed.
  std::atomic<bool> flooding{true};
  std::thread flood([port, &flooding] {
    std::vector<std::optional<RawSocket>> clients(800);
    while (flooding) {
      for (std::optional<RawSocket>& client : clients) {
        if (client && !client->closed_by_server(0)) continue;
        client.emplace(port);
        client->send("GET /api/li");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  std::this_thread::sleep_for(std::chrono::seconds(1));

  // The token holder's new connections are served meanwhile.
  int answered = 0;
  for (int i = 0; i < 100; ++i) answered += status(port) == 200 ? 1 : 0;
  flooding = false;
  flood.join();
  RecordProperty("token_holder_answered_of_100", answered);
  EXPECT_GE(answered, 95);
  stop();
}

TEST_F(LiveConnectionsProcessTest, TokenlessHeadsHoldLittleMemoryAndGiveItBack) {
  if (!allow_descriptors(4096)) GTEST_SKIP() << "this process cannot hold the flood's descriptors";
  // The sanitizer's quarantine keeps freed memory aside by design; what is measured is what the program holds.
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  env_["ASAN_OPTIONS"] = std::string(sanitizer == nullptr ? "" : sanitizer) + ":quarantine_size_mb=1";
  const int port = start(4096u);  // 2,976 connections at most: the flood is held in full
  ASSERT_EQ(status(port), 200);
  const std::size_t at_start = process_->resident_mib();

  // 2,000 connections without the token, each sending a 58 KB head and keeping its connection.
  const std::string big_head =
      "GET /api/live/status HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: " + std::string(58'000, 'a') + "\r\n\r\n";
  auto flood = [&big_head, port] {
    std::vector<RawSocket> clients;
    clients.reserve(2000);
    for (int i = 0; i < 2000; ++i) {
      clients.emplace_back(port);
      ASSERT_TRUE(clients.back().connected()) << i;
      clients.back().send(big_head);
    }
    for (RawSocket& client : clients) EXPECT_EQ(http_status_of(client.receive_answer(60'000)), 431);
  };
  flood();
  EXPECT_EQ(status(port), 200);
  const std::size_t first_peak = process_->peak_resident_mib();
  // What the first flood held was given back: the second one, as large, takes the same memory again.
  flood();
  EXPECT_EQ(status(port), 200);
  const std::size_t second_peak = process_->peak_resident_mib();
  RecordProperty("resident_at_start_mib", static_cast<int>(at_start));
  RecordProperty("first_peak_mib", static_cast<int>(first_peak));
  RecordProperty("second_peak_mib", static_cast<int>(second_peak));
  RecordProperty("resident_after_mib", static_cast<int>(process_->resident_mib()));
  EXPECT_LT(first_peak, at_start + 60);
  // A program that kept the first flood's memory would grow by as much again.
  EXPECT_LT(second_peak, first_peak + (first_peak - at_start) / 2);
  stop();
}

TEST_F(LiveConnectionsProcessTest, AcceptBacksOffWhenDescriptorsRunOut) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers' own checks open a pipe now and then: a sanitized program that runs out of descriptors stops
  // in them, so this runs in optimised builds only.
  GTEST_SKIP() << "needs a build without the sanitizers";
#endif
  const int port = start();
  std::vector<RawSocket> idle;
  for (int i = 0; i < 16; ++i) idle.emplace_back(port);
  // Served once it is accepted: every idle connection is in the process by then.
  ASSERT_EQ(status(port), 200);

  // The process's limit drops to what it holds: the next accept fails for want of a descriptor.
  const pid_t pid = process_->pid();
  rlimit old_limit{};
  ASSERT_EQ(prlimit(pid, RLIMIT_NOFILE, nullptr, &old_limit), 0);
  const rlimit lowered{open_descriptors(pid), old_limit.rlim_max};
  ASSERT_EQ(prlimit(pid, RLIMIT_NOFILE, &lowered, nullptr), 0);
  for (int i = 0; i < 4; ++i) idle.emplace_back(port);
  const Clock::time_point start_of_wait = Clock::now();
  const double cpu_before = cpu_seconds(pid);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  // Waiting, not spinning.
  EXPECT_LT(cpu_seconds(pid) - cpu_before, seconds_since(start_of_wait) / 2);
  // Idle connections give way to those waiting to be accepted: a client with the token is served.
  EXPECT_EQ(status(port), 200);
  std::size_t closed = 0;
  for (RawSocket& socket : idle) closed += socket.closed_by_server(0) ? 1 : 0;
  EXPECT_GT(closed, 0u);

  ASSERT_EQ(prlimit(pid, RLIMIT_NOFILE, &old_limit, nullptr), 0);
  stop();
}

TEST_F(LiveConnectionsProcessLongTest, AKeptAliveConnectionIsClosedAfterItsIdleTimeOut) {
  const int port = start();
  RawSocket kept(port);
  RawSocket used(port);
  for (RawSocket* client : {&kept, &used}) {
    client->send(head("GET /api/live/status HTTP/1.1"));
    EXPECT_EQ(http_status_of(client->receive_answer(60'000)), 200);
  }
  // Well past the head's deadline, an idle kept-alive connection is still open and still serves.
  EXPECT_FALSE(kept.closed_by_server(30'000));
  used.send(head("GET /api/live/status HTTP/1.1"));
  EXPECT_EQ(http_status_of(used.receive_answer(60'000)), 200);
  // Its idle time-out (60 s) ends it; the bound here is generous.
  const Clock::time_point idle_since = Clock::now();
  EXPECT_TRUE(kept.closed_by_server(75'000));
  RecordProperty("kept_alive_closed_after_s", static_cast<int>(30 + seconds_since(idle_since)));
  EXPECT_TRUE(used.closed_by_server(75'000));
  stop();
}

}  // namespace
}  // namespace duru::trader::testing
