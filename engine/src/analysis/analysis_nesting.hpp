// The one bound on how deep the analyses that follow user function calls may recurse, across calls and
// blocks.
#pragma once

#include <cstdint>

namespace duru {

// The qualifier analyses and the division analysis walk a called function's body inside the walk of its
// caller, one native frame group per expression or statement level. The parser bounds each tree to 256
// levels, but not a chain of calls, each innermost in a deeply nested body: that depth is bounded here, for
// all of them together. A call met deeper than this many levels is not followed (each analysis says what it
// does instead), so the walk never goes much deeper than this plus one tree.
//
// Chosen from measured stack use per level (the deepest accepted shapes, see the stack tests): it keeps the
// deepest walk within a 512 KiB stack in an optimised build and within the default 8 MiB stack in the build
// with the address and undefined-behaviour sanitizers.
inline constexpr std::uint32_t kMaxAnalysisNesting = 600;

// Counts one level of a walk for as long as it lives.
class WalkLevel {
 public:
  explicit WalkLevel(std::uint32_t& depth) : depth_(depth) { ++depth_; }
  ~WalkLevel() { --depth_; }
  WalkLevel(const WalkLevel&) = delete;
  WalkLevel& operator=(const WalkLevel&) = delete;

 private:
  std::uint32_t& depth_;
};

}  // namespace duru
