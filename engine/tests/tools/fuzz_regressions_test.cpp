// Replays every input kept under fuzz/regressions through the work of its fuzzing target (one folder per
// target), under the sanitizers of the test build. An input is kept there once it has found a fault.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "fuzz_targets.hpp"

namespace duru {
namespace {

TEST(FuzzRegressionsTest, KeptInputsRunThrough) {
  const std::pair<const char*, std::function<void(std::string_view)>> targets[] = {
      {"parse", fuzz::parse_input},         {"check", fuzz::check_input}, {"division", fuzz::division_input},
      {"overloads", fuzz::overloads_input}, {"eval", fuzz::eval_input},   {"bars", fuzz::bars_input},
  };
  std::size_t replayed = 0;
  for (const auto& [name, run] : targets) {
    const std::filesystem::path folder = std::filesystem::path(DURU_FUZZ_REGRESSIONS_DIR) / name;
    ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (!entry.is_regular_file() || entry.path().filename() == "README") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::ostringstream bytes;
      bytes << in.rdbuf();
      SCOPED_TRACE(entry.path().string());
      run(bytes.str());
      ++replayed;
    }
  }
  EXPECT_GT(replayed, 0u);
}

}  // namespace
}  // namespace duru
