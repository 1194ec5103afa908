// Test harness for calls: an engine over a whole script with the call dispatcher and the statement executor
// in place and a handler table whose every entry reports how it was called.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "libraries/offline_library_map.hpp"
#include "interpreter/builtin_handler.hpp"
#include "interpreter/call_dispatcher.hpp"
#include "interpreter/engine_state.hpp"

namespace duru::testing {

// A table in which every handler answers the text "<handler> <flags> <text> args=<n>" (the flags as three
// digits), except those the interpreter serves itself and the ones a test sets.
BuiltinHandlerTable recording_handlers();

class CallHarness {
 public:
  // `script` is the script's text; its last statement must be an assignment whose value is evaluated.
  // With `libraries`, the script's imports are linked from that map first.
  explicit CallHarness(const std::string& script, const BuiltinHandlerTable* handlers = nullptr,
                       const OfflineLibraryMap* libraries = nullptr);
  Engine& engine() { return *engine_; }
  // Runs the statements before the last on a new bar, then evaluates the last one's value: its debug text, or
  // "error: " and the message.
  std::string eval();
  // Runs every statement on `bars` bars (close = 10 + bar number), keeping each top-level variable for the
  // next bar; the named variables after each bar ("name=value ...", bars separated by " | "), a failing bar
  // ending the text with "error: " and its message.
  std::string run_bars(int bars, const std::vector<std::string>& names);
  const std::string& parse_error() const { return parse_error_; }

 private:
  EvaluationServices services_;
  int bar_ = 0;
  void start_bar();
  std::unique_ptr<Engine> engine_;
  std::string parse_error_;
  BuiltinHandlerTable recording_;
};

}  // namespace duru::testing
