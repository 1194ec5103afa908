// Arrays in the metadata planner: a bounded subset of the array builtins run on real arrays of at most 4096
// scalar elements (numbers, bools, texts, na). Arrays are shared exactly as in a run, so a change through one
// variable shows through every other holding the array; arrays of arrays, unknown elements and every other
// operation are refused.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "requests/planning/metadata_planner.hpp"

namespace duru {

// An array call: `operation` is the text after "array." or after the receiver variable and "."; `receiver` is
// that variable's array (unknown for the "array." form); `values` are the arguments' values, in written
// order. Named arguments are arranged by the operation's parameter table. `elements` gains the number of
// elements the operation created, copied or moved, for the caller to charge.
Result<MetadataValue> eval_metadata_array_call(std::string_view operation, const MetadataValue& receiver,
                                               const std::vector<CallArg>& args, std::vector<MetadataValue> values,
                                               std::size_t& elements);

// One operation on arranged values, the receiver (or the size) first.
Result<MetadataValue> eval_metadata_array_op(std::string_view operation, const std::vector<MetadataValue>& values,
                                             std::size_t& elements);

}  // namespace duru
