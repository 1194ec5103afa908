// Runs a program under test as a child process with chosen arguments, standard input, environment and working
// directory, and captures its standard output, standard error and exit status; plus scratch files and
// directories of the test program's own.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace duru::testing {

struct ProcessResult {
  std::string out;
  std::string err;
  int status = -1;  // the exit status; -1 when the process did not exit normally
};

struct ProcessOptions {
  std::string stdin_text;
  // When set, standard input is this file instead of `stdin_text`.
  std::string stdin_path;
  // Variables set (value) or removed (nullopt) in the child's environment.
  std::map<std::string, std::optional<std::string>> env;
  // Standard output is a pipe whose reading end is already closed.
  bool closed_stdout = false;
  // Where the child runs; empty: this process's working directory.
  std::string working_dir;
};

// A program's arguments and environment made ready before a fork. After a fork in a process with other threads
// the child may only make async-signal-safe calls: an allocation there can wait forever on a lock that another
// thread held at the moment of the fork. So everything is built here, and the child only calls `exec`.
class PreparedExec {
 public:
  // The environment is this process's own with `env` applied: variables set (value) or removed (nullopt).
  PreparedExec(const std::string& program, const std::vector<std::string>& args,
               const std::map<std::string, std::optional<std::string>>& env);
  PreparedExec(const PreparedExec&) = delete;
  PreparedExec& operator=(const PreparedExec&) = delete;

  // Replaces the process with the program; exits with 127 when that fails. Allocates nothing.
  [[noreturn]] void exec() const;

 private:
  std::vector<std::string> strings_;
  std::vector<char*> argv_;
  std::vector<char*> envp_;
};

ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const ProcessOptions& options = {});

// A file in a directory of this process's own, removed with the directory when the test program ends.
std::string temp_file(const std::string& name, const std::string& content);

// A fresh directory (mode 0700) in the same place, named after `name` and a counter.
std::string scratch_dir(const std::string& name);

}  // namespace duru::testing
