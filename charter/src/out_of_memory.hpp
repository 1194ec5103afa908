// Running out of memory as an error value: the programs end with their usual one-line error naming the step
// that ran out, never with an abort. An allocation that fails unwinds everything the step had built, so there
// is memory again for the message.
#pragma once

#include <new>
#include <string>

#include "support/error.hpp"

namespace duru::charter {

// What `work()` returns; "out of memory while " and `step` (as `work` left it) when an allocation failed.
template <class Work>
auto out_of_memory_as_error(const char* const& step, Work&& work) -> decltype(work()) {
  try {
    return work();
  } catch (const std::bad_alloc&) {
    return EngineError(std::string("out of memory while ") + step);
  }
}

}  // namespace duru::charter
