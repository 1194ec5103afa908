// Library linking over a fixture set of consumers and libraries, in code and through duru_inspect link.
//
// Each directory under fixtures/libraries holds consumer.duru, the library sources, libraries.txt (one
// "reference file [sha256]" per line; the digest is computed when absent, "upper" writes it in upper case)
// and expected.txt, the linked Program's dump or "error: " and the message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "duru/libraries/library_linking.hpp"
#include "duru/parser/dump.hpp"
#include "duru/parser/script_parser.hpp"
#include "support/sha256.hpp"

namespace duru {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

fs::path fixtures() { return fs::path(DURU_FIXTURES_DIR) / "libraries"; }

OfflineLibraryMap read_map(const fs::path& dir) {
  OfflineLibraryMap map;
  std::istringstream lines(read_text(dir / "libraries.txt"));
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string reference, file, digest;
    if (!(words >> reference >> file)) continue;
    words >> digest;
    LibrarySource entry{read_text(dir / file), ""};
    entry.sha256 = sha256_hex(entry.source);
    if (digest == "upper") {
      std::transform(entry.sha256.begin(), entry.sha256.end(), entry.sha256.begin(),
                     [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    } else if (!digest.empty()) {
      entry.sha256 = digest;
    }
    map[reference] = std::move(entry);
  }
  return map;
}

std::string link_text(const std::string& source, const OfflineLibraryMap& map) {
  auto program = parse_script(source);
  if (!program) return "error: " + program.error().to_string() + "\n";
  auto linked = link_libraries(std::move(program).value(), map);
  if (!linked) return "error: " + linked.error().to_string() + "\n";
  return dump_program(*linked);
}

std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string run_inspect_link(const fs::path& consumer, const OfflineLibraryMap& map, const std::string& name) {
  const fs::path map_path = fs::temp_directory_path() / ("duru_link_map_" + name + ".json");
  {
    std::ofstream out(map_path, std::ios::binary);
    out << "{";
    bool first = true;
    for (const auto& [reference, entry] : map) {
      out << (first ? "" : ",") << json_string(reference) << ": {\"source\": " << json_string(entry.source)
          << ", \"sha256\": " << json_string(entry.sha256) << "}";
      first = false;
    }
    out << "}";
  }
  const std::string command = std::string(DURU_INSPECT_PATH) + " link '" + consumer.string() + "' '" + map_path.string() + "'";
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) output.append(buf, n);
    pclose(pipe);
  }
  fs::remove(map_path);
  return output;
}

std::vector<fs::path> cases() {
  std::vector<fs::path> dirs;
  for (const auto& entry : fs::directory_iterator(fixtures())) {
    if (entry.is_directory()) dirs.push_back(entry.path());
  }
  std::sort(dirs.begin(), dirs.end());
  return dirs;
}

TEST(LibraryLinkingTest, FixtureCases) {
  const auto dirs = cases();
  ASSERT_FALSE(dirs.empty());
  for (const auto& dir : dirs) {
    SCOPED_TRACE(dir.filename().string());
    const OfflineLibraryMap map = read_map(dir);
    const std::string got = link_text(read_text(dir / "consumer.duru"), map);
    if (!fs::exists(dir / "expected.txt")) {
      std::ofstream(dir / "expected.txt.new", std::ios::binary) << got;
      ADD_FAILURE() << "no expected.txt; wrote expected.txt.new";
      continue;
    }
    const std::string expected = read_text(dir / "expected.txt");
    EXPECT_EQ(got, expected);
    EXPECT_EQ(run_inspect_link(dir / "consumer.duru", map, dir.filename().string()), expected);
  }
}

}  // namespace
}  // namespace duru
