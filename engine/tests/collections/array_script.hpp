// Test support: runs a script with the whole builtin library over a few bars and shows chosen variables.
#pragma once

#include <string>
#include <vector>

#include "values/value.hpp"

namespace duru::testing {

// "[1, 2, na]" for arrays (their visible elements), 3 / 2.5 / na / "x" / true for scalars, {"a": 1} for maps,
// matrix[[1, 2], [3, 4]] for float matrices and matrix<int>[[1]] for the other element types.
std::string array_test_text(const Value& value);

// Runs "//@version=5\nindicator(\"t\")\n" + body over `bars` bars (closes 10, 11, 12, ...), with T.new of
// script types served by a test double, and gives the
// named globals after the last bar as "a=[1, 2] s=3", or "error: " + the first error.
std::string run_array_script(const std::string& body, const std::vector<std::string>& names, int bars = 1);

struct CollectionRun {
  unsigned version = 5;  // the version line written before the body; 0 writes none
  int bars = 1;
  // With any listed (0 .. 3), each bar runs with intrabar recalculation and reports a fill in the listed
  // stretches of its path, so the script reruns within the bar.
  std::vector<double> fill_segments;
  // On a failing bar, "error: " + the message followed by " " and the named globals as they are then.
  bool values_after_error = false;
};

// As run_array_script, with the choices above.
std::string run_collection_script(const std::string& body, const std::vector<std::string>& names,
                                  const CollectionRun& run);

}  // namespace duru::testing
