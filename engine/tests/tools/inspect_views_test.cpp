// duru_inspect's division and scan views of small fixture scripts, compared with their expected text.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string run_inspect(const std::string& arguments) {
  const std::string command = std::string(DURU_INSPECT_PATH) + " " + arguments;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "cannot run " + command;
  std::string out;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  pclose(pipe);
  return out;
}

std::string read_fixture(const std::string& name) {
  std::ifstream in(std::string(DURU_FIXTURES_DIR) + "/division/" + name);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(InspectViewsTest, DivisionAndScanOfFixtures) {
  const std::string dir = std::string(DURU_FIXTURES_DIR) + "/division/";
  EXPECT_EQ(run_inspect("division " + dir + "units.duru"), read_fixture("units.expected"));
  EXPECT_EQ(run_inspect("scan " + dir + "scan.duru"), read_fixture("scan.expected"));
  EXPECT_EQ(run_inspect("division " + dir + "missing.duru"), "error: cannot read " + dir + "missing.duru\n");
}

}  // namespace
