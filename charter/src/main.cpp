// tolvar_charter: the process entry. Success is one line on standard output, "DURU_UI_RESULT " and the
// document; failure is the error chain as one line on standard error. Either way the exit status says which.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "charter_run.hpp"

namespace {

// Writes the result line through one 8192-byte buffer; false when writing or flushing failed.
bool print_result_line(const std::string& document) {
  static char buffer[8192];
  if (std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer) != 0) return false;
  bool ok = std::fputs("DURU_UI_RESULT ", stdout) >= 0;
  ok = ok && std::fwrite(document.data(), 1, document.size(), stdout) == document.size();
  ok = ok && std::fputc('\n', stdout) != EOF;
  ok = ok && std::fflush(stdout) == 0;
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  // A reader that closes standard output early must end the program with a status, not a signal.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args(argv + 1, argv + argc);
  auto result = duru::charter::run_charter(args);
  if (!result) {
    std::string line = result.error().to_string() + "\n";
    std::fputs(line.c_str(), stderr);
    return 1;
  }
  if (!print_result_line(*result)) {
    // Nothing more is written anywhere; whatever the failed flush left behind is dropped.
    std::fclose(stdout);
    return 1;
  }
  return 0;
}
