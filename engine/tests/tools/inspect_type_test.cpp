// duru_inspect type: the static type text of an expression, by version.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

namespace {

// Runs duru_inspect's type command through the shell and compares its whole output, trailing
// newline included, with a table. Merging standard error into the pipe lets a message on either
// stream reach the comparison.
std::string run_inspect(const std::string& args) {
  std::string command = std::string(DURU_INSPECT_PATH) + " type " + args + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return "popen failed";
  std::string out;
  std::array<char, 256> buf;
  while (std::fgets(buf.data(), buf.size(), pipe)) out += buf.data();
  pclose(pipe);
  return out;
}

TEST(InspectTypeTest, TypeTexts) {
  // The single quotes are for the shell: unquoted, the > in the second case would be a
  // redirection.
  const std::pair<const char*, const char*> cases[] = {
      {"'close'", "float\n"},
      {"'[close, volume > 0]'", "tuple<float,bool>\n"},
      {"'array.new_int(3)'", "array<int>\n"},
      {"'1 / 2' --version 5", "int\n"},
      {"'1 / 2' --version 6", "float\n"},
      {"'na'", "unknown\n"},
      {"'1 +'", "error: unterminated multiline expression starting at line 2\n"},
      {"'1' --version 9", "error: --version must be 1 to 6\n"},
  };
  for (const auto& [args, expected] : cases) EXPECT_EQ(run_inspect(args), expected) << args;
}

}  // namespace
