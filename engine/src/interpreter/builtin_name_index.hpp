// The builtin name index: every callee name the dispatcher serves with a builtin handler, the handler and the
// extras the name fixes. Consulted once per call node when the engine is built, never while bars run.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "interpreter/builtin_handler.hpp"

namespace duru {

// Options of a row.
inline constexpr std::uint8_t kNoArgs = 1;        // the handler is not given the argument list
inline constexpr std::uint8_t kUpToVersion4 = 2;  // served only without a version or in versions 1 to 4

// One name of the index; names of one handler with the same extras are rows of their own.
struct IndexRow {
  std::string_view name;
  HandlerId handler;
  std::array<std::uint8_t, 3> flags;
  std::string_view text;
  std::uint8_t options;
};

// A prefix serving every name that begins with it and matches no row; with `suffix_text` the handler gets
// the rest of the name as its text (the method name of the map and matrix handlers).
struct IndexFamily {
  std::string_view prefix;
  HandlerId handler;
  bool suffix_text;
};

struct NameMatch {
  HandlerId handler;
  std::array<std::uint8_t, 3> flags{};
  std::string_view text;  // borrowed from the index, or a suffix of the matched name
  bool pass_args = true;
};

// The entry serving the full callee name under the script's version (0: no version annotation), or nothing.
// Exact rows come before families.
std::optional<NameMatch> match_builtin_name(std::string_view name, unsigned version);

std::span<const IndexRow> builtin_index_rows();
std::span<const IndexFamily> builtin_index_families();

// True for the builtin namespaces (ta, math, array, strategy, ...), compared exactly.
bool is_builtin_namespace(std::string_view name);

}  // namespace duru
