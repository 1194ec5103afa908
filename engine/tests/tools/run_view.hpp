// Test support: runs duru_inspect run over a script and a candle table written to temporary files.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>

namespace duru::testing {

// The files write_temp made, removed when the test program ends.
struct TempFiles {
  std::set<std::string> paths;
  ~TempFiles() {
    for (const std::string& path : paths) std::remove(path.c_str());
  }
};

inline TempFiles& temp_files() {
  static TempFiles files;
  return files;
}

// Files named after the process, so that test processes running side by side do not share them.
inline std::string write_temp(const std::string& name, const std::string& text) {
  const std::string path = ::testing::TempDir() + "duru_run_" + std::to_string(getpid()) + "_" + name;
  std::ofstream(path) << text;
  temp_files().paths.insert(path);
  return path;
}

// Standard output of duru_inspect given `arguments`; its exit status goes to `status` when one is asked for.
inline std::string inspect_output(const std::string& arguments, int* status = nullptr) {
  const std::string command = std::string(DURU_INSPECT_PATH) + " " + arguments;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "cannot run " + command;
  std::string out;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  const int code = pclose(pipe);
  if (status) *status = WEXITSTATUS(code);
  return out;
}

// Standard output of duru_inspect run, with the exit status appended as "rc=N".
inline std::string run_view(const std::string& script, const std::string& candles,
                            const std::string& options) {
  int status = 0;
  std::string out = inspect_output("run " + write_temp("script.duru", script) + " " +
                                       write_temp("candles.csv", candles) + " " + options,
                                   &status);
  return out + "rc=" + std::to_string(status);
}

}  // namespace duru::testing
