// tolvar_trader as a process: its arguments and token, the ready line, start-up recovery, serving, and the
// shut-down on SIGINT and SIGTERM.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ledger/credential_store.hpp"
#include "ledger/records.hpp"
#include "ledger/test_ledger.hpp"
#include "main/run_program.hpp"
#include "main/trader_process.hpp"
#include "probe_process.hpp"
#include "service/live_client.hpp"

namespace duru::trader::testing {
namespace {

using nlohmann::json;

// Runs tolvar_trader as a real child process and judges it from outside: by exit status, standard
// output and error, HTTP answers, and the files and ledger records it leaves. The fixture gives
// each test a scratch directory, an environment that lets the program start, and the path of a
// data directory that does not exist yet. Refused starts go through `failure`; good ones go
// through `start` and then `stop`, which also check that the output is clean. The last test needs
// no process and checks the error text directly.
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
    // The port was left at zero in `bind`, so the system picked one; it has to be read back from
    // the socket.
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
  }
  ~PortHolder() { release(); }
  void release() {
    if (fd_ >= 0) close(fd_);
    // Marks the socket as closed, so that the destructor after an early `release` does not close a
    // descriptor number that may have been reused by then. `port_` stays readable.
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
    // The program refuses a key directory with any group or other access, and the mode a new
    // directory gets depends on the umask, so it is set outright.
    chmod(keys.c_str(), 0700);
    // The token is 34 bytes long, above the minimum of 32, so the environment passes as it stands
    // and a test changes only what it is about.
    env_ = {{"TOLVAR_MASTER_KEY_FILE", keys + "/master.keys"}, {"DURU_LIVE_TOKEN", kToken}};
    // Only the path is set; the directory is not made, so tests can tell whether the program
    // created it.
    data_ = root_ + "/data";
  }

  // A run that must fail at start-up: its standard error, after checking the exit status and the silence of
  // standard output.
  std::string failure(const std::vector<std::string>& args) {
    TraderProcess process(args, env_);
    // `out()` and `err()` are complete only after `wait` has seen the exit, so it must come before
    // the checks.
    const int status = process.wait();
    EXPECT_EQ(status, 1) << process.err();
    EXPECT_EQ(process.out(), "");
    // No refusal may quote the token, not even one about something else.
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
    // Both signals must lead to an orderly exit: a process killed by the signal would give -1
    // here, not 0.
    EXPECT_EQ(process.wait(), 0) << process.err();
    EXPECT_EQ(process.err(), "");
    // A single line feed means the ready line was all the program ever printed, so nothing was
    // added while serving or shutting down.
    EXPECT_EQ(std::count(process.out().begin(), process.out().end(), '\n'), 1) << process.out();
  }

  // Opens the ledger from the test process itself, also while the program has it open, so records
  // can be planted and read without going through HTTP.
  std::shared_ptr<Ledger> ledger() { return open_test_ledger(data_); }

  std::string root_;
  std::string data_;
  std::map<std::string, std::optional<std::string>> env_;
};

// Each refused start names what to change (the flag or variable and its rule) and creates nothing: not the data
// directory, not its parents.
TEST_F(TraderProcessTest, RefusedStartsSayWhatToDoAndCreateNothing) {
  // Two levels below `data_`, which is missing too. Checking that `data_` does not exist after a
  // refusal therefore covers the parents as well.
  const std::string dir = data_ + "/new/dir";
  const std::string port_rule = "; the port is a number from 0 to 65535 (0: any free port)";
  // Keeps listening for the whole test, so the case that asks for its port finds it taken.
  PortHolder busy;
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::optional<std::string>> env;  // changes to the fixture's environment
    std::string message;                                     // the start of standard error after "Error: "
  };
  const std::vector<Case> cases = {
      {{"--port", "-1", "--data-dir", dir}, {}, "--port \"-1\": invalid digit found in string" + port_rule + "\n"},
      {{"--port", "abc", "--data-dir", dir}, {}, "--port \"abc\": invalid digit found in string" + port_rule + "\n"},
      {{"--port", "+", "--data-dir", dir}, {}, "--port \"+\": invalid digit found in string" + port_rule + "\n"},
      {{"--port", "--data-dir", dir}, {}, "--port \"--data-dir\": invalid digit found in string" + port_rule + "\n"},
      {{"--port", "65536", "--data-dir", dir}, {}, "--port \"65536\": number too large to fit in target type" + port_rule + "\n"},
      {{"--port", "", "--data-dir", dir}, {}, "--port \"\": cannot parse integer from empty string" + port_rule + "\n"},
      {{"--port", "x"}, {}, "--port \"x\": invalid digit found in string" + port_rule + "\n"},
      {{}, {}, "--data-dir required (usage: tolvar_trader --data-dir DIR [--port N])\n"},
      {{"--data-dir"}, {}, "--data-dir required (usage: tolvar_trader --data-dir DIR [--port N])\n"},
      {{"--data-dir=" + dir}, {}, "--data-dir required (usage: tolvar_trader --data-dir DIR [--port N])\n"},
      {{"--data-dir", dir},
       {{"DURU_LIVE_TOKEN", std::nullopt}},
       "internal authentication required: set DURU_LIVE_TOKEN to a secret of at least 32 bytes, for example export "
       "DURU_LIVE_TOKEN=\"$(openssl rand -hex 32)\"\n"},
      {{"--data-dir", dir},
       {{"DURU_LIVE_TOKEN", std::string(31, 'k') + "\xff"}},
       "internal authentication required: DURU_LIVE_TOKEN is not valid UTF-8\n"},
      {{"--data-dir", dir},
       {{"DURU_LIVE_TOKEN", std::string(31, 'k')}},
       "internal authentication token too short: DURU_LIVE_TOKEN holds 31 bytes; at least 32 are required\n"},
      {{"--data-dir", dir},
       {{"DURU_LIVE_TOKEN", ""}},
       "internal authentication token too short: DURU_LIVE_TOKEN holds 0 bytes; at least 32 are required\n"},
      {{"--port", std::to_string(busy.port()), "--data-dir", dir},
       {},
       "cannot listen on 127.0.0.1 port " + std::to_string(busy.port()) + " (--port; 0 picks a free one)\n"},
      // The key file's directory is missing: the refusal names the variable, and the directories made on the way
      // to the lock go again.
      {{"--data-dir", dir},
       {{"TOLVAR_MASTER_KEY_FILE", root_ + "/no-keys/master.keys"}},
       std::string(kCredentialStoreRefusal) + "\n\nCaused by:\n    key file directory " + root_ +
           "/no-keys: No such file or directory\n"},
      {{"--data-dir", dir}, {{"TOLVAR_MASTER_KEY_FILE", ""}}, "TOLVAR_MASTER_KEY_FILE names no file\n"},
  };
  // Each case starts again from this copy; otherwise a token removed or a key path changed by one
  // case would still apply to the next.
  const auto fixture_env = env_;
  for (const Case& c : cases) {
    env_ = fixture_env;
    // A value replaces the variable and `nullopt` removes it in the child, which is how an unset
    // token is told from an empty one.
    for (const auto& [name, value] : c.env) env_[name] = value;
    const std::string err = failure(c.args);
    // `rfind` with position 0 is a test for a prefix. The listed message must open the text, and
    // whatever follows it, such as further causes, is not compared.
    EXPECT_EQ(err.rfind("Error: " + c.message, 0), 0U) << err;
    EXPECT_FALSE(std::filesystem::exists(data_)) << err;
  }

  // --help prints the usage and exits 0, whatever else is given.
  env_ = {{"DURU_LIVE_TOKEN", std::nullopt}};
  // The missing token and the port "abc" would each refuse a normal start, so this passes only if
  // --help is honoured before either is checked.
  TraderProcess help({"--data-dir", dir, "--port", "abc", "--help"}, env_);
  EXPECT_EQ(help.wait(), 0);
  EXPECT_EQ(help.out(), kProgramUsage);
  EXPECT_EQ(help.out().rfind("usage: tolvar_trader --data-dir DIR [--port N]\n", 0), 0U);
  EXPECT_EQ(help.err(), "");
  EXPECT_FALSE(std::filesystem::exists(data_));
}

TEST_F(TraderProcessTest, PortsAndTokensThatStart) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--data-dir", data_}, {"--data-dir", data_, "--port"}, {"--port", "0", "--data-dir", data_},
           {"--port=8080", "--data-dir", data_, "--other"}}) {
    TraderProcess process(args, env_);
    // The forms here differ in how the port is given: left out, without a value at the end, zero,
    // and joined with "=". Each must start on some port, and which one is not checked.
    EXPECT_GT(start(process), 0);
    stop(process);
  }
  for (const std::string prefix : {"+", "0"}) {
    PortHolder free_port;
    free_port.release();
    TraderProcess process({"--port", prefix + std::to_string(free_port.port()), "--data-dir", data_}, env_);
    // A leading plus sign or zero is still a number: for a free port 43210, both "+43210" and
    // "043210" must listen on 43210.
    EXPECT_EQ(start(process), free_port.port());
    stop(process, SIGTERM);
  }
  std::string euros;
  // Eleven euro signs of three bytes each make 33 bytes but only 11 characters, so this token is
  // accepted only if the minimum counts bytes.
  for (int i = 0; i < 11; ++i) euros += "\xE2\x82\xAC";
  for (const std::string& token : {std::string(32, 'k'), euros}) {
    env_["DURU_LIVE_TOKEN"] = token;
    TraderProcess process({"--data-dir", data_}, env_);
    const int port = start(process);
    // Only the ASCII token, exactly at the minimum of 32 bytes, is also tried in a request; the
    // other one just has to let the program start.
    if (token.size() == 32) {
      EXPECT_EQ(live_request(port, "GET", "/api/live/accounts", "", "Bearer " + token).status, 200);
    }
    stop(process);
  }
}

TEST_F(TraderProcessTest, ABusyPortFailsBeforeTheReadyLine) {
  PortHolder busy;
  // `failure` also requires an empty standard output, and that is what shows that no ready line
  // was printed.
  const std::string err = failure({"--port", std::to_string(busy.port()), "--data-dir", data_});
  EXPECT_EQ(err.rfind("Error: ", 0), 0u) << err;
}

TEST_F(TraderProcessTest, TheFirstDataDirectoryCounts) {
  const std::string second = root_ + "/second";
  TraderProcess process({"--data-dir", data_, "--data-dir", second}, env_);
  start(process);
  stop(process);
  EXPECT_TRUE(std::filesystem::exists(data_ + "/ledger.sqlite3"));
  // The later directory must not even be created, let alone used.
  EXPECT_FALSE(std::filesystem::exists(second));
}

// One program per data directory: a second start is refused at once while the first lives, however the first
// later ends.
TEST_F(TraderProcessTest, ASecondProgramOnTheDataDirectoryIsRefused) {
  // Held by pointer so that the first process object can be destroyed in the middle of the test,
  // before the second program starts.
  auto first = std::make_unique<TraderProcess>(std::vector<std::string>{"--data-dir", data_}, env_);
  ASSERT_GT(start(*first), 0);
  const std::string refusal =
      "Error: data directory in use by another tolvar_trader (pid " + std::to_string(first->pid()) + ")\n";
  // The whole text is compared, so the refusal must name the pid of the program that is running,
  // not that of the one refused.
  EXPECT_EQ(failure({"--data-dir", data_}), refusal);
  // The same directory by another name is the same directory.
  EXPECT_EQ(failure({"--data-dir", data_ + "/../data/"}), refusal);
  // The probe writes the ledger too.
  const ProbeResult probe = run_probe({"ledger", "open", "--data-dir", data_}, env_);
  // The probe reports the same refusal, with a small "error:" in front where the program writes
  // "Error:".
  EXPECT_EQ(probe.status, 1);
  EXPECT_EQ(probe.err, "error: data directory in use by another tolvar_trader (pid " + std::to_string(first->pid()) +
                           ")\n");

  // Nothing beside the ledger holds the lock: with every other file of the directory deleted by hand, a second
  // program is still refused.
  for (const auto& entry : std::filesystem::directory_iterator(data_)) {
    // The prefix test spares the ledger and its companions, such as ledger.sqlite3-wal, and
    // removes everything else.
    if (entry.path().filename().string().rfind("ledger.sqlite3", 0) != 0) std::filesystem::remove_all(entry.path());
  }
  EXPECT_EQ(failure({"--data-dir", data_}), refusal);

  // SIGKILL leaves the program no chance to tidy up, so the start below succeeds only if the lock
  // ends with its process.
  first->signal(SIGKILL);
  // -1 because the process was ended by a signal and has no exit status of its own.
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
    // The inner scope lets go of the test's ledger handle before the program starts.
    auto seeded = ledger();
    const json paused = {{"id", "p"}, {"status", "paused"}, {"next_poll_ms", kLater}};
    ASSERT_TRUE(put_record(*seeded, "instances", "p", paused).ok());
  }
  // The second round starts on what the first one left behind, so recovery also meets records that
  // are already parked.
  for (int signal_number : {SIGINT, SIGTERM}) {
    TraderProcess process({"--data-dir", data_}, env_);
    const int port = start(process);
    auto shared = ledger();
    auto parked = get_record(*shared, "instances", "p");
    ASSERT_TRUE(parked.ok() && parked->has_value());
    // Start-up parks even a paused instance, unlike the shut-down checked further down, which
    // leaves a paused one alone.
    EXPECT_EQ((**parked)["status"], "recovery_required");
    EXPECT_EQ((**parked)["error"], "restart requires reconciliation and manual resume");

    // Instances that became active while the program ran are parked on the way out, and nothing else.
    const json running = {{"id", "r"}, {"status", "running"}, {"n", 1}, {"next_poll_ms", kLater}};
    const json paused = {{"id", "t"}, {"status", "paused"}, {"next_poll_ms", kLater}};
    // Written straight to the ledger behind the running program, so the shut-down has to find
    // these records there. The second round overwrites the ones parked by the first.
    ASSERT_TRUE(put_record(*shared, "instances", "r", running).ok());
    const json starting = {{"id", "s"}, {"status", "starting"}, {"next_poll_ms", kLater}};
    ASSERT_TRUE(put_record(*shared, "instances", "s", starting).ok());
    ASSERT_TRUE(put_record(*shared, "instances", "t", paused).ok());
    const auto instances = live_request(port, "GET", "/api/live/instances", "", "Bearer " + kToken);
    // The four are p, r, s and t. The count is the same in both rounds, since the second writes
    // the same ids again.
    EXPECT_EQ(json::parse(instances.body)["instances"].size(), 4u);
    stop(process, signal_number);
    json parked_running = running;
    parked_running["status"] = "recovery_required";
    // The whole record is compared: shut-down changes the status and nothing else, so n and the
    // poll time survive and no error field is added.
    EXPECT_EQ(*get_record(*shared, "instances", "r"), parked_running);
    json parked_starting = starting;
    parked_starting["status"] = "recovery_required";
    EXPECT_EQ(*get_record(*shared, "instances", "s"), parked_starting);
    // Checks the other side of the rule: a paused instance is not active and must come through the
    // shut-down unchanged.
    EXPECT_EQ(*get_record(*shared, "instances", "t"), paused);
  }
}

TEST_F(TraderProcessTest, TheTokenIsWrittenNowhere) {
  TraderProcess process({"--data-dir", data_}, env_);
  const int port = start(process);
  // Creates an account with the right token, so that a request that writes to the data directory
  // is part of what is searched.
  live_request(port, "POST", "/api/live/accounts", R"({"name":"a","exchange":"okx","environment":"offline"})",
               "Bearer " + kToken);
  // A wrong token that contains the right one: if the program noted the refused header anywhere,
  // the search below would find it.
  live_request(port, "GET", "/api/live/status", "", "Bearer " + kToken + "x");
  stop(process);
  EXPECT_EQ(process.out().find(kToken), std::string::npos);
  // Walks the whole scratch directory, keys included, and only after the exit, when everything the
  // program writes is on disk. `stop` has already required an empty standard error.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root_)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream file(entry.path(), std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content.find(kToken), std::string::npos) << entry.path();
  }
}

// Another user's id, for the owner checks; only root can hand a file to it.
constexpr uid_t kOtherUser = 4242;

TEST_F(TraderProcessTest, ALaxDataDirectoryOrLedgerFileIsRefused) {
  struct Case {
    const char* name;
    mode_t dir_mode;
    // When empty, no ledger file is made and the directory alone is at fault.
    std::optional<mode_t> ledger_mode;
    std::string message;
  };
  const std::string ledger_file = data_ + "/ledger.sqlite3";
  const std::vector<Case> cases = {
      {"world-writable", 0777, std::nullopt, "data directory " + data_ + " has mode 0777; it must not be writable by group or others"},
      {"group-writable", 0770, std::nullopt, "data directory " + data_ + " has mode 0770; it must not be writable by group or others"},
      {"ledger for all", 0700, 0666, "ledger file " + ledger_file + " has mode 0666; it must allow no group or other access"},
      {"ledger for the group", 0700, 0640, "ledger file " + ledger_file + " has mode 0640; it must allow no group or other access"},
  };
  for (const Case& c : cases) {
    // Each case builds the directory anew, so a mode or file from the case before cannot cause the
    // refusal.
    std::filesystem::remove_all(data_);
    std::filesystem::create_directory(data_);
    // `chmod` sets the exact mode, whereas a mode given at creation would be cut down by the
    // umask.
    chmod(data_.c_str(), c.dir_mode);
    if (c.ledger_mode) {
      std::ofstream(ledger_file).close();
      chmod(ledger_file.c_str(), *c.ledger_mode);
    }
    EXPECT_EQ(failure({"--data-dir", data_}), "Error: " + c.message + "\n") << c.name;
  }
  // Giving a directory away takes root, so the owner check is tried only then.
  if (geteuid() == 0) {
    std::filesystem::remove_all(data_);
    std::filesystem::create_directory(data_);
    chmod(data_.c_str(), 0700);
    ASSERT_EQ(chown(data_.c_str(), kOtherUser, kOtherUser), 0);
    EXPECT_EQ(failure({"--data-dir", data_}), "Error: data directory " + data_ + " belongs to uid 4242, not to the " +
                                                  "user running the program (uid 0)\n");
  }
}

TEST_F(TraderProcessTest, WhatTheProgramCreatesIsPrivate) {
  TraderProcess process({"--data-dir", data_}, env_);
  start(process);
  // The WAL and shared-memory files exist while the ledger is open.
  for (const std::string name : {"", "/ledger.sqlite3", "/ledger.sqlite3-wal", "/ledger.sqlite3-shm"}) {
    // The directory did not exist before the start, so the modes read here are the ones the
    // program chose itself.
    struct stat st {};
    ASSERT_EQ(stat((data_ + name).c_str(), &st), 0) << name;
    // The mask drops the file type bits. The empty name stands for the data directory, which needs
    // the execute bit to be entered: 0700 against 0600 for the files.
    EXPECT_EQ(st.st_mode & 0777, name.empty() ? 0700U : 0600U) << name;
  }
  stop(process);
  // A directory others may read but not write is the user's choice.
  chmod(data_.c_str(), 0755);
  TraderProcess again({"--data-dir", data_}, env_);
  start(again);
  stop(again);
}

TEST_F(TraderProcessTest, EachKeyFileProblemSaysWhichItIs) {
  const std::string keys = root_ + "/keys";
  const std::string key_file = keys + "/master.keys";
  // The fixed part of each message; a case adds only the cause that must follow it.
  const std::string refusal = "Error: " + std::string(kCredentialStoreRefusal) + "\n\nCaused by:\n    ";
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string cause;
  };
  const auto key_file_with_mode = [&](mode_t mode) {
    // Creates the file, or empties one that exists; the mode is set afterwards so that the umask
    // has no say in it.
    std::ofstream(key_file) << "";
    chmod(key_file.c_str(), mode);
  };
  std::vector<Case> cases = {
      {"a directory", [&] { std::filesystem::create_directory(key_file); }, "key file " + key_file + " is not a regular file"},
      {"a link",
       [&] {
         key_file_with_mode(0600);
         // The link leads to a regular file with mode 0600, so nothing but the link itself can be
         // the reason for the refusal.
         std::filesystem::rename(key_file, keys + "/real.keys");
         std::filesystem::create_symlink(keys + "/real.keys", key_file);
       },
       "key file " + key_file + " is a symbolic link; it must be a regular file"},
      {"mode too open", [&] { key_file_with_mode(0644); },
       "key file " + key_file + " has mode 0644; it must allow no group or other access"},
      {"directory too open", [&] { chmod(keys.c_str(), 0750); },
       "key file directory " + keys + " has mode 0750; it must allow no group or other access"},
      {"too large",
       [&] {
         key_file_with_mode(0600);
         // One byte over the limit: 1 << 20 is 1048576. Reopening an existing file keeps its mode,
         // so the size is the only problem.
         std::ofstream(key_file) << std::string((1 << 20) + 1, 'k');
       },
       "key file " + key_file + " is too large: over 1048576 bytes"},
      {"inside the data directory",
       [&] {
         std::filesystem::create_directories(data_ + "/keys");
         // Both directories get a mode that passes, which leaves the location as the only thing to
         // refuse.
         chmod(data_.c_str(), 0700);
         chmod((data_ + "/keys").c_str(), 0700);
         env_["TOLVAR_MASTER_KEY_FILE"] = data_ + "/keys/master.keys";
       },
       "key file " + data_ + "/keys/master.keys lies inside the data directory "},
  };
  // Root can give a file to another user but is not stopped by mode 0, while for an ordinary user
  // it is the other way round. Each kind of run therefore gets the case it can produce.
  if (geteuid() == 0) {
    cases.push_back({"another user's", [&] {
                       key_file_with_mode(0600);
                       ASSERT_EQ(chown(key_file.c_str(), kOtherUser, kOtherUser), 0);
                     },
                     "key file " + key_file + " belongs to uid 4242, not to the user running the program (uid 0)"});
  } else {
    cases.push_back({"unreadable", [&] { key_file_with_mode(0); }, "key file " + key_file + ": Permission denied"});
  }
  for (const Case& c : cases) {
    std::filesystem::remove_all(keys);
    std::filesystem::remove_all(data_);
    std::filesystem::create_directory(keys);
    chmod(keys.c_str(), 0700);
    // Undoes the path set by the case inside the data directory. This has to come before
    // `arrange`, which may change it again.
    env_["TOLVAR_MASTER_KEY_FILE"] = key_file;
    c.arrange();
    const std::string err = failure({"--data-dir", data_});
    EXPECT_EQ(err.rfind(refusal + c.cause, 0), 0U) << c.name << ": " << err;
    // Four line feeds are the refusal, the blank line, "Caused by:" and one cause; a fifth would
    // mean a second cause or stray output.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 4) << c.name << ": " << err;
  }
}

TEST(ProgramErrorTextTest, CausesFollowABlankLine) {
  EXPECT_EQ(program_error_text(EngineError("plain")), "Error: plain\n");
  // Each `with_context` wraps the error so far, so the context added last is printed first and the
  // root cause comes at the end.
  const EngineError chained = EngineError("root").with_context("middle").with_context("top");
  EXPECT_EQ(program_error_text(chained), "Error: top\n\nCaused by:\n    middle\n    root\n");
}

}  // namespace
}  // namespace duru::trader::testing
