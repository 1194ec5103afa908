// The entry of tolvar_trader: start-up, serving and shut-down, and the exit status.
//
// A parent process (the user interface) starts the program with a data directory and a port and puts the
// access token into the environment. The program checks its settings and binds 127.0.0.1 before it creates
// anything (a refused start leaves nothing behind), opens the ledger, parks every interrupted instance, prints
// one ready line ("DURU_LIVE_READY {"port":N}") as its only output, then serves the local
// API and runs the scheduler every two seconds until SIGINT or SIGTERM. On the way out it lets the requests in
// progress finish, stops the scheduler, tells every engine session to stop and marks every instance that was
// running or starting for recovery, so that the next start never resumes trading without a person's decision.
// The exchange is left untouched. The program does not return while a session thread may still run: it waits
// for them (30 seconds at most) and otherwise ends the process without running destructors.
#pragma once

#include <string>
#include <vector>

#include "main/program_settings.hpp"
#include "support/error.hpp"

namespace duru::trader {

// The exit status: 0 after a signal and a clean shut-down, or after "--help" printed the usage (and did nothing
// else); 1 after any start-up, server or shut-down error,
// written to standard error as "Error: " and the message, its causes after a blank line and "Caused by:";
// 101 when the asynchronous runtime cannot be built.
int run_program(const std::vector<std::string>& arguments, const EnvironmentLookup& environment);

// The text run_program writes to standard error for a failure.
std::string program_error_text(const EngineError& error);

}  // namespace duru::trader
