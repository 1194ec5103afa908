// tolvar_charter: the process entry. Success is one line on standard output, "DURU_UI_RESULT " and the
// document; failure is the error chain as one line on standard error. Either way the exit status says which.
#include <csignal>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "charter_run.hpp"
#include "support/echoed_text.hpp"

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

// Writes the message as one whole line on standard error, whatever bytes of input it quotes.
void print_error_line(const std::string& message) {
  const std::string line = duru::one_line_text(message) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

int run(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  auto result = duru::charter::run_charter(args);
  if (!result) {
    print_error_line(result.error().to_string());
    return 1;
  }
  if (!print_result_line(*result)) {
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
