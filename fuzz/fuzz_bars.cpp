// libFuzzer entry point: a script run over a few dozen generated bars.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_targets.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  duru::fuzz::bars_input(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
