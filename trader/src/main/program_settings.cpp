// Reading the program's settings.
#include "main/program_settings.hpp"

#include "common/utf8_check.hpp"

namespace duru::trader {

namespace {

// The argument after the first one that is exactly `flag`; none when there is no such flag or it is the last
// argument.
std::optional<std::string_view> flag_value(const std::vector<std::string>& arguments, std::string_view flag) {
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (arguments[i] == flag) {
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
  if (digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return EngineError("invalid digit found in string");
  std::uint32_t value = 0;
  bool too_large = false;
  for (char c : digits) {
    if (c < '0' || c > '9') return EngineError("invalid digit found in string");
    if (!too_large) {
      value = value * 10 + static_cast<std::uint32_t>(c - '0');
      too_large = value > 65535;
    }
  }
  if (too_large) return EngineError("number too large to fit in target type");
  return static_cast<std::uint16_t>(value);
}

Result<ProgramSettings> read_program_settings(const std::vector<std::string>& arguments,
                                              const EnvironmentLookup& environment) {
  ProgramSettings settings;
  const std::optional<std::string_view> port_text = flag_value(arguments, "--port");
  DURU_TRY_ASSIGN(settings.port, parse_port_text(port_text ? *port_text : "0"));

  const std::optional<std::string_view> data_dir = flag_value(arguments, "--data-dir");
  if (!data_dir) return EngineError("--data-dir required");
  settings.data_dir = std::string(*data_dir);

  std::optional<std::string> token = environment("DURU_LIVE_TOKEN");
  if (!token) return EngineError("internal authentication required");
  settings.token = SecretText(std::move(*token));
  if (!check_utf8(settings.token.view(), "DURU_LIVE_TOKEN")) return EngineError("internal authentication required");
  if (settings.token.size() < 32) return EngineError("internal authentication token too short");
  return settings;
}

}  // namespace duru::trader
