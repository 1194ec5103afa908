// Replays every input kept under fuzz/regressions/file_readers through the file-readers fuzzing target's work,
// under the sanitizers of the test build.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "file_readers.hpp"

namespace duru::charter {
namespace {

TEST(FileReadersRegressions, KeptInputsRunThrough) {
  const std::filesystem::path folder = std::filesystem::path(TOLVAR_FUZZ_REGRESSIONS_DIR) / "file_readers";
  ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
  std::size_t replayed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    SCOPED_TRACE(entry.path().string());
    fuzz::file_readers_input(bytes.str());
    ++replayed;
  }
  EXPECT_GT(replayed, 0u);
}

}  // namespace
}  // namespace duru::charter
