// tolvar_charter: the process entry. Success is one line on standard output, "DURU_UI_RESULT " and the
// document; failure is the error chain as one line on standard error. Either way the exit status says which.
#include <csignal>
#include <cstdio>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "charter_run.hpp"
#include "support/echoed_text.hpp"

namespace {

// The result line on standard output: "DURU_UI_RESULT " before the document's first part, the parts as they
// come, then the line's end. After a failed write nothing more is written.
class ResultLine {
 public:
  bool write(std::string_view part) {
    if (failed_) return false;
    if (!started_) {
      started_ = true;
      static char buffer[8192];
      failed_ = std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer) != 0 || std::fputs("DURU_UI_RESULT ", stdout) < 0;
    }
    failed_ = failed_ || std::fwrite(part.data(), 1, part.size(), stdout) != part.size();
    return !failed_;
  }
  // The line's end and the flush; false when any write failed or nothing was written.
  bool finish() {
    if (!started_ || failed_) return false;
    failed_ = std::fputc('\n', stdout) == EOF || std::fflush(stdout) != 0;
    return !failed_;
  }
  bool failed() const { return failed_; }

 private:
  bool started_ = false;
  bool failed_ = false;
};

// Writes the message as one whole line on standard error, whatever bytes of input it quotes.
void print_error_line(const std::string& message) {
  const std::string line = duru::one_line_text(message) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

int run(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  ResultLine line;
  const duru::Status result =
      duru::charter::run_charter(args, [&line](std::string_view part) { return line.write(part); });
  if (!line.failed() && !result) {
    print_error_line(result.error().to_string());
    return 1;
  }
  if (line.failed() || !line.finish()) {
    // Nothing more is written anywhere; whatever the failed flush left behind is dropped.
    std::fclose(stdout);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A reader that closes standard output early must end the program with a status, not a signal.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    // The run itself turns this into its error; only the arguments and the final lines are left to fail here.
    static const char kMessage[] = "out of memory while writing the result\n";
    std::fwrite(kMessage, 1, sizeof kMessage - 1, stderr);
    return 1;
  }
}
