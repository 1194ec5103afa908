// libFuzzer entry point: the parser and the division analysis.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_targets.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  duru::fuzz::division_input(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
