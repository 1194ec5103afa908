// Running a program under test as a child process.
#include "child_process.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace duru::testing {

namespace {

// A directory of this process's own, removed with its files when the test program ends.
struct TempDir {
  std::string path;
  TempDir() {
    // mkdtemp replaces the six X characters in place, so path afterwards holds the real directory
    // name.
    path = (std::filesystem::temp_directory_path() / "tolvar_test_XXXXXX").string();
    if (!mkdtemp(path.data())) std::abort();
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

const std::string& temp_dir() {
  static const TempDir dir;
  return dir.path;
}

std::string read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

// Lays out program, arguments and environment in strings_ in that order, and argc marks where the
// environment begins. With one argument argc is 2, so entries 0 and 1 go to argv_ and the rest to
// envp_.
PreparedExec::PreparedExec(const std::string& program, const std::vector<std::string>& args,
                           const std::map<std::string, std::optional<std::string>>& env) {
  strings_.push_back(program);
  strings_.insert(strings_.end(), args.begin(), args.end());
  const std::size_t argc = strings_.size();
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string text = *entry;
    // A variable named in env is left out here whether it is being set or removed; the next loop
    // adds the set ones, so no old value stays beside the new one.
    if (!env.contains(text.substr(0, text.find('=')))) strings_.push_back(text);
  }
  for (const auto& [name, value] : env)
    if (value) strings_.push_back(name + "=" + *value);
  // Pointers are taken only once the strings no longer move.
  for (std::size_t i = 0; i < strings_.size(); ++i) (i < argc ? argv_ : envp_).push_back(strings_[i].data());
  argv_.push_back(nullptr);
  envp_.push_back(nullptr);
}

void PreparedExec::exec() const {
  // execve does not search PATH, so the program must be given as a path.
  execve(argv_[0], argv_.data(), envp_.data());
  // _exit skips static destructors; a plain exit in the forked child would run ~TempDir and delete
  // the directory the parent still uses.
  _exit(127);
}

std::string temp_file(const std::string& name, const std::string& content) {
  const std::string path = temp_dir() + "/" + name;
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

std::string scratch_dir(const std::string& name) {
  static int counter = 0;
  // The counter is shared by all names: "a" then "b" gives a-1 and b-2.
  const std::string path = temp_dir() + "/" + name + "-" + std::to_string(++counter);
  if (mkdir(path.c_str(), 0700) != 0) std::abort();
  return path;
}

ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const ProcessOptions& options) {
  static int counter = 0;
  const std::string base = temp_dir() + "/run" + std::to_string(++counter);
  const std::string in_path = temp_file("run" + std::to_string(counter) + ".in", options.stdin_text);
  // Output goes to files, not pipes, so the child can write any amount without blocking while the
  // parent sits in waitpid.
  const std::string out_path = base + ".out", err_path = base + ".err";
  int closed_pipe[2] = {-1, -1};
  if (options.closed_stdout) {
    if (pipe(closed_pipe) != 0) std::abort();
    // With no reader left before the fork, the child's first write to standard output meets a
    // broken pipe.
    close(closed_pipe[0]);
  }
  const PreparedExec image(program, args, options.env);
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    int in = open(options.stdin_path.empty() ? in_path.c_str() : options.stdin_path.c_str(), O_RDONLY);
    int out = options.closed_stdout ? closed_pipe[1] : open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // Changing directory comes after the opens, so a relative stdin_path is resolved from the
    // parent's directory, but a relative program path from working_dir.
    if (!options.working_dir.empty() && chdir(options.working_dir.c_str()) != 0) _exit(127);
    image.exec();
  }
  if (options.closed_stdout) close(closed_pipe[1]);
  int wait_status = 0;
  waitpid(pid, &wait_status, 0);
  ProcessResult r;
  r.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  r.out = options.closed_stdout ? std::string() : read_whole(out_path);
  r.err = read_whole(err_path);
  return r;
}

}  // namespace duru::testing
