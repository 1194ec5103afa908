// duru_inspect's division and scan views of small fixture scripts, compared with their expected text.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "run_view.hpp"

namespace {

// Runs duru_inspect's division and scan commands on fixture scripts and compares standard output
// with the .expected file stored beside each. The last check expects an error line that repeats
// the path as given.
std::string run_inspect(const std::string& arguments) { return duru::testing::inspect_output(arguments); }

// A file that cannot be opened gives empty text here, not an error.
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
