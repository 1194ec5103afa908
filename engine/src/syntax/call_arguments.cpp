// Argument lookup by name and position.
#include "syntax/call_arguments.hpp"

namespace duru {

// Finds a call's arguments by scanning the list in source order, by name or by position among the
// unnamed ones. The lookup that takes both is built on the index search, and returned pointers
// borrow from the caller's list.
const Expression* find_named_argument(const std::vector<CallArg>& args, std::string_view name) {
  for (const CallArg& arg : args) {
    if (arg.name && *arg.name == name) return arg.value.get();
  }
  return nullptr;
}

std::optional<std::size_t> find_call_argument_index(const std::vector<CallArg>& args, std::string_view name,
                                                    std::size_t position) {
  // The whole list is searched by name before any position counts, so a later named argument still
  // wins.
  for (std::size_t i = 0; i < args.size(); ++i)
    if (args[i].name && *args[i].name == name) return i;
  std::size_t seen = 0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i].is_named()) continue;
    // For `(x, n = 1, y)` and position 1, `x` raises `seen` to 1, `n` is skipped and `y` matches,
    // giving index 2.
    if (seen++ == position) return i;
  }
  return std::nullopt;
}

const Expression* find_call_argument(const std::vector<CallArg>& args, std::string_view name,
                                     std::size_t position) {
  const std::optional<std::size_t> index = find_call_argument_index(args, name, position);
  return index ? args[*index].value.get() : nullptr;
}

std::size_t positional_argument_count(const std::vector<CallArg>& args) {
  std::size_t count = 0;
  for (const CallArg& arg : args) count += arg.is_named() ? 0 : 1;
  return count;
}

}  // namespace duru
