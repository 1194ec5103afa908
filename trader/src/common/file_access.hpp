// Owner and permission checks of the files and directories that hold the trader's secrets and state.
//
// The refusals follow the way ssh treats key files: a path another user owns, or whose permission bits let
// others in where they have no business, is refused with a message that names the path and its mode, so the
// user can see what to mend; nothing is changed on their behalf.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "support/error.hpp"

namespace duru::trader {

// The permission bits of a mode as four octal digits, e.g. "0755".
std::string permission_text(mode_t mode);

// Refuses `st` (the status of `path`, described as `what`) when it belongs to another user than the effective
// one, or when its mode has any of the `forbidden` bits; `rule` completes the mode message ("it must ...").
Status check_owner_and_mode(const struct stat& st, std::string_view what, std::string_view path, mode_t forbidden,
                            std::string_view rule);

}  // namespace duru::trader
