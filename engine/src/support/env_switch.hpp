// Debug switches read from the environment: a variable counts as set when it is present and valid UTF-8 text,
// also when it is empty.
#pragma once

namespace duru {

bool env_switch_set(const char* name);

}  // namespace duru
