// The Duru API version check: refuses built-ins that the declared version of the code does not offer.
#pragma once

#include "syntax/ast.hpp"
#include "support/error.hpp"

namespace duru {

// Checks the declaration arguments and then the statements; linked library nodes are judged in their
// library's version. Returns the first refusal.
Status check_version_availability(const Program& program);

}  // namespace duru
