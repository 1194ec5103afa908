// log.info, log.warning and log.error, which append a formatted message with its bar and call-site context
// to the engine's log list, and runtime.error, which stops the run with the script's message.
//
// The log list is state of the run only: nothing prints, returns or stores it, so a log call shows only
// through its validation and formatting errors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "builtins/core/builtin_call.hpp"

namespace duru {

struct LogRecord {
  std::string message;
  std::string ticker_id;          // the chart's syminfo.tickerid
  std::string timeframe;          // the chart's timeframe.period
  std::uint64_t sequence = 0;     // records appended before this one
  std::int64_t bar_time = 0;      // the chart bar's time (ms)
  std::uint64_t bar_index = 0;
  std::uint32_t call_id = 0;      // the ExprId of the log call
  std::uint32_t call_slot = 0;    // its call-site slot
  bool intrabar_rerun = false;    // made while the script ran again within a bar after fills
  std::uint8_t level = 0;         // 0 info, 1 warning, 2 error
  std::uint8_t bar_phase = 0;     // 0 without a live session; else 1 historical, 2 realtime
  std::uint8_t duru_version = 1;  // of the code holding the call (a linked library keeps its own)
};

struct LogState {
  // In append order: every record of the run, or, when `kept_records` bounds the list, the newest
  // `kept_records` records at least and fewer than twice as many (the oldest half goes at once when the list
  // reaches twice the bound, so an append stays constant time on average).
  std::vector<LogRecord> records;
  std::uint64_t sequence = 0;  // records appended so far, the dropped ones included
  // How many of the newest records the list must keep: all of them unless the engine's owner bounds it. A
  // live session does, since it runs for months and nothing reads the list.
  std::size_t kept_records = SIZE_MAX;
};

// The message of a log call: slot 0's text as it is in message mode; in format mode the text with its
// placeholders {k} and {k,number[,style]} filled from the format arguments (slot k + 1).
Result<std::string> format_log_text(std::string_view format, std::span<const Value> arguments);

// The level is BuiltinCall::option, the builtin's name BuiltinCall::name. Yields Void.
Result<Value> builtin_log_message(Engine& engine, const BuiltinCall& call);

// Always fails: with "Error on bar <bar index>: <message>" for a string message.
Result<Value> builtin_runtime_error(Engine& engine, const BuiltinCall& call);

// Puts this file's handlers into the table.
void register_log_builtins(BuiltinHandlerTable& table);

}  // namespace duru
