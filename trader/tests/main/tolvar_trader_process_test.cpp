// tolvar_trader as a process: its arguments and token, the ready line, start-up recovery, serving, and the
// shut-down on SIGINT and SIGTERM.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ledger/records.hpp"
#include "ledger/test_ledger.hpp"
#include "main/run_program.hpp"
#include "main/trader_process.hpp"
#include "probe_process.hpp"
#include "service/live_client.hpp"

namespace duru::trader::testing {
namespace {

using nlohmann::json;

const std::string kToken = "process-token-0123456789abcdef-XYZ";

// A listening socket on 127.0.0.1 and a port the system chose; closed when destroyed.
class PortHolder {
 public:
  PortHolder() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(fd_, 1);
    socklen_t size = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
  }
  ~PortHolder() { release(); }
  void release() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

class TraderProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = scratch_dir("trader-process");
    const std::string keys = root_ + "/keys";
    std::filesystem::create_directory(keys);
    chmod(keys.c_str(), 0700);
    env_ = {{"TOLVAR_MASTER_KEY_FILE", keys + "/master.keys"}, {"DURU_LIVE_TOKEN", kToken}};
    data_ = root_ + "/data";
  }

  // A run that must fail at start-up: its standard error, after checking the exit status and the silence of
  // standard output.
  std::string failure(const std::vector<std::string>& args) {
    TraderProcess process(args, env_);
    const int status = process.wait();
    EXPECT_EQ(status, 1) << process.err();
    EXPECT_EQ(process.out(), "");
    EXPECT_EQ(process.err().find(kToken), std::string::npos);
    return process.err();
  }

  // Starts the program, checks its ready line and returns the port (or -1).
  int start(TraderProcess& process) {
    const auto line = process.ready_line();
    EXPECT_TRUE(line.has_value()) << process.err();
    return line ? TraderProcess::port_of(*line) : -1;
  }

  void stop(TraderProcess& process, int signal_number = SIGINT) {
    process.signal(signal_number);
    EXPECT_EQ(process.wait(), 0) << process.err();
    EXPECT_EQ(process.err(), "");
    EXPECT_EQ(std::count(process.out().begin(), process.out().end(), '\n'), 1) << process.out();
  }

  std::shared_ptr<Ledger> ledger() { return open_test_ledger(data_); }

  std::string root_;
  std::string data_;
  std::map<std::string, std::optional<std::string>> env_;
};

TEST_F(TraderProcessTest, StartUpFailuresInTheirOrder) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"--port", "-1", "--data-dir", "D"}, "invalid digit found in string"},
      {{"--port", "abc", "--data-dir", "D"}, "invalid digit found in string"},
      {{"--port", "+", "--data-dir", "D"}, "invalid digit found in string"},
      {{"--port", "--data-dir", "D"}, "invalid digit found in string"},
      {{"--port", "65536", "--data-dir", "D"}, "number too large to fit in target type"},
      {{"--port", "", "--data-dir", "D"}, "cannot parse integer from empty string"},
      {{"--port", "x"}, "invalid digit found in string"},
      {{}, "--data-dir required"},
      {{"--data-dir"}, "--data-dir required"},
      {{"--data-dir=D"}, "--data-dir required"},
  };
  for (const Case& c : cases) EXPECT_EQ(failure(c.args), "Error: " + c.message + "\n");

  struct TokenCase {
    std::optional<std::string> token;
    std::string message;
  };
  const std::vector<TokenCase> tokens = {
      {std::nullopt, "internal authentication required"},
      {std::string(31, 'k'), "internal authentication token too short"},
      {std::string(31, 'k') + "\xff", "internal authentication required"},
      {"", "internal authentication token too short"},
  };
  for (const TokenCase& c : tokens) {
    env_["DURU_LIVE_TOKEN"] = c.token;
    EXPECT_EQ(failure({"--data-dir", data_}), "Error: " + c.message + "\n");
  }
}

TEST_F(TraderProcessTest, PortsAndTokensThatStart) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--data-dir", data_}, {"--data-dir", data_, "--port"}, {"--port", "0", "--data-dir", data_},
           {"--port=8080", "--data-dir", data_, "--other"}}) {
    TraderProcess process(args, env_);
    EXPECT_GT(start(process), 0);
    stop(process);
  }
  for (const std::string prefix : {"+", "0"}) {
    PortHolder free_port;
    free_port.release();
    TraderProcess process({"--port", prefix + std::to_string(free_port.port()), "--data-dir", data_}, env_);
    EXPECT_EQ(start(process), free_port.port());
    stop(process, SIGTERM);
  }
  std::string euros;
  for (int i = 0; i < 11; ++i) euros += "\xE2\x82\xAC";
  for (const std::string& token : {std::string(32, 'k'), euros}) {
    env_["DURU_LIVE_TOKEN"] = token;
    TraderProcess process({"--data-dir", data_}, env_);
    const int port = start(process);
    if (token.size() == 32) {
      EXPECT_EQ(live_request(port, "GET", "/api/live/accounts", "", "Bearer " + token).status, 200);
    }
    stop(process);
  }
}

TEST_F(TraderProcessTest, ABusyPortFailsBeforeTheReadyLine) {
  PortHolder busy;
  const std::string err = failure({"--port", std::to_string(busy.port()), "--data-dir", data_});
  EXPECT_EQ(err.rfind("Error: ", 0), 0u) << err;
}

TEST_F(TraderProcessTest, TheFirstDataDirectoryCounts) {
  const std::string second = root_ + "/second";
  TraderProcess process({"--data-dir", data_, "--data-dir", second}, env_);
  start(process);
  stop(process);
  EXPECT_TRUE(std::filesystem::exists(data_ + "/ledger.sqlite3"));
  EXPECT_FALSE(std::filesystem::exists(second));
}

// One program per data directory: a second start is refused at once while the first lives, however the first
// later ends.
TEST_F(TraderProcessTest, ASecondProgramOnTheDataDirectoryIsRefused) {
  auto first = std::make_unique<TraderProcess>(std::vector<std::string>{"--data-dir", data_}, env_);
  ASSERT_GT(start(*first), 0);
  const std::string refusal =
      "Error: data directory in use by another tolvar_trader (pid " + std::to_string(first->pid()) + ")\n";
  EXPECT_EQ(failure({"--data-dir", data_}), refusal);
  // The same directory by another name is the same directory.
  EXPECT_EQ(failure({"--data-dir", data_ + "/../data/"}), refusal);
  // The probe writes the ledger too.
  const ProbeResult probe = run_probe({"ledger", "open", "--data-dir", data_}, env_);
  EXPECT_EQ(probe.status, 1);
  EXPECT_EQ(probe.err, "error: data directory in use by another tolvar_trader (pid " + std::to_string(first->pid()) +
                           ")\n");

  first->signal(SIGKILL);
  EXPECT_EQ(first->wait(), -1);
  first.reset();
  TraderProcess second({"--data-dir", data_}, env_);
  EXPECT_GT(start(second), 0);
  stop(second);
}

TEST_F(TraderProcessTest, RecoversAtStartAndMarksActiveInstancesAtShutDown) {
  // The scheduler runs from the start: every record here waits for a poll far ahead, so that what is checked is
  // the recovery and the shut-down alone.
  const std::int64_t kLater = 4'102'444'800'000;
  {
    auto seeded = ledger();
    const json paused = {{"id", "p"}, {"status", "paused"}, {"next_poll_ms", kLater}};
    ASSERT_TRUE(put_record(*seeded, "instances", "p", paused).ok());
  }
  for (int signal_number : {SIGINT, SIGTERM}) {
    TraderProcess process({"--data-dir", data_}, env_);
    const int port = start(process);
    auto shared = ledger();
    auto parked = get_record(*shared, "instances", "p");
    ASSERT_TRUE(parked.ok() && parked->has_value());
    EXPECT_EQ((**parked)["status"], "recovery_required");
    EXPECT_EQ((**parked)["error"], "restart requires reconciliation and manual resume");

    // Instances that became active while the program ran are parked on the way out, and nothing else.
    const json running = {{"id", "r"}, {"status", "running"}, {"n", 1}, {"next_poll_ms", kLater}};
    const json paused = {{"id", "t"}, {"status", "paused"}, {"next_poll_ms", kLater}};
    ASSERT_TRUE(put_record(*shared, "instances", "r", running).ok());
    const json starting = {{"id", "s"}, {"status", "starting"}, {"next_poll_ms", kLater}};
    ASSERT_TRUE(put_record(*shared, "instances", "s", starting).ok());
    ASSERT_TRUE(put_record(*shared, "instances", "t", paused).ok());
    const auto instances = live_request(port, "GET", "/api/live/instances", "", "Bearer " + kToken);
    EXPECT_EQ(json::parse(instances.body)["instances"].size(), 4u);
    stop(process, signal_number);
    json parked_running = running;
    parked_running["status"] = "recovery_required";
    EXPECT_EQ(*get_record(*shared, "instances", "r"), parked_running);
    json parked_starting = starting;
    parked_starting["status"] = "recovery_required";
    EXPECT_EQ(*get_record(*shared, "instances", "s"), parked_starting);
    EXPECT_EQ(*get_record(*shared, "instances", "t"), paused);
  }
}

TEST_F(TraderProcessTest, TheTokenIsWrittenNowhere) {
  TraderProcess process({"--data-dir", data_}, env_);
  const int port = start(process);
  live_request(port, "POST", "/api/live/accounts", R"({"name":"a","exchange":"okx","environment":"offline"})",
               "Bearer " + kToken);
  live_request(port, "GET", "/api/live/status", "", "Bearer " + kToken + "x");
  stop(process);
  EXPECT_EQ(process.out().find(kToken), std::string::npos);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root_)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream file(entry.path(), std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content.find(kToken), std::string::npos) << entry.path();
  }
}

TEST(ProgramErrorTextTest, CausesFollowABlankLine) {
  EXPECT_EQ(program_error_text(EngineError("plain")), "Error: plain\n");
  const EngineError chained = EngineError("root").with_context("middle").with_context("top");
  EXPECT_EQ(program_error_text(chained), "Error: top\n\nCaused by:\n    middle\n    root\n");
}

}  // namespace
}  // namespace duru::trader::testing
