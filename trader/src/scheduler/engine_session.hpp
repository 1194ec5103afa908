// The engine-session worker: the thread that owns one instance's live session.
//
// Each active instance's LiveSession lives on its own operating-system thread and is touched by nothing else.
// The thread builds the session from the warm-up candles, replays the instance's runtime journal through it,
// answers the warm-up reply once, and then serves commands one at a time in the order they arrive, each
// answered on its own reply channel. Failures of start-up go to the warm-up reply, failures of a command to
// its reply; the thread writes nothing anywhere. A session whose bar evaluation failed keeps serving fills,
// cancellations and snapshots. The thread ends on Stop, when every sender is gone, or after a failed start-up;
// nothing restarts it: a new activation starts a new thread.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "interpreter/candle.hpp"
#include "interpreter/chart_binding.hpp"
#include "scheduler/engine_command.hpp"
#include "scheduler/session_threads.hpp"
#include "support/error.hpp"

namespace duru::trader {

// Everything the thread starts from, moved to it.
struct EngineSessionSetup {
  EngineCommandReceiver commands;
  ChartBinding binding;                // chart symbol, metadata and requested datasets, already bound
  std::vector<Candle> warmup;          // closed chart bars, oldest first
  std::vector<nlohmann::json> journal;  // the runtime journal's events, in journal order
  nlohmann::json instance;             // a copy of the instance record
  OneShotSender<Status> warmup_reply;
};

// The thread's body: start-up, then the command loop until Stop or until no sender is left.
void run_engine_session(EngineSessionSetup setup);

// Starts a detached thread named after the live session that runs run_engine_session, counted in `threads`
// until it has finished; fails with the operating system's error when no thread can be made.
Status start_engine_session_thread(EngineSessionSetup setup, SessionThreads& threads);

}  // namespace duru::trader
