// The work of each fuzzing target on one input, shared by the libFuzzer entry points and by the test that
// replays the kept inputs. Each runs the front end as the engine does before the first bar; any outcome is
// fine as long as it comes back (sanitizers report the rest).
#pragma once

#include <string_view>

namespace duru::fuzz {

void parse_input(std::string_view text);      // the parser
void check_input(std::string_view text);      // parser, risk-call scope check, qualifier pass
void division_input(std::string_view text);   // parser, division analysis
void overloads_input(std::string_view text);  // parser, overload analysis
void eval_input(std::string_view bytes);      // an expression generated from the bytes, evaluated on one bar
// A script over a few dozen generated bars, strategy orders filled: the first byte picks where in time the bars
// lie (from ordinary dates to the edges of the 64-bit range), the rest is the script.
void bars_input(std::string_view bytes);

}  // namespace duru::fuzz
