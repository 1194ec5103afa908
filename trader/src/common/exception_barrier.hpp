// The barrier at the top of a worker thread's work: an exception escaping it becomes that work's failure.
//
// Nothing in the trader throws on purpose, but the libraries under it may (allocation, JSON type errors), and an
// exception that leaves a thread's function ends the whole process. A thread's unit of work (one scheduler
// pass, one engine session's command) runs under this barrier instead, so the failure ends that unit only.
#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "support/error.hpp"

namespace duru::trader {

// Runs `work()`, which returns a Status or a Result, and gives back its result; an exception escaping it comes
// back as the error "`what`: " and the exception's text ("unknown exception" when it carries none).
template <class Work>
auto run_behind_barrier(std::string_view what, Work&& work) -> decltype(work()) {
  try {
    return work();
  } catch (const std::exception& e) {
    return EngineError(std::string(what) + ": " + e.what());
  } catch (...) {
    return EngineError(std::string(what) + ": unknown exception");
  }
}

}  // namespace duru::trader
