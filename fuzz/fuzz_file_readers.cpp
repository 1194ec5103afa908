// libFuzzer entry point: the charter's candle, feed, properties and options readers.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "file_readers.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  duru::fuzz::file_readers_input(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
