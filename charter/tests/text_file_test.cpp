// Reading input whole: sized files, endless streams and the input limit.
#include "text_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "charter_process.hpp"

namespace duru::charter {
namespace {

std::string read_error(const std::string& path, std::size_t limit) {
  auto r = read_text_file(path, limit);
  return r ? "ok: " + *r : r.error().to_string();
}

TEST(TextFile, InputLimitAndStreams) {
  const std::string file = testing::temp_file("ten.txt", "0123456789");
  EXPECT_EQ(read_error(file, 10), "ok: 0123456789");
  EXPECT_EQ(read_error(file, 9), file + " is longer than the input limit of 9 bytes");
  // A device that never ends is read in pieces up to the limit and then refused by name.
  EXPECT_EQ(read_error("/dev/zero", 100000), "/dev/zero is longer than the input limit of 100000 bytes");
  EXPECT_EQ(read_error("/dev/null", 10), "ok: ");
  const std::string empty = testing::temp_file("empty.txt", "");
  EXPECT_EQ(read_error(empty, 10), "ok: ");
  const std::string dir = std::filesystem::path(file).parent_path().string();
  EXPECT_EQ(read_error(dir, 10), "Is a directory (os error 21)");
  EXPECT_EQ(read_error(dir + "/none", 10), "No such file or directory (os error 2)");
  // A file mostly made of a hole is refused by its size, before anything is read.
  const std::string sparse = testing::temp_file("sparse.txt", "");
  std::filesystem::resize_file(sparse, std::uint64_t{3} << 30);
  EXPECT_EQ(read_error(sparse, kMaxInputBytes),
            sparse + " is longer than the input limit of " + std::to_string(kMaxInputBytes) + " bytes");
}

}  // namespace
}  // namespace duru::charter
