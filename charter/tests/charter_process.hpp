// Runs tolvar_charter as a child process with chosen arguments, standard input and environment, and captures
// its standard output, standard error and exit status.
#pragma once

#include "child_process.hpp"

namespace duru::charter::testing {

using duru::testing::ProcessOptions;
using duru::testing::ProcessResult;
using duru::testing::temp_file;

// The charter's document variables are removed from the child's environment unless the options name them.
ProcessResult run_charter_process(const std::vector<std::string>& args, const ProcessOptions& options = {});

}  // namespace duru::charter::testing
