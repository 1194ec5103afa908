// One process per data directory: an exclusive lock on the directory itself, held for the rest of the process's
// life.
//
// Two programs writing one ledger lose updates, and two schedulers could each send an instance's order; so
// whatever opens the ledger for writing takes this lock first. The lock is the kernel's (flock on a descriptor
// of the directory), so it goes with the process however the process ends, kill -9 included, and there is no
// file to delete by hand that would let a second program in: whoever removes the directory removes the ledger
// with it. The refusal names the holder's process id as the kernel reports it. The descriptor stays open while
// the lock is held: the lock is the process's, not an object's, and a second open of the same directory in the
// same process is no conflict.
#pragma once

#include <string>

#include "support/error.hpp"

namespace duru::trader {

// Takes the lock of the directory (given in canonical form): true when this call took it, false when the
// process held it already. Fails with "data directory in use by another tolvar_trader (pid N)" when another
// process holds it, with "data directory D changed while starting; start again" when the directory the path
// names is no longer the one locked, or with the system's error when the directory cannot be opened or locked.
Result<bool> lock_data_directory(const std::string& canonical_dir);

// Lets go of a lock this process took (a start that failed after taking it); nothing when it holds none.
void unlock_data_directory(const std::string& canonical_dir);

}  // namespace duru::trader
