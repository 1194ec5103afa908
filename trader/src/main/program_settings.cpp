// Reading the program's settings.
#include "main/program_settings.hpp"

#include "common/utf8_check.hpp"

namespace duru::trader {

namespace {

// The argument after the first one that is exactly `flag`; none when there is no such flag or it is the last
// argument.
std::optional<std::string_view> flag_value(const std::vector<std::string>& arguments, std::string_view flag) {
  // Index 0 is the program name. The returned view points into the arguments, which must outlive
  // it.
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (arguments[i] == flag) {
      // The next argument is taken as it stands, even when it looks like a flag: "--port
      // --data-dir x" gives "--data-dir" as the port text.
      if (i + 1 < arguments.size()) return arguments[i + 1];
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace

Result<std::uint16_t> parse_port_text(std::string_view text) {
  if (text.empty()) return EngineError("cannot parse integer from empty string");
  std::string_view digits = text;
  // Only one sign is dropped, so "+" alone and "++1" both end as an invalid digit.
  if (digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return EngineError("invalid digit found in string");
  std::uint32_t value = 0;
  bool too_large = false;
  for (char c : digits) {
    if (c < '0' || c > '9') return EngineError("invalid digit found in string");
    // Once the number is too large it stops growing but the scan goes on, so "99999x" is reported
    // as an invalid digit, not as too large. Before each step the value is at most 65535, so the
    // product cannot overflow 32 bits: "65536" goes from 6553 to 65536 and sets the flag.
    if (!too_large) {
      value = value * 10 + static_cast<std::uint32_t>(c - '0');
      too_large = value > 65535;
    }
  }
  if (too_large) return EngineError("number too large to fit in target type");
  return static_cast<std::uint16_t>(value);
}

const char* const kProgramUsage =
    "usage: tolvar_trader --data-dir DIR [--port N]\n"
    "  --data-dir DIR  the data directory (created private when missing; one tolvar_trader at a time)\n"
    "  --port N        the port on 127.0.0.1, 0 to 65535 (default 0: any free port)\n"
    "environment: DURU_LIVE_TOKEN, the API's access token (required, at least 32 bytes);\n"
    "  TOLVAR_MASTER_KEY_FILE, the key file in a private directory outside the data directory (without it,\n"
    "  the desktop's Secret Service keeps the key)\n";

Result<ProgramSettings> read_program_settings(const std::vector<std::string>& arguments,
                                              const EnvironmentLookup& environment) {
  ProgramSettings settings;
  // Help is looked for before anything is checked, so it works even beside a bad port or without a
  // token.
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (arguments[i] == "--help") {
      settings.help = true;
      return settings;
    }
  }
  const std::optional<std::string_view> port_text = flag_value(arguments, "--port");
  // The fallback "0" always parses, so a failure means that port_text holds a value and can be
  // quoted in the message.
  const Result<std::uint16_t> port = parse_port_text(port_text ? *port_text : "0");
  if (!port) {
    return EngineError("--port \"" + std::string(*port_text) + "\": " + port.error().message() +
                       "; the port is a number from 0 to 65535 (0: any free port)");
  }
  settings.port = *port;

  const std::optional<std::string_view> data_dir = flag_value(arguments, "--data-dir");
  if (!data_dir) return EngineError("--data-dir required (usage: tolvar_trader --data-dir DIR [--port N])");
  settings.data_dir = std::string(*data_dir);

  std::optional<std::string> token = environment("DURU_LIVE_TOKEN");
  if (!token) {
    return EngineError(
        "internal authentication required: set DURU_LIVE_TOKEN to a secret of at least 32 bytes, for example "
        "export DURU_LIVE_TOKEN=\"$(openssl rand -hex 32)\"");
  }
  // The refusals below name the variable or its length but never quote the token.
  settings.token = SecretText(std::move(*token));
  if (!check_utf8(settings.token.view(), "DURU_LIVE_TOKEN")) {
    return EngineError("internal authentication required: DURU_LIVE_TOKEN is not valid UTF-8");
  }
  // The length counts bytes, not characters, so 16 two-byte characters are enough. A variable that
  // is set but too short gets this message, not the one for an unset variable.
  if (settings.token.size() < kMinimumTokenBytes) {
    return EngineError("internal authentication token too short: DURU_LIVE_TOKEN holds " +
                       std::to_string(settings.token.size()) + " bytes; at least " +
                       std::to_string(kMinimumTokenBytes) + " are required");
  }
  return settings;
}

}  // namespace duru::trader
