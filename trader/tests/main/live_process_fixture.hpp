// tolvar_trader started by a test over a fresh data directory, with a token, and reached over loopback.
#pragma once

#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "ledger/test_ledger.hpp"
#include "main/raw_socket.hpp"
#include "main/trader_process.hpp"

namespace duru::trader::testing {

class LiveProcessFixture : public ::testing::Test {
 protected:
  static constexpr const char* kToken = "live-process-token-0123456789abcdef";

  void SetUp() override {
    root_ = scratch_dir("live-process");
    const std::string keys = root_ + "/keys";
    std::filesystem::create_directory(keys);
    chmod(keys.c_str(), 0700);
    env_ = {{"TOLVAR_MASTER_KEY_FILE", keys + "/master.keys"}, {"DURU_LIVE_TOKEN", kToken}};
    data_ = root_ + "/data";
  }

  // Starts the program (with a descriptor limit when given) and returns its port, or -1.
  int start(std::optional<unsigned> descriptor_limit = std::nullopt) {
    process_ = std::make_unique<TraderProcess>(std::vector<std::string>{"--data-dir", data_}, env_, descriptor_limit);
    const auto line = process_->ready_line();
    EXPECT_TRUE(line.has_value()) << process_->err();
    return line ? TraderProcess::port_of(*line) : -1;
  }

  // Ends the program with Ctrl-C and checks that it ended well.
  void stop() {
    process_->signal(SIGINT);
    EXPECT_EQ(process_->wait(), 0) << process_->err();
  }

  // The head of a request with the token and the header lines `more`, blank line included; `close` asks for the
  // connection to close after the answer.
  static std::string head(const std::string& request_line, const std::string& more = "", bool close = false) {
    return request_line + "\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + kToken + "\r\n" + more +
           (close ? "Connection: close\r\n" : "") + "\r\n";
  }

  // A status request with the token on a new connection: the answer's status (0: none within a minute).
  static int status(int port) {
    RawSocket client(port);
    client.send(head("GET /api/live/status HTTP/1.1", "", true));
    return http_status_of(client.receive_until_closed(60'000).bytes);
  }

  std::string root_;
  std::string data_;
  std::map<std::string, std::optional<std::string>> env_;
  std::unique_ptr<TraderProcess> process_;
};

}  // namespace duru::trader::testing
