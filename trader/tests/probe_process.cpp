// Running tolvar_probe as a child process.
#include "probe_process.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace duru::trader::testing {

namespace {

struct ScratchRoot {
  std::string path;
  ScratchRoot() {
    path = (std::filesystem::temp_directory_path() / "trader_test_XXXXXX").string();
    if (!mkdtemp(path.data())) std::abort();
  }
  ~ScratchRoot() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

const std::string& scratch_root() {
  static const ScratchRoot root;
  return root.path;
}

std::string read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

std::string scratch_dir(const std::string& name) {
  static int counter = 0;
  const std::string path = scratch_root() + "/" + name + "-" + std::to_string(++counter);
  if (mkdir(path.c_str(), 0700) != 0) std::abort();
  return path;
}

ProbeResult run_probe(const std::vector<std::string>& args, const Environment& env, const std::string& working_dir) {
  static int counter = 0;
  const std::string base = scratch_root() + "/probe" + std::to_string(++counter);
  const std::string out_path = base + ".out";
  const std::string err_path = base + ".err";
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 1);
    dup2(err, 2);
    for (const auto& [name, value] : env) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
    if (!working_dir.empty() && chdir(working_dir.c_str()) != 0) _exit(127);
    std::vector<char*> argv;
    std::string program = TOLVAR_PROBE_PATH;
    argv.push_back(program.data());
    std::vector<std::string> copies = args;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  ProbeResult result;
  result.out = read_whole(out_path);
  if (!result.out.empty() && result.out.back() == '\n') result.out.pop_back();
  result.err = read_whole(err_path);
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  return result;
}

}  // namespace duru::trader::testing
