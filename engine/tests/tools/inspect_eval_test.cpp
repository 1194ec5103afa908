// duru_inspect eval: the value of an expression on the one-bar engine, by version.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

namespace {

// The arguments are pasted into a shell command, so each case brings its own single quotes and an
// expression must not contain one. Standard error is folded into the pipe, so that refusals come
// back through the same string as values.
std::string run_inspect(const std::string& args) {
  std::string command = std::string(DURU_INSPECT_PATH) + " eval " + args + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  // This text matches no expected value, so a pipe that cannot be opened fails the case instead of
  // being read.
  if (!pipe) return "popen failed";
  std::string out;
  // One fgets call takes at most 255 characters, so a longer line is put together from several
  // reads.
  std::array<char, 256> buf;
  while (std::fgets(buf.data(), buf.size(), pipe)) out += buf.data();
  // The exit status is dropped; a refusal is recognised by its text only.
  pclose(pipe);
  return out;
}

TEST(InspectEvalTest, ValuesOnTheOneBarEngine) {
  // The same expression is repeated under several versions where the rules differ. 7 / 2 gives 3.0
  // in version 5 but 3.5 in 2 and 6, and -7 / 2 gives -3.0 in version 3, so whole division cuts
  // towards zero. With a single bar close[1] is na, which makes the whole sum Na.
  const std::pair<const char*, const char*> cases[] = {
      {"'1 + 2'", "Number(3.0)\n"},
      {"'(high + low) / 2 == hl2' --version 5", "Bool(true)\n"},
      {"'ohlc4 - open' --version 6", "Number(0.5)\n"},
      {"'volume / 1000 + close[1]'", "Na\n"},
      {"'math.pi' --version 3", "Na\n"},
      {"'display.all' --version 6", "DisplayOptions(63)\n"},
      {"'true == 1' --version 5", "Bool(true)\n"},
      {"'true == 1' --version 4", "Bool(false)\n"},
      {"'true != 1' --version 4", "Bool(true)\n"},
      {"'true == (close > 0 ? 1 : 0)' --version 4", "Bool(true)\n"},
      {"'ta.ema(close, bar_index + 1)' --version 5",
       "error: Duru qualifier error: ta.ema.length requires simple or weaker; expression is series\n"},
      {"'\"a\" + na'", "String(\"a\")\n"},
      {"'na'", "Na\n"},
      {"'1 +'", "error: unterminated multiline expression starting at line 2\n"},
      {"'true == 1' --version 6",
       "error: Duru v6 type error: cannot compare bool and numeric operands using == or != (expression 6)\n"},
      {"'switch close\n    10 => 1\n    11 => 2\n    => 3' --version 5", "Number(2.0)\n"},
      {"'7 / 2' --version 5", "Number(3.0)\n"},
      {"'-7 / 2' --version 3", "Number(-3.0)\n"},
      {"'7 / 2' --version 6", "Number(3.5)\n"},
      {"'7 / 2' --version 2", "Number(3.5)\n"},
      {"'7.0 / 2' --version 5", "Number(3.5)\n"},
      {"'1 / 0' --version 5", "Number(inf)\n"},
      {"'syminfo.mincontract' --version 5",
       "error: Duru version error: syminfo.mincontract is unavailable in v5; this builtin variable requires "
       "Duru v6 or "
       "later\n"},
      {"'syminfo.mincontract' --version 6", "Na\n"},
      {"'display.x' --version 6", "error: unknown or unsupported display option: display.x\n"},
      {"'1' --version 9", "error: --version must be 1 to 6\n"},
  };
  for (const auto& [args, expected] : cases) EXPECT_EQ(run_inspect(args), expected) << args;
}

}  // namespace
