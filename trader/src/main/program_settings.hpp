// What the program takes from its arguments and environment: the port, the data directory and the access
// token. Only "--port" and "--data-dir" mean anything (each takes the argument after it; the first occurrence
// counts), and "--help" anywhere asks for the usage alone; every other argument is ignored.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/secret_text.hpp"
#include "support/error.hpp"

namespace duru::trader {

struct ProgramSettings {
  bool help = false;       // "--help" given: nothing else was read
  std::uint16_t port = 0;  // 0: any free port
  std::string data_dir;
  SecretText token;
};

// An environment variable's value, or none when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The port text read as an unsigned 16-bit decimal: an optional "+", then digits (leading zeros allowed).
// Fails with "cannot parse integer from empty string", "invalid digit found in string" or "number too large to
// fit in target type".
Result<std::uint16_t> parse_port_text(std::string_view text);

inline constexpr std::size_t kMinimumTokenBytes = 32;

// What "--help" prints: the usage line, the flags and the environment the program reads.
extern const char* const kProgramUsage;

// With "--help", that alone. Otherwise, in this order: the port (absent, or "--port" last, gives 0; a bad one
// fails naming the flag, its text and the rule), "--data-dir required", then the token of DURU_LIVE_TOKEN
// ("internal authentication required" when unset or not UTF-8, "internal authentication token too short" under
// 32 bytes), each refusal naming the variable and what it must hold. `arguments` holds the program name first.
Result<ProgramSettings> read_program_settings(const std::vector<std::string>& arguments,
                                              const EnvironmentLookup& environment);

}  // namespace duru::trader
