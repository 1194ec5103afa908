// Runs tolvar_probe as a child process and captures its output.
#pragma once

#include <string>
#include <vector>

#include "child_process.hpp"

namespace duru::trader::testing {

using duru::testing::scratch_dir;

struct ProbeResult {
  std::string out;  // standard output without its final line feed
  std::string err;
  int status = -1;  // the exit status; -1 when the process did not exit normally
};

// Variables set (value) or removed (nullopt) in the child's environment.
using Environment = std::map<std::string, std::optional<std::string>>;

// Standard output on success, else standard error without its final line feed ("error: ..." and the chain).
std::string output_or_error(const ProbeResult& run);

ProbeResult run_probe(const std::vector<std::string>& args, const Environment& env = {},
                      const std::string& working_dir = {});

}  // namespace duru::trader::testing
