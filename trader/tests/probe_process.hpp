// Runs tolvar_probe as a child process and captures its output, plus a scratch directory for the tests.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace duru::trader::testing {

struct ProbeResult {
  std::string out;  // standard output without its final line feed
  std::string err;
  int status = -1;  // the exit status; -1 when the process did not exit normally
};

// Variables set (value) or removed (nullopt) in the child's environment.
using Environment = std::map<std::string, std::optional<std::string>>;

ProbeResult run_probe(const std::vector<std::string>& args, const Environment& env = {},
                      const std::string& working_dir = {});

// A fresh directory (mode 0700) under this test program's own scratch directory, removed when the program ends.
std::string scratch_dir(const std::string& name);

}  // namespace duru::trader::testing
