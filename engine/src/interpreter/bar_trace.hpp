// The two debug lines a bar can write to standard error after its main run ("DURU_LOG_BARS" and
// "DURU_LOG_VARS"): the position and a few named variables of the script being debugged.
#pragma once

#include <cstdint>
#include <string>

#include "interpreter/candle.hpp"

namespace duru {

class Engine;

// "BAR     3 spos=   -0.00 open=0 cl=11.0000 hi_var=? ..." with a line end.
std::string bar_trace_line(const Engine& engine, std::uint64_t bar_index, const Candle& candle);
// "BAR    3 lo=9.00 hi=12.00 cl=11.00 | state=? ..." with a line end.
std::string vars_trace_line(const Engine& engine, std::uint64_t bar_index, const Candle& candle);

// Writes the lines whose switches are set; never fails.
void write_bar_traces(const Engine& engine, std::uint64_t bar_index, const Candle& candle);

}  // namespace duru
