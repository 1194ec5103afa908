// Resolving the files a runtime-options document names: local regular files only.
#include "library_path.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "charter_process.hpp"

namespace duru::charter {
namespace {

namespace fs = std::filesystem;

// Turns success and failure into one string, so a single EXPECT_EQ covers either. The prefix keeps
// a message from passing for a resolved path.
std::string outcome(const Result<std::string>& r) { return r ? *r : "error: " + r.error().to_string(); }

TEST(LibraryPath, RefusesUrlsAndShares) {
  const char* remote[] = {"", "http://x/l", "file:///tmp/l", "a://b", "\\\\srv\\share\\l", "//srv/share/l"};
  for (const char* path : remote) {
    EXPECT_EQ(outcome(resolve_library_path(path, "/tmp")),
              "error: library paths must be local filesystem paths, not URLs or network shares")
        << path;
  }
}

TEST(LibraryPath, ResolvesLocalFiles) {
  const std::string file = testing::temp_file("lib_here.duru", "x");
  const fs::path dir = fs::path(file).parent_path();
  const std::string canonical = fs::canonical(file).string();
  fs::create_directories(dir / "sub");
  const std::string nested = fs::canonical(testing::temp_file("sub/nested.duru", "y")).string();

  // The expected values went through fs::canonical too, so a temporary folder reached through a
  // symlink still compares equal.
  EXPECT_EQ(outcome(resolve_library_path(file, "/nonexistent")), canonical);  // absolute: base not used
  EXPECT_EQ(outcome(resolve_library_path("lib_here.duru", dir.string())), canonical);
  EXPECT_EQ(outcome(resolve_library_path("sub/../lib_here.duru", dir.string())), canonical);
  EXPECT_EQ(outcome(resolve_library_path("nested.duru", (dir / "sub").string())), nested);
  // Without a base a relative path is taken from the current directory.
  const fs::path previous = fs::current_path();
  // The working directory belongs to the whole process. The checks up to the restore are EXPECTs,
  // so a failed one doesn't skip it.
  fs::current_path(dir / "sub");
  EXPECT_EQ(outcome(resolve_library_path("nested.duru", "")), nested);
  // The file lies one folder up. With no base joined, the message shows the path as written.
  EXPECT_EQ(outcome(resolve_library_path("lib_here.duru", "")),
            "error: resolve library lib_here.duru: No such file or directory (os error 2)");
  fs::current_path(previous);

  EXPECT_EQ(outcome(resolve_library_path("missing.duru", dir.string())),
            "error: resolve library " + (dir / "missing.duru").string() + ": No such file or directory (os error 2)");
  EXPECT_EQ(outcome(resolve_library_path("sub", dir.string())),
            "error: library path is not a regular file: " + fs::canonical(dir / "sub").string());
}

TEST(LibraryPath, KnowsNetworkFilesystems) {
  // The ul suffixes give the list one element type, which the loop needs to deduce it. 0x01021997
  // here and 0x01021994 below differ in the last digit alone and get opposite answers.
  for (unsigned long type : {0x6969ul, 0x517Bul, 0xFF534D42ul, 0xFE534D42ul, 0x01021997ul, 0x5346414Ful,
                             0x6B414653ul, 0x00C36400ul, 0x73757245ul, 0x564Cul}) {
    EXPECT_TRUE(is_network_filesystem_type(type)) << std::hex << type;
  }
  // ext4, tmpfs, xfs, btrfs, overlayfs
  for (unsigned long type : {0xEF53ul, 0x01021994ul, 0x58465342ul, 0x9123683Eul, 0x794C7630ul}) {
    EXPECT_FALSE(is_network_filesystem_type(type)) << std::hex << type;
  }
}

}  // namespace
}  // namespace duru::charter
