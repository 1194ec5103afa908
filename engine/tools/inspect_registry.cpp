// Shared helpers of the duru_inspect subcommands.
#include "inspect_registry.hpp"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace duru::inspect {

int fail(const std::string& message) {
  std::printf("error: %s\n", message.c_str());
  return 1;
}

bool read_file(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    fail("cannot read " + path);
    return false;
  }
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return true;
}

}  // namespace duru::inspect
