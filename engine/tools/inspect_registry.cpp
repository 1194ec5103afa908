// Shared helpers of the duru_inspect subcommands.
#include "inspect_registry.hpp"

#include <cstdio>

#include "support/echoed_text.hpp"
#include "text_file.hpp"

namespace duru::inspect {

int fail(const std::string& message) {
  // Written whole, as one line, whatever bytes of input the message quotes.
  const std::string line = "error: " + one_line_text(message) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  return 1;
}

bool read_file(const std::string& path, std::string& out) {
  auto bytes = charter::read_file_bytes(path);
  if (!bytes) {
    fail("cannot read " + path);
    return false;
  }
  out = std::move(*bytes);
  return true;
}

}  // namespace duru::inspect
