// Argument lookup by name and position.
#include "syntax/call_arguments.hpp"

namespace duru {

const Expression* find_named_argument(const std::vector<CallArg>& args, std::string_view name) {
  for (const CallArg& arg : args) {
    if (arg.name && *arg.name == name) return arg.value.get();
  }
  return nullptr;
}

const Expression* find_call_argument(const std::vector<CallArg>& args, std::string_view name,
                                     std::size_t position) {
  if (const Expression* named = find_named_argument(args, name)) return named;
  std::size_t seen = 0;
  for (const CallArg& arg : args) {
    if (arg.is_named()) continue;
    if (seen == position) return arg.value.get();
    ++seen;
  }
  return nullptr;
}

std::size_t positional_argument_count(const std::vector<CallArg>& args) {
  std::size_t count = 0;
  for (const CallArg& arg : args) count += arg.is_named() ? 0 : 1;
  return count;
}

}  // namespace duru
