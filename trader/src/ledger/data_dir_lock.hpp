// One process per data directory: an exclusive lock on a file in it, held for the rest of the process's life.
//
// Two programs writing one ledger lose updates and each takes the other's running instances for interrupted
// ones, so whatever opens the ledger for writing takes this lock first. The lock is the kernel's (flock on
// "tolvar_trader.lock"), so it goes with the process however the process ends, kill -9 included; the file keeps
// the holder's process id for the refusal's message and may outlive it. The descriptor is never closed: the lock
// is the process's, not an object's, and a second open of the same directory in the same process is no conflict.
#pragma once

#include <string>

#include "support/error.hpp"

namespace duru::trader {

// Takes the lock of the directory (given in canonical form). Fails with "data directory in use by another
// tolvar_trader (pid N)" when another process holds it, or with the system's error when the lock file cannot
// be opened or locked.
Status lock_data_directory(const std::string& canonical_dir);

}  // namespace duru::trader
