// Runs tolvar_charter as a child process with chosen arguments, standard input and environment, and captures
// its standard output, standard error and exit status.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace duru::charter::testing {

struct ProcessResult {
  std::string out;
  std::string err;
  int status = -1;  // the exit status; -1 when the process did not exit normally
};

struct ProcessOptions {
  std::string stdin_text;
  // Variables set (value) or removed (nullopt) in the child's environment.
  std::map<std::string, std::optional<std::string>> env;
  // Standard output is a pipe whose reading end is already closed.
  bool closed_stdout = false;
};

ProcessResult run_charter_process(const std::vector<std::string>& args, const ProcessOptions& options = {});

// A file in a directory of this process's own, removed with the directory when the test program ends.
std::string temp_file(const std::string& name, const std::string& content);

}  // namespace duru::charter::testing
