// Questions the requested-series evaluation asks of a run-time value.
#pragma once

namespace duru {

class Value;

// True for an array, and for a tuple any element of which (recursively) contains an array; maps, objects and
// every other value give false.
bool value_contains_array(const Value& value);

}  // namespace duru
