// The copy of a value that a requested column hands to a chart bar, so that what the script does with it
// later cannot reach back into the cached column.
#pragma once

#include "support/error.hpp"
#include "values/value.hpp"

namespace duru {

// Scalars and texts are copied; a tuple element by element; an array becomes a new, non-historical array of
// snapshots of the elements it shows (a slice view resolved through its parents); maps, objects and drawing
// handles stay shared.
Result<Value> snapshot_value(const Value& value);

// An Array, or a Tuple holding one at any depth: a value whose storage a script could change after it was
// handed over.
bool holds_array(const Value& value);

}  // namespace duru
