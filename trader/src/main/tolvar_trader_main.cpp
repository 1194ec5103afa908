// tolvar_trader: the live trading service of one data directory, driven by a local user interface over HTTP.
#include <cstdlib>

#include "main/run_program.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv, argv + argc);
  return duru::trader::run_program(arguments, [](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  });
}
