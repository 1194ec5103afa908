// Binding of log call arguments to message slots.
#include "builtins/core/log_binding.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace duru {

namespace {

// N of a name "arg" + N written exactly as N prints (no sign, at least one digit, no leading zero); none for
// any other name or a number beyond 64 bits. `overflow` is set for digits that do not fit.
std::optional<std::uint64_t> arg_index(std::string_view name, bool& overflow) {
  overflow = false;
  if (!name.starts_with("arg")) return std::nullopt;
  std::string_view digits = name.substr(3);
  if (digits.empty() || (digits.size() > 1 && digits[0] == '0')) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    if (n > (std::numeric_limits<std::uint64_t>::max() - d) / 10) overflow = true;
    n = overflow ? 0 : n * 10 + d;
  }
  if (overflow) return std::nullopt;
  return n;
}

}  // namespace

Result<LogBinding> format_log_message(std::span<const CallArg> args, std::string_view function) {
  const std::string fn(function);
  if (args.empty()) return EngineError(fn + " requires a message or formatString");
  LogBinding binding;
  binding.format = args.size() >= 2 || (args[0].is_named() && *args[0].name == "formatString");
  const std::string_view first = binding.format ? "formatString" : "message";

  std::size_t positional = 0;
  bool seen_named = false;
  for (const CallArg& a : args) {
    std::size_t slot = 0;
    if (!a.is_named()) {
      if (seen_named) return EngineError(fn + ": positional argument follows a named argument");
      slot = positional++;
    } else {
      seen_named = true;
      const std::string& name = *a.name;
      bool overflow = false;
      std::optional<std::uint64_t> n = binding.format ? arg_index(name, overflow) : std::nullopt;
      if (name == first) {
        slot = 0;
      } else if (overflow || (n && *n == std::numeric_limits<std::uint64_t>::max())) {
        return EngineError(fn + ": argument index overflow");
      } else if (n) {
        slot = static_cast<std::size_t>(*n + 1);
      } else {
        return EngineError(fn + ": unknown argument " + name);
      }
    }
    binding.slots.push_back(slot);
  }

  std::vector<bool> taken(args.size(), false);
  for (std::size_t slot : binding.slots) {
    if (slot >= args.size()) return EngineError(fn + ": missing argument before slot " + std::to_string(slot));
    if (taken[slot]) return EngineError(fn + ": duplicate argument slot " + std::to_string(slot));
    taken[slot] = true;
  }
  if (!taken[0]) return EngineError(fn + ": missing message or formatString");
  return binding;
}

}  // namespace duru
