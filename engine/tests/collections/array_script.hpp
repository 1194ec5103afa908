// Test support: runs a script with the whole builtin library over a few bars and shows chosen variables.
#pragma once

#include <string>
#include <vector>

#include "values/value.hpp"

namespace duru::testing {

// "[1, 2, na]" for arrays (their visible elements), 3 / 2.5 / na / "x" / true for scalars.
std::string array_test_text(const Value& value);

// Runs "//@version=5\nindicator(\"t\")\n" + body over `bars` bars (closes 10, 11, 12, ...), with T.new of
// script types served by a test double, and gives the
// named globals after the last bar as "a=[1, 2] s=3", or "error: " + the first error.
std::string run_array_script(const std::string& body, const std::vector<std::string>& names, int bars = 1);

}  // namespace duru::testing
