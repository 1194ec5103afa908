// The start-up refusal of a data directory, or ledger files in it, that others could change or read.
#pragma once

#include <string>

#include "support/error.hpp"

namespace duru::trader {

// An existing data directory must belong to the user running the program and be writable by no one else; an
// existing ledger file (and its journal, WAL and shared-memory companions) must belong to the user and allow no
// group or other access. A directory that does not exist yet passes: the ledger creates it private.
Status check_private_data_directory(const std::string& data_dir);

}  // namespace duru::trader
