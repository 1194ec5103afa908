// Running tolvar_trader as a child process.
#include "main/trader_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <thread>

#include "child_process.hpp"

namespace duru::trader::testing {

// Starts the program with its standard output and error on two pipes and follows it to its exit.
// `ready_line` reads standard output while the child runs, and `wait` polls for the exit and then
// lets `drain` collect the rest of both streams. The two share `out_`, so what was read for the
// ready line is still part of `out()`. The destructor kills and reaps a child whose exit was never
// seen.
TraderProcess::TraderProcess(const std::vector<std::string>& args,
                             const std::map<std::string, std::optional<std::string>>& env,
                             std::optional<unsigned> descriptor_limit) {
  int out[2];
  int err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return;
  const duru::testing::PreparedExec image(TOLVAR_TRADER_PATH, args, env);
  pid_ = fork();
  if (pid_ == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(out[0]);
    close(err[0]);
    close(out[1]);
    close(err[1]);
    if (descriptor_limit) {
      const rlimit limit{*descriptor_limit, *descriptor_limit};
      if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(127);
    }
    image.exec();
  }
  // The parent must drop its write ends, or reading the pipes would never reach an end of output.
  close(out[1]);
  close(err[1]);
  out_fd_ = out[0];
  err_fd_ = err[0];
}

TraderProcess::~TraderProcess() {
  // Once `wait` has reaped the child, its pid may belong to another process, so it must not be
  // signalled any more.
  if (pid_ > 0 && !exited_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (out_fd_ >= 0) close(out_fd_);
  if (err_fd_ >= 0) close(err_fd_);
}

std::optional<std::string> TraderProcess::ready_line(int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  // Looks at what has been read before polling, so a repeated call returns the same line at once.
  while (out_.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd descriptor{out_fd_, POLLIN, 0};
    if (poll(&descriptor, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
    char buffer[4096];
    const ssize_t count = read(out_fd_, buffer, sizeof buffer);
    if (count <= 0) return std::nullopt;
    out_.append(buffer, static_cast<std::size_t>(count));
  }
  return out_.substr(0, out_.find('\n'));
}

int TraderProcess::port_of(const std::string& line) {
  std::smatch match;
  // The whole line must match: DURU_LIVE_READY {"port":8123} gives 8123, while port 0 or any extra
  // text gives -1.
  if (!std::regex_match(line, match, std::regex(R"(DURU_LIVE_READY \{"port":([1-9][0-9]*)\})"))) return -1;
  return std::stoi(match[1]);
}

void TraderProcess::signal(int number) { kill(pid_, number); }

void TraderProcess::drain() {
  for (int* fd : {&out_fd_, &err_fd_}) {
    if (*fd < 0) continue;
    std::string& text = fd == &out_fd_ ? out_ : err_;
    char buffer[4096];
    ssize_t count;
    while ((count = read(*fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(count));
    close(*fd);
    *fd = -1;
  }
}

int TraderProcess::wait(int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  int status = 0;
  while (true) {
    // Asks without blocking, every 20 ms, so that the timeout can be kept. After a timeout
    // `exited_` stays false and the destructor still ends the child.
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) break;
    if (std::chrono::steady_clock::now() > deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  exited_ = true;
  drain();
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::size_t TraderProcess::status_mib(const std::string& field) const {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // `stoul` skips the blanks and stops before the unit: "VmRSS:  20480 kB" gives 20480 / 1024 =
    // 20.
    if (line.starts_with(field)) return std::stoul(line.substr(field.size())) / 1024;
  }
  return 0;
}

}  // namespace duru::trader::testing
