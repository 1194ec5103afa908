// tolvar_trader as a child process: started with arguments and environment, its ready line read, signalled,
// and its exit status and standard error collected.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace duru::trader::testing {

class TraderProcess {
 public:
  // Variables set (value) or removed (nullopt) in the child's environment; `descriptor_limit`, when set, is the
  // child's limit on open descriptors (soft and hard).
  TraderProcess(const std::vector<std::string>& args, const std::map<std::string, std::optional<std::string>>& env,
                std::optional<unsigned> descriptor_limit = std::nullopt);
  ~TraderProcess();
  TraderProcess(const TraderProcess&) = delete;
  TraderProcess& operator=(const TraderProcess&) = delete;

  // The first line of standard output (without its line feed), or none when the output ended first or nothing
  // came within the time.
  std::optional<std::string> ready_line(int timeout_ms = 60000);
  // The port of a ready line.
  static int port_of(const std::string& ready_line);
  void signal(int number);
  pid_t pid() const { return pid_; }
  // The child's resident memory now, and the most it has had, in MiB (0 when /proc does not tell).
  std::size_t resident_mib() const { return status_mib("VmRSS:"); }
  std::size_t peak_resident_mib() const { return status_mib("VmHWM:"); }
  // Waits for the exit; the status, or -1 when it ended otherwise or did not end in time.
  int wait(int timeout_ms = 60000);
  // Everything written to standard output and standard error (read once the process has ended).
  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }

 private:
  void drain();
  // A field of the child's /proc status given in kB, in MiB.
  std::size_t status_mib(const std::string& field) const;
  pid_t pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  std::string out_;
  std::string err_;
  bool exited_ = false;
};

}  // namespace duru::trader::testing
